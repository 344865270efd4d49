/*
 * Builds the simulated machine a test runs on and captures its screen for checking. Json turns the
 * chosen settings into device entries, leaving out a device whose setting is empty, and Build
 * passes that JSON as text through the simulator's own parser. Frame::Of copies the pixels out, so
 * later drawing does not alter a capture. CountOther and Bounds scan that copy row by row without
 * clipping, so the area they get must lie inside the frame.
 */
#include "tests/update_progress/update_machine.h"

#include <algorithm>

namespace update_test {

nlohmann::json UpdateMachine::Json() const {
  nlohmann::json devices = nlohmann::json::array();
  if (!display.empty()) {
    devices.push_back(
        {{"kind", "graphics"}, {"name", "display"}, {"modes", modes}, {"mode", initial_mode}, {"protocol", display}});
  }
  if (font) devices.push_back({{"kind", "hii-font"}, {"name", "font"}});
  if (!pointer.empty()) {
    devices.push_back(
        {{"kind", "pointer"}, {"name", "touchpad"}, {"console", pointer == "console"}, {"script", script}});
  }
  if (provider) {
    // A copy takes the two added keys, so the provider's settings stay unchanged and Json can be
    // called again.
    nlohmann::json entry = *provider;
    entry["kind"] = "update-provider";
    entry["name"] = "ec-update";
    devices.push_back(entry);
  }
  nlohmann::json machine = {{"name", "update-test"}, {"devices", devices}};
  if (!keys.empty()) machine["console"] = {{"keys", keys}};
  return machine;
}

sim::Machine UpdateMachine::Build() const { return sim::ParseMachine(Json().dump(), "update-test.json"); }

Frame Frame::Of(const sim::Framebuffer& screen) {
  Frame frame;
  frame.width = screen.Width();
  frame.height = screen.Height();
  frame.pixels.assign(screen.Data(), screen.Data() + std::size_t{frame.width} * frame.height);
  return frame;
}

std::string Describe(const sim::Pixel& pixel) {
  return "rgb(" + std::to_string(pixel.Red) + ", " + std::to_string(pixel.Green) + ", " + std::to_string(pixel.Blue) +
         ")";
}

std::size_t Frame::CountOther(Rect area, const sim::Pixel& colour) const {
  std::size_t other = 0;
  for (std::uint32_t y = area.y; y < area.y + area.height; ++y)
    for (std::uint32_t x = area.x; x < area.x + area.width; ++x) other += !SameColour(At(x, y), colour);
  return other;
}

std::optional<Rect> Frame::Bounds(Rect area, const sim::Pixel& colour) const {
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (std::uint32_t y = area.y; y < area.y + area.height; ++y) {
    for (std::uint32_t x = area.x; x < area.x + area.width; ++x) {
      if (!SameColour(At(x, y), colour)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // No pixel matched if left still has its starting value, because a match would have lowered it.
  if (left == UINT32_MAX) return std::nullopt;
  // Both edges are inclusive, hence the added 1: matches from x = 3 to x = 5 give a width of 3.
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace update_test
