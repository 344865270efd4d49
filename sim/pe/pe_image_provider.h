// The boot services' image provider for PE32+ files: LoadImage with a source buffer
// that holds a PE image maps it with the PE loader (a malformed image gives
// EFI_LOAD_ERROR); the mapping lives until the image is unloaded.
#pragma once

#include "sim/boot_services/boot_services.h"

namespace sim {

ImageProvider MakePeImageProvider();

// The name an image gets in call records: the last file path node of its device path
// ("SettingSync.efi"), or "pe-image" when the path names no file.
std::string PeImageNameFromPath(const EFI_DEVICE_PATH_PROTOCOL* path);

}  // namespace sim
