#include "support/print/format_directive.h"

#include "support/print/digits.h"

namespace {

// Spaces that fill Width around a field of Field characters.
UINTN Padding(UINTN Width, UINTN Field) { return Width > Field ? Width - Field : 0; }

bool RightJustified(const Directive& State) { return State.WidthGiven && !State.LeftJustify; }

}  // namespace

void EmitNumber(OutputCursor& Output, Directive State, UINT64 Magnitude, bool Negative, UINT32 Radix) {
  CHAR8 prefix = 0;
  if (State.BlankPrefix) prefix = ' ';
  if (State.SignPrefix) prefix = '+';
  if (Negative) prefix = '-';

  const bool grouping = State.CommaGrouping && Radix == 10;
  if (grouping) {
    State.ZeroPrefix = false;
    State.Precision = 1;
  }

  CHAR8 reversed[kMaxDigits];
  const UINTN digits = (Magnitude == 0 && State.Precision == 0) ? 0 : ReverseDigits(Magnitude, Radix, reversed);
  UINTN count = digits + (grouping ? GroupingCommas(digits) : 0);
  if (prefix != 0) {
    ++count;
    ++State.Precision;
  }
  if (State.ZeroPrefix && State.WidthGiven && !State.LeftJustify && !State.PrecisionGiven)
    State.Precision = State.Width;
  if (State.Precision < count) State.Precision = count;

  if (RightJustified(State)) Output.Repeat(Padding(State.Width, State.Precision), ' ');
  if (prefix != 0) Output.Put(static_cast<UINT8>(prefix));
  Output.Repeat(State.Precision - count, '0');
  for (UINTN i = digits; i > 0 && !Output.AtEnd(); --i) {
    Output.Put(static_cast<UINT8>(reversed[i - 1]));
    if (grouping && CommaAfter(i - 1)) Output.Put(',');
  }
  if (State.LeftJustify) Output.Repeat(Padding(State.Width, State.Precision), ' ');
}

void EmitText(OutputCursor& Output, const Directive& State, CharacterView Text, UINTN Precision,
              bool LimitToPrecision) {
  const UINTN limit = LimitToPrecision ? Precision : std::numeric_limits<UINTN>::max();
  const UINTN count = Text.Bytes == nullptr ? 0 : Text.Length(limit);
  if (Precision < count) Precision = count;

  if (RightJustified(State)) Output.Repeat(Padding(State.Width, Precision), ' ');
  // This fill stays on the left even when the field is left-justified.
  Output.Repeat(Precision - count, ' ');
  Output.Copy(Text, count);
  if (State.LeftJustify) Output.Repeat(Padding(State.Width, Precision), ' ');
}
