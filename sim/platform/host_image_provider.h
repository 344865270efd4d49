// The boot services' image provider for host-linked images: LoadImage with a source
// buffer that names a registered host image (HostImageSource) answers with its entry
// point; a buffer that names an unknown one gives EFI_NOT_FOUND, any other buffer is
// left to the next provider.
#pragma once

#include "sim/boot_services/boot_services.h"

namespace sim {

ImageProvider MakeHostImageProvider();

}  // namespace sim
