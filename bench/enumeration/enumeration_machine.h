// Machines for measuring boot option enumeration: one SATA disk with N GPT partitions,
// each holding a volume with \EFI\BOOT\BOOTX64.EFI, and N operating-system-made options
// (BootOrder lists them all) pointing at those files, booted through the platform boot
// manager's maintenance phase with the host-linked Selvane.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace enumeration_bench {

// A folder holding \EFI\BOOT\BOOTX64.EFI (made once, under the system's temporary folder).
std::filesystem::path DefaultBootVolume();

// The machine with `volumes` partitions and options; `without_last` leaves the last
// partition out (one device changed since the previous boot).
nlohmann::json EnumerationMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last);

}  // namespace enumeration_bench
