// The platform's boot manager booting the machine's load options, after the
// maintenance phase: BootNext first (deleted before it is tried), then BootOrder in
// order. For each option it sets BootCurrent, signals the ready-to-boot event group,
// expands the option's path (boot_path_expansion.h) and loads and starts what it finds
// with LoadImage (BootPolicy TRUE) and StartImage, the option's optional data handed to
// the image as its load options, or boots a load-file device as a boot manager does. A LoadImage that fails tries the option's next target, then the
// next option; an image that returns, whatever its status, hands control back and the
// next option is tried (there is no boot menu to stop at in a simulated run). It ends
// when a loader takes the machine over (its own ExitBootServices, then its first
// privileged step or boot service call), when the run ends otherwise (a reset, a fault),
// or when no option is left.
//
// BootOrder skips options that are not active and options of the application category
// (those are booted only when chosen from a menu); BootNext boots the option it names as
// it stands, as the one-time choice of whoever set it.
//
// The record becomes the run report's "boot" section:
//   {"boot_next": "0004" | null,
//    "attempts": [{"option": "Boot0004", "from": "BootNext" | "BootOrder",
//                  "description": "...", "device_path": "HD(1,GPT,...)/\\EFI\\...",
//                  "skipped": "not active" | "application category",   // when skipped
//                  "problem": "...",                                    // nothing to load
//                  "targets": [{"device_path": "PciRoot(0x0)/...", "file": "\\EFI\\...",
//                               "load_image": "EFI_SUCCESS", "start_image": "EFI_SUCCESS",
//                               "exit_data": "...",                     // when given
//                               "run_ended": true}],  // a fault, reset or input wait inside
//                  "took_over": false}],
//    "booted": {the attempt whose loader took over} | null,
//    "takeover": {"image": "...", "step": "boot service Stall", "map_key": 12} | null}
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

class Platform;

// Boots the options and stores the record as the report's "boot" section. Returns it.
nlohmann::json BootLoadOptions(Platform& platform);

// The line fwsim prints about a boot section: "booted Boot0001 "ubuntu" -> \EFI\...:
// the loader took over (ExitBootServices, map key 0x1c)" or why nothing booted.
std::string BootOutcomeText(const nlohmann::json& boot);

}  // namespace sim
