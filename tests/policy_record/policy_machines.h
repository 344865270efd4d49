// Machines for measuring and recording the boot policy, made by one small generator so
// the same shapes serve the recorded-results test and the benchmarks at any size:
//
// - the volume machine: N GPT partitions on SATA disks of up to 100 each (a GPT holds
//   128), each holding a volume with \EFI\BOOT\BOOTX64.EFI, and N operating-system-made
//   options (BootOrder lists them all) pointing at those files, booted through the
//   platform boot manager's maintenance phase;
// - the laptop (examples/machines/laptop.json) with N more valid operating-system
//   options, Boot0100 on, listed after the laptop's own in BootOrder: each names the
//   system partition by its hard drive short form and a loader file that is there,
//   under its own description.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace policy_machines {

// A folder holding \EFI\BOOT\BOOTX64.EFI (made once, under the system's temporary folder).
std::filesystem::path DefaultBootVolume();

// Whether the platform's debug trace channel is there and enabled: the driver tells its
// decisions on it (what the recorded results keep), at the cost of formatting them.
enum class DecisionTrace { Told, NotTold };

// The machine with `volumes` partitions and options; `without_last` leaves the last
// partition out (one device changed since the previous boot).
nlohmann::json VolumeMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last,
                             DecisionTrace trace = DecisionTrace::Told);

// Which loader each operating-system option of the laptop names.
enum class OsLoaders {
  Shared,   // the laptop's \EFI\ubuntu\shimx64.efi and grubx64.efi, in turn
  OwnEach,  // \EFI\os<n>\loader.efi, one per option, added to a copy of the laptop's disks
};

// The laptop's description and the folder its relative volume folders are relative to:
// the laptop file's own folder, or (OwnEach) a copy of its disks made under the system's
// temporary folder, one per process and size, which the caller removes.
struct MachineWithFolder {
  nlohmann::json description;
  std::filesystem::path base_folder;
};
MachineWithFolder LaptopWithOsOptions(const std::filesystem::path& laptop_file, int options, OsLoaders loaders);

// The option number of the laptop's first operating-system option.
inline constexpr int kFirstOsOption = 0x0100;

// The description without the named device and the devices whose "parent" or
// "controller" it is (as a device taken out of the machine).
nlohmann::json WithoutDevice(const nlohmann::json& machine, const std::string& name);

}  // namespace policy_machines
