/*
 * Moves rectangles of pixels between a caller's buffer and one flat array whose rows are packed at
 * the current screen width. Blt checks the arguments, then the screen rectangles through OnScreen,
 * and only then touches pixels, so a refused call changes nothing but the refusal count and the
 * capture flag. SetSize has to come before the first transfer: the screen starts as 0 x 0, where
 * no rectangle with pixels in it fits.
 */
#include "sim/devices/graphics/framebuffer.h"

#include <algorithm>
#include <cstring>

namespace sim {

Framebuffer::Framebuffer(std::size_t max_pixels) : pixels_(max_pixels) {}

void Framebuffer::SetSize(std::uint32_t width, std::uint32_t height) {
  width_ = width;
  height_ = height;
  // Clears the whole store, not just the part the new screen covers, and does not resize it; width
  // * height must stay within the max_pixels given at construction.
  std::fill(pixels_.begin(), pixels_.end(), Pixel{0, 0, 0, 0});
}

bool Framebuffer::OnScreen(UINTN x, UINTN y, UINTN width, UINTN height) const {
  // Comparing before subtracting avoids the wrap that x + width could suffer. On a screen 800
  // wide, x = 700 leaves room for 100 pixels, and x = 801 fails before 800 - 801 is evaluated.
  return x <= width_ && width <= width_ - x && y <= height_ && height <= height_ - y;
}

EFI_STATUS Framebuffer::Blt(Pixel* buffer, std::uint32_t operation, UINTN source_x, UINTN source_y, UINTN destination_x,
                            UINTN destination_y, UINTN width, UINTN height, UINTN delta) {
  // Cleared ahead of the checks, so a refused call cannot leave the flag of an earlier capture
  // standing.
  last_full_capture_ = false;
  auto refuse = [this] {
    ++counters_.refused;
    return EFI_INVALID_PARAMETER;
  };
  if (operation >= EfiGraphicsOutputBltOperationMax || buffer == nullptr || width == 0 || height == 0) {
    return refuse();
  }
  if (delta == 0) delta = width * sizeof(Pixel);
  // y steps in bytes and x in pixels, hence the byte pointer first. With delta 0 and a width of 10
  // four-byte pixels, row 2 starts at byte 80.
  auto buffer_row = [&](UINTN x, UINTN y) {
    return reinterpret_cast<Pixel*>(reinterpret_cast<std::uint8_t*>(buffer) + y * delta) + x;
  };
  Pixel* screen = pixels_.data();

  switch (operation) {
    case EfiBltVideoFill: {
      if (!OnScreen(destination_x, destination_y, width, height)) return refuse();
      const Pixel colour = buffer[0];
      for (UINTN row = 0; row < height; ++row)
        std::fill_n(screen + (destination_y + row) * width_ + destination_x, width, colour);
      ++counters_.fills;
      counters_.pixels_written += width * height;
      return EFI_SUCCESS;
    }
    case EfiBltVideoToBltBuffer: {
      if (!OnScreen(source_x, source_y, width, height)) return refuse();
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(buffer_row(destination_x, destination_y + row), screen + (source_y + row) * width_ + source_x,
                    width * sizeof(Pixel));
      ++counters_.video_to_buffer;
      counters_.pixels_read += width * height;
      last_full_capture_ = source_x == 0 && source_y == 0 && width == width_ && height == height_;
      return EFI_SUCCESS;
    }
    case EfiBltBufferToVideo: {
      if (!OnScreen(destination_x, destination_y, width, height)) return refuse();
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(screen + (destination_y + row) * width_ + destination_x, buffer_row(source_x, source_y + row),
                    width * sizeof(Pixel));
      ++counters_.buffer_to_video;
      counters_.pixels_written += width * height;
      return EFI_SUCCESS;
    }
    default: {  // EfiBltVideoToVideo; the rectangles may overlap
      if (!OnScreen(source_x, source_y, width, height) || !OnScreen(destination_x, destination_y, width, height)) {
        return refuse();
      }
      // Every source row is saved before the first one is written. Copying in place from the top
      // while moving a rectangle down one row would repeat its first row all the way down.
      std::vector<Pixel> copy(width * height);
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(&copy[row * width], screen + (source_y + row) * width_ + source_x, width * sizeof(Pixel));
      for (UINTN row = 0; row < height; ++row)
        std::memcpy(screen + (destination_y + row) * width_ + destination_x, &copy[row * width], width * sizeof(Pixel));
      ++counters_.video_to_video;
      counters_.pixels_written += width * height;
      return EFI_SUCCESS;
    }
  }
}

}  // namespace sim
