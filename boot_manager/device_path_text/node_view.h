// A device path node seen through its own Length: every field read is checked against
// the node's end and reads as zero outside it, so a handler never leaves its node.
#pragma once

#include "boot_manager/core/device_path_nodes.h"
#include "uefi/base_types.h"

struct NodeView {
  const UINT8* Bytes;
  UINTN Length;

  UINT8 Type() const { return Bytes[0]; }
  UINT8 SubType() const { return Bytes[1]; }
  bool Holds(UINTN Offset, UINTN Width) const { return Offset <= Length && Width <= Length - Offset; }
  UINT8 U8(UINTN Offset) const { return Holds(Offset, 1) ? Bytes[Offset] : 0; }
  UINT16 U16(UINTN Offset) const { return Holds(Offset, 2) ? ReadLe16(Bytes + Offset) : 0; }
  UINT32 U32(UINTN Offset) const { return Holds(Offset, 4) ? ReadLe32(Bytes + Offset) : 0; }
  UINT64 U64(UINTN Offset) const { return Holds(Offset, 8) ? ReadLe64(Bytes + Offset) : 0; }
  // An aligned copy, for the print engine's %g.
  EFI_GUID Guid(UINTN Offset) const {
    EFI_GUID guid = {};
    if (!Holds(Offset, sizeof(EFI_GUID))) return guid;
    guid.Data1 = ReadLe32(Bytes + Offset);
    guid.Data2 = ReadLe16(Bytes + Offset + 4);
    guid.Data3 = ReadLe16(Bytes + Offset + 6);
    for (UINTN i = 0; i < 8; ++i) guid.Data4[i] = Bytes[Offset + 8 + i];
    return guid;
  }
};
