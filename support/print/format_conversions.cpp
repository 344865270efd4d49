// The conversion characters of the format engine: which argument slot each reads and
// the text it yields.
#include "support/print/format_directive.h"
#include "support/print/status_text.h"

namespace {

// Records behind pointer arguments may sit at any address (inside device path nodes,
// variable data): copy them byte by byte instead of loading through a cast pointer.
template <typename Record>
Record ReadUnaligned(const void* Address) {
  // Record must be plain data, since its bytes are overwritten without running a constructor for
  // the new value.
  Record record;
  const auto* from = static_cast<const UINT8*>(Address);
  auto* to = reinterpret_cast<UINT8*>(&record);
  for (UINTN i = 0; i < sizeof(Record); ++i) to[i] = from[i];
  return record;
}

using Scratch = CHAR8[kFormatScratchCharacters];

const CHAR8* GuidText(UINT64 Address, Scratch& Text) {
  if (Address == 0) return "<null guid>";
  const auto guid = ReadUnaligned<EFI_GUID>(reinterpret_cast<const void*>(Address));
  FormatToNarrowBuffer(Text, kFormatScratchCharacters, 0, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                       guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                       guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return Text;
}

const CHAR8* TimeText(UINT64 Address, Scratch& Text) {
  if (Address == 0) return "<null time>";
  const auto time = ReadUnaligned<EFI_TIME>(reinterpret_cast<const void*>(Address));
  FormatToNarrowBuffer(Text, kFormatScratchCharacters, 0, "%02d/%02d/%04d  %02d:%02d", time.Month, time.Day, time.Year,
                       time.Hour, time.Minute);
  return Text;
}

// A status without a known text is printed from its low 32 bits, as the format has no `l`:
// 0x8000000000000099 would give 00000099.
const CHAR8* StatusCodeText(EFI_STATUS Status, Scratch& Text) {
  if (const CHAR8* known = StatusText(Status)) return known;
  FormatToNarrowBuffer(Text, kFormatScratchCharacters, 0, "%08X", Status);
  return Text;
}

// Without `l` the slot is cut to 32 bits before its sign is judged. A slot of 0xFFFFFFFF thus
// prints as -1 when signed and as 4294967295 when unsigned.
void EmitInteger(OutputCursor& Output, const Directive& State, UINT64 Slot, bool Signed, UINT32 Radix) {
  if (Signed) {
    const INT64 value = State.Wide64 ? static_cast<INT64>(Slot) : static_cast<INT32>(static_cast<UINT32>(Slot));
    const bool negative = value < 0;
    // Negating as unsigned keeps the most negative value representable.
    const UINT64 magnitude = negative ? 0 - static_cast<UINT64>(value) : static_cast<UINT64>(value);
    EmitNumber(Output, State, magnitude, negative, Radix);
  } else {
    EmitNumber(Output, State, State.Wide64 ? Slot : static_cast<UINT32>(Slot), false, Radix);
  }
}

// Texts other than the string arguments: precision 1, never cut.
void EmitFixedText(OutputCursor& Output, const Directive& State, CharacterView Text) {
  EmitText(Output, State, Text, 1, false);
}

void EmitStringArgument(OutputCursor& Output, const Directive& State, UINT64 Address, bool Wide) {
  const UINTN precision = State.PrecisionGiven ? State.Precision : 0;
  CharacterView text = NarrowView("<null string>");
  if (Address != 0) {
    text =
        Wide ? WideView(reinterpret_cast<const CHAR16*>(Address)) : NarrowView(reinterpret_cast<const CHAR8*>(Address));
  }
  EmitText(Output, State, text, precision, State.PrecisionGiven);
}

}  // namespace

void EmitConversion(OutputCursor& Output, Directive& State, UINT16 Conversion, ArgumentCursor& Arguments) {
  Scratch scratch;
  switch (Conversion) {
    case 'd': EmitInteger(Output, State, Arguments.Take(), true, 10); return;
    case 'u':
      State.SignPrefix = false;
      EmitInteger(Output, State, Arguments.Take(), false, 10);
      return;
    case 'x': EmitInteger(Output, State, Arguments.Take(), false, 16); return;
    case 'p':
      State.SignPrefix = false;
      State.BlankPrefix = false;
      State.Wide64 = true;
      [[fallthrough]];
    case 'X':
      State.ZeroPrefix = true;
      EmitInteger(Output, State, Arguments.Take(), false, 16);
      return;
    case 'c': {
      const CHAR16 character[2] = {static_cast<CHAR16>(Arguments.Take() & 0xFFFF), 0};
      // A zero character yields nothing, not even the one-character field.
      EmitText(Output, State, WideView(character), character[0] != 0 ? 1 : 0, false);
      return;
    }
    case 's':
    case 'S': EmitStringArgument(Output, State, Arguments.Take(), true); return;
    case 'a': EmitStringArgument(Output, State, Arguments.Take(), false); return;
    case 'g': EmitFixedText(Output, State, NarrowView(GuidText(Arguments.Take(), scratch))); return;
    case 't': EmitFixedText(Output, State, NarrowView(TimeText(Arguments.Take(), scratch))); return;
    case 'r': EmitFixedText(Output, State, NarrowView(StatusCodeText(Arguments.Take(), scratch))); return;
    default: {
      // `%` and any other character stand for themselves.
      const CHAR16 character[2] = {Conversion, 0};
      EmitFixedText(Output, State, WideView(character));
      return;
    }
  }
}
