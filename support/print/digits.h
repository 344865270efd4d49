// Digit conversion shared by the format engine and ValueToWideText. Hexadecimal is
// always upper case.
#pragma once

#include "uefi/base_types.h"

inline constexpr CHAR8 kDigitTable[] = "0123456789ABCDEF";

// A 64-bit value has at most 20 decimal digits; with a comma after every third digit
// and a sign this stays below 27 characters.
inline constexpr UINTN kMaxDigits = 20;

// Writes the digits of Value in Radix (10 or 16) least significant first into Reversed,
// which holds at least kMaxDigits characters. Zero gives the single digit 0. Returns
// the number of digits.
inline UINTN ReverseDigits(UINT64 Value, UINT32 Radix, CHAR8* Reversed) {
  UINTN count = 0;
  do {
    Reversed[count++] = kDigitTable[Value % Radix];
    Value /= Radix;
  } while (Value != 0);
  return count;
}

// Number of commas that group DigitCount digits in threes.
constexpr UINTN GroupingCommas(UINTN DigitCount) { return DigitCount == 0 ? 0 : (DigitCount - 1) / 3; }

// True when a comma follows the digit that has Remaining digits after it.
constexpr bool CommaAfter(UINTN Remaining) { return Remaining != 0 && Remaining % 3 == 0; }
