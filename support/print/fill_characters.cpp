#include "support/print/format.h"

UINT8* FillCharacters(UINT8* Position, UINT8* End, INTN Count, UINT16 Character, UINTN CharacterSize) {
  if (Position == nullptr || End == nullptr) return Position;
  const bool wide = CharacterSize == 2;
  const UINTN step = wide ? 2 : 1;
  for (; Count > 0 && Position < End && static_cast<UINTN>(End - Position) >= step; --Count) {
    // Byte by byte, low byte first: the buffer need not be aligned for 16-bit stores.
    *Position++ = static_cast<UINT8>(Character);
    if (wide) *Position++ = static_cast<UINT8>(Character >> 8);
  }
  return Position;
}
