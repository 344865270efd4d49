// Arguments the engine refuses, formats that end inside a directive, and reads that
// must stop at a terminator or a precision.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/format_harness.h"

namespace {

constexpr UINTN kLimit = 1000000;

TEST(FormatRefusals, RefusedArgumentsWriteNothingAndReturnZero) {
  CHAR16 buffer[8];
  const struct {
    const char* Name;
    void* Buffer;
    UINTN Size;
    const void* Format;
  } cases[] = {
      {"null buffer", nullptr, 8, u"abc"},
      {"null format", buffer, 8, nullptr},
      {"zero size", buffer, 0, u"abc"},
      {"size above the limit", buffer, kLimit + 1, u"abc"},
      {"size far above the limit", buffer, ~UINTN{0}, u"abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatCore(c.Buffer, c.Size, kFormatWide, c.Format, {}), 0u);
    for (CHAR16 character : buffer) EXPECT_EQ(character, u'#');
  }
}

TEST(FormatRefusals, FormatLengthIsCheckedBeforeAnyOutput) {
  std::u16string longest(kLimit, u'a');
  const auto accepted = RunWide(longest, {}, 4);
  EXPECT_EQ(accepted.Text, u"aaa");
  EXPECT_EQ(accepted.Returned, 3u);

  const auto refused = RunWide(longest + u'a', {}, 4);
  EXPECT_EQ(refused.Returned, 0u);
  EXPECT_FALSE(refused.Terminated);  // the buffer was not touched at all
  EXPECT_EQ(refused.Text, u"####");

  const auto refusedNarrow = RunNarrow(std::string(kLimit + 1, 'a'), {}, 4);
  EXPECT_EQ(refusedNarrow.Returned, 0u);
  EXPECT_EQ(refusedNarrow.Text, "####");
}

TEST(FormatRefusals, LargestBufferIsAccepted) {
  const auto outcome = RunNarrow("%s", {Slot(u"fits")}, kLimit);
  EXPECT_EQ(outcome.Text, "fits");
}

TEST(FormatRefusals, WideFrontEndBelowOneCharacterWritesNothing) {
  std::unique_ptr<CHAR16[]> one(new CHAR16[1]{u'#'});
  EXPECT_EQ(FormatToWideBuffer(one.get(), 1, u"abc"), 0u);
  EXPECT_EQ(one[0], u'#');
}

TEST(FormatEndsInsideDirective, OnlyAGivenWidthYieldsSpaces) {
  ExpectWide({
      {u"ab%", {}, u"ab"},
      {u"%5", {}, u"     "},
      {u"x%-5", {}, u"x     "},
      {u"%+l", {}, u""},
      {u"%.3", {}, u""},
      {u"%5.3", {}, u"     "},
      {u"%*", {Slot(3)}, u"   "},
      {u"%05", {}, u"     "},
  });
  // The 8-bit engine path, as the nested and debug-line callers use it.
  EXPECT_EQ(RunNarrow("%3").Text, "   ");
}

TEST(FormatArgumentReads, StringsAreReadNoFurtherThanTerminatorOrPrecision) {
  // Exact-size heap copies: AddressSanitizer reports a read one past them.
  auto wide = ExactCopy(std::u16string_view(u"abcdef"));
  EXPECT_EQ(RunWide(u"%s", {Slot(wide.get())}).Text, u"abcdef");
  auto narrow = ExactCopy(std::string_view("abcdef"));
  EXPECT_EQ(RunWide(u"%a", {Slot(narrow.get())}).Text, u"abcdef");

  // No terminator at all: a precision bounds the read.
  std::unique_ptr<CHAR16[]> unterminated(new CHAR16[3]{u'x', u'y', u'z'});
  EXPECT_EQ(RunWide(u"%.3s|", {Slot(unterminated.get())}).Text, u"xyz|");
  std::unique_ptr<char[]> unterminatedNarrow(new char[2]{'p', 'q'});
  EXPECT_EQ(RunWide(u"%.2a|", {Slot(unterminatedNarrow.get())}).Text, u"pq|");
}

TEST(FormatArgumentReads, SlotsPastTheLastAreNeverRead) {
  std::unique_ptr<UINT64[]> slots(new UINT64[1]{Slot(9)});
  CHAR16 buffer[32];
  EXPECT_EQ(FormatCore(buffer, 32, kFormatWide, u"%d %d %*d", FormatArguments{slots.get(), 1}), 5u);
  EXPECT_EQ(std::u16string(buffer), u"9 0 0");
  // A null slot array reads as no arguments.
  EXPECT_EQ(FormatCore(buffer, 32, kFormatWide, u"%d", FormatArguments{nullptr, 4}), 1u);
  EXPECT_EQ(std::u16string(buffer), u"0");
}

}  // namespace
