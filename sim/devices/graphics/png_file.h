// Screens written as PNG files (libpng), 8-bit RGB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/devices/graphics/framebuffer.h"

namespace sim {

// Writes Width x Height pixels (rows of Width) to `path` through a temporary file, so a
// failed write leaves no half-written file. Returns "" or the reason it failed.
std::string WritePng(const std::filesystem::path& path, const Pixel* pixels, std::uint32_t width,
                     std::uint32_t height);
inline std::string WritePng(const std::filesystem::path& path, const Framebuffer& screen) {
  return WritePng(path, screen.Data(), screen.Width(), screen.Height());
}

}  // namespace sim
