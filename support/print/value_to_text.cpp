#include "support/print/digits.h"
#include "support/print/format.h"
#include "uefi/status.h"

namespace {

constexpr UINTN kValueBufferLimit = 2000001;  // bytes
constexpr UINTN kValueWidthLimit = 38;        // widths from here on are refused
constexpr UINTN kValueKnownFlags = kValueLeftJustify | kValueCommaGrouping | kValueZeroPrefix | kValueHexadecimal;

// The value's full text: sign, digits most significant first, grouping commas.
struct ValueText {
  CHAR8 Characters[kValueWidthLimit];
  UINTN Length;
};

ValueText Spell(INT64 Value, bool Hexadecimal, bool Grouping) {
  ValueText text{};
  const bool negative = !Hexadecimal && Value < 0;
  // Negating as unsigned keeps the lowest INT64 well defined: its magnitude, 2^63, fits no INT64.
  const UINT64 magnitude = negative ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
  if (negative) text.Characters[text.Length++] = '-';
  CHAR8 reversed[kMaxDigits];
  const UINTN digits = ReverseDigits(magnitude, Hexadecimal ? 16 : 10, reversed);
  for (UINTN i = digits; i > 0; --i) {
    text.Characters[text.Length++] = reversed[i - 1];
    if (Grouping && CommaAfter(i - 1)) text.Characters[text.Length++] = ',';
  }
  return text;
}

}  // namespace

[[nodiscard]] EFI_STATUS ValueToWideText(CHAR16* Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width) {
  const bool grouping = (Flags & kValueCommaGrouping) != 0;
  const bool hexadecimal = (Flags & kValueHexadecimal) != 0;
  if (Buffer == nullptr || BufferSize > kValueBufferLimit || (Flags & ~kValueKnownFlags) != 0 ||
      (grouping && hexadecimal) || Width >= kValueWidthLimit) {
    return EFI_INVALID_PARAMETER;
  }

  const bool zeroPrefix = (Flags & kValueZeroPrefix) != 0 && Width != 0 && !grouping;
  const UINTN limit = Width == 0 ? kValueWidthLimit - 1 : Width;
  const ValueText text = Spell(Value, hexadecimal, grouping);
  const UINTN count = zeroPrefix ? Width : (text.Length < limit ? text.Length : limit);
  if (BufferSize < count * sizeof(CHAR16) + sizeof(CHAR16)) return EFI_BUFFER_TOO_SMALL;

  // Sign, then the zeros that widen the text to the count, then the digits; whatever
  // passes the count (the least significant digits) is cut off.
  const bool negative = text.Length != 0 && text.Characters[0] == '-';
  const UINTN zeros = count > text.Length ? count - text.Length : 0;
  UINTN written = 0;
  UINTN next = 0;
  if (negative && written < count) Buffer[written++] = text.Characters[next++];
  for (UINTN i = 0; i < zeros && written < count; ++i) Buffer[written++] = u'0';
  while (next < text.Length && written < count) Buffer[written++] = static_cast<CHAR16>(text.Characters[next++]);
  Buffer[written] = 0;
  return EFI_SUCCESS;
}
