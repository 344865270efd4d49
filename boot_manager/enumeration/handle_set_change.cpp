#include "boot_manager/enumeration/handle_set_change.h"

#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// The buffer size LocateHandle asks for the handles of Protocol; EFI_NOT_FOUND counts
// as none.
[[nodiscard]] EFI_STATUS HandleBufferSize(const EFI_GUID& Protocol, UINTN* Size) {
  *Size = 0;
  EFI_STATUS status = gSupportServices.BootServices->LocateHandle(ByProtocol, &Protocol, nullptr, Size, nullptr);
  if (status == EFI_NOT_FOUND) {
    *Size = 0;
    return EFI_SUCCESS;
  }
  return status == EFI_BUFFER_TOO_SMALL ? EFI_SUCCESS : status;
}

[[nodiscard]] EFI_STATUS FetchHandles(const EFI_GUID& Protocol, UINTN Size, EFI_HANDLE* Buffer) {
  if (Size == 0) return EFI_SUCCESS;
  UINTN size = Size;
  EFI_STATUS status = gSupportServices.BootServices->LocateHandle(ByProtocol, &Protocol, nullptr, &size, Buffer);
  if (EFI_ERROR(status) || size != Size) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

bool Contains(const EFI_HANDLE* Handles, UINT64 Count, EFI_HANDLE Handle) {
  for (UINT64 i = 0; Handles != nullptr && i < Count; ++i) {
    if (Handles[i] == Handle) return true;
  }
  return false;
}

}  // namespace

HandleSetChange TestHandleSet(BootManagerSharedState* State) {
  UINTN fileSystems = 0;
  UINTN loadFiles = 0;
  if (EFI_ERROR(HandleBufferSize(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, &fileSystems)) ||
      EFI_ERROR(HandleBufferSize(EFI_LOAD_FILE_PROTOCOL::kGuid, &loadFiles))) {
    return HandleSetChange::Unknown;
  }
  UINTN total = fileSystems + loadFiles;
  PoolPtr<EFI_HANDLE> handles;
  if (total != 0) {
    handles.Reset(static_cast<EFI_HANDLE*>(PoolAllocZeroed(total)));
    if (!handles) return HandleSetChange::Unknown;
    if (EFI_ERROR(FetchHandles(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, fileSystems, handles.Get())) ||
        EFI_ERROR(FetchHandles(EFI_LOAD_FILE_PROTOCOL::kGuid, loadFiles,
                               handles.Get() + fileSystems / sizeof(EFI_HANDLE)))) {
      return HandleSetChange::Unknown;
    }
  }
  UINT64 count = total / sizeof(EFI_HANDLE);
  bool unchanged = count == State->HandleCount;
  for (UINT64 i = 0; unchanged && i < count; ++i)
    unchanged = Contains(State->Handles, State->HandleCount, handles.Get()[i]);

  PoolFree(State->Handles);
  State->Handles = handles.Release();
  State->HandleCount = count;
  return unchanged ? HandleSetChange::Unchanged : HandleSetChange::Changed;
}
