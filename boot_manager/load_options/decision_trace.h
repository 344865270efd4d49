// Boot option decisions told on the platform's debug trace channel, one line each, so
// that a run can answer why an option appeared, vanished or was renamed:
//
//   BootDecision: Boot0003 "EFI USB Device": deleted: USB boot restricted by setup
//
// The fixed prefix "BootDecision: ", the option variable's name, its description in
// double quotes (at most 64 characters; anything outside printable ASCII, a double quote
// and a backslash are shown as '?', so the line always splits the same way), then the
// decision ("kept", "deleted", "created", "renamed", "merged") and, after ": ", the rule
// that made it. Some rules end with another option's name ("... Boot0001").
//
// A line is formatted in a stack buffer: no decision costs a pool allocation. Built with
// SELVANE_DECISION_TRACE=0 (a release build of the images) the calls compile to nothing.
#pragma once

#include "boot_manager/load_options/load_option_record.h"

#ifndef SELVANE_DECISION_TRACE
#define SELVANE_DECISION_TRACE 1
#endif

inline constexpr INT32 kNoOtherOption = -1;

#if SELVANE_DECISION_TRACE
// Description: DescriptionBytes bytes of UTF-16 (may be unaligned), read up to its NUL;
// null gives an empty description. Decision: "deleted: loader file missing". Other, when
// not kNoOtherOption, is appended as " Boot####".
void TraceOptionDecision(UINT16 Number, const void* Description, UINTN DescriptionBytes, const CHAR8* Decision,
                         INT32 Other = kNoOtherOption);
#else
inline void TraceOptionDecision(UINT16, const void*, UINTN, const CHAR8*, INT32 = kNoOtherOption) {}
#endif

// Why the options renamed from now on were renamed: the enumeration says, at its start,
// whether the platform language changed since the last one.
void TraceRenamesAsLanguageChange(bool LanguageChanged);
const CHAR8* RenameRule();

inline void TraceOptionDecision(UINT16 Number, const LoadOptionView& View, const CHAR8* Decision,
                                INT32 Other = kNoOtherOption) {
  TraceOptionDecision(Number, View.Description, View.DescriptionBytes, Decision, Other);
}

// A NUL-terminated, aligned description (one the driver is about to write).
inline void TraceOptionDecision(UINT16 Number, const CHAR16* Description, const CHAR8* Decision,
                                INT32 Other = kNoOtherOption) {
  TraceOptionDecision(Number, Description, ~static_cast<UINTN>(0), Decision, Other);
}
