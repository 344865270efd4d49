/*
 * Wraps the boot services' pool calls so that a failure is a null pointer, not a status. The other
 * allocating functions go through PoolAlloc and so also give null while the boot services table is
 * unset.
 */
#include "support/memory/pool.h"

#include "support/memory/memory.h"
#include "support/services.h"
#include "uefi/status.h"

void* PoolAlloc(UINTN Size) {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (boot == nullptr || boot->AllocatePool == nullptr) return nullptr;
  void* buffer = nullptr;
  if (EFI_ERROR(boot->AllocatePool(EfiBootServicesData, Size, &buffer))) return nullptr;
  return buffer;
}

void* PoolAllocZeroed(UINTN Size) {
  void* buffer = PoolAlloc(Size);
  if (buffer != nullptr) ZeroBytes(buffer, Size);
  return buffer;
}

void* PoolDuplicate(UINTN Size, const void* Source) {
  // A null source is accepted for size 0, where CopyBytes returns before touching it.
  if (Source == nullptr && Size != 0) return nullptr;
  void* buffer = PoolAlloc(Size);
  if (buffer != nullptr) CopyBytes(buffer, Source, Size);
  return buffer;
}

void* PoolResize(UINTN OldSize, UINTN NewSize, void* OldBuffer) {
  void* buffer = PoolAllocZeroed(NewSize);
  if (buffer == nullptr) return nullptr;  // OldBuffer stays the caller's, unchanged.
  if (OldBuffer != nullptr) {
    // Growing from 16 to 64 bytes copies 16 and leaves 48 zero; shrinking from 64 to 16 copies the
    // first 16.
    CopyBytes(buffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    PoolFree(OldBuffer);
  }
  return buffer;
}

void PoolFree(void* Buffer) {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (Buffer == nullptr || boot == nullptr || boot->FreePool == nullptr) return;
  boot->FreePool(Buffer);
}
