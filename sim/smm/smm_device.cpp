#include "sim/smm/smm_device.h"

#include <cstdio>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/smm_communication_buffer.h"
#include "uefi/protocols/smm_variable.h"

namespace sim {
namespace {

constexpr EFI_GUID kLockBoxGuid = {0x2a3cfebd, 0x27e8, 0x4d0a, {0x8b, 0x79, 0xd6, 0x88, 0xc2, 0xa3, 0xe1, 0xc0}};
constexpr std::uint64_t kPage = 4096;

}  // namespace

// Holds the interface structures whose addresses Install publishes, so it has to live as long as
// code may call through them. The communication member must stay first, because Communicate casts
// its address back to Instance.
struct SmmDevice::Instance {
  EFI_SMM_COMMUNICATION_PROTOCOL communication;
  SmmCommunicationBufferProtocol buffer_service;
  SmmVariableProtocol variable;  // never called outside SMM
  SmmDevice* owner;

  static SmmDevice* Active() {
    Platform* platform = Platform::Active();
    return platform ? platform->FirstDevice<SmmDevice>() : nullptr;
  }
  // Recovers the device from This: the protocol pointer is also the address of the enclosing
  // Instance, whose owner was set by the constructor.
  static EFI_STATUS EFIAPI Communicate(const EFI_SMM_COMMUNICATION_PROTOCOL* This, void* Buffer, UINTN* Size) {
    return reinterpret_cast<const Instance*>(This)->owner->Communicate(Buffer, Size);
  }
  static EFI_STATUS EFIAPI GetBuffer(void** Buffer, UINTN* Size) {
    // This service function receives no This pointer, so the device is looked up through the
    // active platform. With no active platform or no SMM device the call fails as an invalid
    // parameter.
    SmmDevice* device = Active();
    if (device == nullptr || Buffer == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
    if (Platform* platform = Platform::Active()) platform->Stats().Count("SmmCommunicationBuffer.GetBuffer");
    *Buffer = device->SharedBuffer();
    *Size = device->buffer_.size();
    return EFI_SUCCESS;
  }
};

SmmDevice::SmmDevice(std::string name, Settings settings)
    : Device("smm", std::move(name)), settings_(settings), instance_(std::make_unique<Instance>()) {
  instance_->communication.Communicate = Instance::Communicate;
  instance_->buffer_service.GetBuffer = Instance::GetBuffer;
  instance_->variable = {};
  instance_->owner = this;
  // Sized once here, so the pointer that GetBuffer hands out stays valid for the life of the
  // device.
  buffer_.assign(settings_.buffer_bytes, 0);
}

// Defined here because the header only declares Instance, and unique_ptr needs the complete type
// to delete it.
SmmDevice::~SmmDevice() = default;

EFI_STATUS SmmDevice::Communicate(void* buffer, UINTN* size) {
  if (platform_ != nullptr) {
    platform_->Stats().Count("SmmCommunication.Communicate");
    platform_->ModelledTime().SmiRoundTrip();
    communicate_tpls_.push_back(platform_->Boot().CurrentTpl());
  }
  if (buffer == nullptr || size == nullptr || *size < sizeof(EFI_GUID)) return EFI_INVALID_PARAMETER;
  EFI_GUID target;
  std::memcpy(&target, buffer, sizeof target);
  if (target == kLockBoxGuid) return lock_box_.Handle(buffer, size);
  if (target == kSmmVariableProtocolGuid && variable_handler_) return variable_handler_->Handle(buffer, size);
  unhandled_.push_back(target);
  return EFI_SUCCESS;
}

// Publishes what the settings ask for. Communication goes in last, when the variable handler and
// the region table it may be used with are already in place.
void SmmDevice::Install(Platform& platform) {
  platform_ = &platform;
  BootServices& boot = platform.Boot();
  if (settings_.variable_service) {
    variable_handler_ = std::make_unique<SmmVariableHandler>(&platform.Variables());
    boot.InstallOnNewHandle(kSmmVariableProtocolGuid, &instance_->variable);
    boot.InstallOnNewHandle(kSmmVariableWriteReadyGuid, nullptr);
  }
  if (settings_.buffer_bytes != 0)
    boot.InstallOnNewHandle(kSmmCommunicationBufferProtocolGuid, &instance_->buffer_service);
  if (settings_.region_pages != 0) {
    // Sized before its address goes into the descriptor; resizing the vector later would leave the
    // published table pointing at freed memory. Two pages give 8192 bytes.
    region_.assign(settings_.region_pages * kPage, 0);
    region_table_.assign(sizeof(SmmCommunicationRegionTable) + sizeof(EFI_MEMORY_DESCRIPTOR), 0);
    SmmCommunicationRegionTable header{1, 1, sizeof(EFI_MEMORY_DESCRIPTOR), 0};
    EFI_MEMORY_DESCRIPTOR region{EfiConventionalMemory, reinterpret_cast<std::uintptr_t>(region_.data()), 0,
                                 settings_.region_pages, 0};
    std::memcpy(region_table_.data(), &header, sizeof header);
    std::memcpy(region_table_.data() + sizeof header, &region, sizeof region);
    // The system table keeps the pointer rather than a copy of the contents, which is why the
    // table's bytes live in a member.
    boot.Table()->InstallConfigurationTable(&kSmmCommunicationRegionTableGuid, region_table_.data());
  }
  if (settings_.communication) boot.InstallOnNewHandle(EFI_SMM_COMMUNICATION_PROTOCOL_GUID, &instance_->communication);
}

void SmmDevice::Report(nlohmann::json& section) const {
  section["communicate_calls"] = communicate_tpls_.size();
  nlohmann::json lock_box = nlohmann::json::array();
  for (const auto& m : lock_box_.Messages()) {
    const char* command = m.command == 1   ? "save"
                          : m.command == 3 ? "restore"
                          : m.command == 4 ? "set attributes"
                                           : "?";
    nlohmann::json entry = {{"command", command},
                            {"entry", FormatGuid(m.entry)},
                            {m.command == 4 ? "attributes" : "buffer", Hex(m.buffer_or_attributes)},
                            {"size", m.communicate_size},
                            {"status", StatusName(m.status)}};
    if (m.command != 4) entry["length"] = m.length;
    lock_box.push_back(entry);
  }
  section["lock_box_messages"] = lock_box;
  nlohmann::json variables = nlohmann::json::array();
  if (variable_handler_)
    for (const auto& m : variable_handler_->Messages())
      variables.push_back({{"function", Hex(m.function)},
                           {"name", Utf16ToUtf8(m.name)},
                           {"guid", FormatGuid(m.guid)},
                           {"attributes", m.attributes},
                           {"data_size", m.data.size()},
                           {"size", m.communicate_size},
                           {"status", StatusName(m.status)}});
  section["variable_messages"] = variables;
  nlohmann::json unhandled = nlohmann::json::array();
  for (const auto& guid : unhandled_) unhandled.push_back(FormatGuid(guid));
  section["unhandled_messages"] = unhandled;
}

namespace {

std::unique_ptr<Device> MakeSmm(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "communication", "variable_service", "communication_buffer", "region_pages"});
  SmmDevice::Settings settings;
  // An absent key keeps the default from Settings: communication on, variable service off.
  if (auto node = config.Get("communication")) settings.communication = node->Bool();
  if (auto node = config.Get("variable_service")) settings.variable_service = node->Bool();
  settings.buffer_bytes = config.UnsignedOr("communication_buffer", 0, 16 * 1024 * 1024);
  settings.region_pages = config.UnsignedOr("region_pages", 0, 256);
  return std::make_unique<SmmDevice>(name, settings);
}
REGISTER_DEVICE_KIND("smm", MakeSmm);

}  // namespace
}  // namespace sim
