// Screens written as PNG files (libpng), 8-bit RGB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/devices/graphics/framebuffer.h"

namespace sim {

// Writes Width x Height pixels (rows of Width) to `path` through a temporary file, so a
// failed write leaves no half-written file. Returns "" or the reason it failed.
std::string WritePng(const std::filesystem::path& path, const Pixel* pixels, std::uint32_t width, std::uint32_t height);
inline std::string WritePng(const std::filesystem::path& path, const Framebuffer& screen) {
  return WritePng(path, screen.Data(), screen.Width(), screen.Height());
}

// A picture of at most 16 colours: rows of `width` 4-bit palette indices, two to a byte
// (the left pixel in the high half), each row (width + 1) / 2 bytes. Written with the
// fastest compression, which suits the large flat areas of text screens.
std::string WritePalettePng(const std::filesystem::path& path, std::vector<std::uint8_t> indices,
                            const Pixel (&palette)[16], std::uint32_t width, std::uint32_t height);

}  // namespace sim
