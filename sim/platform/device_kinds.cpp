/*
 * Keeps the table that maps a device kind's name to its factory; registrations fill it at start-up
 * and lookups return a plain function pointer, null for an unknown kind.
 */
#include <cstdio>
#include <cstdlib>
#include <map>

#include "sim/platform/device.h"

namespace sim {
namespace {
std::map<std::string, DeviceFactory, std::less<>>& Kinds() {
  // Built on first use, so static registrations in other .cpp files find it ready whatever their
  // order.
  static std::map<std::string, DeviceFactory, std::less<>> kinds;
  return kinds;
}
}  // namespace

bool DeviceKinds::Register(std::string kind, DeviceFactory factory) {
  if (!Kinds().emplace(kind, factory).second) {
    std::fprintf(stderr, "fwsim: device kind \"%s\" is registered twice\n", kind.c_str());
    std::abort();
  }
  return true;
}

DeviceFactory DeviceKinds::Find(std::string_view kind) {
  auto found = Kinds().find(kind);
  return found == Kinds().end() ? nullptr : found->second;
}

std::vector<std::string> DeviceKinds::Names() {
  std::vector<std::string> names;
  for (const auto& [name, factory] : Kinds()) names.push_back(name);
  return names;
}

}  // namespace sim
