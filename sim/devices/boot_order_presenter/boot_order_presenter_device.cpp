// Device kind "boot-order-presenter": the platform component that presents BootOrder by
// the marker protocols of the grouped boot order. Like a platform driver that wraps the
// runtime services, it replaces GetVariable and SetVariable in the runtime services
// table with calls that, while the virtual-order marker is installed, serve BootOrder
// (EFI_GLOBAL_VARIABLE) from PhysicalBootOrder: everything that reads BootOrder through
// the runtime services meanwhile sees the devices.
//
// A write of BootOrder meanwhile is a change of the physical order (the boot
// maintenance pages' Commit, a registration): a list equal to the one presented is
// stored as PhysicalBootOrder (so an unchanged list costs nothing); any other list
// becomes the stored BootOrder and PhysicalBootOrder, and a grouped BootOrder it
// replaces is kept in VirtualBootOrder, as the grouped order's own flow expects. The
// next enumeration converts it back, with the groups at the places the list gives them.
// Deleting BootOrder meanwhile deletes PhysicalBootOrder. Every other variable, and
// BootOrder while the marker is absent (the physical-order marker is installed to read
// the stored form), goes to the variable store unchanged. docs/grouped-boot-order.md
// describes the model.
//
//   { "kind": "boot-order-presenter" }
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/crc32.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/tables.h"

namespace sim {
namespace {

constexpr EFI_GUID kVirtualOrderMarker = {0x6f2f4e41, 0x0710, 0x4ab1, {0x8c, 0xdf, 0x2c, 0xd1, 0x5c, 0x23, 0x46, 0xea}};
constexpr EFI_GUID kPlatformBootVariables = {
    0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};
constexpr char16_t kPhysicalBootOrder[] = u"PhysicalBootOrder";
constexpr char16_t kVirtualBootOrder[] = u"VirtualBootOrder";
constexpr char16_t kBootOrderName[] = u"BootOrder";
constexpr UINT32 kOrderAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

const CHAR16* Wide(const char16_t* text) { return reinterpret_cast<const CHAR16*>(text); }

bool HoldsGroupNumber(const std::vector<std::uint8_t>& list) {
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    const unsigned number = list[i] | (list[i + 1] << 8);
    if (number >= 0x2001 && number <= 0x2004) return true;
  }
  return false;
}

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
    section["physical_order_changes"] = physical_order_changes_;
    section["grouped_orders_kept"] = kept_grouped_orders_;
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
      return self->WritePhysicalOrder(attributes, size, data);
    }
    return self->next_set_(name, guid, attributes, size, data);
  }

  // A variable's data through the store's own GetVariable; nothing when it is missing.
  std::optional<std::vector<std::uint8_t>> Read(const CHAR16* name, const EFI_GUID* guid) const {
    UINTN size = 0;
    if (next_get_(name, guid, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (next_get_(name, guid, nullptr, &size, data.data()) != EFI_SUCCESS) return std::nullopt;
    data.resize(size);
    return data;
  }

  EFI_STATUS WritePhysicalOrder(UINT32 attributes, UINTN size, const void* data) {
    const CHAR16* physical = Wide(kPhysicalBootOrder);
    if (size == 0 || data == nullptr) return next_set_(physical, &kPlatformBootVariables, attributes, size, data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::vector<std::uint8_t> written(bytes, bytes + size);
    if (Read(physical, &kPlatformBootVariables) == written)
      return next_set_(physical, &kPlatformBootVariables, attributes, size, data);
    if (auto stored = Read(Wide(kBootOrderName), &EFI_GLOBAL_VARIABLE); stored && HoldsGroupNumber(*stored)) {
      EFI_STATUS status =
          next_set_(Wide(kVirtualBootOrder), &kPlatformBootVariables, kOrderAttributes, stored->size(), stored->data());
      if (EFI_ERROR(status)) return status;
      ++kept_grouped_orders_;
    }
    EFI_STATUS status = next_set_(Wide(kBootOrderName), &EFI_GLOBAL_VARIABLE, attributes, size, data);
    if (EFI_ERROR(status)) return status;
    ++physical_order_changes_;
    return next_set_(physical, &kPlatformBootVariables, attributes, size, data);
  }

  decltype(EFI_RUNTIME_SERVICES::GetVariable) next_get_ = nullptr;
  decltype(EFI_RUNTIME_SERVICES::SetVariable) next_set_ = nullptr;
  std::uint64_t reads_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t physical_order_changes_ = 0;
  std::uint64_t kept_grouped_orders_ = 0;
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  return std::make_unique<BootOrderPresenterDevice>(name);
}
REGISTER_DEVICE_KIND("boot-order-presenter", Make);

}  // namespace
}  // namespace sim
