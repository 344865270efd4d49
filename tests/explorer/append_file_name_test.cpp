// AppendFileName: the separator, the "." and ".." steps, names that only look like
// steps, a ".." that would climb above the root, long paths sized exactly, and no pool.
#include <gtest/gtest.h>

#include <string>

#include "boot_manager/maintenance_pages/explorer/append_file_name.h"
#include "sim/boot_services/boot_services.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const CHAR16* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

class AppendFileNameTest : public spine::testing::PlatformTest {
 protected:
  void SetUp() override { Use(R"({"devices": []})"); }
  std::string Append(const std::string& path, const std::string& name) {
    CHAR16* result = AppendFileName(Wide(path).c_str(), Wide(name).c_str());
    if (result == nullptr) return "<null>";
    std::string text = Narrow(result);
    Boot()->FreePool(result);
    return text;
  }
};

struct AppendCase {
  const char* path;
  const char* name;
  const char* expected;
};

TEST_F(AppendFileNameTest, JoinsAndNormalises) {
  const AppendCase cases[] = {
      {R"(\)", "EFI", R"(\EFI)"},  // no second separator after the root
      {R"(\EFI)", "Boot", R"(\EFI\Boot)"},
      {"", "EFI", R"(\EFI)"},
      {R"(\EFI\Old)", "..", R"(\EFI\Old\..)"},  // a trailing ".." is opened as the parent
      {R"(\EFI)", ".", R"(\EFI\.)"},
      {R"(\)", "..", R"(\..)"},
      {R"(\a\b\..)", "c", R"(\a\c)"},  // \a\b\..\c
      {R"(\a\.)", "b", R"(\a\b)"},     // \a\.\b
      {R"(\EFI\Old\..)", "Boot", R"(\EFI\Boot)"},
      {R"(\EFI\Old\..)", "..", R"(\EFI\..)"},  // the parent's parent, one step at a time
      {R"(\EFI\.\.)", "x", R"(\EFI\x)"},
      {R"(\..)", "x", R"(\x)"},               // never above the root
      {R"(\..\..)", "x", R"(\..\x)"},         // one step per pass; the volume refuses the rest
      {R"(\a\b\..\..)", "c", R"(\a\..\c)"},   // still names \c: nothing is cut too far
      {R"(\a..b)", "c..d", R"(\a..b\c..d)"},  // dots inside names are names
      {R"(\...)", "x", R"(\...\x)"},
      {R"(\.x)", "..y", R"(\.x\..y)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Append(c.path, c.name), c.expected) << c.path << " + " << c.name;
}

TEST_F(AppendFileNameTest, LongPathsAreSizedExactly) {
  // The result's buffer is 2 x path + 2 x name + 6 bytes; a long path fills it up to
  // its terminator.
  const std::string path = "\\" + std::string(30000, 'p');
  const std::string name(30000, 'n');
  EXPECT_EQ(Append(path, name), path + "\\" + name);
}

TEST_F(AppendFileNameTest, MissingTextsAndNoPoolGiveNull) {
  EXPECT_EQ(AppendFileName(nullptr, u"x"), nullptr);
  EXPECT_EQ(AppendFileName(u"\\", nullptr), nullptr);
  Platform().Boot().InjectAllocationFault({});
  EXPECT_EQ(Append(R"(\EFI)", "Boot"), "<null>");
}

}  // namespace
