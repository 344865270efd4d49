// Device kind "sync-gate": publishes SyncGateProtocol, whose fourth member answers
// whether the platform setting synchronisation must not run (1) or may (anything else).
//
//   { "kind": "sync-gate", "answer": 0 }
#include "sim/boot_services/boot_services.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/sync_gate.h"

namespace sim {
namespace {

// Serves one configured answer through a protocol function and counts the calls. Because instances
// are reached through the active platform, Install and the call itself need not share any pointer.
class SyncGateDevice : public Device {
 public:
  SyncGateDevice(std::string name, UINT8 answer) : Device("sync-gate", std::move(name)), answer_(answer) {
    protocol_.IsSyncBlocked = IsSyncBlocked;
  }

  void Install(Platform& platform) override { platform.Boot().InstallOnNewHandle(kSyncGateProtocolGuid, &protocol_); }
  void Report(nlohmann::json& section) const override {
    section["answer"] = answer_;
    section["calls"] = calls_;
  }

 private:
  // With no active platform or no gate the answer is 0 and nothing is counted. Otherwise the gate
  // FirstDevice returns answers and counts, even for a call made through another gate's protocol.
  static UINT8 EFIAPI IsSyncBlocked() {
    Platform* platform = Platform::Active();
    auto* gate = platform ? platform->FirstDevice<SyncGateDevice>() : nullptr;
    if (gate == nullptr) return 0;
    platform->Stats().Count("SyncGate.IsSyncBlocked");
    ++gate->calls_;
    return gate->answer_;
  }

  // Installed by address, so the device must outlive any use of the protocol.
  SyncGateProtocol protocol_{};
  UINT8 answer_;
  std::uint64_t calls_ = 0;
};

std::unique_ptr<Device> MakeSyncGate(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "answer"});
  // A missing answer becomes 0; the 0xFF limit matches the UINT8 cast.
  return std::make_unique<SyncGateDevice>(name, static_cast<UINT8>(config.UnsignedOr("answer", 0, 0xFF)));
}
REGISTER_DEVICE_KIND("sync-gate", MakeSyncGate);

}  // namespace
}  // namespace sim
