#include "support/platform_config/cmos_settings.h"

#include "hw/hw.h"
#include "support/platform_config/cmos_image.h"
#include "support/services.h"

namespace {

// Both setting indexes belong to their bank's checksummed set; a byte outside it would be returned
// without the checksum vouching for it.
constexpr UINT8 kSettingAIndex = 0x7D;
constexpr UINT8 kSettingBIndex = 0x79;

// The image at a physical address, read through the memory bus.
void ReadPhysicalImage(UINT64 Address, CmosImage& Image) {
  for (UINTN offset = 0; offset < sizeof(Image.Bytes); ++offset) Image.Bytes[offset] = MmioRead8(Address + offset);
}

UINT8 SettingFromHobImage(UINT8 Index, CmosBank Bank) {
  const CmosImage* image = CmosImageFromHob();
  // Just the requested bank is checked, so damage in the other one does not matter. The caller
  // cannot tell this 0 from a stored 0.
  if (image == nullptr || !CmosImageChecksumValid(*image, Bank)) return 0;
  return image->Bank(Bank)[Index];
}

UINT8 PlatformSetting(UINT8 Index, CmosBank Bank) {
  UINT8 value = 0;
  if (!EFI_ERROR(ReadCmosSetting(Index, Bank, &value))) return value;
  return SettingFromHobImage(Index, Bank);
}

}  // namespace

[[nodiscard]] EFI_STATUS ReadCmosSetting(UINT8 Index, CmosBank Bank, UINT8* Value) {
  EFI_RUNTIME_SERVICES* runtime = gSupportServices.RuntimeServices;
  if (runtime == nullptr || Value == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 address = 0;
  UINTN size = sizeof(address);
  EFI_STATUS status = runtime->GetVariable(kK27CmosToRomName, &kK27CmosToRomGuid, nullptr, &size, &address);
  if (EFI_ERROR(status)) return status;
  *Value = 0;
  if (address == 0) return EFI_SUCCESS;
  CmosImage image;
  ReadPhysicalImage(address, image);
  if (CmosImageChecksumValid(image, Bank)) *Value = image.Bank(Bank)[Index];
  return EFI_SUCCESS;
}

UINT8 PlatformSettingA() { return PlatformSetting(kSettingAIndex, CmosBank::Lower); }
UINT8 PlatformSettingB() { return PlatformSetting(kSettingBIndex, CmosBank::Upper); }
