// What a simulated platform has installed, as the tests look at it.
#pragma once

#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "uefi/device_path.h"

namespace scenario_support {

// The standard text of every device path a protocol is installed with, in handle order.
inline std::vector<std::string> PathsWith(sim::Platform& platform, const EFI_GUID& protocol) {
  std::vector<std::string> texts;
  for (EFI_HANDLE handle : platform.Boot().FindHandles(protocol)) {
    auto* path =
        static_cast<EFI_DEVICE_PATH_PROTOCOL*>(platform.Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    texts.push_back(path ? sim::UefiPathText(path, {}) : "<no path>");
  }
  return texts;
}

}  // namespace scenario_support
