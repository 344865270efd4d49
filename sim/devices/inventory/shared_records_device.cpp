// Device kind "shared-records": publishes nothing; its section of the run report decodes
// the records that boot manager drivers share through the protocol database: the signal
// point registry (each signal point with its raise count and handlers by priority),
// BootManagerSharedState, and the flash map copy.
//
//   { "kind": "shared-records" }
#include <cstdio>
#include <cstring>

#include "platform_records/flash_map.h"
#include "platform_records/shared_state.h"
#include "platform_records/signal_points.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// The records are walked only as far as a sane list goes.
constexpr int kMaxListEntries = 256;

// Two lower-case digits per byte in memory order, so the 32-bit value 1 on a little-endian machine
// reads "01000000". Size 0 gives an empty string.
std::string Hex(const void* data, std::size_t size) {
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<const std::uint8_t*>(data)[i]);
    text += digits;
  }
  return text;
}

class SharedRecordsDevice : public Device {
 public:
  explicit SharedRecordsDevice(std::string name) : Device("shared-records", std::move(name)) {}
  void Install(Platform& platform) override { platform_ = &platform; }

  void Report(nlohmann::json& section) const override {
    // Interface uses the platform without a check, so this test protects every lookup below. The
    // section then stays as it was passed in.
    if (platform_ == nullptr) return;
    section["signal_points"] = SignalPoints();
    // The key is written just when the record has been published, so its absence from the report
    // means that no handle carried the GUID. "signal_points" differs: it is written as an empty
    // array in that case.
    if (const auto* state = static_cast<const BootManagerSharedState*>(Interface(kBootManagerSharedStateGuid))) {
      UINT64 handle_count = state->HandleCount;
      section["boot_manager_shared_state"] = {{"bytes_0_to_4", Hex(state, 5)},
                                              {"handle_count", handle_count},
                                              {"usb_wwid_cache_empty", ListIsEmpty(&state->UsbWwidCache)}};
    }
    if (const auto* map = static_cast<const std::uint8_t*>(Interface(kFlashMapCopyProtocolGuid))) {
      FlashMapHeader header;
      // The record is reached as plain bytes, and copying the header out avoids assuming that it
      // is aligned for its fields.
      std::memcpy(&header, map, sizeof header);
      UINT32 total = header.TotalSize;
      UINT64 base = header.FlashBase;
      // The signature is four characters with no terminator, so the length is given explicitly.
      section["flash_map_copy"] = {{"signature", std::string(reinterpret_cast<const char*>(header.Signature), 4)},
                                   {"total_size", total},
                                   {"flash_base", base}};
    }
  }

 private:
  // Finds a shared record by its GUID. If several handles carry it, the first one returned is
  // used; null means that none does.
  const void* Interface(const EFI_GUID& guid) const {
    auto handles = platform_->Boot().FindHandles(guid);
    return handles.empty() ? nullptr : platform_->Boot().FindProtocol(handles.front(), guid);
  }

  nlohmann::json SignalPoints() const {
    nlohmann::json points = nlohmann::json::array();
    auto* head = static_cast<const ListEntry*>(Interface(kSignalPointListProtocolGuid));
    if (head == nullptr) return points;
    int count = 0;
    for (const ListEntry* link = head->ForwardLink; link != head && count < kMaxListEntries;
         link = link->ForwardLink, ++count) {
      auto* header = reinterpret_cast<const SignalPointHeader*>(reinterpret_cast<const std::uint8_t*>(link) -
                                                                offsetof(SignalPointHeader, Link));
      nlohmann::json handlers = nlohmann::json::array();
      for (const ListEntry& list : header->Handlers) {
        int inner = 0;
        for (const ListEntry* h = list.ForwardLink; h != &list && inner < kMaxListEntries;
             h = h->ForwardLink, ++inner) {
          auto* handler = reinterpret_cast<const SignalPointHandler*>(reinterpret_cast<const std::uint8_t*>(h) -
                                                                      offsetof(SignalPointHandler, Link));
          UINT32 priority = handler->Priority;
          handlers.push_back({{"priority", priority}, {"removed", handler->Removed != 0}});
        }
      }
      EFI_GUID guid = header->Guid;
      UINT64 raises = header->RaiseCount;
      UINT64 depth = header->DispatchDepth;
      points.push_back({{"guid", FormatGuid(guid)},
                        {"signature", std::string(reinterpret_cast<const char*>(&header->Signature), 4)},
                        {"raise_count", raises},
                        {"dispatch_depth", depth},
                        {"handlers", handlers}});
    }
    return points;
  }

  Platform* platform_ = nullptr;
};

// Accepts no settings beyond the kind and name, so a misspelt or unsupported key is reported
// instead of being ignored.
std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<SharedRecordsDevice>(name);
}
REGISTER_DEVICE_KIND("shared-records", Make);

}  // namespace
}  // namespace sim
