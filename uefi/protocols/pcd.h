// EFI_PCD_PROTOCOL (PI): dynamic platform configuration database access by token space
// GUID and token number.
#pragma once

#include "uefi/status.h"

using EFI_PCD_PROTOCOL_CALLBACK = void(EFIAPI*)(const EFI_GUID* Guid, UINTN CallBackToken, void* TokenData,
                                                UINTN TokenDataSize);

struct EFI_PCD_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x13a3f0f6, 0x264a, 0x3ef0, {0xf2, 0xe0, 0xde, 0xc5, 0x12, 0x34, 0x2f, 0x34}};
  void(EFIAPI* SetSku)(UINTN SkuId);
  UINT8(EFIAPI* Get8)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT16(EFIAPI* Get16)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT32(EFIAPI* Get32)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINT64(EFIAPI* Get64)(const EFI_GUID* Guid, UINTN TokenNumber);
  void*(EFIAPI* GetPtr)(const EFI_GUID* Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI* GetBool)(const EFI_GUID* Guid, UINTN TokenNumber);
  UINTN(EFIAPI* GetSize)(const EFI_GUID* Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI* Set8)(const EFI_GUID* Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI* Set16)(const EFI_GUID* Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI* Set32)(const EFI_GUID* Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI* Set64)(const EFI_GUID* Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI* SetPtr)(const EFI_GUID* Guid, UINTN TokenNumber, UINTN* SizeOfValue, void* Buffer);
  EFI_STATUS(EFIAPI* SetBool)(const EFI_GUID* Guid, UINTN TokenNumber, BOOLEAN Value);
  EFI_STATUS(EFIAPI* CallbackOnSet)
  (const EFI_GUID* Guid, UINTN CallBackToken, EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI* CancelCallback)
  (const EFI_GUID* Guid, UINTN CallBackToken, EFI_PCD_PROTOCOL_CALLBACK CallBackFunction);
  EFI_STATUS(EFIAPI* GetNextToken)(const EFI_GUID* Guid, UINTN* TokenNumber);
  EFI_STATUS(EFIAPI* GetNextTokenSpace)(const EFI_GUID** Guid);
};
static_assert(offsetof(EFI_PCD_PROTOCOL, Get32) == 24);
static_assert(offsetof(EFI_PCD_PROTOCOL, GetPtr) == 40);
static_assert(offsetof(EFI_PCD_PROTOCOL, GetSize) == 56);
static_assert(offsetof(EFI_PCD_PROTOCOL, Set32) == 80);
static_assert(offsetof(EFI_PCD_PROTOCOL, GetNextToken) == 128);
static_assert(sizeof(EFI_PCD_PROTOCOL) == 144);

inline constexpr EFI_GUID EFI_PCD_PROTOCOL_GUID = EFI_PCD_PROTOCOL::kGuid;
