// The memory probe as host-linked images, one per subsystem. A host-linked image is
// shown in the memory map by the page that holds its entry point, so each entry point
// here starts a page of its own.
#include "sim/platform/host_images.h"
#include "tests/images/memory_probe/memory_probe.h"

namespace {

template <int kProbe>
[[gnu::aligned(4096)]] EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table) {
  return RunMemoryProbe(image, system_table, reinterpret_cast<const void*>(&ProbeEntry<kProbe>));
}

}  // namespace

REGISTER_HOST_IMAGE("MemoryProbeApp", ProbeEntry<0>, sim::ImageKind::Application);
REGISTER_HOST_IMAGE("MemoryProbeDriver", ProbeEntry<1>, sim::ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("MemoryProbeRuntimeDriver", ProbeEntry<2>, sim::ImageKind::RuntimeDriver);
