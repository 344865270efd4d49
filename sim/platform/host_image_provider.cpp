#include "sim/platform/host_image_provider.h"

#include <cstdint>

#include "sim/platform/host_images.h"
#include "uefi/pe.h"

namespace sim {
namespace {

UINT16 SubsystemOf(ImageKind kind) {
  return kind == ImageKind::Application     ? IMAGE_SUBSYSTEM_EFI_APPLICATION
         : kind == ImageKind::RuntimeDriver ? IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER
                                            : IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER;
}

}  // namespace

ImageProvider MakeHostImageProvider() {
  return [](const ImageRequest& request) -> std::optional<ImageProviderResult> {
    std::string name = HostImageNameFromSource(request.source, request.source_size);
    if (name.empty()) return std::nullopt;
    const HostImage* image = FindHostImage(name);
    if (image == nullptr) return ImageProviderResult{std::nullopt, EFI_NOT_FOUND};
    LoadedImageInfo info;
    info.name = image->name;
    info.entry = image->entry;
    info.subsystem = SubsystemOf(image->kind);
    // A host-linked image has no mapping of its own: the page that holds its entry
    // point stands for it, so the memory map shows its code where it runs.
    info.image_base = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(image->entry) / 4096 * 4096);
    info.image_size = 4096;
    return ImageProviderResult{info, EFI_SUCCESS};
  };
}

}  // namespace sim
