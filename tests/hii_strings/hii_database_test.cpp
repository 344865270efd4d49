// The simulated HII database and string protocol: string packages of every block type
// read, malformed package lists refused, and the string services' statuses.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "sim/hii/database/hii_database.h"

namespace {

// The GUID written into the header of each list that List builds.
constexpr EFI_GUID kList = {0xaaaa0001, 0, 0, {1}};

// A string package of hand-written blocks for `language`.
std::vector<std::uint8_t> Package(const std::string& language, const std::vector<std::uint8_t>& blocks) {
  std::vector<std::uint8_t> out;
  // 46 bytes come before the language tag: three 32-bit fields (12), 32 zero bytes and the 16-bit
  // id of the language's name. The tag and its terminator follow, so "en-US" gives a header of 46
  // + 6 = 52.
  std::uint32_t header = static_cast<std::uint32_t>(46 + language.size() + 1);
  std::uint32_t length = header + static_cast<std::uint32_t>(blocks.size());
  // Writes the low byte first whatever the host's byte order.
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // The length shares its field with the package type: the low 24 bits hold the length and the top
  // byte the type, 0x04 for strings.
  put32(length | 0x04u << 24);
  put32(header);
  // Header size and offset of the blocks are the same number, as the blocks start right behind the
  // header.
  put32(header);
  out.insert(out.end(), 32, 0);
  // The id of the string that names the language, 1, in two bytes.
  out.push_back(1);
  out.push_back(0);
  out.insert(out.end(), language.begin(), language.end());
  out.push_back(0);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// Joins packages into a package list. The end package always takes four bytes; end_length changes
// only the length it claims, so a test can make it lie.
std::vector<std::uint8_t> List(const std::vector<std::vector<std::uint8_t>>& packages, int end_length = 4) {
  // Twenty bytes are kept free for the list header, which can be written only when the total
  // length is known.
  std::vector<std::uint8_t> out(20, 0);
  for (const auto& p : packages) out.insert(out.end(), p.begin(), p.end());
  out.insert(out.end(), {static_cast<std::uint8_t>(end_length), 0, 0, 0xDF});
  EFI_HII_PACKAGE_LIST_HEADER header{kList, static_cast<UINT32>(out.size())};
  // Copied as bytes, so the vector's storage need not be treated as a header object.
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

// UTF-16 text as a block stores it: low byte first, ended by a 16-bit zero.
std::vector<std::uint8_t> Ucs2(const std::u16string& text) {
  std::vector<std::uint8_t> out;
  for (char16_t c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  out.insert(out.end(), {0, 0});
  return out;
}

std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SimHiiDatabase, ReadsEveryStringBlockType) {
  // Blocks carry no ids of their own: a string's id is its position, counted from 1. Skip blocks
  // move the count on without a text, 3 taking it from 7 to 10 and 2 more to 12, and the extended
  // block uses no id. So "x" gets id 12 only if every block before it was measured correctly.
  auto blocks = Cat({{0x14},
                     Ucs2(u"one"),         // 1 UCS-2
                     {0x10, 'a', 'b', 0},  // 2 SCSU
                     {0x15, 7},
                     Ucs2(u"three"),  // 3 UCS-2 with font
                     {0x16, 2, 0},
                     Ucs2(u"four"),
                     Ucs2(u"five"),             // 4, 5 several UCS-2
                     {0x20, 1, 0},              // 6 duplicate of 1
                     {0x22, 3},                 // skip 7..9
                     {0x21, 0x02, 0x00},        // skip 10, 11
                     {0x31, 0x40, 6, 0, 0, 0},  // extended block, 6 bytes
                     {0x12, 1, 0, 'x', 0},      // 12 several SCSU
                     {0x00}});
  auto list = List({Package("en-US", blocks)});
  sim::HiiDatabase db;
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(db.NewPackageList(reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr, &handle),
            EFI_SUCCESS);
  struct Case {
    EFI_STRING_ID id;
    const char16_t* text;
  };
  // Ids 7 and 11 are the two ends of the skipped range; they must be absent, not empty.
  for (const Case& c : {Case{1, u"one"}, Case{2, u"ab"}, Case{3, u"three"}, Case{4, u"four"}, Case{5, u"five"},
                        Case{6, u"one"}, Case{7, nullptr}, Case{11, nullptr}, Case{12, u"x"}}) {
    auto text = db.Text(handle, c.id, "en-US");
    EXPECT_EQ(text.has_value(), c.text != nullptr) << c.id;
    // When only one side has a text, the check above has already failed, and there is nothing to
    // compare.
    if (text && c.text) {
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(SimHiiDatabase, RefusesListsThatDoNotHoldTogether) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> list;
  };
  // The sound package; the broken ones differ from it in a single point each or hold just the
  // broken block.
  auto good = Package("en-US", Cat({{0x14}, Ucs2(u"a"), {0x00}}));
  auto no_end_block = Package("en-US", Cat({{0x14}, Ucs2(u"a")}));
  auto unterminated = Package("en-US", {0x14, 'a', 0});
  auto unknown_block = Package("en-US", {0x77, 0x00});
  // Refers to string 5 when no string has been read yet.
  auto bad_duplicate = Package("en-US", {0x20, 5, 0, 0x00});
  // The block claims a length of 1, less than the three bytes its type, subtype and length take.
  auto short_ext = Package("en-US", {0x30, 0x40, 1, 0x00});
  auto lying_length = good;
  // Raises the low byte of the length from 58 to 98, without a carry into the next byte, while
  // only 62 bytes of the list are left from there.
  lying_length[0] += 40;
  const Case cases[] = {
      {"no end block", List({no_end_block})},
      {"unterminated string", List({unterminated})},
      {"unknown block", List({unknown_block})},
      {"duplicate of nothing", List({bad_duplicate})},
      {"extended block shorter than its header", List({short_ext})},
      {"package longer than the list", List({lying_length})},
      {"end package of length 2", List({good}, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so the check that it is empty speaks of this list alone.
    sim::HiiDatabase db;
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(db.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(c.list.data()), nullptr, &handle),
              EFI_INVALID_PARAMETER);
    // A refused list must leave nothing behind, also when the fault lies in its last package.
    EXPECT_TRUE(db.Lists().empty());
  }
}

TEST(SimHiiDatabase, StringServiceStatuses) {
  // String 2 exists only in English. That separates two statuses below: id 2 in French is a
  // missing language for a known id, and id 3 is an id no language has.
  auto list = List({Package("en-US", Cat({{0x14}, Ucs2(u"hello"), {0x14}, Ucs2(u"only english"), {0x00}})),
                    Package("fr-FR", Cat({{0x14}, Ucs2(u"bonjour"), {0x00}}))});
  sim::HiiDatabase db;
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(db.NewPackageList(reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr, &handle),
            EFI_SUCCESS);
  CHAR16 text[16];
  UINTN size = 4;
  EXPECT_EQ(db.GetString("en-US", handle, 1, text, &size), EFI_BUFFER_TOO_SMALL);
  // "hello" with its terminator is 6 characters, 12 bytes.
  EXPECT_EQ(size, 12u);
  // The size still holds the 12 just reported, so this also checks that an exact fit is accepted.
  EXPECT_EQ(db.GetString("en-us", handle, 1, text, &size), EFI_SUCCESS) << "tags compare without case";
  size = sizeof text;
  EXPECT_EQ(db.GetString("fr-FR", handle, 2, text, &size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(db.GetString("fr-FR", handle, 3, text, &size), EFI_NOT_FOUND);
  EXPECT_EQ(db.GetString("de-DE", handle, 1, text, &size), EFI_INVALID_LANGUAGE);
  // The address of a local is a valid pointer but was never handed out by the database.
  EXPECT_EQ(db.GetString("en-US", &size, 1, text, &size), EFI_NOT_FOUND) << "not a handle";
  // SetString changes strings that exist in the given language; it does not add id 2 to the French
  // package.
  EXPECT_EQ(db.SetString(handle, 2, "fr-FR", u"x"), EFI_NOT_FOUND);
  EXPECT_EQ(db.SetString(handle, 2, "en-US", u"changed"), EFI_SUCCESS);

  char languages[32];
  size = 3;
  EXPECT_EQ(db.GetLanguages(handle, languages, &size), EFI_BUFFER_TOO_SMALL);
  // Eleven characters of "en-US;fr-FR" and the terminator, one byte each.
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(db.GetLanguages(handle, languages, &size), EFI_SUCCESS);
  EXPECT_STREQ(languages, "en-US;fr-FR");

  // A new string in a new language: its package is added, named by LanguageName.
  EFI_STRING_ID id = 0;
  EXPECT_EQ(db.NewString(handle, &id, "de-DE", u"Deutsch", u"hallo"), EFI_SUCCESS);
  // The highest id so far is 2. The new package's language name takes 3, so the string itself gets
  // 4.
  EXPECT_EQ(id, 4);
  EXPECT_EQ(db.Text(handle, 3, "de-DE").value_or(u""), u"Deutsch");
  EXPECT_EQ(db.Text(handle, 4, "de-DE").value_or(u""), u"hallo");
  EXPECT_EQ(db.Text(handle, 4, "en-US").value_or(u"<none>"), u"") << "the new id is reserved in every language";
  // Succeeds because French has the reserved id 4, while id 2 was refused above.
  EXPECT_EQ(db.SetString(handle, 4, "fr-FR", u"salut"), EFI_SUCCESS);
  EXPECT_EQ(db.RemovePackageList(handle), EFI_SUCCESS);
  // The handle stops being valid with the first removal.
  EXPECT_EQ(db.RemovePackageList(handle), EFI_NOT_FOUND);
}

}  // namespace
