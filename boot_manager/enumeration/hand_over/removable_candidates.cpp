// The removable default-boot candidate list and the WindowsToGo variable.
#include "boot_manager/enumeration/hand_over/removable_candidates.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/discovery/signed_usb_media.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocols/simple_file_system.h"

HandOverState gHandOverState;

namespace {

constexpr UINTN kPathLimit = 0x10000;

ListEntry* Candidates() {
  ListEntry* head = &gHandOverState.Candidates;
  if (head->ForwardLink == nullptr) ListInitialize(head);
  return head;
}

void AppendCandidate(EFI_HANDLE Volume) {
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path{BuildFileDevicePath(Volume, kDefaultLoaderPath)};
  if (!path) return;
  auto* record = static_cast<RemovableCandidate*>(PoolAllocZeroed(sizeof(RemovableCandidate)));
  if (record == nullptr) return;
  record->Signature = kRemovableCandidateSignature;
  record->DevicePath = path.Release();
  ListInsertTail(Candidates(), &record->Link);
}

}  // namespace

void ClearRemovableCandidates() {
  ListEntry* head = Candidates();
  while (!ListIsEmpty(head)) {
    ListEntry* link = head->ForwardLink;
    ListRemove(link);
    auto* record = ListRecord<RemovableCandidate>(link, offsetof(RemovableCandidate, Link));
    PoolFree(record->DevicePath);
    PoolFree(record);
  }
}

[[nodiscard]] EFI_STATUS CollectRemovableDefaultCandidates(UINTN* Count) {
  *Count = 0;
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(gSupportServices.BootServices);
  if (EFI_ERROR(handles.Status())) return EFI_NOT_FOUND;
  for (EFI_HANDLE handle : handles) {
    if (!IsSignedUsbDefaultMedia(handle)) continue;
    AppendCandidate(handle);
    ++*Count;
  }
  return *Count == 0 ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS PublishWindowsToGo(UINTN Count) {
  ListEntry* head = Candidates();
  if (ListIsEmpty(head)) return EFI_NOT_FOUND;
  auto* first = ListRecord<RemovableCandidate>(head->ForwardLink, offsetof(RemovableCandidate, Link));
  UINTN pathSize = ValidDevicePathSize(first->DevicePath, kPathLimit);
  if (pathSize == 0) return EFI_NOT_FOUND;
  PoolPtr<UINT8> data{static_cast<UINT8*>(PoolAlloc(pathSize + sizeof(UINT16)))};
  if (!data) return EFI_OUT_OF_RESOURCES;
  CopyBytes(data.Get(), first->DevicePath, pathSize);
  UINT16 count = static_cast<UINT16>(Count);
  CopyBytes(data.Get() + pathSize, &count, sizeof(count));
  return gSupportServices.RuntimeServices->SetVariable(kWindowsToGoName, &kPlatformBootVariableGuid,
                                                       kWindowsToGoAttributes, pathSize + sizeof(UINT16), data.Get());
}
