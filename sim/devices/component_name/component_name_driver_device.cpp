// Device kind "component-name-driver": a driver as a real bus or device driver publishes
// itself, a handle with EFI_DRIVER_BINDING_PROTOCOL and the component name protocols,
// answering the names of the controllers it manages and of their children (the model
// names of disks: an NVMe namespace or an ATA disk below its controller, a USB disk
// below its host controller).
//
//   { "kind": "component-name-driver", "name": "nvme-driver", "driver_name": "NVM Express Driver",
//     "languages": "en-US;fr-FR", "protocols": [2, 1],
//     "controllers": [ { "controller": "nvme-controller", "name": "NVMe Controller",
//                        "children": [ { "device": "ssd", "name": "Samsung SSD 980 PRO 1TB" } ] } ] }
//
// "protocols" lists which to publish: 2 EFI_COMPONENT_NAME2_PROTOCOL (RFC 4646 "languages",
// default "en-US"), 1 EFI_COMPONENT_NAME_PROTOCOL (ISO 639-2 codes, "eng"). Controllers
// and children are devices named earlier in the machine (PCI functions, USB devices,
// disks). GetControllerName answers as drivers must: EFI_INVALID_PARAMETER without a
// controller, a language or an out pointer; EFI_UNSUPPORTED for a language not supported
// (the first entry of the Language text is compared, without regard to case), a
// controller not managed, a child not of that controller, or a controller without a
// name. "answers_everything": "Text" models a careless driver that answers every
// question, null handles included, with that text. Names are the driver's own memory
// (callers do not free them). Binding never claims a controller: the models above
// already serve them.
#include <cstring>
#include <optional>

#include "sim/boot_services/boot_services.h"
#include "sim/devices/pci/path_parent.h"
#include "sim/machine/config_node.h"
#include "sim/platform/device.h"
#include "sim/platform/platform.h"
#include "uefi/protocols/component_name.h"

namespace sim {
namespace {

struct ChildName {
  std::string device;
  std::u16string name;
  EFI_HANDLE handle = nullptr;
};

struct ControllerName {
  std::string device;
  std::optional<std::u16string> name;
  std::vector<ChildName> children;
  EFI_HANDLE handle = nullptr;
};

struct DriverSettings {
  std::string json_path;
  std::u16string driver_name;
  std::string languages2 = "en-US";
  std::string languages1 = "eng";
  bool publish2 = true;
  bool publish1 = true;
  std::vector<ControllerName> controllers;
  std::optional<std::u16string> answers_everything;
};

class ComponentNameDriverDevice;

struct NameInstance {
  EFI_COMPONENT_NAME2_PROTOCOL protocol;
  ComponentNameDriverDevice* owner;
  bool iso639;  // the older protocol's three-letter codes
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Entries of a language list: RFC 4646 tags separated by ';', or ISO 639-2 codes of
// three letters one after the other.
std::vector<std::string> Entries(const std::string& list, bool iso639) {
  std::vector<std::string> entries;
  if (iso639) {
    for (std::size_t i = 0; i + 3 <= list.size(); i += 3) entries.push_back(list.substr(i, 3));
    return entries;
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// The first entry of a caller's Language text, read no further than its terminator.
std::string FirstEntry(const CHAR8* language, bool iso639) {
  std::string entry;
  for (std::size_t i = 0; i < 64 && language[i] != 0; ++i) {
    if (iso639 ? i == 3 : language[i] == ';') break;
    entry.push_back(Lower(static_cast<char>(language[i])));
  }
  return entry;
}

class ComponentNameDriverDevice : public Device {
 public:
  ComponentNameDriverDevice(std::string name, DriverSettings settings)
      : Device("component-name-driver", std::move(name)), settings_(std::move(settings)) {
    for (NameInstance* instance : {&name2_, &name1_}) {
      instance->owner = this;
      instance->protocol.GetDriverName = GetDriverName;
      instance->protocol.GetControllerName = GetControllerName;
    }
    name1_.iso639 = true;
    name2_.protocol.SupportedLanguages = reinterpret_cast<CHAR8*>(settings_.languages2.data());
    name1_.protocol.SupportedLanguages = reinterpret_cast<CHAR8*>(settings_.languages1.data());
  }

  void Install(Platform& platform) override {
    for (std::size_t i = 0; i < settings_.controllers.size(); ++i) {
      ControllerName& controller = settings_.controllers[i];
      const std::string at = settings_.json_path + "/controllers/" + std::to_string(i);
      controller.handle = FindHandleOwner(platform, controller.device, at + "/controller").Handle();
      for (std::size_t c = 0; c < controller.children.size(); ++c)
        controller.children[c].handle =
            FindHandleOwner(platform, controller.children[c].device, at + "/children/" + std::to_string(c) + "/device")
                .Handle();
    }
    DriverCallbacks callbacks;
    callbacks.name = Name();
    callbacks.supported = [](EFI_HANDLE, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) { return EFI_UNSUPPORTED; };
    callbacks.start = [](EFI_HANDLE, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*) { return EFI_UNSUPPORTED; };
    callbacks.stop = [](EFI_HANDLE, EFI_HANDLE, UINTN, EFI_HANDLE*) { return EFI_UNSUPPORTED; };
    EFI_HANDLE handle = platform.Boot().RegisterDriver(std::move(callbacks));
    if (handle == nullptr ||
        (settings_.publish2 &&
         EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_COMPONENT_NAME2_PROTOCOL_GUID, &name2_.protocol))) ||
        (settings_.publish1 &&
         EFI_ERROR(platform.Boot().InstallProtocol(&handle, EFI_COMPONENT_NAME_PROTOCOL_GUID, &name1_.protocol))))
      throw std::invalid_argument("the driver's protocols could not be installed");
  }

  void Report(nlohmann::json& section) const override { section["controller_name_calls"] = calls_; }

 private:
  static ComponentNameDriverDevice* Of(EFI_COMPONENT_NAME2_PROTOCOL* This, const char* member, bool* iso639) {
    if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("ComponentName.") + member);
    if (This == nullptr) return nullptr;
    auto* instance = reinterpret_cast<NameInstance*>(This);
    *iso639 = instance->iso639;
    return instance->owner;
  }

  bool Supports(const CHAR8* language, bool iso639) const {
    const std::string wanted = FirstEntry(language, iso639);
    for (std::string entry : Entries(iso639 ? settings_.languages1 : settings_.languages2, iso639)) {
      for (char& c : entry) c = Lower(c);
      if (entry == wanted) return true;
    }
    return false;
  }

  static EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL* This, CHAR8* Language, CHAR16** DriverName) {
    bool iso639 = false;
    ComponentNameDriverDevice* driver = Of(This, "GetDriverName", &iso639);
    if (driver == nullptr || Language == nullptr || DriverName == nullptr) return EFI_INVALID_PARAMETER;
    if (!driver->Supports(Language, iso639)) return EFI_UNSUPPORTED;
    *DriverName = driver->settings_.driver_name.data();
    return EFI_SUCCESS;
  }

  EFI_STATUS Answer(EFI_HANDLE controller, EFI_HANDLE child, const CHAR8* language, bool iso639, CHAR16** name) {
    if (settings_.answers_everything) {
      *name = settings_.answers_everything->data();
      return EFI_SUCCESS;
    }
    if (controller == nullptr || language == nullptr) return EFI_INVALID_PARAMETER;
    if (!Supports(language, iso639)) return EFI_UNSUPPORTED;
    for (ControllerName& managed : settings_.controllers) {
      if (managed.handle != controller) continue;
      if (child == nullptr) {
        if (!managed.name) return EFI_UNSUPPORTED;
        *name = managed.name->data();
        return EFI_SUCCESS;
      }
      for (ChildName& known : managed.children) {
        if (known.handle != child) continue;
        *name = known.name.data();
        return EFI_SUCCESS;
      }
      return EFI_UNSUPPORTED;
    }
    return EFI_UNSUPPORTED;
  }

  static EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL* This, EFI_HANDLE ControllerHandle,
                                             EFI_HANDLE ChildHandle, CHAR8* Language, CHAR16** ControllerName) {
    bool iso639 = false;
    ComponentNameDriverDevice* driver = Of(This, "GetControllerName", &iso639);
    if (driver == nullptr || ControllerName == nullptr) return EFI_INVALID_PARAMETER;
    EFI_STATUS status = driver->Answer(ControllerHandle, ChildHandle, Language, iso639, ControllerName);
    nlohmann::json call = {{"protocol", iso639 ? 1 : 2},
                           {"controller", driver->DeviceOf(ControllerHandle)},
                           {"child", driver->DeviceOf(ChildHandle)},
                           {"answered", !EFI_ERROR(status)}};
    driver->calls_.push_back(std::move(call));
    return status;
  }

  // The machine's name of a handle this driver knows, for the report.
  nlohmann::json DeviceOf(EFI_HANDLE handle) const {
    if (handle == nullptr) return nullptr;
    for (const ControllerName& managed : settings_.controllers) {
      if (managed.handle == handle) return managed.device;
      for (const ChildName& child : managed.children)
        if (child.handle == handle) return child.device;
    }
    return "other";
  }

  DriverSettings settings_;
  NameInstance name2_{};
  NameInstance name1_{};
  nlohmann::json calls_ = nlohmann::json::array();
};

std::unique_ptr<Device> Make(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "driver_name", "languages", "iso639_languages", "protocols", "controllers",
                    "answers_everything"});
  DriverSettings settings;
  settings.json_path = config.Path();
  settings.driver_name = config.Get("driver_name") ? config["driver_name"].Utf16() : u"Simulated Driver";
  settings.driver_name.push_back(0);
  settings.languages2 = config.StringOr("languages", "en-US");
  settings.languages1 = config.StringOr("iso639_languages", "eng");
  if (auto protocols = config.Get("protocols")) {
    settings.publish1 = settings.publish2 = false;
    for (const ConfigNode& item : protocols->Items()) {
      const std::uint64_t which = item.Unsigned(2);
      if (which == 0) item.Fail("expected 1 or 2");
      (which == 2 ? settings.publish2 : settings.publish1) = true;
    }
  }
  if (auto controllers = config.Get("controllers")) {
    for (const ConfigNode& item : controllers->Items()) {
      item.AllowOnly({"controller", "name", "children"});
      ControllerName controller;
      controller.device = item["controller"].String();
      if (item.Get("name")) {
        controller.name = item["name"].Utf16();
        controller.name->push_back(0);
      }
      if (auto children = item.Get("children")) {
        for (const ConfigNode& child_item : children->Items()) {
          child_item.AllowOnly({"device", "name"});
          ChildName child{child_item["device"].String(), child_item["name"].Utf16()};
          child.name.push_back(0);
          controller.children.push_back(std::move(child));
        }
      }
      settings.controllers.push_back(std::move(controller));
    }
  }
  if (config.Get("answers_everything")) {
    settings.answers_everything = config["answers_everything"].Utf16();
    settings.answers_everything->push_back(0);
  }
  return std::make_unique<ComponentNameDriverDevice>(name, std::move(settings));
}
REGISTER_DEVICE_KIND("component-name-driver", Make);

}  // namespace
}  // namespace sim
