// The stand-in operating-system loader (see sample_apps.h): it takes the machine over
// as a loader does, then touches the hardware and boot services as a kernel would.
#include "hw/hw.h"
#include "tests/images/sample_apps/sample_apps.h"
#include "uefi/protocols/simple_text.h"

namespace {

// GetMemoryMap into pool, then ExitBootServices with its key; one retry when the map
// changed in between (the pool allocation itself changes it).
EFI_STATUS ExitWithCurrentMap(EFI_HANDLE image, EFI_BOOT_SERVICES* boot) {
  UINTN size = 0, key = 0, descriptor_size = 0;
  UINT32 version = 0;
  EFI_STATUS status = boot->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_LOAD_ERROR;
  const UINTN room = size + 8 * descriptor_size;
  void* map = nullptr;
  status = boot->AllocatePool(EfiLoaderData, room, &map);
  if (EFI_ERROR(status)) return status;
  for (int attempt = 0; attempt < 2; ++attempt) {
    size = room;
    status = boot->GetMemoryMap(&size, static_cast<EFI_MEMORY_DESCRIPTOR*>(map), &key, &descriptor_size, &version);
    if (EFI_ERROR(status)) break;
    status = boot->ExitBootServices(image, key);
    if (status != EFI_INVALID_PARAMETER) break;
  }
  return status;
}

}  // namespace

EFI_STATUS EFIAPI TakeoverLoaderEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  SystemTable->ConOut->OutputString(SystemTable->ConOut, kTakeoverLoaderLine);
  EFI_BOOT_SERVICES* boot = SystemTable->BootServices;
  EFI_STATUS status = ExitWithCurrentMap(ImageHandle, boot);
  if (EFI_ERROR(status)) return status;
  // The machine is the loader's now: a POST code, as a kernel's early code might send,
  // then a boot service it may no longer use.
  IoWrite8(0x80, kTakeoverLoaderPostCode);
  boot->Stall(1);
  return EFI_SUCCESS;
}
