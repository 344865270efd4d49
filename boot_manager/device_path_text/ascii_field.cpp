/*
 * Cuts an 8-bit string out of a node without reading beyond the node.
 */
#include "boot_manager/device_path_text/ascii_field.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"

AsciiField AsciiFieldAt(const NodeView& Node, UINTN Offset) {
  if (Offset >= Node.Length) return AsciiField{Node.Bytes + Node.Length, 0, Node.Length};
  UINTN end = Offset;
  while (end < Node.Length && Node.Bytes[end] != 0) ++end;
  // With "AB" and a NUL at offset 4, Length is 2 and Next is 7; without the NUL, Next is the
  // node's length.
  UINTN next = end < Node.Length ? end + 1 : end;
  return AsciiField{Node.Bytes + Offset, end - Offset, next};
}

CHAR8* AsciiField::Duplicate() const {
  auto* copy = static_cast<CHAR8*>(PoolAllocZeroed(Length + 1));
  if (copy != nullptr) CopyBytes(copy, Start, Length);
  return copy;
}
