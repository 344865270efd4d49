#include "sim/devices/dialog/dialog_service_device.h"

#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/console/text_console.h"
#include "sim/hii/browser/key_input.h"
#include "sim/hii/browser/renderer.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

constexpr std::size_t kLongestText = 4096;
constexpr std::size_t kDialogWidth = 60;  // characters of a dialog's text lines

std::string TextAt(const CHAR16* text) {
  if (text == nullptr) return {};
  std::u16string wide;
  for (std::size_t i = 0; i < kLongestText && text[i] != 0; ++i) wide.push_back(text[i]);
  return Utf16ToUtf8(wide);
}

}  // namespace

DialogServiceDevice::DialogServiceDevice(std::string name, bool display, bool properties, UINTN result)
    : Device("dialog-service", std::move(name)), display_(display), properties_(properties), result_(result) {
  display_protocol_.Show = Show;
  property_protocol_.SetProperty = SetProperty;
  property_protocol_.ReleaseList = ReleaseList;
}

void DialogServiceDevice::Install(Platform& platform) {
  if (display_) platform.Boot().InstallOnNewHandle(kDialogDisplayProtocolGuid, &display_protocol_);
  if (properties_) platform.Boot().InstallOnNewHandle(kDialogPropertyProtocolGuid, &property_protocol_);
}

void DialogServiceDevice::Report(nlohmann::json& section) const {
  section["dialogs"] = dialogs_;
  section["lists_not_released"] = lists_.size();
  if (!problems_.empty()) section["problems"] = problems_;
}

DialogServiceDevice* DialogServiceDevice::Active(const char* member) {
  Platform* platform = Platform::Active();
  auto* device = platform ? platform->FirstDevice<DialogServiceDevice>() : nullptr;
  if (device != nullptr) platform->Stats().Count(std::string("DialogService.") + member);
  return device;
}

EFI_STATUS EFIAPI DialogServiceDevice::SetProperty(void* PropertyList, UINTN Id, const void* Data, UINTN Size) {
  auto* device = Active("SetProperty");
  if (device == nullptr || PropertyList == nullptr || Data == nullptr) return EFI_INVALID_PARAMETER;
  nlohmann::json& list = device->lists_[PropertyList];
  if (Id == kDialogTitleProperty && Size == sizeof(const CHAR16*)) {
    const CHAR16* title = nullptr;
    std::memcpy(&title, Data, sizeof title);
    list["title"] = TextAt(title);
  } else if (Id == kDialogStyleProperty && Size == sizeof(DialogStyleTable)) {
    DialogStyleTable table;
    std::memcpy(&table, Data, sizeof table);
    nlohmann::json styles = nlohmann::json::array();
    for (const DialogStyle& style : table.Entries) {
      if (style.Selector == nullptr) continue;
      styles.push_back(TextAt(style.Selector) + " " + TextAt(style.Property) + ": " + TextAt(style.Value) +
                       (style.Enabled ? "" : " (off)"));
    }
    list["styles"] = styles;
  } else if (Id == kDialogInformationProperty && Size == sizeof(DialogInformation)) {
    DialogInformation information;
    std::memcpy(&information, Data, sizeof information);
    list["information"] = TextAt(information.Text);
    list["support_address"] = TextAt(information.SupportAddress);
  } else {
    device->problems_.push_back("property " + std::to_string(Id) + " of " + std::to_string(Size) + " bytes");
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DialogServiceDevice::ReleaseList(void* PropertyList) {
  auto* device = Active("ReleaseList");
  if (device == nullptr || PropertyList == nullptr) return EFI_INVALID_PARAMETER;
  device->lists_.erase(PropertyList);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DialogServiceDevice::Show(UINTN Type, UINTN SecurityViolation, UINTN, void* PropertyList,
                                            UINTN* Result, const CHAR16* Body) {
  auto* device = Active("Show");
  if (device == nullptr || Body == nullptr) return EFI_INVALID_PARAMETER;
  nlohmann::json dialog = {{"type", Type}, {"security_violation", SecurityViolation != 0}, {"body", TextAt(Body)}};
  auto list = device->lists_.find(PropertyList);
  if (list != device->lists_.end())
    for (const auto& [key, value] : list->second.items()) dialog[key] = value;
  dialog["closed_by"] = Present(*Platform::Active(), dialog);
  device->dialogs_.push_back(dialog);
  if (Result != nullptr) *Result = device->result_;
  return EFI_SUCCESS;
}

std::string DialogServiceDevice::Present(Platform& platform, const nlohmann::json& dialog) {
  auto text = [&](const char* key) { return Utf8ToUtf16(dialog.value(key, std::string())).value_or(u"?"); };
  Popup popup{text("title"), {}, std::nullopt};
  for (const char* part : {"body", "information", "support_address"}) {
    const auto lines = Wrap(text(part), kDialogWidth);
    if (lines.empty()) continue;
    if (!popup.items.empty()) popup.items.emplace_back();
    popup.items.insert(popup.items.end(), lines.begin(), lines.end());
  }
  DrawPopupOver(platform.SystemTable()->ConOut, popup);
  platform.Console().ScreenShown();
  for (;;) {
    auto key = ReadBrowserKey(platform.SystemTable());
    if (!key) return "no key";
    if (IsEnter(*key)) return "enter";
    if (IsEsc(*key)) return "esc";
  }
}

namespace {

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "display", "properties", "result"});
  const bool display = config.Get("display") ? config["display"].Bool() : true;
  const bool properties = config.Get("properties") ? config["properties"].Bool() : true;
  const UINTN result = config.Get("result") ? config["result"].Unsigned(0xFFFFFFFF) : 0;
  return std::make_unique<DialogServiceDevice>(name, display, properties, result);
}
REGISTER_DEVICE_KIND("dialog-service", Make);

}  // namespace
}  // namespace sim
