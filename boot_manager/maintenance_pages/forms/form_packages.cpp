#include "boot_manager/maintenance_pages/forms/form_packages.h"

#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "support/hii/hii_strings.h"

EFI_HII_HANDLE AddMaintFormsPackageList(EFI_HANDLE DriverHandle, const UINT8* Images) {
  if (Images == nullptr) return nullptr;
  return AddHiiPackageList(&kMaintFormsGuid, DriverHandle, kMaintFormsPackage, kSelvaneStrings, Images);
}

EFI_HII_HANDLE AddExplorerFormsPackageList(EFI_HANDLE DriverHandle, const UINT8* Images) {
  if (Images == nullptr) return nullptr;
  return AddHiiPackageList(&kExplorerFormsGuid, DriverHandle, kExplorerFormsPackage, kSelvaneStrings, Images);
}
