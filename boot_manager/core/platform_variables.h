// Access to the two platform variables that go through a dedicated layer: the platform
// "Setup" variable (read) and "TargetHddDevPath" (written, through an SMM variable
// message when the platform's SMM variable service is there).
#pragma once

#include "uefi/status.h"

inline constexpr EFI_GUID kSetupVariableGuid = {
    0xa04a27f4, 0xdf00, 0x4d42, {0xb5, 0x52, 0x39, 0x51, 0x13, 0x02, 0x11, 0x3d}};
inline constexpr CHAR16 kSetupVariableName[] = u"Setup";
// Vendor GUID of TargetHddDevPath and of the platform's boot order variables.
inline constexpr EFI_GUID kPlatformBootVariableGuid = {
    0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};
inline constexpr CHAR16 kTargetHddDevPathName[] = u"TargetHddDevPath";
inline constexpr UINT32 kTargetHddDevPathAttributes = 3;  // non-volatile, boot-service access

// The size of the "Setup" copy most readers work on.
inline constexpr UINTN kSetupCopySize = 230;

// The set-variable message sent through SMM communication.
#pragma pack(push, 1)
struct SmmVariableWriteHeader {
  EFI_GUID HeaderGuid;
  UINT64 MessageLength;
  UINT64 ReturnStatus;
  UINT32 Signature;  // "SSVS"
  UINT32 Function;
  EFI_GUID VendorGuid;
  UINT32 Attributes;
  UINT64 NameSize;
  UINT64 DataSize;
  UINT8 Reserved[2];
  // Name (NameSize bytes) and data (DataSize bytes) follow.
};
#pragma pack(pop)
static_assert(sizeof(SmmVariableWriteHeader) == 78);
static_assert(offsetof(SmmVariableWriteHeader, ReturnStatus) == 24);
static_assert(offsetof(SmmVariableWriteHeader, Signature) == 32);
static_assert(offsetof(SmmVariableWriteHeader, Function) == 36);
static_assert(offsetof(SmmVariableWriteHeader, VendorGuid) == 40);
static_assert(offsetof(SmmVariableWriteHeader, Attributes) == 56);
static_assert(offsetof(SmmVariableWriteHeader, NameSize) == 60);
static_assert(offsetof(SmmVariableWriteHeader, DataSize) == 68);

inline constexpr UINT64 kSmmVariableMessageLength = 0x1114E;  // 78 + 0x11100 of room
inline constexpr UINT32 kSmmVariableSetFunction = 0x21;

[[nodiscard]] EFI_STATUS GetSetupVariable(UINTN* DataSize, void* Data);
// The whole variable in new zeroed pool that the caller frees.
[[nodiscard]] EFI_STATUS ReadSetupVariable(UINTN* DataSize, UINT8** Data);
// The first 230 bytes; a shorter variable fills only its own bytes and the rest is zero.
[[nodiscard]] EFI_STATUS ReadSetupCopy(UINT8* Destination);
EFI_STATUS SetTargetHddDevPath(UINTN DataSize, const void* Data);
