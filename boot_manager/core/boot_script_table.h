// The shared S3 boot script table record: created when the platform has none, and
// closed and saved in the SMM lock box when the platform signals ready-to-lock.
#pragma once

#include "uefi/status.h"

#pragma pack(push, 1)
struct BootScriptTableRecord {
  UINT64 TableBase;
  UINT32 TableLength;  // bytes
  UINT16 TablePages;   // 4 KiB pages
  UINT8 Reserved[6];
  UINT8 Locked;
  UINT8 Reserved2[3];
};
#pragma pack(pop)
static_assert(sizeof(BootScriptTableRecord) == 24);
static_assert(offsetof(BootScriptTableRecord, TableLength) == 8);
static_assert(offsetof(BootScriptTableRecord, TablePages) == 12);
static_assert(offsetof(BootScriptTableRecord, Locked) == 20);

inline constexpr EFI_GUID kBootScriptPcdTokenSpace = {
    0xa1aff049, 0xfdeb, 0x442a, {0xb3, 0x20, 0x13, 0xab, 0x4c, 0xb7, 0x2b, 0xbc}};
inline constexpr UINTN kBootScriptTablePcdToken = 0x30000;
inline constexpr EFI_GUID kDxeSmmReadyToLockProtocolGuid = {
    0x60ff8964, 0xe906, 0x41d0, {0xaf, 0xed, 0xf2, 0x41, 0xe9, 0x74, 0xe0, 0x8e}};
// The boot script's terminating entry, and where the table keeps its own length.
inline constexpr UINT8 kBootScriptTerminator[] = {0xFF, 0x00, 0x03};
inline constexpr UINTN kBootScriptTableLengthOffset = 5;

void SetUpBootScriptTable();
// The ready-to-lock notification function (exposed for tests).
void EFIAPI LockBootScriptTable(EFI_EVENT Event, void* Context);
