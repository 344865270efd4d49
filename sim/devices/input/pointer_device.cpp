/*
 * Plays a configured script of mouse movements, button changes and key presses to images that poll
 * the simple pointer protocol. Nothing runs in the background: GetState compares the platform
 * clock with the script and releases what has fallen due. Script time starts at the first poll
 * with a valid state buffer, so time spent before an image begins polling does not use up the
 * waits. Install must come first, as Reset and GetState use the platform without checking for it.
 */
#include "sim/devices/input/pointer_device.h"

#include "sim/boot_services/boot_services.h"
#include "sim/console/key_names.h"
#include "sim/console/text_console.h"
#include "sim/platform/platform.h"

namespace sim {

struct PointerDevice::Instance {
  EFI_SIMPLE_POINTER_PROTOCOL protocol;
  PointerDevice* device;
  EFI_SIMPLE_POINTER_MODE mode;
};

struct PointerCalls {
  static PointerDevice* From(EFI_SIMPLE_POINTER_PROTOCOL* This) {
    // Works only while protocol is the first member of Instance, because the protocol's address is
    // taken as the address of the whole record.
    return This == nullptr ? nullptr : reinterpret_cast<PointerDevice::Instance*>(This)->device;
  }
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_POINTER_PROTOCOL* This, BOOLEAN) {
    PointerDevice* device = From(This);
    return device == nullptr ? EFI_INVALID_PARAMETER : device->Reset();
  }
  static EFI_STATUS EFIAPI GetState(EFI_SIMPLE_POINTER_PROTOCOL* This, EFI_SIMPLE_POINTER_STATE* State) {
    PointerDevice* device = From(This);
    return device == nullptr ? EFI_INVALID_PARAMETER : device->GetState(State);
  }
};

namespace {

bool LeftButtonName(const ConfigNode& node) {
  const std::string button = node.String();
  if (button != "left" && button != "right") node.Fail("expected \"left\" or \"right\"");
  return button == "left";
}

PointerEvent ParseEvent(const ConfigNode& node) {
  node.AllowOnly({"wait_ms", "move", "click", "press", "release", "key"});
  PointerEvent event;
  event.wait_ms = node.UnsignedOr("wait_ms", 0, 3600 * 1000);
  if (auto move = node.Get("move")) {
    auto items = move->Items();
    if (items.size() != 2) move->Fail("expected [x, y]");
    auto signed_count = [](const ConfigNode& value) {
      // The type is tested before the value is read, so text and fractions such as 1.5 are turned
      // down without a conversion.
      if (!value.Json().is_number_integer() || value.Json().get<std::int64_t>() < -100000 ||
          value.Json().get<std::int64_t>() > 100000) {
        value.Fail("expected a whole number of counts from -100000 to 100000");
      }
      return static_cast<std::int32_t>(value.Json().get<std::int64_t>());
    };
    event.move_x = signed_count(items[0]);
    event.move_y = signed_count(items[1]);
  }
  // A button named by neither action stays unset, which GetState takes as unchanged. Release is
  // handled second, so it wins if one event names the same button in both.
  for (const char* action : {"press", "release"}) {
    if (auto button = node.Get(action)) {
      const bool pressed = std::string(action) == "press";
      (LeftButtonName(*button) ? event.left : event.right) = pressed;
    }
  }
  if (auto key = node.Get("key")) {
    event.key = ParseKeyName(key->String());
    if (!event.key) key->Fail("unknown key name");
  }
  return event;
}

std::unique_ptr<Device> MakePointer(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "console", "resolution", "script"});
  std::vector<PointerEvent> script;
  if (auto events = config.Get("script")) {
    for (const ConfigNode& item : events->Items()) {
      PointerEvent event = ParseEvent(item);
      // A click is a press and, one event later, a release.
      if (auto click = item.Get("click")) {
        // The press keeps the wait, movement and key of the scripted item, while the release is a
        // fresh event that sets just the button. One click therefore counts as two events in the
        // report.
        const bool left = LeftButtonName(*click);
        (left ? event.left : event.right) = true;
        script.push_back(event);
        PointerEvent release;
        (left ? release.left : release.right) = false;
        script.push_back(release);
        continue;
      }
      script.push_back(event);
    }
  }
  return std::make_unique<PointerDevice>(name, std::move(script), config.UnsignedOr("resolution", 8, 1000000),
                                         config.BoolOr("console", true));
}

REGISTER_DEVICE_KIND("pointer", MakePointer);

}  // namespace

PointerDevice::PointerDevice(std::string name, std::vector<PointerEvent> script, std::uint64_t resolution,
                             bool on_console)
    : Device("pointer", std::move(name)),
      script_(std::move(script)),
      instance_(std::make_unique<Instance>()),
      on_console_(on_console) {
  // The null member is WaitForInput, so images learn of input by polling GetState.
  instance_->protocol = {PointerCalls::Reset, PointerCalls::GetState, nullptr, &instance_->mode};
  instance_->device = this;
  // Both axes share the one configured resolution; 0 for the third says that there is no z axis.
  instance_->mode = {resolution, resolution, 0, TRUE, TRUE};
}

PointerDevice::~PointerDevice() = default;

EFI_SIMPLE_POINTER_PROTOCOL* PointerDevice::Protocol() { return &instance_->protocol; }

void PointerDevice::Install(Platform& platform) {
  platform_ = &platform;
  // With a null handle, InstallProtocol creates a new one for the pointer alone.
  EFI_HANDLE handle = on_console_ ? platform.SystemTable()->ConsoleInHandle : nullptr;
  if (platform.Boot().InstallProtocol(&handle, EFI_SIMPLE_POINTER_PROTOCOL_GUID, &instance_->protocol) != EFI_SUCCESS) {
    handle = nullptr;
  }
  handle_ = handle;
}

// Whole milliseconds, rounded down: 1999999 ns is 1 ms.
std::uint64_t PointerDevice::NowMs() const { return platform_->Clock().NowNanoseconds() / 1000000; }

EFI_STATUS PointerDevice::Reset() {
  platform_->Stats().Count("SimplePointer.Reset");
  // Lets go of both buttons but does not rewind the script or restart its clock.
  left_ = right_ = false;
  return EFI_SUCCESS;
}

EFI_STATUS PointerDevice::GetState(EFI_SIMPLE_POINTER_STATE* state) {
  platform_->Stats().Count("SimplePointer.GetState");
  ++polls_;
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  // A call with a null state has already returned, so it is counted as a poll but does not start
  // the script.
  if (!first_poll_ms_) {
    first_poll_ms_ = NowMs();
    if (!script_.empty()) next_due_ms_ = script_[0].wait_ms;
  }
  const std::uint64_t elapsed = NowMs() - *first_poll_ms_;
  // Keys are typed as they fall due; a pointer event is handed out one per call.
  while (next_ < script_.size() && next_due_ms_ <= elapsed) {
    const PointerEvent& event = script_[next_];
    ++next_;
    // Advanced before the event is handled, so that both ways out of the loop body leave the
    // script at the next entry.
    if (next_ < script_.size()) next_due_ms_ += script_[next_].wait_ms;
    if (event.key) {
      platform_->Console().QueueKeys({*event.key});
      ++keys_typed_;
      // An event that only types a key has no pointer state to report, so the loop goes on to the
      // next one due. The button tests ask whether a change is given, not its value: a key
      // combined with a release is still returned.
      if (event.move_x == 0 && event.move_y == 0 && !event.left && !event.right) continue;
    }
    // Buttons keep their state between events, so a press followed by several moves reads as a
    // drag until the release. Movement is relative and belongs to this one event.
    if (event.left) left_ = *event.left;
    if (event.right) right_ = *event.right;
    *state = {event.move_x, event.move_y, 0, left_, right_};
    return EFI_SUCCESS;
  }
  // Nothing has been written to the caller's state on this path, even if keys were queued above.
  return EFI_NOT_READY;
}

void PointerDevice::Report(nlohmann::json& section) const {
  section["polls"] = polls_;
  // next_ also passes over events that only typed a key, so those are included here although
  // GetState did not return them.
  section["events_delivered"] = next_;
  section["events_left"] = script_.size() - next_;
  section["keys_typed"] = keys_typed_;
}

}  // namespace sim
