// The "BootLib" and "UtilityLib" string packages as generated from the string files:
// languages in order, the ids each language carries, the language names, the English
// texts the system fetches, and the wide-glyph wrapping of the Chinese texts.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/hii/database/string_package.h"
#include "support/hii/library_strings.h"

namespace {

// Decodes each generated string blob back into packages and compares the result with values
// written out in the tests. PackagesOf walks a blob package by package, CheckPackages compares the
// outcome language by language for both libraries, and the later tests look up single texts or
// scan every character. Packages are addressed by position, so index 0 is taken as en-US and index
// 3 as zh-TW, the order the first two tests pin down. Each test parses the blobs afresh and shares
// no other state.
std::vector<sim::StringPackage> PackagesOf(const UINT8* blob) {
  UINT32 length = 0;
  std::memcpy(&length, blob, 4);
  std::vector<sim::StringPackage> packages;
  // The leading 32-bit length includes its own 4 bytes, so packages start at offset 4. With a
  // length of 104 and packages of 60 and 40 bytes, the offsets are 4, 64 and then 104, which ends
  // the walk.
  for (UINT32 at = 4; at < length;) {
    UINT32 word = 0;
    std::memcpy(&word, blob + at, 4);
    // The low 24 bits of a package header are the size, header included, and the top byte is the
    // type: 0x04000034 gives 0x34, or 52 bytes.
    UINT32 size = word & 0xFFFFFF;
    std::string error;
    auto package = sim::ParseStringPackage(std::span<const std::uint8_t>(blob + at, size), &error);
    EXPECT_TRUE(package.has_value()) << error;
    // Without a parsed package the walk ends, and callers get the packages read so far.
    if (!package) break;
    packages.push_back(*package);
    at += size;
  }
  return packages;
}

std::set<EFI_STRING_ID> Range(EFI_STRING_ID first, EFI_STRING_ID last) {
  std::set<EFI_STRING_ID> ids;
  // The counter is wider than the 16-bit id type, so a last id of 0xFFFF would still end the loop.
  for (unsigned id = first; id <= last; ++id) ids.insert(static_cast<EFI_STRING_ID>(id));
  return ids;
}

// Makes id sets with gaps: 0x01 to 0x17 joined with 0x19 to 0x2A leaves out 0x18.
std::set<EFI_STRING_ID> Join(std::initializer_list<std::set<EFI_STRING_ID>> parts) {
  std::set<EFI_STRING_ID> ids;
  for (const auto& part : parts) ids.insert(part.begin(), part.end());
  return ids;
}

std::set<EFI_STRING_ID> IdsOf(const sim::StringPackage& package) {
  std::set<EFI_STRING_ID> ids;
  for (const auto& [id, text] : package.strings) ids.insert(id);
  return ids;
}

struct LanguageCase {
  std::string language;
  std::u16string name;
  std::set<EFI_STRING_ID> ids;
};

void CheckPackages(const UINT8* blob, const std::vector<LanguageCase>& expected) {
  auto packages = PackagesOf(blob);
  // Must stop here on a mismatch, because the loop indexes both lists by the same position.
  ASSERT_EQ(packages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].language);
    EXPECT_EQ(packages[i].language, expected[i].language);
    EXPECT_EQ(packages[i].language_name, 1);
    EXPECT_EQ(IdsOf(packages[i]), expected[i].ids);
    ASSERT_TRUE(packages[i].strings.count(1));
    EXPECT_EQ(packages[i].strings.at(1), expected[i].name);
  }
}

// The id sets are compared whole, so an added translation fails here just as a lost one does.
// English and French alone carry 0x18, and English alone has 0x2B and 0x2C.
TEST(LibraryPackages, BootLibLanguagesAndTheirIds) {
  CheckPackages(kBootLibStringPackages,
                {{"en-US", u"English", Range(0x01, 0x2C)},
                 {"fr-FR", u"Français", Range(0x01, 0x2A)},
                 {"es-ES", u"Español", Join({Range(0x01, 0x17), Range(0x19, 0x2A)})},
                 {"zh-TW", u"\uFFF1繁體中文\uFFF0", Join({Range(0x01, 0x17), Range(0x19, 0x2A)})},
                 {"zh-CN", u"\uFFF1简体中文\uFFF0", Join({Range(0x01, 0x17), Range(0x19, 0x25)})}});
}

TEST(LibraryPackages, UtilityLibLanguagesAndTheirIds) {
  CheckPackages(kUtilityLibStringPackages, {{"en-US", u"English", Range(1, 8)},
                                            {"fr-FR", u"Français", Range(1, 6)},
                                            {"es-ES", u"Español", Range(1, 6)},
                                            {"zh-TW", u"\uFFF1繁體中文\uFFF0", Range(1, 6)},
                                            {"zh-CN", u"\uFFF1简体中文\uFFF0", Range(1, 2)}});
}

TEST(LibraryPackages, EnglishTextsAreExact) {
  // The strings are copied out, so they outlive the temporary vector.
  const auto english = PackagesOf(kBootLibStringPackages).at(0).strings;
  struct Case {
    EFI_STRING_ID id;
    std::u16string text;
  };
  // Spaces count: 0x26 ends with one and 0x27 begins with one.
  const Case cases[] = {
      {0x02, u"USB Floppy"},
      {0x08, u"Secure Boot Violation"},
      {0x09, u"Invalid signature detected. Check Secure Boot Policy in Setup."},
      {0x0A, u"The selected boot device failed. Press <Enter> to Continue."},
      {0x0B, u"For more information, please visit the website or scan the QR code : "},
      {0x17, u"Internal UEFI Shell 2.0"},
      {0x20, u"Do you want to recovery ROM part? (Caution: Not every OS is bootable in Recovery Mode.)"},
      {0x22, u"YES,this choice will flash Rom part."},
      {0x26, u"Boot Succeeded - "},
      {0x27, u" has been blocked by the current security policy."},
      {0x2C, u"Esc is pressed. Go to boot options."},
  };
  for (const Case& c : cases) EXPECT_EQ(english.at(c.id), c.text) << c.id;
}

// Every wide character sits inside a U+FFF1 ... U+FFF0 run, and nothing else does.
TEST(LibraryPackages, ChineseRunsAreWrappedInGlyphWidthMarks) {
  // Ideographic punctuation such as U+3002 counts as wide; ASCII, plain spaces and accented Latin
  // letters are narrow.
  auto is_wide = [](char16_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0x3000 && c <= 0x303F);
  };
  for (const UINT8* blob : {kBootLibStringPackages, kUtilityLibStringPackages}) {
    for (const auto& package : PackagesOf(blob)) {
      for (const auto& [id, text] : package.strings) {
        SCOPED_TRACE(package.language + " " + std::to_string(id));
        bool in_run = false;
        bool run_has_text = false;
        for (char16_t c : text) {
          if (c == 0xFFF1) {
            EXPECT_FALSE(in_run) << "runs do not nest";
            in_run = true;
            run_has_text = false;
          } else if (c == 0xFFF0) {
            EXPECT_TRUE(in_run && run_has_text) << "a narrow mark closes a non-empty run";
            in_run = false;
          } else {
            // One comparison catches both mistakes: a wide character outside a run, and a narrow
            // one, such as a space, inside it.
            EXPECT_EQ(is_wide(c), in_run) << "character U+" << std::hex << static_cast<unsigned>(c);
            run_has_text = true;
          }
        }
        EXPECT_FALSE(in_run) << "every run is closed";
      }
    }
  }
  const auto taiwan = PackagesOf(kBootLibStringPackages).at(3).strings;
  EXPECT_EQ(taiwan.at(0x02), u"USB \uFFF1軟碟機\uFFF0");
  EXPECT_EQ(taiwan.at(0x09), u"\uFFF1偵測到無效的簽章。請檢查\uFFF0 Setup \uFFF1中的安全開機原則。\uFFF0");
}

}  // namespace
