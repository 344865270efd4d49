// ResolveConsoleResolution: the screen resolution the console's text mode is chosen
// for, from the platform's console resolution setting and the graphics modes on offer.
#include "support/console/console_text_mode.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/platform_config/pcd_access.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/platform_feature_data.h"

namespace {

// The console resolution setting: four 32-bit values, the monitor's best mode (written
// here, read by nobody) and the preferred console width and height.
constexpr EFI_GUID kConsoleResolutionTokenSpace = {
    0xc51f1883, 0xdf00, 0x4f6a, {0x08, 0xa0, 0x36, 0x9f, 0x60, 0x98, 0xfd, 0xaf}};
constexpr UINTN kConsoleResolutionToken = 0x20000027;
constexpr UINTN kResolutionValues = 4;
constexpr UINT32 kDefaultWidth = 640;
constexpr UINT32 kDefaultHeight = 480;

template <typename P>
P* HandleInterface(EFI_HANDLE Handle) {
  if (Handle == nullptr) return nullptr;
  return HandleProtocol<P>(gSupportServices.BootServices, Handle).Interface;
}

bool PcdConsoleResolutionEnabled() {
  const PlatformFeatureData* feature = LocateProtocol<PlatformFeatureData>(gSupportServices.BootServices).Interface;
  if (feature == nullptr) return false;
  return (feature->Bytes[kFeatureConsoleResolutionFromPcd.Byte] & kFeatureConsoleResolutionFromPcd.Mask) != 0;
}

// The graphics mode of exactly Width x Height.
bool HasMode(EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics, UINT32 Width, UINT32 Height) {
  for (UINT32 mode = 0; Graphics->Mode != nullptr && mode < Graphics->Mode->MaxMode; ++mode) {
    UINTN size = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
    if (EFI_ERROR(Graphics->QueryMode(Graphics, mode, &size, &info)) || info == nullptr) continue;
    const bool same = info->HorizontalResolution == Width && info->VerticalResolution == Height;
    PoolFree(info);
    if (same) return true;
  }
  return false;
}

}  // namespace

[[nodiscard]] EFI_STATUS ResolveConsoleResolution(EFI_HANDLE Handle, UINT32* Width, UINT32* Height) {
  if (Width == nullptr || Height == nullptr) return EFI_INVALID_PARAMETER;
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  const auto found = HandleProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(gSupportServices.BootServices, Handle);
  if (!found.Succeeded()) return found.Status;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = found.Interface;

  // A private copy of the setting; a setting shorter than four values reads as absent.
  const UINTN pcdSize = PcdGetSize(kConsoleResolutionTokenSpace, kConsoleResolutionToken);
  const void* pcd = PcdGetPointer(kConsoleResolutionTokenSpace, kConsoleResolutionToken);
  const bool pcdPresent = pcd != nullptr && pcdSize >= kResolutionValues * sizeof(UINT32);
  PoolPtr<UINT32> resolution(static_cast<UINT32*>(PoolAllocZeroed(kResolutionValues * sizeof(UINT32))));
  if (!resolution) return EFI_OUT_OF_RESOURCES;
  if (pcdPresent) CopyBytes(resolution.Get(), pcd, kResolutionValues * sizeof(UINT32));
  UINT32* values = resolution.Get();

  // The monitor's best mode (a monitor that names no resolution has none).
  auto* edid = HandleInterface<EFI_EDID_DISCOVERED_PROTOCOL>(Handle);
  UINT32 monitorWidth = 0, monitorHeight = 0, mode = 0, width = 0, height = 0;
  if (edid != nullptr && !EFI_ERROR(ReadMonitorResolution(edid, &monitorWidth, &monitorHeight)) &&
      !EFI_ERROR(FindCoveringMode(graphics, monitorWidth, monitorHeight, &mode, &width, &height))) {
    values[0] = width;
    values[1] = height;
  }

  if (!(pcdPresent && PcdConsoleResolutionEnabled())) {
    values[2] = kDefaultWidth;
    values[3] = kDefaultHeight;
  }

  if (HasMode(graphics, values[2], values[3])) {
    *Width = values[2];
    *Height = values[3];
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(FindCoveringMode(graphics, 1024, 768, &mode, &width, &height))) {
    *Width = width;
    *Height = height;
    return EFI_SUCCESS;
  }
  UINTN size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = nullptr;
  if (EFI_ERROR(graphics->QueryMode(graphics, 0, &size, &info)) || info == nullptr) return EFI_NOT_FOUND;
  *Width = info->HorizontalResolution;
  *Height = info->VerticalResolution;
  PoolFree(info);
  return EFI_SUCCESS;
}
