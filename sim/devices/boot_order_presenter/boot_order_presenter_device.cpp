// Device kind "boot-order-presenter": the platform component that presents BootOrder by
// the marker protocols of the grouped boot order. Like a platform driver that wraps the
// runtime services, it replaces GetVariable and SetVariable in the runtime services
// table with calls that, while the virtual-order marker is installed, serve BootOrder
// (EFI_GLOBAL_VARIABLE) from PhysicalBootOrder and store writes of it there: the
// stored BootOrder keeps its grouped form, and everything that reads BootOrder through
// the runtime services meanwhile sees the devices. Every other variable, and BootOrder
// while the marker is absent (the physical-order marker is installed to read the
// stored form), goes to the variable store unchanged.
//
//   { "kind": "boot-order-presenter" }
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/crc32.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/tables.h"

namespace sim {
namespace {

constexpr EFI_GUID kVirtualOrderMarker = {0x6f2f4e41, 0x0710, 0x4ab1, {0x8c, 0xdf, 0x2c, 0xd1, 0x5c, 0x23, 0x46, 0xea}};
constexpr EFI_GUID kPlatformBootVariables = {0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};
constexpr char16_t kPhysicalBootOrder[] = u"PhysicalBootOrder";

bool SameGuid(const EFI_GUID* a, const EFI_GUID& b) { return a != nullptr && std::memcmp(a, &b, sizeof b) == 0; }

bool IsBootOrder(const CHAR16* name) {
  static constexpr char16_t kBootOrder[] = u"BootOrder";
  if (name == nullptr) return false;
  for (std::size_t i = 0; i < sizeof kBootOrder / sizeof kBootOrder[0]; ++i)
    if (name[i] != kBootOrder[i]) return false;
  return true;
}

class BootOrderPresenterDevice : public Device {
 public:
  explicit BootOrderPresenterDevice(std::string name) : Device("boot-order-presenter", std::move(name)) {}

  void Install(Platform& platform) override {
    EFI_RUNTIME_SERVICES* table = platform.SystemTable()->RuntimeServices;
    next_get_ = table->GetVariable;
    next_set_ = table->SetVariable;
    table->GetVariable = GetVariable;
    table->SetVariable = SetVariable;
    table->Hdr.CRC32 = 0;
    table->Hdr.CRC32 = Crc32(table, sizeof *table);
  }
  void Report(nlohmann::json& section) const override {
    section["presented_reads"] = reads_;
    section["presented_writes"] = writes_;
  }

 private:
  static BootOrderPresenterDevice* Active() {
    Platform* platform = Platform::Active();
    if (platform == nullptr) return nullptr;
    for (const auto& device : platform->Devices())
      if (auto* typed = dynamic_cast<BootOrderPresenterDevice*>(device.get())) return typed;
    return nullptr;
  }
  // Whether BootOrder is served from PhysicalBootOrder right now.
  static bool Presenting(const CHAR16* name, const EFI_GUID* guid) {
    Platform* platform = Platform::Active();
    return platform != nullptr && IsBootOrder(name) && SameGuid(guid, EFI_GLOBAL_VARIABLE) &&
           !platform->Boot().FindHandles(kVirtualOrderMarker).empty();
  }
  static EFI_STATUS EFIAPI GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size,
                                       void* data) {
    BootOrderPresenterDevice* self = Active();
    if (self == nullptr) return EFI_DEVICE_ERROR;
    if (Presenting(name, guid)) {
      ++self->reads_;
      return self->next_get_(reinterpret_cast<const CHAR16*>(kPhysicalBootOrder), &kPlatformBootVariables, attributes,
                             size, data);
    }
    return self->next_get_(name, guid, attributes, size, data);
  }
  static EFI_STATUS EFIAPI SetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN size,
                                       const void* data) {
    BootOrderPresenterDevice* self = Active();
    if (self == nullptr) return EFI_DEVICE_ERROR;
    if (Presenting(name, guid)) {
      ++self->writes_;
      return self->next_set_(reinterpret_cast<const CHAR16*>(kPhysicalBootOrder), &kPlatformBootVariables, attributes,
                             size, data);
    }
    return self->next_set_(name, guid, attributes, size, data);
  }

  decltype(EFI_RUNTIME_SERVICES::GetVariable) next_get_ = nullptr;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) next_set_ = nullptr;
  std::uint64_t reads_ = 0;
  std::uint64_t writes_ = 0;
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<BootOrderPresenterDevice>(name);
}
REGISTER_DEVICE_KIND("boot-order-presenter", Make);

}  // namespace
}  // namespace sim
