// Serial flash part models: what a part answers to the read-JEDEC-ID and read-SFDP
// instructions, and its size. The SFDP spaces are laid out as JEDEC JESD216 gives them
// (SFDP header, parameter headers, basic flash parameter table), with the values the
// parts' public data sheets list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct FlashPartModel {
  std::string name;
  std::vector<std::uint8_t> jedec_id;  // manufacturer, memory type, capacity
  std::uint64_t size_bytes;
  std::vector<std::uint8_t> sfdp;  // the SFDP space from address 0; reads past it give 0xFF
};

// A built-in part by name (case-insensitive), or null.
const FlashPartModel* FindFlashPart(std::string_view name);
std::vector<std::string> FlashPartNames();

}  // namespace sim
