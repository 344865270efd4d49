#include "sim/devices/serial/console_device_sets.h"

#include <stdexcept>

#include "sim/core/status_names.h"
#include "sim/platform/platform.h"
#include "sim/runtime/variable_store.h"
#include "uefi/tables.h"

namespace sim {
namespace {

constexpr UINT32 kDeviceSetAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The instances of a multi-instance path, each without its end node.
std::vector<PathBytes> Instances(const PathBytes& path) {
  std::vector<PathBytes> instances;
  PathBytes current;
  std::size_t at = 0;
  while (at + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= path.size()) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path.data() + at);
    std::size_t length = NodeLength(node);
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || at + length > path.size()) break;
    if (node->Type == END_DEVICE_PATH_TYPE) {
      instances.push_back(current);
      current.clear();
      if (node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
    } else {
      current.insert(current.end(), path.begin() + at, path.begin() + at + length);
    }
    at += length;
  }
  return instances;
}

void AddInstance(Platform& platform, const std::u16string& name, const PathBytes& path) {
  VariableStore& store = platform.Variables();
  PathBytes device(path.begin(), path.end() - sizeof(EFI_DEVICE_PATH_PROTOCOL));  // without its end node
  PathBytes value;
  if (const Variable* existing = store.Find(name, EFI_GLOBAL_VARIABLE)) {
    for (const PathBytes& instance : Instances(existing->data))
      if (instance == device) return;
    value = existing->data;
    if (value.size() >= sizeof(EFI_DEVICE_PATH_PROTOCOL))
      value[value.size() - sizeof(EFI_DEVICE_PATH_PROTOCOL) + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  }
  value.insert(value.end(), path.begin(), path.end());
  EFI_STATUS status = store.Set(name.c_str(), &EFI_GLOBAL_VARIABLE, kDeviceSetAttributes, value.size(), value.data());
  if (EFI_ERROR(status))
    throw std::invalid_argument("the console device set " + std::string(name.begin(), name.end()) +
                                " could not be written: " + StatusName(status));
}

}  // namespace

ConsoleRoles ReadConsoleRoles(const ConfigNode& entry, ConsoleRoles fallback) {
  auto list = entry.Get("console");
  if (!list) return fallback;
  ConsoleRoles roles;
  for (const ConfigNode& item : list->Items()) {
    std::string role = item.String();
    if (role == "in") roles.input = true;
    else if (role == "out") roles.output = true;
    else if (role == "err") roles.error = true;
    else item.Fail("expected \"in\", \"out\" or \"err\"");
  }
  return roles;
}

std::vector<std::string> ConsoleRoleNames(const ConsoleRoles& roles) {
  std::vector<std::string> names;
  if (roles.input) names.push_back("in");
  if (roles.output) names.push_back("out");
  if (roles.error) names.push_back("err");
  return names;
}

void PublishConsoleDevice(Platform& platform, const PathBytes& path, const ConsoleRoles& roles) {
  if (roles.input) AddInstance(platform, u"ConInDev", path);
  if (roles.output) AddInstance(platform, u"ConOutDev", path);
  if (roles.error) AddInstance(platform, u"ErrOutDev", path);
}

}  // namespace sim
