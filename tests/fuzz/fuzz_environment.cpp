/*
 * Fills a boot services table with host functions and passes it to the support code, so pool comes
 * from the C heap and protocol lookups fail.
 */
#include "tests/fuzz/fuzz_environment.h"

#include <cstdlib>

#include "support/services.h"

namespace {

// A zero-byte request takes one byte, since malloc(0) may return null and would then report
// EFI_OUT_OF_RESOURCES.
EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE, UINTN Size, void** Buffer) {
  *Buffer = std::malloc(Size == 0 ? 1 : Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI FreePool(void* Buffer) {
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID*, void*, void** Interface) {
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE, const EFI_GUID*, void** Interface) {
  *Interface = nullptr;
  return EFI_UNSUPPORTED;
}

// Services that InitializeFuzzEnvironment does not set stay null and cannot be called.
EFI_BOOT_SERVICES gBootServices = {};
EFI_SYSTEM_TABLE gSystemTable = {};

}  // namespace

void InitializeFuzzEnvironment() {
  gBootServices.AllocatePool = AllocatePool;
  gBootServices.FreePool = FreePool;
  gBootServices.LocateProtocol = LocateProtocol;
  gBootServices.HandleProtocol = HandleProtocol;
  gSystemTable.BootServices = &gBootServices;
  SupportInitialize(&gSystemTable);
}
