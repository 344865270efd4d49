#include "sim/devices/mailbox/mailbox_device.h"

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/machine/config_node.h"
#include "sim/platform/host_images.h"
#include "sim/platform/platform.h"
#include "sim/scenario/parse_status.h"

namespace sim {
namespace {

// Null when no platform is active as well as when the platform has no mailbox, so a non-null
// result also tells the callers that Platform::Active() may be dereferenced.
ManagementMailboxDevice* ActiveMailbox() {
  Platform* platform = Platform::Active();
  return platform ? platform->FirstDevice<ManagementMailboxDevice>() : nullptr;
}

EFI_STATUS EFIAPI SubmitRequest(UINTN Channel, void* Buffer, UINT32 RequestLength, UINT32* ResponseLength, UINT8 Flags,
                                UINT8 Target) {
  ManagementMailboxDevice* mailbox = ActiveMailbox();
  if (mailbox == nullptr) return EFI_NOT_READY;
  Platform::Active()->Stats().Count("ManagementMailbox.SubmitRequest");
  return mailbox->Model().Submit(Channel, Buffer, RequestLength, ResponseLength, Flags, Target);
}

EFI_STATUS EFIAPI GetMailboxState(UINT32* State) {
  ManagementMailboxDevice* mailbox = ActiveMailbox();
  if (mailbox == nullptr) return EFI_NOT_READY;
  Platform::Active()->Stats().Count("ManagementMailbox.GetMailboxState");
  return mailbox->Model().GetState(State);
}

// The platform's mailbox driver, for machines that install the mailbox late: the
// machine's image list places it after the drivers that must find the mailbox absent.
EFI_STATUS EFIAPI MailboxDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  Platform* platform = Platform::Active();
  ManagementMailboxDevice* mailbox = ActiveMailbox();
  if (platform == nullptr || mailbox == nullptr) return EFI_NOT_FOUND;
  // The result is not looked at: if the protocol is already installed, the call changes nothing
  // and the driver still succeeds.
  mailbox->InstallProtocol(*platform);
  return EFI_SUCCESS;
}
REGISTER_HOST_IMAGE("ManagementMailboxDriver", MailboxDriverEntry, ImageKind::BootServiceDriver);

EFI_STATUS StatusAt(const ConfigNode& node) {
  std::optional<EFI_STATUS> status = ParseStatusName(node.String());
  // Fail must not return here, because the dereference below needs a status that holds a value.
  if (!status) node.Fail("unknown status \"" + node.String() + "\"");
  return *status;
}

// An absent key gives the default reply. The optional fields stay empty unless configured, which
// the model tells apart from zero: "length": 0 forces a zero length field, while no "length"
// reports the bytes really returned.
MailboxReply ReadReply(const ConfigNode& entry, std::string_view key) {
  MailboxReply reply;
  std::optional<ConfigNode> node = entry.Get(key);
  if (!node) return reply;
  node->AllowOnly({"status", "completion", "length", "response_bit", "command"});
  if (auto status = node->Get("status")) reply.status = StatusAt(*status);
  reply.completion = static_cast<std::uint8_t>(node->UnsignedOr("completion", 0, 0xFF));
  if (auto length = node->Get("length")) reply.length = static_cast<std::uint32_t>(length->Unsigned(UINT32_MAX));
  reply.response_bit = node->BoolOr("response_bit", true);
  // Seven bits at most, because bit 7 of that response byte is controlled separately by
  // response_bit.
  if (auto command = node->Get("command")) reply.command = static_cast<std::uint8_t>(command->Unsigned(0x7F));
  return reply;
}

std::unique_ptr<Device> MakeMailbox(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "setting", "state", "state_status", "install", "read", "write", "commit"});
  MailboxModel model;
  if (auto setting = config.Get("setting")) {
    // A plain number stands for exactly one byte, so 5 gives the setting {05}; longer settings
    // need one of the forms that Bytes() reads.
    if (setting->Json().is_number()) model.setting = {static_cast<std::uint8_t>(setting->Unsigned(0xFF))};
    else model.setting = setting->Bytes();
  }
  model.state = static_cast<std::uint32_t>(config.UnsignedOr("state", 0, UINT32_MAX));
  if (auto status = config.Get("state_status")) model.state_status = StatusAt(*status);
  model.read_reply = ReadReply(config, "read");
  model.write_reply = ReadReply(config, "write");
  model.commit_reply = ReadReply(config, "commit");

  auto installation = ManagementMailboxDevice::Installation::AtStart;
  if (auto install = config.Get("install")) {
    if (install->String() == "by_driver") installation = ManagementMailboxDevice::Installation::ByDriver;
    else if (install->String() != "at_start") install->Fail("expected \"at_start\" or \"by_driver\"");
  }
  return std::make_unique<ManagementMailboxDevice>(name, std::move(model), installation);
}
REGISTER_DEVICE_KIND("management-mailbox", MakeMailbox);

std::string Hex(const std::vector<std::uint8_t>& bytes) { return HexString(bytes.data(), bytes.size()); }

}  // namespace

ManagementMailboxDevice::ManagementMailboxDevice(std::string name, MailboxModel model, Installation installation)
    : Device("management-mailbox", std::move(name)), model_(std::move(model)), installation_(installation) {
  protocol_.SubmitRequest = SubmitRequest;
  protocol_.GetMailboxState = GetMailboxState;
}

// In ByDriver mode nothing happens here, so the protocol stays absent until MailboxDriverEntry
// runs.
void ManagementMailboxDevice::Install(Platform& platform) {
  if (installation_ == Installation::AtStart) InstallProtocol(platform);
}

bool ManagementMailboxDevice::InstallProtocol(Platform& platform) {
  // A second installation would put the same interface on another handle and overwrite the first
  // handle.
  if (handle_ != nullptr) return false;
  // The published interface is a member of this object, so the device must stay at its address for
  // as long as the protocol can be called.
  handle_ = platform.Boot().InstallOnNewHandle(kManagementMailboxProtocolGuid, &protocol_);
  return handle_ != nullptr;
}

void ManagementMailboxDevice::Report(nlohmann::json& section) const {
  section["installed"] = Installed();
  section["state"] = model_.state;
  section["state_queries"] = model_.StateQueries();
  section["setting"] = Hex(model_.setting);
  // null means that nothing has been committed, which stays distinct from a committed setting of
  // zero bytes.
  section["committed"] = model_.committed ? nlohmann::json(Hex(*model_.committed)) : nlohmann::json(nullptr);
  nlohmann::json exchanges = nlohmann::json::array();
  for (const MailboxExchange& e : model_.Exchanges()) {
    exchanges.push_back({{"channel", e.channel},
                         {"flags", e.flags},
                         {"target", e.target},
                         {"request", Hex(e.request)},
                         {"capacity", e.capacity},
                         {"status", StatusName(e.status)},
                         {"response", Hex(e.response)}});
  }
  section["exchanges"] = std::move(exchanges);
}

}  // namespace sim
