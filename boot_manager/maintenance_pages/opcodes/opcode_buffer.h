// A growable pool buffer of IFR opcodes, and the appenders that do not depend on which
// page is being built: raw opcodes, END, one-of options and labels.
#pragma once

#include "uefi/hii/ifr.h"
#include "uefi/hii/ifr_extensions.h"

struct OpcodeBuffer {
  UINT8* Buffer;
  UINTN BufferSize;  // bytes allocated
  UINTN Position;    // bytes used
};

inline constexpr UINTN kOpcodeBufferGrowth = 512;

// A new buffer of 512 bytes with Position 0; null when either allocation fails.
OpcodeBuffer* AllocateOpcodeBuffer();
// Frees the record and its bytes; null is ignored.
void FreeOpcodeBuffer(OpcodeBuffer* Buffer);

// Size bytes at the old Position, growing the buffer by Size + 512 bytes when they do
// not fit. Null for a missing buffer or when it cannot grow (nothing changes then).
UINT8* ReserveOpcodeSpace(OpcodeBuffer* Buffer, UINTN Size);

// Writes Opcode and ((Size + Extra) & 0x7F) | Scope << 7 into bytes 0 and 1 of Template,
// reserves that length and copies the first Size bytes of Template there; the Extra
// bytes after them are the caller's to fill. Returns the opcode in the buffer, or null
// (nothing appended) when the buffer is missing or cannot grow.
UINT8* AppendOpcode(OpcodeBuffer* Buffer, void* Template, UINT8 Opcode, UINTN Size, UINTN Extra, bool Scope);

// Appends Other's used bytes.
void AppendRawOpcodes(OpcodeBuffer* Buffer, const OpcodeBuffer* Other);
void AppendEndOpcode(OpcodeBuffer* Buffer);
// A one-of option: string id, flags (only the default bits 0x30 kept), value type and
// the value in the width of its type.
void AppendOneOfOption(OpcodeBuffer* Buffer, EFI_STRING_ID Option, UINT8 Flags, UINT8 Type, UINT64 Value);
// A label opcode with the label GUID; the caller sets its extend opcode and number.
IfrExtendOpcode* AppendLabelOpcode(OpcodeBuffer* Buffer);
