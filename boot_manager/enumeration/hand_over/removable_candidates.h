// The removable default-boot candidates: USB volumes whose default loader is a signed
// x64 image, kept in a list of records owned by the driver, and the WindowsToGo
// variable that publishes the first of them with their count.
#pragma once

#include "uefi/device_path.h"
#include "uefi/list_entry.h"
#include "uefi/status.h"

inline constexpr UINT64 kRemovableCandidateSignature = 0x4F436442;  // "BdCO"
inline constexpr CHAR16 kWindowsToGoName[] = u"WindowsToGo";
inline constexpr UINT32 kWindowsToGoAttributes = 2;  // boot-service access only

// One candidate, 88 bytes: the loader's full device path in pool the record owns.
struct RemovableCandidate {
  UINT64 Signature;
  ListEntry Link;
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;
  UINT8 Reserved[56];
};
static_assert(sizeof(RemovableCandidate) == 88);
static_assert(offsetof(RemovableCandidate, Link) == 8);
static_assert(offsetof(RemovableCandidate, DevicePath) == 24);

// The driver's list of candidates (empty at load).
struct HandOverState {
  ListEntry Candidates;
};
extern HandOverState gHandOverState;

// Frees every candidate record and leaves the list empty.
void ClearRemovableCandidates();
// Appends a record for each volume that IsSignedUsbDefaultMedia accepts; *Count is the
// number of such volumes, also those whose record could not be allocated.
// EFI_NOT_FOUND when there is none.
[[nodiscard]] EFI_STATUS CollectRemovableDefaultCandidates(UINTN* Count);
// Writes WindowsToGo: the first candidate's device path, then the 16-bit Count.
// EFI_NOT_FOUND with an empty list, EFI_OUT_OF_RESOURCES without pool.
EFI_STATUS PublishWindowsToGo(UINTN Count);
