// "SmmReadyToLock": a platform image that installs EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL, as
// the platform does at the end of DXE once the drivers that prepare SMM have run. Listed
// after them in a machine's images.
#include "sim/platform/host_images.h"
#include "uefi/tables.h"

namespace {

constexpr EFI_GUID kDxeSmmReadyToLockProtocolGuid = {
    0x60ff8964, 0xe906, 0x41d0, {0xaf, 0xed, 0xf2, 0x41, 0xe9, 0x74, 0xe0, 0x8e}};

EFI_STATUS EFIAPI ReadyToLockEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  EFI_HANDLE handle = nullptr;
  return SystemTable->BootServices->InstallProtocolInterface(&handle, &kDxeSmmReadyToLockProtocolGuid,
                                                             EFI_NATIVE_INTERFACE, nullptr);
}

}  // namespace

REGISTER_HOST_IMAGE("SmmReadyToLock", ReadyToLockEntry, sim::ImageKind::BootServiceDriver);
