// The sample applications of tests/images/sample_apps, linked into the host program so
// that a volume file holding the host image source of one (HostImageSource) starts it.
#include "sim/platform/host_images.h"
#include "tests/images/sample_apps/sample_apps.h"

REGISTER_HOST_IMAGE("ReturningApp", ReturningAppEntry, sim::ImageKind::Application);
REGISTER_HOST_IMAGE("FailingApp", FailingAppEntry, sim::ImageKind::Application);
REGISTER_HOST_IMAGE("TakeoverLoader", TakeoverLoaderEntry, sim::ImageKind::Application);
