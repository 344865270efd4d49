// Machines for measuring boot option enumeration, booted through the platform boot
// manager's maintenance phase with the host-linked Selvane:
// - the volume machine: one SATA disk with N GPT partitions, each holding a volume with
//   \EFI\BOOT\BOOTX64.EFI, and N operating-system-made options (BootOrder lists them
//   all) pointing at those files;
// - the operating-system-option laptop: examples/machines/laptop.json with N more valid
//   options an operating system made, each for a loader of its own on the system
//   partition (\EFI\os<n>\loader.efi), listed after the laptop's own in BootOrder.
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

// The laptop with `options` operating-system options, and the folder its volume folders
// are relative to (made under the system's temporary folder, one per process: a copy of
// the laptop's disks with the loaders added; the caller removes it). `without_stick`
// leaves the USB stick out (one device changed since the previous boot).
struct MachineWithFolder {
  nlohmann::json description;
  std::filesystem::path base_folder;
};
MachineWithFolder OsOptionLaptop(const std::filesystem::path& source_dir, int options, bool without_stick);

// The option numbers OsOptionLaptop gives its operating-system options: 0x0100 on.
inline constexpr int kFirstOsOption = 0x0100;

}  // namespace enumeration_bench
