// The bounded walk of a resource tree to the product version of its version resource:
// the versions that pass and fail, and hostile trees (offsets outside the section,
// loops, missing VS_VERSION_INFO, wrong padding, every truncation) that must give FALSE
// without a read past the section's bytes.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/hand_over/version_resource.h"
#include "tests/hand_over/version_image.h"

namespace hand_over_test {
namespace {

BOOLEAN Above61(const Bytes& section) {
  // An exact-size heap copy, so that a read past its end is caught by the sanitizers.
  std::vector<UINT8> copy(section.begin(), section.end());
  return VersionResourceAbove61(std::span<const UINT8>(copy.data(), copy.size()), kSectionRva);
}

TEST(VersionResource, ProductVersionAndBlockLayout) {
  struct Case {
    const char* name;
    ResourceLayout layout;
    BOOLEAN above;
  };
  auto with = [](auto change) {
    ResourceLayout layout;
    change(layout);
    return layout;
  };
  const Case cases[] = {
      {"10.0", with([](ResourceLayout&) {}), TRUE},
      {"6.2", with([](ResourceLayout& s) { s.product_ms = Version(6, 2); }), TRUE},
      {"6.1", with([](ResourceLayout& s) { s.product_ms = Version(6, 1); }), FALSE},
      {"6.1 with a high build number",
       with([](ResourceLayout& s) { s.product_ms = Version(6, 1), s.product_ls = 0xFFFFFFFF; }), FALSE},
      {"5.2", with([](ResourceLayout& s) { s.product_ms = Version(5, 2); }), FALSE},
      {"no padding", with([](ResourceLayout& s) { s.padding = 0; }), TRUE},
      {"one byte of padding", with([](ResourceLayout& s) { s.padding = 1; }), TRUE},
      {"three zero bytes", with([](ResourceLayout& s) { s.padding = 3; }), FALSE},
      {"other key", with([](ResourceLayout& s) { s.key = u"VS_VERSION_INFX"; }), FALSE},
      {"key cut short", with([](ResourceLayout& s) { s.key = u"VS_VERSION"; }), FALSE},
      {"wrong signature", with([](ResourceLayout& s) { s.signature = 0xFEEF04BC; }), FALSE},
      {"a named root entry first", with([](ResourceLayout& s) { s.named_root_entry = true; }), TRUE},
      {"no version type", with([](ResourceLayout& s) { s.type_id = 3; }), FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(Above61(ResourceSection(c.layout)), c.above) << c.name;
}

TEST(VersionResource, HostileTreesGiveFalse) {
  struct Case {
    const char* name;
    ResourceLayout layout;
  };
  auto with = [](auto change) {
    ResourceLayout layout;
    change(layout);
    return layout;
  };
  const Case cases[] = {
      {"type directory outside the section", with([](ResourceLayout& s) { s.type_target = 0x80000000u | 0x7FFFFFF0; })},
      {"type entry points to data", with([](ResourceLayout& s) { s.type_target = 72; })},
      {"type entry points back to the root", with([](ResourceLayout& s) { s.type_target = 0x80000000u; })},
      {"name directory is itself", with([](ResourceLayout& s) { s.name_target = 0x80000000u | 24; })},
      {"language entry points to a directory", with([](ResourceLayout& s) { s.language_target = 0x80000000u | 48; })},
      {"data entry outside the section", with([](ResourceLayout& s) { s.language_target = 0x7FFFFFFF; })},
      {"data entry straddles the end", with([](ResourceLayout& s) { s.language_target = 0xFFFFFFF8u & 0x7FFFFFFF; })},
      {"data RVA past the section", with([](ResourceLayout& s) { s.data_rva_shift = 0x10000; })},
      {"data RVA wraps", with([](ResourceLayout& s) { s.data_rva_shift = 0xFFFFFFFFll - kSectionRva - 80; })},
      {"data RVA below the directory", with([](ResourceLayout& s) { s.data_rva_shift = -0x2000; })},
      {"huge entry count", with([](ResourceLayout& s) { s.root_id_count = 0xFFFF; })},
  };
  for (const Case& c : cases) EXPECT_EQ(Above61(ResourceSection(c.layout)), FALSE) << c.name;
  EXPECT_EQ(Above61({}), FALSE);
}

// Cut anywhere before the product version, the section gives FALSE; from there on the
// rest of the fixed information is not needed.
TEST(VersionResource, EveryTruncation) {
  Bytes whole = ResourceSection();
  const std::size_t needed = 88 + 6 + 32 + 2 + 20;
  ASSERT_EQ(Above61(whole), TRUE);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(Above61(cut), size >= needed ? TRUE : FALSE) << size;
  }
}

}  // namespace
}  // namespace hand_over_test
