#include "sim/hii/database/string_package.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// A forward cursor over bytes it does not own. The readers return false when too few bytes are
// left, and a number read that fails leaves the position where it was.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The position never passes the end, so the subtraction cannot wrap. Comparing against the
  // remainder also avoids the overflow that adding a large count to the position could cause.
  bool Has(std::size_t count) const { return count <= bytes_.size() - at_; }
  std::size_t At() const { return at_; }
  bool U8(std::uint8_t* value) {
    if (!Has(1)) return false;
    *value = bytes_[at_++];
    return true;
  }
  bool U16(std::uint16_t* value) {
    if (!Has(2)) return false;
    *value = static_cast<std::uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool U32(std::uint32_t* value) {
    if (!Has(4)) return false;
    // Copied because the position may be unaligned after single-byte fields.
    std::memcpy(value, bytes_.data() + at_, 4);
    at_ += 4;
    return true;
  }
  bool Skip(std::size_t count) {
    if (!Has(count)) return false;
    at_ += count;
    return true;
  }
  // A NUL-terminated UCS-2 text.
  bool Ucs2(std::u16string* text) {
    text->clear();
    for (;;) {
      std::uint16_t c = 0;
      if (!U16(&c)) return false;
      if (c == 0) return true;
      text->push_back(static_cast<char16_t>(c));
    }
  }
  // A NUL-terminated SCSU text in its single-byte mode (Latin-1 for the bytes used).
  bool Scsu(std::u16string* text) {
    text->clear();
    for (;;) {
      std::uint8_t c = 0;
      if (!U8(&c)) return false;
      if (c == 0) return true;
      text->push_back(static_cast<char16_t>(c));
    }
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Always returns false, so a failing check can set the reason and return in one statement. A null
// error pointer is accepted and drops the reason.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Reads the string blocks into `out`; false (with a reason) for a malformed block.
bool ReadBlocks(Reader& reader, StringPackage& out, std::string* error) {
  std::uint32_t next = 1;
  auto add = [&](std::u16string text, std::optional<std::uint8_t> font) {
    if (next > 0xFFFF) return false;
    auto id = static_cast<EFI_STRING_ID>(next++);
    out.strings[id] = std::move(text);
    if (font) out.fonts[id] = *font;
    return true;
  };
  for (;;) {
    std::uint8_t type = 0;
    if (!reader.U8(&type)) return Fail(error, "string blocks run past the package without an end block");
    std::u16string text;
    std::uint8_t font = 0;
    std::uint16_t count = 0;
    switch (type) {
      case EFI_HII_SIBT_END: return true;
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT: {
        bool with_font = type == EFI_HII_SIBT_STRING_UCS2_FONT || type == EFI_HII_SIBT_STRING_SCSU_FONT;
        bool ucs2 = type == EFI_HII_SIBT_STRING_UCS2 || type == EFI_HII_SIBT_STRING_UCS2_FONT;
        if (with_font && !reader.U8(&font)) return Fail(error, "truncated string block");
        if (!(ucs2 ? reader.Ucs2(&text) : reader.Scsu(&text))) return Fail(error, "unterminated string");
        if (!add(std::move(text), with_font ? std::optional<std::uint8_t>(font) : std::nullopt))
          return Fail(error, "more than 65535 strings");
        break;
      }
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT: {
        bool with_font = type == EFI_HII_SIBT_STRINGS_UCS2_FONT || type == EFI_HII_SIBT_STRINGS_SCSU_FONT;
        bool ucs2 = type == EFI_HII_SIBT_STRINGS_UCS2 || type == EFI_HII_SIBT_STRINGS_UCS2_FONT;
        if ((with_font && !reader.U8(&font)) || !reader.U16(&count)) return Fail(error, "truncated string block");
        for (std::uint16_t i = 0; i < count; ++i) {
          if (!(ucs2 ? reader.Ucs2(&text) : reader.Scsu(&text))) return Fail(error, "unterminated string");
          if (!add(std::move(text), with_font ? std::optional<std::uint8_t>(font) : std::nullopt))
            return Fail(error, "more than 65535 strings");
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        std::uint16_t of = 0;
        if (!reader.U16(&of)) return Fail(error, "truncated duplicate block");
        auto found = out.strings.find(of);
        if (found == out.strings.end()) return Fail(error, "duplicate of a string that does not exist");
        if (!add(found->second, std::nullopt)) return Fail(error, "more than 65535 strings");
        break;
      }
      case EFI_HII_SIBT_SKIP1: {
        std::uint8_t skip = 0;
        if (!reader.U8(&skip)) return Fail(error, "truncated skip block");
        next += skip;
        break;
      }
      case EFI_HII_SIBT_SKIP2:
        if (!reader.U16(&count)) return Fail(error, "truncated skip block");
        next += count;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Extended blocks (fonts and the like): a second type, then the block length
        // counted from the block's first byte.
        std::size_t start = reader.At() - 1;
        std::uint8_t type2 = 0;
        std::uint32_t length = 0;
        if (!reader.U8(&type2)) return Fail(error, "truncated extended block");
        if (type == EFI_HII_SIBT_EXT1) {
          std::uint8_t l8 = 0;
          if (!reader.U8(&l8)) return Fail(error, "truncated extended block");
          length = l8;
        } else if (type == EFI_HII_SIBT_EXT2) {
          std::uint16_t l16 = 0;
          if (!reader.U16(&l16)) return Fail(error, "truncated extended block");
          length = l16;
        } else if (!reader.U32(&length)) {
          return Fail(error, "truncated extended block");
        }
        std::size_t consumed = reader.At() - start;
        if (length < consumed || !reader.Skip(length - consumed)) return Fail(error, "extended block length is wrong");
        break;
      }
      default: return Fail(error, "unknown string block type " + std::to_string(type));
    }
  }
}

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Returns nullopt, with a reason if error is given, unless the whole package parses. The result
// copies what it needs, so the bytes may go away afterwards.
std::optional<StringPackage> ParseStringPackage(std::span<const std::uint8_t> package, std::string* error) {
  Reader reader(package);
  std::uint32_t word = 0;
  std::uint32_t header_size = 0;
  std::uint32_t info_offset = 0;
  if (!reader.U32(&word) || !reader.U32(&header_size) || !reader.U32(&info_offset)) {
    Fail(error, "string package header is truncated");
    return std::nullopt;
  }
  // The first word packs the length in its low 24 bits and the type in its top 8.
  std::uint32_t length = word & 0xFFFFFF;
  if ((word >> 24) != EFI_HII_PACKAGE_STRINGS || length != package.size()) {
    Fail(error, "not a string package of the given length");
    return std::nullopt;
  }
  // The extra byte is the least room a terminated tag needs. With these bounds met, the tag and
  // the block area both lie inside the package, which the pointer arithmetic and subspan below
  // rely on.
  if (header_size < sizeof(EFI_HII_STRING_PACKAGE_HDR) + 1 || header_size > length || info_offset < header_size ||
      info_offset > length) {
    Fail(error, "string package header sizes are inconsistent");
    return std::nullopt;
  }
  StringPackage out;
  std::uint16_t name = 0;
  std::memcpy(&name, package.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName), 2);
  out.language_name = name;
  const auto* tag = reinterpret_cast<const char*>(package.data() + sizeof(EFI_HII_STRING_PACKAGE_HDR));
  std::size_t tag_room = header_size - sizeof(EFI_HII_STRING_PACKAGE_HDR);
  // The search stops at the header's end, so a result equal to the room means no terminator was
  // found there.
  std::size_t tag_length = strnlen(tag, tag_room);
  if (tag_length == tag_room || tag_length == 0) {
    Fail(error, "language tag is empty or not terminated inside the header");
    return std::nullopt;
  }
  out.language.assign(tag, tag_length);
  Reader blocks(package.subspan(info_offset));
  if (!ReadBlocks(blocks, out, error)) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> SerializeStringPackage(const StringPackage& package) {
  std::vector<std::uint8_t> blocks;
  std::uint32_t next = 1;
  for (const auto& [id, text] : package.strings) {
    std::uint32_t gap = id - next;
    while (gap > 0) {
      if (gap <= 0xFF) {
        blocks.push_back(EFI_HII_SIBT_SKIP1);
        blocks.push_back(static_cast<std::uint8_t>(gap));
        gap = 0;
      } else {
        std::uint16_t step = static_cast<std::uint16_t>(std::min<std::uint32_t>(gap, 0xFFFF));
        blocks.push_back(EFI_HII_SIBT_SKIP2);
        Append16(blocks, step);
        gap -= step;
      }
    }
    auto font = package.fonts.find(id);
    if (font != package.fonts.end()) {
      blocks.push_back(EFI_HII_SIBT_STRING_UCS2_FONT);
      blocks.push_back(font->second);
    } else {
      blocks.push_back(EFI_HII_SIBT_STRING_UCS2);
    }
    for (char16_t c : text) Append16(blocks, c);
    Append16(blocks, 0);
    next = id + 1u;
  }
  blocks.push_back(EFI_HII_SIBT_END);

  std::uint32_t header_size =
      static_cast<std::uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + package.language.size() + 1);
  std::vector<std::uint8_t> out;
  std::uint32_t length = header_size + static_cast<std::uint32_t>(blocks.size());
  Append32(out, length | static_cast<std::uint32_t>(EFI_HII_PACKAGE_STRINGS) << 24);
  Append32(out, header_size);
  Append32(out, header_size);
  out.insert(out.end(), 32, 0);  // language window
  Append16(out, package.language_name);
  out.insert(out.end(), package.language.begin(), package.language.end());
  out.push_back(0);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

}  // namespace sim
