// The platform's loader list: entry passes, descriptions, candidate paths and the token
// of a loader path, including entries that lie about their shape.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/discovery/loader_list.h"
#include "tests/enumeration/enumeration_fixture.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

nlohmann::json RawPcd(unsigned token, const nlohmann::json& bytes) {
  return {{"space", "d5eac930-e571-4a98-a8b8-1d7999b01cbf"}, {"token", token}, {"type", "ptr"}, {"value", bytes}};
}

class LoaderList : public EnumerationTest {
 protected:
  std::vector<std::u16string> Candidates(UINTN token) {
    EFI_DEVICE_PATH_PROTOCOL** paths = nullptr;
    UINTN count = 0;
    std::vector<std::u16string> names;
    if (EFI_ERROR(LoaderCandidates(nullptr, token, &paths, &count))) return names;
    for (UINTN i = 0; i < count; ++i) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(paths[i]);
      std::u16string name;
      for (std::size_t at = 4; bytes[at] | bytes[at + 1]; at += 2) name.push_back(bytes[at] | (bytes[at + 1] << 8));
      names.push_back(name);
    }
    FreeLoaderCandidates(paths, count);
    return names;
  }
  std::u16string Description(UINTN token) { return TakeText(LoaderDescription(token)); }
};

TEST_F(LoaderList, FieldsPassesAndEscapes) {
  TestMachine layout;
  layout.pcds = {
      LoaderPcd(1, R"(\\EFI\\a\\$cpu$\\l.efi|\\EFI\\b\\l.efi\tLoader)"),
      LoaderPcd(2, R"(\\EFI\\s.efi\tSecure one\tSECURE)"),
      LoaderPcd(3, R"(\\EFI\\r.efi\tRemovable\tREMOVABLE)"),
      LoaderPcd(4, R"(\\EFI\\n.efi)"),
      LoaderPcd(5, R"(|\\EFI\\x.efi||\tBack\\\\slash)"),
      LoaderPcd(6, R"(\\EFI\\t.efi\tT\\tab)"),
      RawPcd(8, {{"u8", {0x41}}}),
  };
  StartTestMachine(layout);
  struct Case {
    UINTN token;
    LoaderEntryPass pass;
    std::u16string description;
    std::vector<std::u16string> candidates;
  } cases[] = {
      {1, LoaderEntryPass::First, u"Loader", {u"\\EFI\\a\\x64\\l.efi", u"\\EFI\\b\\l.efi"}},
      {2, LoaderEntryPass::First, u"Secure one", {u"\\EFI\\s.efi"}},
      {3, LoaderEntryPass::Second, u"Removable", {u"\\EFI\\r.efi"}},
      {4, LoaderEntryPass::First, u"<null>", {u"\\EFI\\n.efi"}},
      {5, LoaderEntryPass::First, u"Back\\\\slash", {u"\\EFI\\x.efi"}},
      // A doubled backslash before 't' is a backslash and a letter, not a separator.
      {6, LoaderEntryPass::First, u"T\\tab", {u"\\EFI\\t.efi"}},
      {8, LoaderEntryPass::Unreadable, u"<null>", {}},
      {9, LoaderEntryPass::Unreadable, u"<null>", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryPass(c.token), c.pass) << c.token;
    EXPECT_EQ(Description(c.token), c.description) << c.token;
    EXPECT_EQ(Candidates(c.token), c.candidates) << c.token;
  }
}

TEST_F(LoaderList, AnEntryWithoutTerminatorIsReadWithinItsBytes) {
  TestMachine layout;
  layout.pcds = {RawPcd(1, {{"utf16", R"(\\EFI\\u.efi\tUnterminated)"}}), RawPcd(2, {{"u8", {0x5C, 0, 0x41}}})};
  StartTestMachine(layout);
  EXPECT_EQ(Description(1), u"Unterminated");
  EXPECT_EQ(Candidates(1), std::vector<std::u16string>{u"\\EFI\\u.efi"});
  // An odd byte at the end is not half a character.
  EXPECT_EQ(Candidates(2), std::vector<std::u16string>{u"\\"});
}

TEST_F(LoaderList, TokenOfAPathFirstPassBeforeSecondIgnoringCase) {
  TestMachine layout;
  layout.pcds = {LoaderPcd(1, R"(\\EFI\\r.efi\tRemovable\tREMOVABLE)"), LoaderPcd(2, R"(\\EFI\\R.EFI\tFirst)"),
                 LoaderPcd(3, R"(\\EFI\\ubuntu\\shim$cpu$.efi|\\EFI\\ubuntu\\grub$cpu$.efi\tubuntu)")};
  StartTestMachine(layout);
  struct Case {
    Bytes path;
    UINTN token;
  } cases[] = {
      {Path({EspPartition(), File(u"\\efi\\r.efi")}), 2},
      {Path({EspPartition(), File(u"\\EFI\\UBUNTU\\GRUBX64.EFI")}), 3},
      {Path({EspPartition(), File(u"\\EFI\\other.efi")}), 0},
      {Path({EspPartition()}), 0},
  };
  for (Case& c : cases) EXPECT_EQ(FindLoaderToken(AsPath(c.path)), c.token);
}

}  // namespace
}  // namespace enumeration_test
