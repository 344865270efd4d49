// A pointing device (mouse, touchpad) played from a script, published as the simple
// pointer protocol on the console input handle or on a handle of its own. The script can
// also type keys on the console keyboard at given moments.
//
//   { "kind": "pointer", "name": "touchpad",
//     "console": true,              // on the console input handle (default)
//     "resolution": 8,              // counts per millimetre, both axes (0: the device reports no movement)
//     "script": [                   // times count from the first poll of the device
//       { "wait_ms": 500, "move": [-40, 12] },   // relative movement in counts
//       { "wait_ms": 100, "click": "left" },     // press, then release on a later poll
//       { "press": "left" }, { "release": "left" },
//       { "wait_ms": 200, "key": "enter" } ] }   // a key for the console keyboard
//
// GetState hands out one due event per call (movement and the buttons as they are
// after it) and EFI_NOT_READY when nothing has happened since the last call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/platform/device.h"
#include "uefi/protocols/simple_pointer.h"

namespace sim {

struct PointerEvent {
  std::uint64_t wait_ms = 0;  // after the previous event
  std::int32_t move_x = 0;
  std::int32_t move_y = 0;
  std::optional<bool> left;  // button state after the event
  std::optional<bool> right;
  std::optional<std::uint32_t> key;  // (scan code << 16) | character
};

class PointerDevice : public Device {
 public:
  PointerDevice(std::string name, std::vector<PointerEvent> script, std::uint64_t resolution, bool on_console);
  ~PointerDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  EFI_SIMPLE_POINTER_PROTOCOL* Protocol();
  EFI_HANDLE Handle() const { return handle_; }
  std::size_t EventsDelivered() const { return next_; }

  struct Instance;

 private:
  friend struct PointerCalls;
  EFI_STATUS GetState(EFI_SIMPLE_POINTER_STATE* state);
  EFI_STATUS Reset();
  std::uint64_t NowMs() const;

  std::vector<PointerEvent> script_;
  std::unique_ptr<Instance> instance_;
  bool on_console_;
  Platform* platform_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  std::optional<std::uint64_t> first_poll_ms_;
  std::uint64_t next_due_ms_ = 0;  // of script_[next_], counted from the first poll
  std::size_t next_ = 0;
  bool left_ = false;
  bool right_ = false;
  std::uint64_t polls_ = 0;
  std::uint64_t keys_typed_ = 0;
};

}  // namespace sim
