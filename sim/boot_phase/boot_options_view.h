// The boot menu as the platform's boot manager sees it in the variable store: BootOrder
// and every Boot#### variable, decoded as efibootmgr -v shows them (number, active
// flag, description, device path text, optional data). Malformed options are listed as
// such; nothing is read past a variable's bytes.
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class VariableStore;

// {"order": ["0003", ...], "options": [{"number": "0003", "active": true,
//   "description": "...", "device_path": "PciRoot(0x0)/...", "optional_data": "5243"}]}
// Options are listed by number; "order" is absent when BootOrder is, and a malformed
// option has "malformed": true instead of its fields. "physical_order" and
// "virtual_order" list PhysicalBootOrder and VirtualBootOrder when they exist.
nlohmann::json DescribeBootOptions(const VariableStore& variables);

// The menu in the efibootmgr -v layout, one line per entry ("BootOrder: 0003,0000",
// "Boot0003* EFI USB Device\tPciRoot(0x0)/..."); the platform's order lists follow
// BootOrder as "PhysicalBootOrder: ..." and "VirtualBootOrder: ..." when they exist.
std::string BootMenuText(const nlohmann::json& described);

}  // namespace sim
