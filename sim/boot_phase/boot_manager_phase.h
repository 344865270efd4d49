// The platform boot manager's phase of a boot, after the DXE dispatch: it raises
// SetupFormsSignal (the platform's setup may now install its forms) and, when the
// machine asks for it, boots the option that points at the boot maintenance load-file
// path as a real boot manager boots a load-file option: LocateDevicePath finds the
// EFI_LOAD_FILE_PROTOCOL handle, LoadFile is called with the remaining path and
// BootPolicy TRUE; EFI_BUFFER_TOO_SMALL gets a buffer and a second call whose image is
// loaded and started; EFI_NOT_FOUND (and any other failure) means "nothing to boot
// here", and the boot manager goes on with its next option.
//
// The phase's record becomes the run report's "boot_manager" section:
//   {"setup_forms": "EFI_SUCCESS",
//    "before": {...}, "after": {...},            // DescribeBootOptions; "after" also lists
//                                                // the order markers installed ("markers")
//    "maintenance": {"option": "0005" | null, "device_path": "...",
//                    "load_file": "EFI_NOT_FOUND", "went_on": true},
//    "modelled_time": {...}}                     // the phase's board time and its parts
//                                                // (sim/platform/modelled_time_record.h)
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "sim/protocols/device_path_bytes.h"

namespace sim {

class Platform;

struct BootManagerPhaseSettings {
  bool raise_setup_forms = true;
  bool boot_maintenance = true;
};

// The device path a boot maintenance option carries: the vendor hardware node that the
// boot option driver's load-file handle publishes, then the end node.
PathBytes MaintenanceLoadFilePath();

// Runs the phase and stores its record in the platform's report (each run appends to
// "runs" when the phase runs more than once in a boot). Returns the record of this run.
nlohmann::json RunBootManagerPhase(Platform& platform, const BootManagerPhaseSettings& settings = {});

// True while the platform's VirtualOrderMarker is installed: BootOrder holds the grouped
// form (group options in place of their members) and PhysicalBootOrder the real order.
bool GroupedOrderPresented(Platform& platform);

// Boots a load-file device path as the boot manager does; the record of what happened.
nlohmann::json BootLoadFilePath(Platform& platform, const PathBytes& path);

}  // namespace sim
