// The SMM lock box: copies of boot-time data that SMM keeps and restores on S3 resume,
// reached with messages through SMM communication.
#pragma once

#include "uefi/status.h"

inline constexpr EFI_GUID kLockBoxMessageGuid = {
    0x2a3cfebd, 0x27e8, 0x4d0a, {0x8b, 0x79, 0xd6, 0x88, 0xc2, 0xa3, 0xe1, 0xc0}};
// The S3 boot script table and its base field, as lock box entries.
inline constexpr EFI_GUID kBootScriptTableLockBoxGuid = {
    0xaea6b965, 0xdcf5, 0x4311, {0xb4, 0xb8, 0x0f, 0x12, 0x46, 0x44, 0x94, 0xd2}};
inline constexpr EFI_GUID kBootScriptBaseLockBoxGuid = {
    0x1810ab4a, 0x2314, 0x4df6, {0x81, 0xeb, 0x67, 0xc6, 0xec, 0x05, 0x85, 0x91}};

inline constexpr UINT32 kLockBoxSave = 1;
inline constexpr UINT32 kLockBoxRestore = 3;
inline constexpr UINT32 kLockBoxSetAttributes = 4;
inline constexpr UINT64 kLockBoxRestoreInPlace = 1;

// The lock box message after the communication header.
#pragma pack(push, 1)
struct LockBoxMessage {
  EFI_GUID HeaderGuid;
  UINT64 MessageLength;
  UINT32 Command;
  UINT32 DataLength;
  UINT64 ReturnStatus;
  EFI_GUID Entry;
  UINT64 BufferOrAttributes;
  UINT64 Length;
};
#pragma pack(pop)
static_assert(sizeof(LockBoxMessage) == 72);
static_assert(offsetof(LockBoxMessage, Command) == 24);
static_assert(offsetof(LockBoxMessage, ReturnStatus) == 32);
static_assert(offsetof(LockBoxMessage, Entry) == 40);
static_assert(offsetof(LockBoxMessage, BufferOrAttributes) == 56);
static_assert(offsetof(LockBoxMessage, Length) == 64);

// Each returns the status the SMM side wrote, EFI_NOT_STARTED without SMM communication.
EFI_STATUS LockBoxSave(const EFI_GUID& Entry, const void* Buffer, UINT64 Length);
EFI_STATUS LockBoxSetAttributes(const EFI_GUID& Entry);
[[nodiscard]] EFI_STATUS LockBoxRestore();
