// Reads the image information of an HII image package: its blocks in order, each image
// block taking the next image id (SKIP blocks advance the id, DUPLICATE repeats an
// earlier image). Every block is bounds-checked against the package; a block that runs
// past it refuses the package with the block's offset.
//
// Extension blocks (EXT1, EXT2, EXT4) carry an image of a kind named by their second
// type byte; this platform decodes the vendor kind 0x80 (a 16-bit width, a 16-bit
// height, then width x height pixels of four bytes, blue, green, red, reserved, row by
// row) and 24-bit images. Other images are found but not decoded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uefi/protocols/graphics_output.h"

namespace sim {

inline constexpr std::uint8_t kVendorPictureKind = 0x80;

struct HiiImage {
  std::uint8_t block_type = 0;
  std::uint8_t kind = 0;   // second type byte of an extension block
  std::size_t offset = 0;  // of the block in the package
  std::size_t length = 0;  // of the block
  bool decodable = false;
  std::uint16_t width = 0, height = 0;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> pixels;  // decodable images only
};

// Images by id; nullopt with `error` set for a package that does not hold together.
std::optional<std::map<std::uint16_t, HiiImage>> ParseImagePackage(std::span<const std::uint8_t> package,
                                                                   std::string* error);

}  // namespace sim
