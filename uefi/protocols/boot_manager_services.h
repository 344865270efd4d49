// BootManagerServicesProtocol: the platform boot manager's services, an outside
// component located by GUID. Packed; only the members below are used.
#pragma once

#include "uefi/device_path.h"
#include "uefi/list_entry.h"
#include "uefi/status.h"

// An entry of the boot manager's option list.
struct BootManagerOptionEntry {
  ListEntry Link;
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;
  UINT8 Marked;
};
static_assert(offsetof(BootManagerOptionEntry, DevicePath) == 16);
static_assert(offsetof(BootManagerOptionEntry, Marked) == 24);

// The boot manager's record of the option being booted; only the number is read.
inline constexpr UINTN kBootManagerRecordOptionNumberOffset = 36;

#pragma pack(push, 1)
struct BootManagerServicesProtocol {
  static constexpr EFI_GUID kGuid = {0x8bfff2c1, 0x0bb8, 0x47fd, {0x9f, 0x6a, 0xae, 0xc1, 0x01, 0xac, 0xbe, 0x6e}};
  UINT8 Reserved0[48];
  // Record of the option being booted (option number, 16 bits, at its byte 36); may be null.
  void* CurrentBootOption;
  UINT8 Reserved1[64 - 56];
  EFI_STATUS(EFIAPI* GetOptionList)(BootManagerServicesProtocol* This, ListEntry** OptionList);
  UINT8 Reserved2[80 - 72];
  EFI_STATUS(EFIAPI* LoadImage)
  (BootManagerServicesProtocol* This, BOOLEAN BootPolicy, void* SourceBuffer, UINTN SourceSize, UINTN Flags,
   EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* FileName, void* Reserved, UINTN ReservedSize,
   EFI_HANDLE* ImageHandle);
  // Releases an image from LoadImage or a record from OptionFromVariable.
  EFI_STATUS(EFIAPI* Release)(BootManagerServicesProtocol* This, void* RecordOrImage);
  EFI_STATUS(EFIAPI* OptionFromVariable)
  (BootManagerServicesProtocol* This, const CHAR16* VariableName, const EFI_GUID* VendorGuid, void** Record);
  UINT8 Reserved3[136 - 104];
  EFI_STATUS(EFIAPI* StartImage)
  (BootManagerServicesProtocol* This, EFI_HANDLE ImageHandle, UINTN* ExitDataSize, CHAR16** ExitData);
};
#pragma pack(pop)
static_assert(offsetof(BootManagerServicesProtocol, CurrentBootOption) == 48);
static_assert(offsetof(BootManagerServicesProtocol, GetOptionList) == 64);
static_assert(offsetof(BootManagerServicesProtocol, LoadImage) == 80);
static_assert(offsetof(BootManagerServicesProtocol, Release) == 88);
static_assert(offsetof(BootManagerServicesProtocol, OptionFromVariable) == 96);
static_assert(offsetof(BootManagerServicesProtocol, StartImage) == 136);
static_assert(sizeof(BootManagerServicesProtocol) == 144);

inline constexpr EFI_GUID kBootManagerServicesProtocolGuid = BootManagerServicesProtocol::kGuid;
