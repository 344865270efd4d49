// Version resources and images that carry them, built as bytes by the tests: a resource
// section with one version resource (type 16, name 1, language 0x409) and a PE32+ file
// around it. Every field the walk reads can be bent to make a hostile image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hand_over_test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

constexpr std::uint32_t kSectionRva = 0x3000;
constexpr std::uint32_t Version(std::uint32_t major, std::uint32_t minor) { return major << 16 | minor; }

struct ResourceLayout {
  std::uint32_t product_ms = Version(10, 0);
  std::uint32_t product_ls = 0;
  std::u16string key = u"VS_VERSION_INFO";
  std::size_t padding = 2;  // zero bytes between the key's terminator and the fixed info
  std::uint32_t signature = 0xFEEF04BD;
  std::uint32_t type_id = 16;                    // the root entry's ID
  bool named_root_entry = false;                 // a named entry before the version type
  std::uint32_t type_target = 0x80000000u | 24;  // the root entry's offset field
  std::uint32_t name_target = 0x80000000u | 48;  // the name entry's offset field
  std::uint32_t language_target = 72;            // the language entry's offset field
  std::int64_t data_rva_shift = 0;               // added to the data entry's RVA
  std::uint16_t root_id_count = 1;
};

// Root at 0, the type directory at 24, the name directory at 48, the data entry at 72
// and the version block at 88 (with a named root entry everything moves by 8).
inline Bytes ResourceSection(const ResourceLayout& s = {}) {
  Bytes b;
  std::size_t shift = s.named_root_entry ? 8 : 0;
  Put16(b, 12, s.named_root_entry ? 1 : 0);
  Put16(b, 14, s.root_id_count);
  std::size_t entry = 16;
  if (s.named_root_entry) {
    Put32(b, entry, 0x80000000u | 0x200);  // a name string elsewhere: never followed
    Put32(b, entry + 4, 0x80000000u | (24 + shift));
    entry += 8;
  }
  Put32(b, entry, s.type_id);
  Put32(b, entry + 4, s.type_target == (0x80000000u | 24) ? 0x80000000u | (24 + shift) : s.type_target);
  Put16(b, 24 + shift + 14, 1);
  Put32(b, 40 + shift, 1);
  Put32(b, 44 + shift, s.name_target == (0x80000000u | 48) ? 0x80000000u | (48 + shift) : s.name_target);
  Put16(b, 48 + shift + 14, 1);
  Put32(b, 64 + shift, 0x409);
  Put32(b, 68 + shift, s.language_target == 72 ? 72 + shift : s.language_target);
  std::size_t block = 88 + shift;
  Put32(b, 72 + shift, static_cast<std::uint32_t>(kSectionRva + block + s.data_rva_shift));
  // VS_VERSIONINFO: length, value length, type, key, padding, fixed file info.
  Put16(b, block + 2, 52);
  std::size_t at = block + 6;
  for (char16_t c : s.key) Put16(b, (at += 2) - 2, c);
  Put16(b, at, 0);
  at += 2;
  for (std::size_t i = 0; i < s.padding; ++i) b.push_back(0), ++at;
  Put32(b, at, s.signature);
  Put32(b, at + 4, 0x00010000);
  Put32(b, at + 8, s.product_ms);
  Put32(b, at + 12, s.product_ls);
  Put32(b, at + 16, s.product_ms);
  Put32(b, at + 20, s.product_ls);
  b.resize(at + 52, 0);
  Put16(b, block, static_cast<std::uint32_t>(b.size() - block));
  return b;
}

struct ImageLayout {
  std::uint16_t machine = 0x8664;
  std::uint16_t magic = 0x20B;
  std::uint16_t sections = 2;      // .text, then .rsrc
  bool resource_directory = true;  // data directory 2 has a size
  std::size_t cut = 0;             // bytes cut from the end of the file
  std::uint32_t resource_raw_offset = 0x400;
  std::uint32_t resource_raw_size = 0;  // 0: the section's own size
  const char* resource_name = ".rsrc";
};

// DOS header, PE headers at 0x40 and the section table right after them; the resource
// section's raw data at 0x400.
inline Bytes ImageFile(const Bytes& resources, const ImageLayout& s = {}) {
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, 0x40);
  b[0x40] = 'P';
  b[0x41] = 'E';
  Put16(b, 0x44, s.machine);
  Put16(b, 0x46, s.sections);
  Put16(b, 0x54, s.magic == 0x20B ? 240 : 224);
  Put16(b, 0x58, s.magic);
  std::size_t directories = 0x58 + (s.magic == 0x20B ? 112 : 96);
  Put32(b, directories - 4, 16);  // NumberOfRvaAndSizes
  if (s.resource_directory) {
    Put32(b, directories + 2 * 8, kSectionRva);
    Put32(b, directories + 2 * 8 + 4, static_cast<std::uint32_t>(resources.size()));
  }
  std::size_t table = 0x40 + (s.magic == 0x20B ? 264 : 248);
  std::string text = ".text";
  for (std::size_t i = 0; i < text.size(); ++i) b[table + i] = static_cast<std::uint8_t>(text[i]);
  Put32(b, table + 12, 0x1000);
  std::size_t rsrc = table + 40;
  std::string name = s.resource_name;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) b[rsrc + i] = static_cast<std::uint8_t>(name[i]);
  Put32(b, rsrc + 8, static_cast<std::uint32_t>(resources.size()));
  Put32(b, rsrc + 12, kSectionRva);
  Put32(b, rsrc + 16, s.resource_raw_size != 0 ? s.resource_raw_size : static_cast<std::uint32_t>(resources.size()));
  Put32(b, rsrc + 20, s.resource_raw_offset);
  b.resize(0x400);
  b.insert(b.end(), resources.begin(), resources.end());
  b.resize(b.size() - (s.cut < b.size() ? s.cut : b.size()));
  return b;
}

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace hand_over_test
