/*
 * Gives image code in the simulated machine a protocol table whose entries are the static
 * functions here. Each of them finds its device through Active, because the protocol pointer
 * passed in is ignored, and accepted calls are appended to a shared log that Report writes out.
 * Loading, starting and unloading go on to the platform's boot services, so Install has to run
 * first to set the platform pointer. The option list and the records are handed out as pointers
 * into memory the device owns, which is how marks made by the caller become visible to Marked.
 */
#include "sim/devices/boot_manager_services/boot_manager_services_device.h"

#include <algorithm>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/machine/device_path_builder.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/platform.h"
#include "sim/runtime/variable_store.h"
#include "uefi/protocols/loaded_image.h"

namespace sim {
namespace {

std::u16string TextOf(const CHAR16* text) {
  std::u16string out;
  if (text != nullptr)
    while (*text != 0) out.push_back(*text++);
  return out;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// The bytes of a device path up to (not including) its end-of-entire-path node; empty
// for a path that does not end inside `limit` bytes.
std::vector<std::uint8_t> PathWithoutEnd(const EFI_DEVICE_PATH_PROTOCOL* path, std::size_t limit = 64 * 1024) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path);
  std::size_t at = 0;
  while (at + 4 <= limit) {
    // The length is little-endian and counts the four header bytes: 0x2C, 0x01 means 300.
    std::size_t length = bytes[at + 2] | bytes[at + 3] << 8;
    // Subtype 0xFF ends the entire path. An end-of-instance node has another subtype and is
    // stepped over like any node, so a multi-instance path is kept whole.
    if (bytes[at] == 0x7F && bytes[at + 1] == 0xFF) return {bytes, bytes + at};
    // A length shorter than the header would stall the walk (zero) or land inside the same header,
    // so the path counts as malformed.
    if (length < 4) break;
    at += length;
  }
  return {};
}

// "Boot####": the option number; nullopt for any other name.
std::optional<UINT16> BootOptionNumber(const std::u16string& name) {
  // "BootOrder" fails on its length; "BootNext" passes this test and is refused at 'N' below.
  if (name.size() != 8 || name.compare(0, 4, u"Boot") != 0) return std::nullopt;
  UINT16 number = 0;
  for (std::size_t i = 4; i < 8; ++i) {
    char16_t c = name[i];
    // Lower-case hex digits are refused, so "Boot001a" is no option name.
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    // The shift binds before the OR: "Boot001A" goes 0, 0, 1, then 1 << 4 | 10 = 26. Four digits
    // fill 16 bits exactly, so nothing overflows.
    number = static_cast<UINT16>(number << 4 | digit);
  }
  return number;
}

constexpr std::size_t kRecordNumberOffset = kBootManagerRecordOptionNumberOffset;

}  // namespace

BootManagerServicesDevice::BootManagerServicesDevice(std::string name, std::optional<UINT16> current,
                                                     std::vector<std::vector<std::uint8_t>> option_paths)
    : Device("boot-manager-services", std::move(name)) {
  protocol_.GetOptionList = GetOptionList;
  protocol_.LoadImage = LoadImage;
  protocol_.Release = Release;
  protocol_.OptionFromVariable = OptionFromVariable;
  protocol_.StartImage = StartImage;
  // Without a current option, CurrentBootOption keeps the null it got from value initialization.
  if (current) {
    std::memcpy(current_record_.bytes + kRecordNumberOffset, &*current, sizeof *current);
    protocol_.CurrentBootOption = &current_record_;
  }
  // The head must be initialized before the first insertion below.
  ListInitialize(&head_);
  for (auto& path : option_paths) {
    options_.push_back(Option{{}, std::move(path)});
    // Pointers are set on the element already stored in the list, since the link's address is what
    // its neighbours hold. The path vector must not be resized afterwards, or DevicePath would
    // dangle.
    Option& option = options_.back();
    option.entry.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(option.path.data());
    ListInsertTail(&head_, &option.entry.Link);
  }
}

BootManagerServicesDevice::~BootManagerServicesDevice() = default;

void BootManagerServicesDevice::Install(Platform& platform) {
  platform_ = &platform;
  platform.Boot().InstallOnNewHandle(kBootManagerServicesProtocolGuid, &protocol_);
}

// Walks options_ rather than the links, so the order is that of the configuration even if a caller
// relinks the entries. Any nonzero marker byte counts as marked.
std::vector<bool> BootManagerServicesDevice::Marked() const {
  std::vector<bool> marked;
  for (const auto& option : options_) marked.push_back(option.entry.Marked != 0);
  return marked;
}

// Compares addresses before reading, so an unknown pointer is never dereferenced. The current
// option's record is not in records_ and yields nullopt.
std::optional<UINT16> BootManagerServicesDevice::RecordOptionNumber(const void* record) const {
  for (const auto& held : records_) {
    if (held.get() != record) continue;
    UINT16 number;
    std::memcpy(&number, held->bytes + kRecordNumberOffset, sizeof number);
    return number;
  }
  return std::nullopt;
}

void BootManagerServicesDevice::Report(nlohmann::json& section) const {
  nlohmann::json marked = nlohmann::json::array();
  for (bool m : Marked()) marked.push_back(m);
  section["options_marked"] = marked;
  section["calls"] = calls_;
}

// Picks the first device of this kind on the active platform. The call is counted before the
// member checks its arguments, so a rejected call shows in the statistics but not in calls_.
BootManagerServicesDevice* BootManagerServicesDevice::Active(const char* member) {
  Platform* platform = Platform::Active();
  auto* device = platform ? platform->FirstDevice<BootManagerServicesDevice>() : nullptr;
  if (device != nullptr) platform->Stats().Count(std::string("BootManagerServices.") + member);
  return device;
}

EFI_STATUS EFIAPI BootManagerServicesDevice::GetOptionList(BootManagerServicesProtocol*, ListEntry** OptionList) {
  auto* device = Active("GetOptionList");
  if (device == nullptr || OptionList == nullptr) return EFI_INVALID_PARAMETER;
  *OptionList = &device->head_;
  device->calls_.push_back({{"member", "GetOptionList"}});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootManagerServicesDevice::LoadImage(BootManagerServicesProtocol*, BOOLEAN BootPolicy,
                                                       void* SourceBuffer, UINTN SourceSize, UINTN,
                                                       EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* FileName,
                                                       void*, UINTN, EFI_HANDLE* ImageHandle) {
  auto* device = Active("LoadImage");
  if (device == nullptr || ImageHandle == nullptr || DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  // The file's full path: the device's path, a file path node for FileName unless the
  // path names its file already, the end node.
  std::vector<std::uint8_t> path = PathWithoutEnd(DevicePath);
  std::u16string file = TextOf(FileName);
  bool names_file = false;
  // Looks for a media file path node (type 4, subtype 4) in the copied path, which no longer has
  // its end node.
  for (std::size_t at = 0; at + 4 <= path.size();) {
    const std::size_t length = path[at + 2] | path[at + 3] << 8;
    if (path[at] == 0x04 && path[at + 1] == 0x04) names_file = true;
    if (length < 4) break;
    at += length;
  }
  if (!file.empty() && !names_file) {
    // Header plus two bytes per code unit, terminator included: "a.efi" takes 4 + 2 * 6 = 16
    // bytes.
    std::size_t length = 4 + 2 * (file.size() + 1);
    path.insert(path.end(), {0x04, 0x04, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
    for (char16_t c : file) path.insert(path.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    path.insert(path.end(), {0, 0});
  }
  path.insert(path.end(), {0x7F, 0xFF, 0x04, 0x00});
  EFI_STATUS status = device->platform_->SystemTable()->BootServices->LoadImage(
      BootPolicy, device->platform_->FirmwareHandle(), reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
      SourceBuffer, SourceSize, ImageHandle);
  // Logs the status the boot services gave, before a security violation is turned into success
  // below.
  device->calls_.push_back({{"member", "LoadImage"}, {"file", Narrow(file)}, {"status", StatusName(status)}});
  // An image the platform's verification refused still has a handle; the boot manager
  // hands it over and the refusal comes from StartImage, where it is reported.
  if (status == EFI_SECURITY_VIOLATION && *ImageHandle != nullptr) return EFI_SUCCESS;
  return status;
}

EFI_STATUS EFIAPI BootManagerServicesDevice::Release(BootManagerServicesProtocol*, void* RecordOrImage) {
  auto* device = Active("Release");
  if (device == nullptr || RecordOrImage == nullptr) return EFI_INVALID_PARAMETER;
  // Records and images arrive through the same pointer argument; a match by address among the held
  // records tells them apart.
  auto record = std::find_if(device->records_.begin(), device->records_.end(),
                             [&](const auto& r) { return r.get() == RecordOrImage; });
  EFI_STATUS status = EFI_SUCCESS;
  if (record != device->records_.end()) {
    // Erasing the owner frees the record, so the caller's pointer is dead from here on.
    device->records_.erase(record);
    device->calls_.push_back({{"member", "Release"}, {"what", "record"}});
  } else if (void* loaded = nullptr; EFI_ERROR(device->platform_->SystemTable()->BootServices->HandleProtocol(
                 RecordOrImage, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded))) {
    // An application is unloaded by the firmware as it returns from StartImage: the
    // boot manager has nothing left to release.
    device->calls_.push_back(
        {{"member", "Release"}, {"what", "image"}, {"status", "EFI_SUCCESS"}, {"note", "unloaded when it returned"}});
  } else {
    // The handle still carries the loaded image protocol, so the image is still in memory, and
    // this is the one branch whose status can be an error.
    status = device->platform_->SystemTable()->BootServices->UnloadImage(RecordOrImage);
    device->calls_.push_back({{"member", "Release"}, {"what", "image"}, {"status", StatusName(status)}});
  }
  return status;
}

EFI_STATUS EFIAPI BootManagerServicesDevice::OptionFromVariable(BootManagerServicesProtocol*,
                                                                const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                                                void** Record) {
  auto* device = Active("OptionFromVariable");
  if (device == nullptr || VariableName == nullptr || VendorGuid == nullptr || Record == nullptr)
    return EFI_INVALID_PARAMETER;
  std::u16string name = TextOf(VariableName);
  const Variable* variable = device->platform_->Variables().Find(name, *VendorGuid);
  std::optional<UINT16> number = BootOptionNumber(name);
  // A missing variable is reported before its name is judged: "BootOrder" gives
  // EFI_INVALID_PARAMETER if it exists and EFI_NOT_FOUND if it does not.
  EFI_STATUS status = variable == nullptr ? EFI_NOT_FOUND : !number ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
  if (status == EFI_SUCCESS) {
    // make_unique zeroes the record, so bytes outside the option number read as 0.
    auto record = std::make_unique<BootManagerServicesDevice::Record>();
    std::memcpy(record->bytes + kRecordNumberOffset, &*number, sizeof *number);
    *Record = record.get();
    // Growth of the vector moves the owning pointers, not the records, so addresses already handed
    // out stay valid until Release.
    device->records_.push_back(std::move(record));
  }
  device->calls_.push_back({{"member", "OptionFromVariable"}, {"name", Narrow(name)}, {"status", StatusName(status)}});
  return status;
}

EFI_STATUS EFIAPI BootManagerServicesDevice::StartImage(BootManagerServicesProtocol*, EFI_HANDLE ImageHandle,
                                                        UINTN* ExitDataSize, CHAR16** ExitData) {
  // The started image may end the run (a fault, a reset, a wait for input): the call is
  // recorded, and the ending goes on past the image code that called this member.
  return ServeImage(__builtin_return_address(0), [&]() -> EFI_STATUS {
    auto* device = Active("StartImage");
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    EFI_STATUS status = EFI_ABORTED;
    try {
      status = device->platform_->SystemTable()->BootServices->StartImage(ImageHandle, ExitDataSize, ExitData);
    } catch (const RunEnded&) {
      // Logged here because the line after the try block is not reached when the run ends; the
      // rethrow then lets the ending continue outward.
      device->calls_.push_back({{"member", "StartImage"}, {"status", "the run ended inside the image"}});
      throw;
    }
    device->calls_.push_back({{"member", "StartImage"}, {"status", StatusName(status)}});
    return status;
  });
}

namespace {

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "current_option", "options"});
  // Kept optional because 0 is a real option number (Boot0000) and must differ from no current
  // option.
  std::optional<UINT16> current;
  if (auto node = config.Get("current_option")) current = static_cast<UINT16>(node->Unsigned(0xFFFF));
  std::vector<std::vector<std::uint8_t>> paths;
  if (auto options = config.Get("options")) {
    for (const ConfigNode& option : options->Items()) {
      option.AllowOnly({"device_path"});
      paths.push_back(BuildDevicePath(option["device_path"]));
    }
  }
  return std::make_unique<BootManagerServicesDevice>(name, current, std::move(paths));
}
REGISTER_DEVICE_KIND("boot-manager-services", Make);

}  // namespace
}  // namespace sim
