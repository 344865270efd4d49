// The variables of one pass: within one enumeration (or one session start) every
// variable the driver reads is read from the store once and kept here, and every
// variable it writes is written through and kept as written; a write whose bytes and
// attributes equal what the pass knows the store to hold, and the deletion of a
// variable the store does not hold, are not made at all. A variable the pass has not read is written without
// asking the store first (the store ignores a rewrite of the bytes it holds), except a
// deletion and an order list.
//
// While a pass is open the driver's runtime-services pointer (gSupportServices) points at
// a copy of the platform's table whose GetVariable and SetVariable answer from the pass
// table, so every reader and writer of the driver takes part without a change of its own;
// PeekPassVariable gives the bytes held without a copy. Outside code may change variables
// behind the driver's back: after a signal point's handlers ran and after every call into
// an outside protocol that may write variables, ForgetPassVariables drops what is held
// (ForgetPassVariable one variable), so the next read goes to the store again. Nothing is
// kept across passes: the outermost scope's end drops the table and gives the pointer its
// platform table back.
#pragma once

#include "uefi/base_types.h"

// Opens a pass for its lifetime (passes nest: the outermost one owns the table).
class VariablePassScope {
 public:
  VariablePassScope();
  ~VariablePassScope();
  VariablePassScope(const VariablePassScope&) = delete;
  VariablePassScope& operator=(const VariablePassScope&) = delete;
};

// Whether a pass is open.
bool VariablePassOpen();

// The bytes of the variable as the pass holds them (read from the store first when it
// holds nothing yet): null when the variable is missing, cannot be read, or no pass is
// open. Valid until the next write, forget or read of another variable through the pass.
const UINT8* PeekPassVariable(const CHAR16* Name, const EFI_GUID* Guid, UINTN* Size);

// BootOrder and PhysicalBootOrder are written once per step: a write of an order list
// the store holds (with the same attributes) is kept unwritten until the pass lets
// outside code look. FlushPassWrites writes what waits; call it before raising a signal
// point with handlers and before any outside call that may read variables. Forgets, the
// pass's GetNextVariableName and the end of the pass flush first.
void FlushPassWrites();

void ForgetPassVariables();
// Everything but the load options (Boot####, Driver####), for outside code whose contract
// leaves them alone.
void ForgetPassVariablesButLoadOptions();
// BootOrder, PhysicalBootOrder and VirtualBootOrder: what the platform presents by the
// grouped order's markers.
void ForgetPassOrderLists();
void ForgetPassVariable(const CHAR16* Name, const EFI_GUID* Guid);

// A table built for this pass elsewhere (handles, names) is dropped with what the pass
// holds: Release runs at the next forget or at the end of the pass. False (keep nothing)
// outside a pass or when no more releases can be held.
bool ReleaseWithPass(void (*Release)());

// Drops any pass a test left open (load-time state).
void ResetVariablePass();
