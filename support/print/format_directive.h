// The per-directive state of the format engine and the output of numbers and texts.
#pragma once

#include "support/print/format_output.h"

// Reads the 64-bit argument slots in order; a read past the last slot gives 0.
struct ArgumentCursor {
  FormatArguments Arguments;
  UINTN Next;

  UINT64 Take() {
    if (Arguments.Slots == nullptr || Next >= Arguments.Count) return 0;
    return Arguments.Slots[Next++];
  }
};

// Reset at every format character.
struct Directive {
  bool LeftJustify = false;
  bool SignPrefix = false;
  bool BlankPrefix = false;
  bool CommaGrouping = false;
  bool Wide64 = false;
  bool ZeroPrefix = false;
  bool WidthGiven = false;
  bool PrecisionGiven = false;
  UINTN Width = 0;
  UINTN Precision = 1;
};

// A decimal or hexadecimal number: Magnitude printed, with a `-` prefix when Negative.
void EmitNumber(OutputCursor& Output, Directive State, UINT64 Magnitude, bool Negative, UINT32 Radix);

// A text: the string directives pass Precision as given (0 when none) and LimitToPrecision
// when one was given; every other text uses Precision 1 without a limit.
void EmitText(OutputCursor& Output, const Directive& State, CharacterView Text, UINTN Precision, bool LimitToPrecision);

// Dispatches one conversion character with the modifiers gathered in State.
void EmitConversion(OutputCursor& Output, Directive& State, UINT16 Conversion, ArgumentCursor& Arguments);
