// BootManagerSharedState: the 40-byte record that boot manager drivers share through
// the protocol database (the first driver that needs it installs it; the others adopt
// it). Its layout is fixed because other drivers read it.
#pragma once

#include "uefi/list_entry.h"
#include "uefi/status.h"

#pragma pack(push, 1)
struct BootManagerSharedState {
  UINT8 EnumeratedOnce;     // 1 after the first full boot option enumeration
  UINT8 OrderStateChecked;  // 1 after the first look at BootOrder in this boot
  UINT8 HandOverPending;    // 1 at creation; replaced once by the hand-over check
  UINT8 Reserved3;          // 1 at creation; belongs to other drivers
  UINT8 ResetRequested;     // 1 when the file explorer's browser asked for a reset
  UINT8 Reserved5[3];
  UINT64 HandleCount;      // handles seen by the last enumeration
  EFI_HANDLE* Handles;     // pool array owned by the record, replaced on every run
  ListEntry UsbWwidCache;  // cache of USB WWID short forms (40-byte entries)
};
#pragma pack(pop)
static_assert(sizeof(BootManagerSharedState) == 40);
static_assert(offsetof(BootManagerSharedState, HandOverPending) == 2);
static_assert(offsetof(BootManagerSharedState, ResetRequested) == 4);
static_assert(offsetof(BootManagerSharedState, HandleCount) == 8);
static_assert(offsetof(BootManagerSharedState, Handles) == 16);
static_assert(offsetof(BootManagerSharedState, UsbWwidCache) == 24);

inline constexpr EFI_GUID kBootManagerSharedStateGuid = {
    0xda8a55e4, 0x4940, 0x4af9, {0x9f, 0x36, 0x2d, 0xb4, 0x3e, 0xc2, 0x82, 0x59}};

// Puts a record this driver creates into its initial state.
inline void InitializeBootManagerSharedState(BootManagerSharedState* State) {
  State->EnumeratedOnce = 0;
  State->OrderStateChecked = 0;
  State->HandOverPending = 1;
  State->Reserved3 = 1;
  State->ResetRequested = 0;
  State->HandleCount = 0;
  State->Handles = nullptr;
  ListInitialize(&State->UsbWwidCache);
}
