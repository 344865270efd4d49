#include "boot_manager/enumeration/naming/name_volume_option.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/naming/controller_names.h"
#include "boot_manager/enumeration/naming/device_name_table.h"
#include "boot_manager/enumeration/naming/register_handle_option.h"
#include "boot_manager/enumeration/platform_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/block_io.h"
#include "uefi/tables.h"

namespace {

UINT32 MediaKindOf(EFI_HANDLE Handle) {
  const EFI_BLOCK_IO_PROTOCOL* blockIo =
      HandleProtocol<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
  if (blockIo == nullptr) return kMediaKindNoBlockIo;
  const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
  if (media == nullptr) return kMediaKindNoBlockIo;
  return media->RemovableMedia ? kMediaKindRemovable : kMediaKindFixed;
}

// The "BootLib" string of a vendor device kind that has its own name; 0 for the others.
EFI_STRING_ID VendorKindString(UINT16 Kind) {
  switch (Kind) {
    case kVendorKindInternalCdDvd: return boot_lib_string::InternalCdDvd;
    case kVendorKindUsbDisk: return boot_lib_string::UsbHardDrive;
    case kVendorKindUsbCdDvd: return boot_lib_string::UsbCdDvd;
    default: return 0;
  }
}

// The pass's list, or (outside a pass) one built and owned for the duration of one
// naming.
struct ScopedControllerNames {
  ControllerNameList Owned = {};
  const ControllerNameList* List = PassControllerNames();
  ScopedControllerNames() {
    if (List != nullptr) return;
    (void)BuildControllerNameList(&Owned);  // on failure the list is empty: volumes keep their other names
    List = &Owned;
  }
  ~ScopedControllerNames() { FreeControllerNameList(&Owned); }
};

// Replaces Name by Format applied to it and Argument.
void Decorate(CHAR16 (&Name)[kVolumeNameCharacters], const CHAR16* Format, const CHAR16* Argument) {
  CHAR16 previous[kVolumeNameCharacters];
  for (UINTN i = 0; i < kVolumeNameCharacters; ++i) previous[i] = Name[i];
  FormatToWideBuffer(Name, sizeof(Name), Format, previous, Argument);
}

}  // namespace

[[nodiscard]] EFI_STATUS NameVolumeOption(EFI_HANDLE Handle) {
  UINT32 mediaKind = MediaKindOf(Handle);
  EFI_DEVICE_PATH_PROTOCOL* devicePath = DevicePathFromHandle(Handle);
  if (devicePath == nullptr) return EFI_NOT_FOUND;
  CHAR16 name[kVolumeNameCharacters] = {};
  if (!NextDeviceName(GetBootDeviceType(devicePath), mediaKind, name, kVolumeNameCharacters))
    return RegisterHandleOption(Handle, nullptr);

  ScopedControllerNames models;
  const ControllerNameEntry* model = FindControllerName(*models.List, devicePath);

  if (LocatePlatformServices() != nullptr && FeatureFlagSet(LocatePlatformFeatureData(), kFeatureVendorNaming)) {
    UINT16 kind = 0;
    PlatformVendorDeviceKind(devicePath, &kind);
    if (EFI_STRING_ID id = VendorKindString(kind)) {
      if (PoolPtr<CHAR16> text{GetHiiString(id, nullptr)}) {
        FormatToWideBuffer(name, sizeof(name), u"%s (UEFI)", text.Get());
        if (kind == kVendorKindUsbDisk && model != nullptr) Decorate(name, u"%s - %s", model->Name);
      }
    }
  }
  // The option is registered once, under its final name: registering the vendor name
  // first and the model name after it would write the variable twice for one naming.
  if (model != nullptr) Decorate(name, u"%s (%s)", model->Name);
  return RegisterHandleOption(Handle, name);
}
