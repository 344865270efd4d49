// A Boot#### variable read as the platform's boot manager reads it: the EFI_LOAD_OPTION
// record (attributes, path list length, NUL-terminated description, the path list, the
// optional data), checked against the variable's bytes before anything is used. The
// boot menu view and the boot of the options share it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/protocols/device_path_bytes.h"
#include "uefi/tables.h"

namespace sim {

class VariableStore;

// The vendor GUID of the platform's order lists (PhysicalBootOrder, VirtualBootOrder).
inline constexpr EFI_GUID kPlatformBootVariables = {
    0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};
inline constexpr std::uint32_t kLoadOptionActive = 0x00000001;
// The category bits of the attributes; the application category is booted only when
// chosen from a menu, never from BootOrder.
inline constexpr std::uint32_t kLoadOptionCategoryMask = 0x00001F00;
inline constexpr std::uint32_t kLoadOptionCategoryApp = 0x00000100;

struct LoadOptionRecord {
  std::uint32_t attributes = 0;
  std::u16string description;
  PathBytes path_list;  // the whole list, as the variable holds it
  PathBytes path;       // its first instance, closed by an end-of-entire-path node
  std::vector<std::uint8_t> optional_data;
};

// The record in `data`; nullopt when any part does not fit the variable or the path
// list does not end inside its own length.
std::optional<LoadOptionRecord> ParseLoadOption(std::span<const std::uint8_t> data);

// "0003" for option 3, as Boot####, BootOrder listings and efibootmgr name it.
std::string OptionNumberText(std::uint16_t number);
// The number of a "Boot####" name (four upper-case hexadecimal digits), else nullopt.
std::optional<std::uint16_t> BootOptionNumber(std::u16string_view name);
// "Boot0003".
std::u16string BootOptionVariableName(std::uint16_t number);

// A list of 16-bit option numbers (BootOrder, BootNext) from a global variable; nullopt
// when the variable is absent. A trailing odd byte is not a number and is left out.
std::optional<std::vector<std::uint16_t>> ReadOptionNumbers(const VariableStore& variables, std::u16string_view name,
                                                            const EFI_GUID& guid = EFI_GLOBAL_VARIABLE);

}  // namespace sim
