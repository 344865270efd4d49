// Device paths and load options written readably in a machine description, built into
// the UEFI byte layouts. A device path is a list of nodes, each an object naming its
// kind; the end node is appended:
//
//   [ {"node": "acpi", "hid": "PNP0A03", "uid": 0}, {"node": "pci", "device": 29, "function": 0},
//     {"node": "nvme", "namespace": 1}, {"node": "hd", "partition": 1, "start": 2048, "size": 532480,
//      "signature": "a5c7e1b2-...", "format": "gpt"}, {"node": "file", "path": "\\EFI\\BOOT\\BOOTX64.EFI"} ]
//
// Node kinds: acpi, acpi_adr, pci, sata, nvme, usb, scsi, mac, ipv4, ipv6, vlan, uri, hd, cdrom, file, fv,
// fv_file, uart, terminal (pc-ansi|vt-100|vt-100-plus|vt-utf8), uart_flow_control, vendor (with "type":
// hardware|messaging|media), end_instance, raw (type, subtype, data).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine/config_node.h"

namespace sim {

std::vector<std::uint8_t> BuildDevicePath(const ConfigNode& nodes);
// {"attributes": 1, "description": "Windows Boot Manager", "device_path": [...],
//  "optional_data": <bytes>} -> EFI_LOAD_OPTION bytes.
std::vector<std::uint8_t> BuildLoadOption(const ConfigNode& option);

}  // namespace sim
