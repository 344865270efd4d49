#include "sim/hii/image/image_package.h"

#include <cstring>

#include "sim/core/hex_text.h"
#include "uefi/hii/image_package.h"

namespace sim {
namespace {

std::uint64_t Le(std::span<const std::uint8_t> bytes, std::size_t at, unsigned size) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

}  // namespace

std::optional<std::map<std::uint16_t, HiiImage>> ParseImagePackage(std::span<const std::uint8_t> package,
                                                                   std::string* error) {
  auto fail = [&](std::size_t at, const std::string& why) {
    *error = "image package offset " + std::to_string(at) + ": " + why;
    return std::nullopt;
  };
  if (package.size() < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) return fail(0, "shorter than its header");
  const std::size_t length = Le(package, 0, 3);
  if (package[3] != EFI_HII_PACKAGE_IMAGES) return fail(0, "not an image package");
  if (length < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || length > package.size())
    return fail(0, "length does not fit its bytes");
  package = package.first(length);
  std::map<std::uint16_t, HiiImage> images;
  std::size_t at = Le(package, 4, 4);
  if (at == 0) return images;
  if (at < sizeof(EFI_HII_IMAGE_PACKAGE_HDR) || at >= length)
    return fail(4, "image information offset outside the package");
  std::uint32_t id = 1;
  auto need = [&](std::size_t bytes) { return bytes <= length - at; };
  for (;;) {
    if (!need(1)) return fail(at, "image blocks run past the package without an end block");
    const std::uint8_t type = package[at];
    if (type == EFI_HII_IIBT_END) return images;
    if (id > 0xFFFF) return fail(at, "more than 65535 image ids");
    HiiImage image;
    image.block_type = type;
    image.offset = at;
    std::size_t size = 0;
    switch (type) {
      case EFI_HII_IIBT_SKIP1:
      case EFI_HII_IIBT_SKIP2: {
        const unsigned width = type == EFI_HII_IIBT_SKIP1 ? 1 : 2;
        if (!need(1 + width)) return fail(at, "skip block past the package");
        id += static_cast<std::uint32_t>(Le(package, at + 1, width));
        at += 1 + width;
        continue;
      }
      case EFI_HII_IIBT_DUPLICATE: {
        if (!need(3)) return fail(at, "duplicate block past the package");
        auto original = images.find(static_cast<std::uint16_t>(Le(package, at + 1, 2)));
        if (original == images.end()) return fail(at, "duplicate of an image id not defined before it");
        images[static_cast<std::uint16_t>(id++)] = original->second;
        at += 3;
        continue;
      }
      case EFI_HII_IIBT_EXT1:
      case EFI_HII_IIBT_EXT2:
      case EFI_HII_IIBT_EXT4: {
        const unsigned width = type == EFI_HII_IIBT_EXT1 ? 1 : type == EFI_HII_IIBT_EXT2 ? 2 : 4;
        if (!need(2 + width)) return fail(at, "extension block header past the package");
        image.kind = package[at + 1];
        size = Le(package, at + 2, width);
        if (size < 2 + width || !need(size))
          return fail(at, "extension block length " + std::to_string(size) + " does not fit");
        if (image.kind == kVendorPictureKind) {
          const std::size_t data = at + 2 + width;
          if (size < 2 + width + 4) return fail(at, "picture block without its width and height");
          image.width = static_cast<std::uint16_t>(Le(package, data, 2));
          image.height = static_cast<std::uint16_t>(Le(package, data + 2, 2));
          const std::size_t pixels = std::size_t{image.width} * image.height;
          if (pixels * 4 != size - (2 + width + 4))
            return fail(at, "picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                                " does not match its block length " + std::to_string(size));
          image.pixels.resize(pixels);
          if (pixels != 0) std::memcpy(image.pixels.data(), package.data() + data + 4, pixels * 4);
          image.decodable = true;
        }
        break;
      }
      case EFI_HII_IIBT_IMAGE_24BIT:
      case EFI_HII_IIBT_IMAGE_24BIT_TRANS: {
        if (!need(5)) return fail(at, "24-bit image header past the package");
        image.width = static_cast<std::uint16_t>(Le(package, at + 1, 2));
        image.height = static_cast<std::uint16_t>(Le(package, at + 3, 2));
        const std::size_t pixels = std::size_t{image.width} * image.height;
        size = 5 + 3 * pixels;
        if (!need(size)) return fail(at, "24-bit image past the package");
        image.pixels.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
          const std::uint8_t* p = package.data() + at + 5 + 3 * i;
          image.pixels[i] = {p[0], p[1], p[2], 0};
        }
        image.decodable = true;
        break;
      }
      case EFI_HII_IIBT_IMAGE_1BIT:
      case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
      case EFI_HII_IIBT_IMAGE_4BIT:
      case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
      case EFI_HII_IIBT_IMAGE_8BIT:
      case EFI_HII_IIBT_IMAGE_8BIT_TRANS: {
        if (!need(6)) return fail(at, "palette image header past the package");
        const std::size_t w = Le(package, at + 2, 2), h = Le(package, at + 4, 2);
        const std::size_t row = type <= EFI_HII_IIBT_IMAGE_1BIT_TRANS   ? (w + 7) / 8
                                : type <= EFI_HII_IIBT_IMAGE_4BIT_TRANS ? (w + 1) / 2
                                                                        : w;
        size = 6 + row * h;
        if (!need(size)) return fail(at, "palette image past the package");
        break;
      }
      case EFI_HII_IIBT_IMAGE_JPEG:
      case EFI_HII_IIBT_IMAGE_PNG: {
        if (!need(5)) return fail(at, "compressed image header past the package");
        size = 5 + Le(package, at + 1, 4);
        if (!need(size)) return fail(at, "compressed image past the package");
        break;
      }
      default: return fail(at, "unknown image block type " + Hex(type));
    }
    image.length = size;
    images[static_cast<std::uint16_t>(id++)] = std::move(image);
    at += size;
  }
}

}  // namespace sim
