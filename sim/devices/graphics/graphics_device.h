// A display adapter: a frame buffer with the machine's list of modes, published as
// graphics output (or, for older firmware, as UGA draw) on the console output handle.
//
//   { "kind": "graphics", "name": "display",
//     "modes": ["800x600", "1024x768"],   // resolutions, in mode-number order
//     "mode": 0,                          // mode in effect at start (default 0)
//     "protocol": "gop",                  // or "uga"
//     "console": true,                    // on the console output handle (default), or on a handle of its own
//     "edid": { "hex": "00ffffffffffff00..." } }  // the monitor's EDID (any data form), published
//                                         // as EFI_EDID_DISCOVERED_PROTOCOL on the same handle
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/graphics/framebuffer.h"
#include "sim/platform/device.h"
#include "uefi/protocols/edid_discovered.h"
#include "uefi/protocols/uga_draw.h"

namespace sim {

struct DisplayMode {
  std::uint32_t width;
  std::uint32_t height;
};

enum class DisplayProtocol { GraphicsOutput, UgaDraw };

// Moments a screenshot taker may want: a transfer just copied the whole screen into a
// buffer (a page was finished), or a mode change is about to clear the screen.
enum class FrameEvent { ScreenCaptured, BeforeModeChange };
using FrameObserver = std::function<void(FrameEvent, const Framebuffer&)>;

class GraphicsDevice : public Device {
 public:
  GraphicsDevice(std::string name, std::vector<DisplayMode> modes, std::uint32_t initial_mode, DisplayProtocol protocol,
                 bool on_console);
  ~GraphicsDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  const Framebuffer& Screen() const { return framebuffer_; }
  std::uint32_t CurrentMode() const { return current_mode_; }
  const std::vector<DisplayMode>& Modes() const { return modes_; }
  EFI_HANDLE Handle() const { return handle_; }
  // Mode numbers passed to SetMode, in call order (UGA: the index of the mode it chose).
  const std::vector<std::uint32_t>& ModeChanges() const { return mode_changes_; }
  void SetObserver(FrameObserver observer) { observer_ = std::move(observer); }
  // The monitor's EDID; none (no EDID protocol) when empty. Set before Install.
  void SetEdid(std::vector<std::uint8_t> edid) { edid_ = std::move(edid); }

  struct Interfaces;

 private:
  friend struct GraphicsCalls;
  EFI_STATUS QueryMode(std::uint32_t mode, UINTN* size_of_info, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
  EFI_STATUS SetMode(std::uint32_t mode);
  EFI_STATUS Blt(Pixel* buffer, std::uint32_t operation, UINTN source_x, UINTN source_y, UINTN destination_x,
                 UINTN destination_y, UINTN width, UINTN height, UINTN delta);
  void Count(const char* call);
  void ApplyMode(std::uint32_t mode);

  std::vector<DisplayMode> modes_;
  std::uint32_t current_mode_;
  DisplayProtocol protocol_;
  bool on_console_;
  Framebuffer framebuffer_;
  std::unique_ptr<Interfaces> interfaces_;
  Platform* platform_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  std::vector<std::uint32_t> mode_changes_;
  FrameObserver observer_;
  std::vector<std::uint8_t> edid_;
  EFI_EDID_DISCOVERED_PROTOCOL edid_protocol_{};
};

}  // namespace sim
