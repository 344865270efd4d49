/*
 * Checks the conversion of one signed 64-bit value to 16-bit text under a flag word and a width.
 * One table fixes the text of accepted calls, a second pairs refused calls with their status and
 * an unchanged buffer, and a last test takes the largest accepted size. Buffer sizes are in bytes,
 * while widths count characters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "support/print/format.h"
#include "uefi/status.h"

namespace {

struct ValueCase {
  const char* Name;
  UINTN Flags;
  INT64 Value;
  UINTN Width;
  std::u16string_view Expected;
};

// A non-zero width is an upper limit that drops trailing digits: 12345 at width 3 becomes 123. It
// pads only together with the zero prefix 0x20, so 42 at width 6 stays 42. Flag 0x80 selects
// hexadecimal and 0x08 selects grouping, which cancels the zero prefix: 0x28 with 1234 at width 8
// gives 1,234.
TEST(ValueToWideText, WritesTheValueAsFlagsAndWidthSay) {
  const ValueCase cases[] = {
      {"fixed-width hexadecimal", 0xA0, 0x0A, 2, u"0A"},
      {"four hexadecimal digits", 0xA0, 0x1F, 4, u"001F"},
      {"width cuts least significant", 0, 12345, 3, u"123"},
      {"zero prefix cuts too", 0xA0, 0x12345, 4, u"1234"},
      {"plain decimal", 0, 42, 0, u"42"},
      {"negative decimal", 0, -42, 0, u"-42"},
      {"zero", 0, 0, 0, u"0"},
      {"zero prefix keeps the sign first", 0x20, -42, 5, u"-0042"},
      {"zero prefix ignored without width", 0x20, 42, 0, u"42"},
      {"grouping", 0x08, 1234567, 0, u"1,234,567"},
      {"grouping negative", 0x08, -1234, 0, u"-1,234"},
      {"grouping cancels zero prefix", 0x28, 1234, 8, u"1,234"},
      {"width above the text", 0, 42, 6, u"42"},
      {"hexadecimal treats the value as unsigned", 0x80, -1, 0, u"FFFFFFFFFFFFFFFF"},
      {"most negative decimal", 0, std::numeric_limits<INT64>::min(), 0, u"-9223372036854775808"},
      {"most negative grouped", 0x08, std::numeric_limits<INT64>::min(), 0, u"-9,223,372,036,854,775,808"},
      {"left-justify has no effect", 0x01, 7, 3, u"7"},
      {"widest width", 0x20, 5, 37, u"0000000000000000000000000000000000005"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Room for exactly the expected text and its NUL.
    const UINTN size = (c.Expected.size() + 1) * sizeof(CHAR16);
    std::unique_ptr<CHAR16[]> buffer(new CHAR16[c.Expected.size() + 1]);
    ASSERT_EQ(ValueToWideText(buffer.get(), size, c.Flags, c.Value, c.Width), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(buffer.get()), c.Expected);
  }
}

// The value 0x0A at width 2 needs two digits and a terminator, 6 bytes, so 5 bytes are one too
// few. The room is judged before writing, since even a short buffer must keep its markers.
TEST(ValueToWideText, RefusesBadArgumentsWithoutWriting) {
  const struct {
    const char* Name;
    bool NullBuffer;
    UINTN Size;
    UINTN Flags;
    UINTN Width;
    EFI_STATUS Expected;
  } cases[] = {
      {"null buffer", true, 16, 0, 0, EFI_INVALID_PARAMETER},
      {"size above the limit", false, 2000002, 0, 0, EFI_INVALID_PARAMETER},
      {"unknown flag", false, 16, 0x02, 0, EFI_INVALID_PARAMETER},
      {"engine flag", false, 16, 0x40, 0, EFI_INVALID_PARAMETER},
      {"grouping with hexadecimal", false, 16, 0x88, 0, EFI_INVALID_PARAMETER},
      {"width 38", false, 16, 0, 38, EFI_INVALID_PARAMETER},
      {"one byte short", false, 5, 0xA0, 2, EFI_BUFFER_TOO_SMALL},
      {"room for the NUL only", false, 2, 0, 0, EFI_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CHAR16 buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(ValueToWideText(c.NullBuffer ? nullptr : buffer, c.Size, c.Flags, 0x0A, c.Width), c.Expected);
    for (CHAR16 character : buffer) EXPECT_EQ(character, u'#');
  }
}

TEST(ValueToWideText, LargestBufferSizeIsAccepted) {
  CHAR16 buffer[4];
  // An odd size rounds down: 2000001 bytes are 1000000 characters, while the 2000002 refused above
  // would be 1000001. The array is far smaller than stated, which works here because 12 and its
  // terminator take only three of its four elements.
  EXPECT_EQ(ValueToWideText(buffer, 2000001, 0, 12, 0), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"12");
}

}  // namespace
