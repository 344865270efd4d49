// Machines for measuring and recording the boot policy, made by a small generator so the
// same shapes serve the recorded-results test and the benchmarks at any size:
//
// - the volume machine: one SATA disk with N GPT partitions, each holding a volume with
//   \EFI\BOOT\BOOTX64.EFI, and N operating-system-made options (BootOrder lists them
//   all) pointing at those files, booted through the platform boot manager's
//   maintenance phase;
// - the laptop (examples/machines/laptop.json) with N more valid operating-system
//   options: each names the system partition by its hard drive short form and a loader
//   file that is there, under its own description.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace policy_machines {

// A folder holding \EFI\BOOT\BOOTX64.EFI (made once, under the system's temporary folder).
std::filesystem::path DefaultBootVolume();

// The machine with `volumes` partitions and options; `without_last` leaves the last
// partition out (one device changed since the previous boot).
nlohmann::json VolumeMachine(int volumes, const std::filesystem::path& volume_folder, bool without_last);

// The laptop's description (read from `laptop_file`) with `options` more operating-system
// options, Boot0100 on, appended to BootOrder. Its relative volume folders stay relative
// to the laptop file's folder.
nlohmann::json LaptopWithOsOptions(const std::filesystem::path& laptop_file, int options);

// The description without the named device and the devices whose "parent" or
// "controller" it is (as a device taken out of the machine).
nlohmann::json WithoutDevice(const nlohmann::json& machine, const std::string& name);

}  // namespace policy_machines
