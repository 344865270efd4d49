// Parts of machine descriptions that many test machines share.
#pragma once

#include <nlohmann/json.hpp>

namespace scenario_support {

// The test machines' USB host controller: an xHCI function at device 20 of "pci0".
inline nlohmann::json XhciController() {
  return {{"kind", "pci-device"}, {"name", "xhci"}, {"parent", "pci0"},
          {"device", 20},         {"function", 0},  {"class", "0x0C0330"}};
}

// The USB mass-storage stick of the test machines (vendor 0x0781, product 0x5581, bulk-only
// SCSI) on port 2 of the "xhci" controller, holding Storage.
inline nlohmann::json UsbStick(nlohmann::json storage) {
  return {{"kind", "usb-device"},
          {"name", "stick"},
          {"controller", "xhci"},
          {"port", 2},
          {"vendor_id", "0x0781"},
          {"product_id", "0x5581"},
          {"class", 8},
          {"subclass", 6},
          {"protocol", 80},
          {"storage", std::move(storage)}};
}

}  // namespace scenario_support
