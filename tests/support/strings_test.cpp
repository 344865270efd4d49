// Comparison, search and bounded length of UTF-16 and 8-bit strings. Strings are
// exact-size heap copies so a read past a terminator is reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/strings/strings.h"
#include "tests/support/format_harness.h"

namespace {

// Owns the exact-size copy and converts to a plain pointer, so it can be passed straight to the
// functions under test. A temporary lives until the end of the full expression, which keeps the
// pointer valid during the call.
template <typename Char>
struct Heap {
  explicit Heap(std::basic_string_view<Char> text) : Copy(ExactCopy(text)) {}
  operator const Char*() const { return Copy.get(); }
  std::unique_ptr<Char[]> Copy;
};
using WideHeap = Heap<char16_t>;
using NarrowHeap = Heap<char>;

TEST(StringCompare, ReturnsTheDifferenceOfTheFirstDifferingCharacters) {
  // When one string is a prefix of the other, its terminator takes part in the difference: Boot
  // against BootOrder gives 0 - 'O', which is -79.
  const struct {
    std::u16string_view A, B;
    INTN Expected;
  } cases[] = {
      {u"Boot", u"BootOrder", 0 - INTN{u'O'}},
      {u"BootOrder", u"Boot", INTN{u'O'}},
      {u"Boot", u"Boot", 0},
      {u"", u"", 0},
      {u"B", u"A", 1},
      {u"a", u"\uFFFF", INTN{u'a'} - 0xFFFF},  // characters compare as unsigned values
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A.begin(), c.A.end()) + " vs " + std::string(c.B.begin(), c.B.end()));
    EXPECT_EQ(WideCompare(WideHeap(c.A), WideHeap(c.B)), c.Expected);
    const std::string a(c.A.begin(), c.A.end()), b(c.B.begin(), c.B.end());
    // U+FFFF does not fit in an 8-bit character, so the narrowed copy would give a different
    // result from the expected one; that row runs only in the wide form.
    if (c.B.find(u'\uFFFF') == std::u16string_view::npos) {
      EXPECT_EQ(NarrowCompare(NarrowHeap(a), NarrowHeap(b)), c.Expected);
    }
  }
  // As an unsigned value 0xFF is 255 and sorts after 'a' (97); read as a signed char it would be
  // -1 and sort before it.
  EXPECT_GT(NarrowCompare(NarrowHeap("\xFF"), NarrowHeap("a")), 0);
}

TEST(StringCompare, CountedFormStopsAfterCountCharacters) {
  // BootA and BootB differ at their fifth character, so a count of 4 gives 0 and a count of 5
  // gives -1. A count of 99 gives -1 as well, since the difference is met first.
  const struct {
    std::u16string_view A, B;
    UINTN Count;
    INTN Expected;
  } cases[] = {
      {u"BootA", u"BootB", 0, 0},   {u"BootA", u"BootB", 4, 0},       {u"BootA", u"BootB", 5, -1},
      {u"BootA", u"BootB", 99, -1}, {u"Bo", u"Boot", 3, -INTN{u'o'}}, {u"Boot", u"Bo", 3, INTN{u'o'}},
      {u"x", u"y", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    EXPECT_EQ(WideCompareN(WideHeap(c.A), WideHeap(c.B), c.Count), c.Expected);
    const std::string a(c.A.begin(), c.A.end()), b(c.B.begin(), c.B.end());
    EXPECT_EQ(NarrowCompareN(NarrowHeap(a), NarrowHeap(b), c.Count), c.Expected);
  }
}

TEST(StringCompare, NullReadsAsEmpty) {
  EXPECT_EQ(WideCompare(nullptr, nullptr), 0);
  EXPECT_EQ(WideCompare(nullptr, u""), 0);
  EXPECT_LT(WideCompare(nullptr, u"a"), 0);
  EXPECT_GT(NarrowCompareN("a", nullptr, 4), 0);
}

TEST(WideFind, FindsTheFirstOccurrence) {
  // Rows such as ab in aab and abd in abcabd need the search to resume after a partial match
  // fails; the latter fails at index 0 on its third character and matches at index 3.
  const struct {
    std::u16string_view Haystack, Needle;
    std::ptrdiff_t Expected;  // index, or -1 for none
  } cases[] = {
      {u"Boot0001", u"", 0}, {u"", u"", 0},          {u"Boot0001", u"0001", 4},   {u"aab", u"ab", 1},
      {u"abcab", u"ab", 0},  {u"abcabd", u"abd", 3}, {u"Boot", u"BootOrder", -1}, {u"Boot", u"x", -1},
      {u"", u"a", -1},       {u"abab", u"bab", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Needle.begin(), c.Needle.end()));
    // These are named objects, not temporaries, because the returned pointer is compared with an
    // address inside the haystack after the call.
    WideHeap haystack(c.Haystack), needle(c.Needle);
    const CHAR16* found = WideFind(haystack, needle);
    if (c.Expected < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, haystack.Copy.get() + c.Expected);
    }
  }
  EXPECT_EQ(WideFind(nullptr, u"a"), nullptr);
  // A null needle finds nothing, unlike the empty needle in the table, which matches at index 0.
  EXPECT_EQ(WideFind(u"a", nullptr), nullptr);
}

TEST(WideLengthBounded, CountsUpToTheNulOrMax) {
  WideHeap text(u"abc");
  EXPECT_EQ(WideLengthBounded(text, 10), 3u);
  EXPECT_EQ(WideLengthBounded(text, 4), 3u);
  EXPECT_EQ(WideLengthBounded(text, 3), 3u);
  EXPECT_EQ(WideLengthBounded(text, 2), 2u);
  EXPECT_EQ(WideLengthBounded(text, 0), 0u);
  EXPECT_EQ(WideLengthBounded(nullptr, 10), 0u);
  // No NUL in the first Max characters: only Max characters are looked at.
  std::unique_ptr<CHAR16[]> unterminated(new CHAR16[2]{u'x', u'y'});
  EXPECT_EQ(WideLengthBounded(unterminated.get(), 2), 2u);
}

}  // namespace
