// Character views and the output cursor of the format engine. Text of either width is
// read byte by byte (low byte first), so 16-bit text need not be aligned; output goes
// through FillCharacters, which never passes the output end.
#pragma once

#include <limits>

#include "support/print/format.h"

// A run of 8-bit (Size 1) or 16-bit (Size 2) characters.
struct CharacterView {
  const UINT8* Bytes;
  UINTN Size;

  UINT16 At(UINTN Index) const {
    const UINT8* unit = Bytes + Index * Size;
    return Size == 2 ? static_cast<UINT16>(unit[0] | (unit[1] << 8)) : unit[0];
  }
  // Characters before the NUL, looking at no more than Limit characters.
  UINTN Length(UINTN Limit) const {
    UINTN length = 0;
    while (length < Limit && At(length) != 0) ++length;
    return length;
  }
};

inline CharacterView NarrowView(const CHAR8* Text) { return {reinterpret_cast<const UINT8*>(Text), 1}; }
inline CharacterView WideView(const CHAR16* Text) { return {reinterpret_cast<const UINT8*>(Text), 2}; }

struct OutputCursor {
  UINT8* Position;
  UINT8* End;  // One slot before the buffer's end: the terminator's place.
  UINTN Size;

  bool AtEnd() const { return Position >= End; }
  void Put(UINT16 Character) { Position = FillCharacters(Position, End, 1, Character, Size); }
  void Repeat(UINTN Count, UINT16 Character) {
    // Counts may come from `*` arguments: clamp to what can still fit.
    const UINTN room = Position < End ? static_cast<UINTN>(End - Position) / Size : 0;
    const UINTN fitting = Count < room ? Count : room;
    Position = FillCharacters(Position, End, static_cast<INTN>(fitting), Character, Size);
  }
  void Copy(CharacterView Text, UINTN Count) {
    for (UINTN i = 0; i < Count && !AtEnd(); ++i) Put(Text.At(i));
  }
};
