// The pixels of a simulated display and the block transfers that graphics output and
// UGA draw perform on them, with the checks real firmware makes.
#pragma once

#include <cstdint>
#include <vector>

#include "uefi/protocols/graphics_output.h"

namespace sim {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

struct BltCounters {
  std::uint64_t fills = 0;
  std::uint64_t video_to_buffer = 0;
  std::uint64_t buffer_to_video = 0;
  std::uint64_t video_to_video = 0;
  std::uint64_t refused = 0;         // calls answered with an error
  std::uint64_t pixels_written = 0;  // screen pixels a transfer wrote
  std::uint64_t pixels_read = 0;     // screen pixels copied into a caller's buffer
};

class Framebuffer {
 public:
  // Storage for the largest mode is reserved once, so the frame buffer address stays put.
  explicit Framebuffer(std::size_t max_pixels);

  // Switches to a Width x Height screen, cleared to black.
  void SetSize(std::uint32_t width, std::uint32_t height);
  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }

  const Pixel& At(std::uint32_t x, std::uint32_t y) const { return pixels_[std::size_t{y} * width_ + x]; }
  Pixel* Data() { return pixels_.data(); }
  const Pixel* Data() const { return pixels_.data(); }
  std::size_t CapacityBytes() const { return pixels_.size() * sizeof(Pixel); }

  // EfiBltVideoFill .. EfiBltVideoToVideo (the UGA operations have the same numbers).
  // Delta is the buffer's row length in bytes, 0 for Width pixels. The screen rectangle
  // must lie on the screen; EFI_INVALID_PARAMETER otherwise, and nothing is touched.
  EFI_STATUS Blt(Pixel* buffer, std::uint32_t operation, UINTN source_x, UINTN source_y, UINTN destination_x,
                 UINTN destination_y, UINTN width, UINTN height, UINTN delta);

  const BltCounters& Counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

  // True when the last transfer copied the whole screen into a buffer (a page capture).
  bool LastWasFullCapture() const { return last_full_capture_; }

 private:
  bool OnScreen(UINTN x, UINTN y, UINTN width, UINTN height) const;

  std::vector<Pixel> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  BltCounters counters_;
  bool last_full_capture_ = false;
};

}  // namespace sim
