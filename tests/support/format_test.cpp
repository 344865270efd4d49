/*
 * Pins down the exact text and count the format engine produces for its conversions, flags and
 * character widths. Most tests are tables of a format, its argument slots and the expected text,
 * which `ExpectWide` runs through the 16-bit engine; `RunNarrow` and `RunFormat` cover the other
 * widths. Slots are plain 64-bit values used up in order, so the format alone decides how one is
 * read. Sizes given to `FormatCore` and the harness count characters, while those given to
 * `FormatToWideBuffer` count bytes. Returned counts leave out the terminator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "tests/support/format_harness.h"
#include "uefi/status.h"

namespace {

// A capital `X` implies zero padding: `%8X` of 255 gives 000000FF, where `%8x` gives six spaces
// and FF. Without a width there is nothing to pad, so `%X` stays FF.
TEST(FormatNumbers, HexadecimalIsUpperCaseWithWidthAndZeroPrefix) {
  // Grouping leaves hexadecimal alone, so `%,x` of 0x12345 is 12345, but the sign flags do apply,
  // as in +FF. The last row drops the upper half of the slot because `l` is absent.
  ExpectWide({
      {u"Boot%04x", {Slot(10)}, u"Boot000A"},
      {u"%x", {Slot(255)}, u"FF"},
      {u"%8x", {Slot(255)}, u"      FF"},
      {u"%8X", {Slot(255)}, u"000000FF"},
      {u"%X", {Slot(255)}, u"FF"},
      {u"%-8x|", {Slot(255)}, u"FF      |"},
      {u"%+x", {Slot(255)}, u"+FF"},
      {u"% x", {Slot(255)}, u" FF"},
      {u"%,x", {Slot(0x12345)}, u"12345"},
      {u"%x", {Slot(0xABCDEF12u)}, u"ABCDEF12"},
      {u"%lx", {Slot(0x123456789ABCDEF0ull)}, u"123456789ABCDEF0"},
      {u"%x", {Slot(0x123456789ABCDEF0ull)}, u"9ABCDEF0"},
  });
}

// The sign counts towards the width and stands before the zeros: `%+05d` of 42 is +0042, five
// characters. `-` overrides `0`, and `+` overrides a space.
TEST(FormatNumbers, DecimalSignsPrefixesAndGrouping) {
  // Commas count towards the width too: 1,234,567 has 9 characters, so `%,10d` adds one space.
  // Grouping or a precision turns zero padding off, which is why `%06.3d` of 7 is three spaces and
  // 007. A precision of 0 prints nothing for the value 0.
  ExpectWide({
      {u"%d", {Slot(-42)}, u"-42"},
      {u"%+05d", {Slot(42)}, u"+0042"},
      {u"%+5d", {Slot(42)}, u"  +42"},
      {u"%05d", {Slot(-42)}, u"-0042"},
      {u"%-5d|", {Slot(42)}, u"42   |"},
      {u"%-05d|", {Slot(42)}, u"42   |"},
      {u"% d", {Slot(42)}, u" 42"},
      {u"%+ d", {Slot(42)}, u"+42"},
      {u"% d", {Slot(-42)}, u"-42"},
      {u"%,d", {Slot(1234567)}, u"1,234,567"},
      {u"%,d", {Slot(123)}, u"123"},
      {u"%,d", {Slot(1000)}, u"1,000"},
      {u"%,d", {Slot(-1234)}, u"-1,234"},
      {u"%,10d", {Slot(1234567)}, u" 1,234,567"},
      {u"%0,10d", {Slot(1234567)}, u" 1,234,567"},
      {u"%.0d", {Slot(0)}, u""},
      {u"%.0d", {Slot(5)}, u"5"},
      {u"%.3d", {Slot(7)}, u"007"},
      {u"%6.3d", {Slot(7)}, u"   007"},
      {u"%06.3d", {Slot(7)}, u"   007"},
      {u"%0d", {Slot(0)}, u"0"},
      {u"Progress %3d%%", {Slot(7)}, u"Progress   7%"},
  });
}

// The slot 0x1FFFFFFFF shows both readings: its low 32 bits are all ones and print as -1, while
// `%ld` sees 8589934591.
TEST(FormatNumbers, SlotReadingFollowsTheSizeMarker) {
  // `%p` reads all 64 bits without `l`, pads a given width with zeros and ignores the sign flags.
  // `%u` ignores `+` but still honours the space.
  ExpectWide({
      // Without `l` only the low 32 bits of the slot count.
      {u"%x", {Slot(static_cast<INT32>(-2))}, u"FFFFFFFE"},
      {u"%lx", {Slot(static_cast<INT64>(-2))}, u"FFFFFFFFFFFFFFFE"},
      {u"%Lx", {Slot(static_cast<INT64>(-2))}, u"FFFFFFFFFFFFFFFE"},
      {u"%d", {Slot(0x1FFFFFFFFull)}, u"-1"},
      {u"%ld", {Slot(0x1FFFFFFFFull)}, u"8589934591"},
      {u"%d", {Slot(std::numeric_limits<INT32>::min())}, u"-2147483648"},
      {u"%ld", {Slot(std::numeric_limits<INT64>::min())}, u"-9223372036854775808"},
      {u"%lu", {Slot(std::numeric_limits<UINT64>::max())}, u"18446744073709551615"},
      {u"%u", {Slot(-1)}, u"4294967295"},
      {u"%+u", {Slot(5)}, u"5"},
      {u"% u", {Slot(5)}, u" 5"},
      {u"%p", {Slot(0x1234)}, u"1234"},
      {u"%16p", {Slot(0x1234)}, u"0000000000001234"},
      {u"%+ p", {Slot(0x123456789ull)}, u"123456789"},
      {u"%p", {Slot(reinterpret_cast<void*>(0xFEDCBA9876543210ull))}, u"FEDCBA9876543210"},
  });
}

// Width comes first, then precision, then the value: slots 6, 4 and 42 make 0042 and pad it to six
// characters.
TEST(FormatNumbers, StarTakesWidthAndPrecisionFromSlots) {
  ExpectWide({
      {u"%*d", {Slot(5), Slot(42)}, u"   42"},
      {u"%-*d|", {Slot(5), Slot(42)}, u"42   |"},
      {u"%.*d", {Slot(4), Slot(42)}, u"0042"},
      {u"%*.*d", {Slot(6), Slot(4), Slot(42)}, u"  0042"},
      {u"%.*s", {Slot(2), Slot(u"abc")}, u"ab"},
  });
}

// For strings a precision cuts longer text, and also pads shorter text on the left: `%.5s` of "ab"
// is three spaces and "ab".
TEST(FormatText, StringsCharactersAndPadding) {
  // `%c` keeps the low 16 bits, so 0x10041 prints A, and a zero character adds nothing. An unknown
  // conversion character prints itself, so `%q` gives q. Null pointers print a placeholder instead
  // of being read.
  ExpectWide({
      {u"%-6sX", {Slot(u"ab")}, u"ab    X"},
      {u"%.1s", {Slot(u"abc")}, u"a"},
      {u"%5s", {Slot(u"ab")}, u"   ab"},
      {u"%.5s", {Slot(u"ab")}, u"   ab"},
      {u"%S", {Slot(u"wide")}, u"wide"},
      {u"%s", {Slot(u"")}, u""},
      {u"%s", {Slot(nullptr)}, u"<null string>"},
      {u"%a", {Slot(nullptr)}, u"<null string>"},
      {u"%a", {Slot("narrow")}, u"narrow"},
      {u"%c", {Slot(u'Z')}, u"Z"},
      {u"%c", {Slot(0x10041)}, u"A"},
      {u"[%c]", {Slot(0)}, u"[]"},
      {u"%3c", {Slot(u'Z')}, u"  Z"},
      {u"%%", {}, u"%"},
      {u"%5%", {}, u"    %"},
      {u"%q", {}, u"q"},
      {u"%\u0141", {}, u"\u0141"},
      {u"%\uFF4Cd", {}, u"\uFF4Cd"},  // a wide letter whose low byte is `L` is no modifier
  });
}

TEST(FormatText, GuidTimeAndStatusGoThroughTheNestedFormat) {
  const EFI_GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  // The same GUID one byte into a buffer: pointer arguments may be unaligned.
  alignas(8) UINT8 shifted[sizeof(EFI_GUID) + 1];
  // The array is aligned to 8, so one byte in is certain to be misaligned for the GUID's 32-bit
  // first field.
  std::memcpy(shifted + 1, &guid, sizeof(guid));
  // The seconds, 59 here, do not appear in the output, which stops at the minutes.
  const EFI_TIME time = {2024, 3, 7, 9, 5, 59, 0, 0, 0, 0, 0};
  // A status without a text prints its low 32 bits as eight hexadecimal digits, losing the error
  // bit: error code 100 becomes 00000064, and error code 0 becomes 00000000 rather than "Success".
  // A width applies to the finished text, as the GUID and "Aborted" rows show.
  ExpectWide({
      {u"%g", {Slot(&guid)}, u"12345678-9ABC-DEF0-0123-456789ABCDEF"},
      {u"%g", {Slot(shifted + 1)}, u"12345678-9ABC-DEF0-0123-456789ABCDEF"},
      {u"%g", {Slot(nullptr)}, u"<null guid>"},
      {u"%40g|", {Slot(&guid)}, u"    12345678-9ABC-DEF0-0123-456789ABCDEF|"},
      {u"%t", {Slot(&time)}, u"03/07/2024  09:05"},
      {u"%t", {Slot(nullptr)}, u"<null time>"},
      {u"%r", {Slot(EFI_NOT_FOUND)}, u"Not Found"},
      {u"%r", {Slot(EFI_SUCCESS)}, u"Success"},
      {u"%r", {Slot(EFI_WARN_STALE_DATA)}, u"Warning Stale Data"},
      {u"%r", {Slot(EFI_LOAD_ERROR)}, u"Load Error"},
      {u"%r", {Slot(EfiErrorCode(29))}, u"Reserved (29)"},
      {u"%r", {Slot(EFI_COMPROMISED_DATA)}, u"Compromised Data"},
      {u"%r", {Slot(7)}, u"00000007"},
      {u"%r", {Slot(EfiErrorCode(100))}, u"00000064"},
      {u"%r", {Slot(EfiErrorCode(34))}, u"00000022"},
      {u"%r", {Slot(EfiErrorCode(0))}, u"00000000"},
      {u"%r", {Slot(0x0000000100000006ull)}, u"00000006"},
      {u"%-12r|", {Slot(EFI_ABORTED)}, u"Aborted     |"},
  });
}

// The texts are compared letter by letter, so uneven capitals such as "Media changed" and "No
// mapping" are part of what is expected.
TEST(FormatText, EveryStatusOfTheTableHasItsText) {
  // clang-format off
  const struct {
    EFI_STATUS Status;
    std::u16string_view Text;
  } table[] = {
      {EFI_WARN_UNKNOWN_GLYPH, u"Warning Unknown Glyph"}, {EFI_WARN_DELETE_FAILURE, u"Warning Delete Failure"},
      {EFI_WARN_WRITE_FAILURE, u"Warning Write Failure"}, {EFI_WARN_BUFFER_TOO_SMALL, u"Warning Buffer Too Small"},
      {EFI_INVALID_PARAMETER, u"Invalid Parameter"},     {EFI_UNSUPPORTED, u"Unsupported"},
      {EFI_BAD_BUFFER_SIZE, u"Bad Buffer Size"},         {EFI_BUFFER_TOO_SMALL, u"Buffer Too Small"},
      {EFI_NOT_READY, u"Not Ready"},                     {EFI_DEVICE_ERROR, u"Device Error"},
      {EFI_WRITE_PROTECTED, u"Write Protected"},         {EFI_OUT_OF_RESOURCES, u"Out of Resources"},
      {EFI_VOLUME_CORRUPTED, u"Volume Corrupt"},         {EFI_VOLUME_FULL, u"Volume Full"},
      {EFI_NO_MEDIA, u"No Media"},                       {EFI_MEDIA_CHANGED, u"Media changed"},
      {EFI_ACCESS_DENIED, u"Access Denied"},             {EFI_NO_RESPONSE, u"No Response"},
      {EFI_NO_MAPPING, u"No mapping"},                   {EFI_TIMEOUT, u"Time out"},
      {EFI_NOT_STARTED, u"Not started"},                 {EFI_ALREADY_STARTED, u"Already started"},
      {EFI_ICMP_ERROR, u"ICMP Error"},                   {EFI_TFTP_ERROR, u"TFTP Error"},
      {EFI_PROTOCOL_ERROR, u"Protocol Error"},           {EFI_INCOMPATIBLE_VERSION, u"Incompatible Version"},
      {EFI_SECURITY_VIOLATION, u"Security Violation"},   {EFI_CRC_ERROR, u"CRC Error"},
      {EFI_END_OF_MEDIA, u"End of Media"},               {EfiErrorCode(30), u"Reserved (30)"},
      {EFI_END_OF_FILE, u"End of File"},                 {EFI_INVALID_LANGUAGE, u"Invalid Language"},
  };
  // clang-format on
  for (const auto& entry : table) {
    // The rows have no name, so the numeric status identifies a failing one.
    SCOPED_TRACE(entry.Status);
    EXPECT_EQ(RunWide(u"%r", {Slot(entry.Status)}).Text, entry.Text);
  }
}

// A carriage return next to a newline, on either side, merges into a single pair, so neither order
// doubles it. A carriage return without a newline stays as it is.
TEST(FormatText, NewlinesBecomeCarriageReturnLineFeed) {
  // In `%5\nx` the pair counts as two characters of the width, which leaves three spaces.
  ExpectWide({
      {u"a\nb", {}, u"a\r\nb"},
      {u"a\n\rb", {}, u"a\r\nb"},
      {u"a\r\nb", {}, u"a\r\nb"},
      {u"a\rb", {}, u"a\rb"},
      {u"\n\n", {}, u"\r\n\r\n"},
      {u"\r\r", {}, u"\r\r"},
      {u"a\n", {}, u"a\r\n"},
      {u"%5\nx", {}, u"   \r\nx"},  // a newline as the conversion character
      // Characters of string arguments are copied as they are.
      {u"%s", {Slot(u"a\nb")}, u"a\nb"},
  });
}

TEST(FormatText, MissingArgumentsReadZero) {
  // A missing star slot reads as zero too, so `%*d` has width 0 and prints just 0.
  ExpectWide({
      {u"%d %x %s %g", {}, u"0 0 <null string> <null guid>"},
      {u"%d %d", {Slot(1)}, u"1 0"},
      {u"%*d", {}, u"0"},
  });
}

// The literal "\x41" is kept apart from "5" because a hexadecimal escape takes in all the
// hexadecimal digits after it. The extra parentheses around `RunFormat` keep the comma between its
// template arguments from splitting the macro's arguments.
TEST(FormatWidths, MixedCharacterWidthsConvertOnlyByTruncationOrZeroExtension) {
  // A 16-bit string into 8-bit output keeps the low byte of each character.
  const auto narrow = RunNarrow("%s|", {Slot(u"\u0141z\u20AC")});
  // 0x0141 keeps 0x41 and 0x20AC keeps 0xAC; `z` is unchanged.
  EXPECT_EQ(narrow.Text, "\x41z\xAC|");
  // An 8-bit string into 16-bit output is zero-extended.
  EXPECT_EQ(RunWide(u"%a", {Slot("\xE9x")}).Text, u"\u00E9x");
  // A 16-bit format character above 0xFF keeps only its low byte in 8-bit output.
  EXPECT_EQ((RunFormat<char, char16_t>(std::u16string_view(u"\u0141%d"), {Slot(5)}).Text),
            "\x41"
            "5");
  // 8-bit format into 16-bit output.
  EXPECT_EQ((RunFormat<char16_t, char>(std::string_view("\xE9%x"), {Slot(0xAB)}).Text), u"\u00E9AB");
  // 8-bit format and output: the nested form the engine uses itself.
  EXPECT_EQ(RunNarrow("Boot%04x", {Slot(10)}).Text, "Boot000A");
}

TEST(FormatTruncation, OutputStopsBeforeTheTerminatorSlot) {
  // 10 bytes = 5 characters: four letters and the NUL.
  std::unique_ptr<CHAR16[]> five(new CHAR16[5]);
  EXPECT_EQ(FormatToWideBuffer(five.get(), 10, u"ABCDEFGH"), 4u);
  EXPECT_EQ(std::u16string(five.get()), u"ABCD");

  std::unique_ptr<CHAR16[]> one(new CHAR16[1]{u'#'});
  // Two bytes hold the terminator alone, so the count is 0 but the `#` is still overwritten.
  EXPECT_EQ(FormatToWideBuffer(one.get(), 2, u"ABCDEFGH"), 0u);
  EXPECT_EQ(one[0], 0);

  // An odd byte count is rounded down to whole characters.
  std::unique_ptr<CHAR16[]> three(new CHAR16[3]);
  EXPECT_EQ(FormatToWideBuffer(three.get(), 7, u"ABCDEFGH"), 2u);
  EXPECT_EQ(std::u16string(three.get()), u"AB");

  // The last number is the buffer size in characters, so 4 leaves room for three and the NUL. The
  // count is what was written, not the full length that C's `snprintf` would return. A cut may
  // fall inside a placeholder or between a carriage return and its newline.
  ExpectWide({
      {u"%d", {Slot(123456)}, u"123", 4},
      {u"%8X", {Slot(255)}, u"000", 4},
      {u"%,d", {Slot(1234567)}, u"1,2", 4},
      {u"%s", {Slot(u"abcdef")}, u"ab", 3},
      {u"%-10s|", {Slot(u"ab")}, u"ab   ", 6},
      {u"%g", {Slot(nullptr)}, u"<null", 6},
      {u"x\n", {}, u"x\r", 3},
      // Huge widths and precisions fill the buffer and stop.
      {u"%*d", {Slot(std::numeric_limits<UINT64>::max()), Slot(1)}, u"       ", 8},
      {u"%.*d", {Slot(UINT64{1} << 40), Slot(1)}, u"0000000", 8},
      {u"%.*s", {Slot(std::numeric_limits<UINT64>::max()), Slot(u"ab")}, u"       ", 8},
  });
}

TEST(FormatTruncation, UnalignedWideOutputIsWrittenLowByteFirst) {
  // One guard byte, then three characters of 2 bytes, so the output starts at an odd address.
  alignas(2) UINT8 bytes[1 + 3 * sizeof(CHAR16)] = {};
  const UINT64 slots[] = {Slot(0x41)};
  // Three characters of room hold `A`, 0x0142 and the terminator; the `x` is dropped.
  EXPECT_EQ(FormatCore(bytes + 1, 3, kFormatWide, u"%c\u0142x", FormatArguments{slots, 1}), 2u);
  // The first byte is the guard and stays 0. 0x0142 follows as 0x42, 0x01.
  const UINT8 expected[] = {0, 0x41, 0x00, 0x42, 0x01, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(expected)));
}

TEST(FormatFrontEnds, VariadicArgumentsArePackedIntoSlots) {
  CHAR16 wide[64];
  // The `INT16` -1 is sign-extended on its way into the slot, so `%x` shows eight F digits and not
  // four.
  EXPECT_EQ(FormatToWideBuffer(wide, sizeof(wide), u"%d %u %x %c %s", -5, 7u, static_cast<INT16>(-1), u'Q', u"ok"),
            18u);
  EXPECT_EQ(std::u16string(wide), u"-5 7 FFFFFFFF Q ok");
  char narrow[64];
  // 1 << 40 is a 1 and ten zeros in hexadecimal; with "n-" that makes 13 characters.
  EXPECT_EQ(FormatToNarrowBuffer(narrow, sizeof(narrow), 0, "%a-%lx", "n", static_cast<UINT64>(1) << 40), 13u);
  EXPECT_EQ(std::string(narrow), "n-10000000000");
}

}  // namespace
