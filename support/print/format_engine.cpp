// The format engine's main loop: plain characters, newline translation, modifiers of
// a directive; the conversions themselves are in format_conversions.cpp.
#include "support/print/format.h"

#include "support/print/format_directive.h"

namespace {

// Longest format and largest buffer the engine accepts, in characters.
constexpr UINTN kFormatLimit = 1000000;

struct FormatReader {
  CharacterView Text;
  UINTN Index;

  UINT16 Current() const { return Text.At(Index); }
  void Advance() { ++Index; }

  UINTN ReadDecimal() {
    UINTN value = 0;
    for (UINT16 c = Current(); c >= '0' && c <= '9'; c = Current()) {
      value = value * 10 + (c - '0');
      Advance();
    }
    return value;
  }
};

// Takes the CR or LF at the reader, and the partner that follows it: LF, LF CR and
// CR LF give CR LF; a lone CR stays CR. A format never yields a bare LF.
CharacterView TranslateNewline(FormatReader& Format) {
  const UINT16 first = Format.Current();
  Format.Advance();
  const UINT16 partner = first == '\n' ? '\r' : '\n';
  if (Format.Current() == partner) {
    Format.Advance();
    return NarrowView("\r\n");
  }
  return NarrowView(first == '\n' ? "\r\n" : "\r");
}

void SetNumber(Directive& State, UINTN Value) {
  if (State.PrecisionGiven) {
    State.Precision = Value;
  } else {
    State.Width = Value;
    State.WidthGiven = true;
  }
}

// Reads the modifiers after a `%` and emits the directive. Returns false when the
// format ended inside the directive.
bool FormatDirective(OutputCursor& Output, FormatReader& Format, ArgumentCursor& Arguments) {
  Directive state;
  for (;;) {
    const UINT16 c = Format.Current();
    switch (c) {
      case 0:
        // Nothing is converted; a width already read still yields its spaces.
        if (state.WidthGiven) Output.Repeat(state.Width, ' ');
        return false;
      case '-': state.LeftJustify = true; break;
      case '+': state.SignPrefix = true; break;
      case ' ': state.BlankPrefix = true; break;
      case ',': state.CommaGrouping = true; break;
      case 'l':
      case 'L': state.Wide64 = true; break;
      case '.': state.PrecisionGiven = true; break;
      case '*': SetNumber(state, Arguments.Take()); break;
      case '0':
        if (!state.PrecisionGiven) state.ZeroPrefix = true;
        SetNumber(state, Format.ReadDecimal());
        continue;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': SetNumber(state, Format.ReadDecimal()); continue;
      case '\r':
      case '\n': EmitText(Output, state, TranslateNewline(Format), 1, false); return true;
      default:
        Format.Advance();
        EmitConversion(Output, state, c, Arguments);
        return true;
    }
    Format.Advance();
  }
}

}  // namespace

UINTN FormatCore(void* Buffer, UINTN BufferSize, UINTN Flags, const void* Format, FormatArguments Arguments) {
  if (Buffer == nullptr || Format == nullptr || BufferSize == 0 || BufferSize > kFormatLimit) return 0;
  const CharacterView formatText{static_cast<const UINT8*>(Format), (Flags & kFormatWideFormat) ? 2u : 1u};
  if (formatText.Length(kFormatLimit + 1) > kFormatLimit) return 0;

  const UINTN outputSize = (Flags & kFormatWideOutput) ? 2 : 1;
  auto* const start = static_cast<UINT8*>(Buffer);
  OutputCursor output{start, start + (BufferSize - 1) * outputSize, outputSize};
  FormatReader format{formatText, 0};
  ArgumentCursor arguments{Arguments, 0};

  while (!output.AtEnd()) {
    const UINT16 c = format.Current();
    if (c == 0) break;
    if (c == '\r' || c == '\n') {
      const CharacterView newline = TranslateNewline(format);
      output.Copy(newline, newline.Length(2));
      continue;
    }
    format.Advance();
    if (c != '%') {
      output.Put(c);
    } else if (!FormatDirective(output, format, arguments)) {
      break;
    }
  }

  // The slot after the output end is kept for the terminator.
  FillCharacters(output.Position, output.Position + outputSize, 1, 0, outputSize);
  return static_cast<UINTN>(output.Position - start) / outputSize;
}

UINTN FormatToWideBufferV(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format, FormatArguments Arguments) {
  return FormatCore(Buffer, BufferSize / sizeof(CHAR16), kFormatWide, Format, Arguments);
}

UINTN FormatToNarrowBufferV(void* Buffer, UINTN BufferSize, UINTN Flags, const void* Format,
                            FormatArguments Arguments) {
  return FormatCore(Buffer, BufferSize, Flags, Format, Arguments);
}
