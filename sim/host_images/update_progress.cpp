// UpdateProgress linked into the host program, started by name.
#include "sim/platform/host_images.h"
#include "update_progress/app_entry.h"

REGISTER_HOST_IMAGE("UpdateProgress", UpdateProgressEntryPoint, sim::ImageKind::Application);
