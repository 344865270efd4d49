// Bounded UTF-16 copy and append: the statuses in their order, Destination unchanged
// on every error. Destinations are exact-size heap buffers of DestinationMax characters.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/strings/strings.h"
#include "tests/support/format_harness.h"
#include "uefi/status.h"

namespace {

// Selects the function under test, so that one table can drive all three.
enum class Operation { Copy, Append, AppendCount };

// `count` matters to `AppendCount` alone; the other two ignore it. No row expects
// `EFI_UNSUPPORTED`, so a value without a case would fail its row.
EFI_STATUS RunOperation(Operation operation, CHAR16* destination, UINTN max, const CHAR16* source, UINTN count) {
  switch (operation) {
    case Operation::Copy: return WideCopyChecked(destination, max, source);
    case Operation::Append: return WideAppendChecked(destination, max, source);
    case Operation::AppendCount: return WideAppendCountChecked(destination, max, source, count);
  }
  return EFI_UNSUPPORTED;
}

// One row of the table. The length of `Destination` is the real buffer size, and also the maximum
// passed unless `Max` is set. Rows fill the fields by position, so a new field belongs at the end.
struct CheckedCase {
  const char* Name;
  Operation Op;
  std::u16string Destination;  // all DestinationMax characters, NULs included
  std::u16string_view Source;
  EFI_STATUS Expected;
  std::u16string_view Result = {};  // text after a success
  UINTN Count = 0;
  std::optional<UINTN> Max = {};  // DestinationMax when it differs from the buffer
  bool NullDestination = false;
  bool NullSource = false;
};

// With its terminator this needs 10 characters, which puts the first two copy rows on either side
// of the limit.
const std::u16string kNineLetters = u"ABCDEFGHI";

TEST(CheckedCopy, StatusesAndResults) {
  using std::u16string;
  // Text with an inner NUL is built with an explicit length, since the constructor would otherwise
  // stop at the NUL. In "append fits exactly" the buffer has 4 + 2 = 6 characters, and "ab", "cde"
  // and the terminator need 2 + 3 + 1 = 6; the next row has one fewer. In "count part too long"
  // `x`, two characters and the terminator need 4, but there are 3.
  const CheckedCase cases[] = {
      // Copy
      {"9 characters into 10", Operation::Copy, u16string(10, u'#'), kNineLetters, EFI_SUCCESS, u"ABCDEFGHI"},
      {"9 characters into 9", Operation::Copy, u16string(9, u'#'), kNineLetters, EFI_BUFFER_TOO_SMALL},
      {"empty source", Operation::Copy, u16string(1, u'#'), u"", EFI_SUCCESS, u""},
      {"null destination", Operation::Copy, u16string(4, u'#'), u"a", EFI_INVALID_PARAMETER, {}, 0, {}, true},
      {"null source", Operation::Copy, u16string(4, u'#'), u"a", EFI_INVALID_PARAMETER, {}, 0, {}, false, true},
      {"zero max", Operation::Copy, u16string(4, u'#'), u"a", EFI_INVALID_PARAMETER, {}, 0, 0},
      {"max above the limit", Operation::Copy, u16string(4, u'#'), u"a", EFI_INVALID_PARAMETER, {}, 0, 1000001},
      // Append
      {"append fits exactly", Operation::Append, u16string(u"ab\0#", 4) + u"##", u"cde", EFI_SUCCESS, u"abcde"},
      {"append one too many", Operation::Append, u16string(u"ab\0#", 4) + u"#", u"cde", EFI_BUFFER_TOO_SMALL},
      {"append to empty", Operation::Append, u16string(u"\0##", 3), u"xy", EFI_SUCCESS, u"xy"},
      {"append without NUL in max", Operation::Append, u16string(5, u'#'), u"a", EFI_BAD_BUFFER_SIZE},
      {"append, NUL just past max", Operation::Append, u16string(u"abc\0", 4), u"", EFI_BAD_BUFFER_SIZE, {}, 0, 3},
      {"invalid before bad size", Operation::Append, u16string(5, u'#'), u"a", EFI_INVALID_PARAMETER, {}, 0, 0},
      {"bad size before too small", Operation::Append, u16string(2, u'#'), u"abcdef", EFI_BAD_BUFFER_SIZE},
      // Append at most Count
      {"count below source", Operation::AppendCount, u16string(u"x\0###", 5), u"-abc", EFI_SUCCESS, u"x-a", 2},
      {"count above source", Operation::AppendCount, u16string(u"x\0###", 5), u"ab", EFI_SUCCESS, u"xab", 9},
      {"count zero", Operation::AppendCount, u16string(u"x\0", 2), u"ab", EFI_SUCCESS, u"x", 0},
      {"count part too long", Operation::AppendCount, u16string(u"x\0#", 3), u"abc", EFI_BUFFER_TOO_SMALL, {}, 2},
      {"count above the limit",
       Operation::AppendCount,
       u16string(u"x\0#", 3),
       u"a",
       EFI_INVALID_PARAMETER,
       {},
       1000001},
      {"count without NUL in max", Operation::AppendCount, u16string(3, u'#'), u"a", EFI_BAD_BUFFER_SIZE, {}, 1},
  };
  for (const CheckedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The memory starts uninitialized, and the copy below fills all of it. Nothing follows the
    // last character, so an access beyond it leaves the heap block.
    std::unique_ptr<CHAR16[]> destination(new CHAR16[c.Destination.size()]);
    std::copy(c.Destination.begin(), c.Destination.end(), destination.get());
    // `ExactCopy` adds the terminator that a string view does not promise.
    auto source = ExactCopy(c.Source);
    // The maximum may lie about the buffer on purpose: 3 for a buffer of 4 hides the NUL at index
    // 3, and 1000001 has to be refused before the buffer is used to that extent.
    const UINTN max = c.Max.value_or(c.Destination.size());
    EXPECT_EQ(RunOperation(c.Op, c.NullDestination ? nullptr : destination.get(), max,
                           c.NullSource ? nullptr : source.get(), c.Count),
              c.Expected);
    if (c.Expected == EFI_SUCCESS) {
      // Reading up to the NUL also shows that the result was terminated.
      EXPECT_EQ(std::u16string(destination.get()), c.Result);
    } else {
      // The explicit length compares the whole buffer, including what lies behind a NUL.
      EXPECT_EQ(std::u16string(destination.get(), c.Destination.size()), c.Destination);
    }
  }
}

TEST(CheckedCopy, CountedAppendReadsNoMoreThanCountCharacters) {
  // The source has no NUL within its three characters.
  std::unique_ptr<CHAR16[]> source(new CHAR16[3]{u'a', u'b', u'c'});
  // The characters after `x` are zero. The result needs 1 + 3 + 1 = 5 of the 6.
  std::unique_ptr<CHAR16[]> destination(new CHAR16[6]{u'x', 0});
  // The count equals the source's length, so looking for a terminator after the third character
  // would leave its heap block.
  EXPECT_EQ(WideAppendCountChecked(destination.get(), 6, source.get(), 3), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(destination.get()), u"xabc");
}

TEST(CheckedCopy, OverlappingSourceAndDestinationAreRefused) {
  // Overlap is judged against the whole destination area of `Max` characters, not just those
  // written. Copying "efg" from offset 4 would fill indices 0 to 3 and never touch the source, yet
  // with `Max` 8 the area covers 0 to 7 and the copy is refused. With `Max` 4 the area ends at
  // index 3 and the same copy succeeds.
  const struct {
    const char* Name;
    Operation Op;
    std::ptrdiff_t SourceOffset;  // source position inside the shared buffer
    UINTN Max;
    EFI_STATUS Expected;
  } cases[] = {
      {"copy from inside the destination", Operation::Copy, 4, 8, EFI_ACCESS_DENIED},
      {"copy onto itself", Operation::Copy, 0, 8, EFI_ACCESS_DENIED},
      {"append onto itself", Operation::Append, 0, 8, EFI_ACCESS_DENIED},
      {"counted append from the text", Operation::AppendCount, 1, 8, EFI_ACCESS_DENIED},
      {"source right after the area", Operation::Copy, 4, 4, EFI_SUCCESS},
      {"too small wins over overlap", Operation::Copy, 4, 2, EFI_BUFFER_TOO_SMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two texts share the buffer: "ab" at index 0 and "efg" at index 4, each terminated.
    const std::u16string initial(u"ab\0\0efg\0", 8);
    std::unique_ptr<CHAR16[]> buffer(new CHAR16[8]);
    std::copy(initial.begin(), initial.end(), buffer.get());
    // The count of 2 has an effect in the `AppendCount` row alone.
    EXPECT_EQ(RunOperation(c.Op, buffer.get(), c.Max, buffer.get() + c.SourceOffset, 2), c.Expected);
    if (c.Expected != EFI_SUCCESS) {
      EXPECT_EQ(std::u16string(buffer.get(), 8), initial);
    }
  }
}

TEST(CheckedCopy, SourceEndingJustBeforeTheDestinationIsNoOverlap) {
  // The source, with its NUL, takes indices 0 to 2 and the destination area 3 to 7. They touch but
  // share no character, so the source's end must be treated as exclusive.
  std::unique_ptr<CHAR16[]> buffer(new CHAR16[8]{u'h', u'i', 0, u'#', u'#', u'#', u'#', u'#'});
  EXPECT_EQ(WideCopyChecked(buffer.get() + 3, 5, buffer.get()), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(buffer.get() + 3), u"hi");
}

}  // namespace
