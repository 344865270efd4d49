#include "boot_manager/load_options/variable_buffer.h"

#include "support/memory/pool.h"
#include "support/services.h"

namespace {

// The first call of the pattern: the variable's size, with the status of the call.
[[nodiscard]] EFI_STATUS QueryVariableSize(const CHAR16* Name, const EFI_GUID* VendorGuid, UINTN* Size) {
  *Size = 0;
  return gSupportServices.RuntimeServices->GetVariable(Name, VendorGuid, nullptr, Size, nullptr);
}

}  // namespace

void* ReadVariableToBuffer(const CHAR16* Name, const EFI_GUID* VendorGuid, UINTN* Size) {
  UINTN size = 0;
  EFI_STATUS status = QueryVariableSize(Name, VendorGuid, &size);
  // For a probe with size 0, "too small" is the good answer: the variable exists and has data.
  if (status != EFI_BUFFER_TOO_SMALL) {
    *Size = size;
    return nullptr;
  }
  *Size = 0;
  void* buffer = PoolAllocZeroed(size);
  if (buffer == nullptr) return nullptr;
  status = gSupportServices.RuntimeServices->GetVariable(Name, VendorGuid, nullptr, &size, buffer);
  if (EFI_ERROR(status)) {
    PoolFree(buffer);
    return nullptr;
  }
  *Size = size;
  return buffer;
}

[[nodiscard]] EFI_STATUS GetVariableToBuffer(const CHAR16* Name, const EFI_GUID* VendorGuid, void** Data) {
  *Data = nullptr;
  UINTN size = 0;
  EFI_STATUS status = QueryVariableSize(Name, VendorGuid, &size);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  void* buffer = PoolAllocZeroed(size);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  status = gSupportServices.RuntimeServices->GetVariable(Name, VendorGuid, nullptr, &size, buffer);
  if (EFI_ERROR(status)) {
    PoolFree(buffer);
    return status;
  }
  *Data = buffer;
  return status;
}
