#include "boot_manager/core/flash_map_setup.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/flash_map.h"
#include "support/memory/memory.h"
#include "support/platform_config/hob_list.h"
#include "support/platform_config/pcd_access.h"
#include "uefi/protocol_access.h"

namespace {

void EFIAPI OnExitBootServices(EFI_EVENT Event, void* Context) {
  gDriverCore.BootServices->CloseEvent(Event);
  // The event is closed above, so the stored handle is cleared; otherwise teardown would find a
  // stale one.
  gDriverCore.Flash.ExitBootServicesEvent = nullptr;
  gDriverCore.Flash.Closed = true;
}

// The map in recovery: the first 64-bit value of the recovery HOB, else the PCD.
UINT64 RecoveryFlashMapAddress() {
  const EFI_HOB_GUID_TYPE* hob = FindGuidHob(kRecoveryFlashMapHobGuid);
  if (hob == nullptr) return PcdGet64(kPlatformPcdTokenSpace, kRecoveryFlashMapPcdToken);
  std::span<UINT8> data = GuidHobData(hob);
  UINT64 address = 0;
  // A HOB shorter than 8 bytes leaves the address 0, which FindFlashMap takes as no map; the PCD
  // is not tried then.
  if (data.size() >= sizeof(address)) CopyBytes(&address, data.data(), sizeof(address));
  return address;
}

bool FindFlashMap() {
  FlashMapState& flash = gDriverCore.Flash;
  if (const EFI_HOB_GUID_TYPE* hob = FindGuidHob(kFlashMapHobGuid)) {
    std::span<UINT8> data = GuidHobData(hob);
    flash.Map = data.data();
    flash.Extent = data.size();
    flash.OnBus = false;
    return true;
  }
  if (HobBootMode() != BOOT_IN_RECOVERY_MODE) return false;
  UINT64 address = RecoveryFlashMapAddress();
  if (address == 0) return false;
  flash.Map = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address));
  flash.Extent = kFlashMapExtentUnknown;
  flash.OnBus = true;
  return true;
}

// Adopts another driver's copy, or publishes a runtime pool copy of the map found.
void PublishFlashMapCopy() {
  EFI_BOOT_SERVICES* boot = gDriverCore.BootServices;
  FlashMapState& flash = gDriverCore.Flash;
  if (void* installed = LocateProtocol<void>(boot, kFlashMapCopyProtocolGuid).Interface) {
    flash.Map = installed;
    flash.Extent = kFlashMapExtentUnknown;
    flash.OnBus = false;
    return;
  }
  UINT32 total = 0;
  if (!ReadFlashMapBytes(offsetof(FlashMapHeader, TotalSize), &total, sizeof(total))) return;
  void* copy = nullptr;
  if (EFI_ERROR(boot->AllocatePool(EfiRuntimeServicesData, total, &copy)) || copy == nullptr) return;
  // The map is copied as it is (lookups check it); bytes the source does not have are zero.
  UINT64 available = flash.Extent < total ? flash.Extent : total;
  ZeroBytes(copy, total);
  ReadFlashMapBytes(0, copy, static_cast<UINTN>(available));
  flash.Map = copy;
  flash.Extent = total;
  flash.OnBus = false;
  EFI_HANDLE handle = nullptr;
  boot->InstallProtocolInterface(&handle, &kFlashMapCopyProtocolGuid, EFI_NATIVE_INTERFACE, copy);
}

}  // namespace

void LocateFlashMap() {
  if (!FindFlashMap()) return;
  gDriverCore.BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnExitBootServices, nullptr,
                                          &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, &gDriverCore.Flash.ExitBootServicesEvent);
  PublishFlashMapCopy();
}
