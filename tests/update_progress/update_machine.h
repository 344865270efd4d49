// Machines and screen captures for the update screen tests: a machine description
// built from a few choices, and copies of the frame buffer with pixel queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/devices/graphics/framebuffer.h"
#include "sim/machine/machine.h"
#include "update_progress/drawing/colours.h"

namespace update_test {

struct UpdateMachine {
  std::vector<std::string> modes = {"800x600", "1024x768"};
  unsigned initial_mode = 0;
  std::string display = "gop";  // "gop", "uga" or "" for none
  bool font = true;
  std::string pointer = "console";  // "console", "own" (a handle of its own) or "" for none
  nlohmann::json script = nlohmann::json::array();
  std::vector<std::string> keys;  // typed on the console keyboard before the run
  std::optional<nlohmann::json> provider = nlohmann::json{
      {"device_name", "Embedded Controller"}, {"progress", {0, 42, 100}}, {"milliseconds_per_step", 100}};

  nlohmann::json Json() const;
  sim::Machine Build() const;
};

struct Rect {
  std::uint32_t x, y, width, height;
};

// A copy of the screen at one moment.
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<sim::Pixel> pixels;

  static Frame Of(const sim::Framebuffer& screen);
  const sim::Pixel& At(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
  // Pixels of `area` that do not have `colour` (0 when the whole area has it).
  std::size_t CountOther(Rect area, const sim::Pixel& colour) const;
  // The smallest rectangle holding every pixel of `colour` inside `area`, or nothing.
  std::optional<Rect> Bounds(Rect area, const sim::Pixel& colour) const;
};

std::string Describe(const sim::Pixel& pixel);

}  // namespace update_test
