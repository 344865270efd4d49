// DialogDisplayProtocol and DialogPropertyProtocol: the platform's dialog service and
// the service that fills a dialog's property list, outside components located by GUID.
// Only the slots below are called; how the dialog looks is theirs. Packed.
#pragma once

#include "uefi/status.h"

// The property list: a zero-filled block the property service fills.
inline constexpr UINTN kDialogPropertyListBytes = 32;

// Property ids, with the size of the data each takes.
inline constexpr UINTN kDialogTitleProperty = 3;         // a pointer to the title text, 8 bytes
inline constexpr UINTN kDialogStyleProperty = 4;         // DialogStyleTable, 125 bytes
inline constexpr UINTN kDialogInformationProperty = 10;  // DialogInformation, 64 bytes

#pragma pack(push, 1)
struct DialogStyle {
  const CHAR16* Selector;
  const CHAR16* Property;
  const CHAR16* Value;
  UINT8 Enabled;
};
struct DialogStyleTable {
  DialogStyle Entries[5];  // unused entries are zero
};
struct DialogInformation {
  UINT8 Reserved0[8];
  const CHAR16* Text;
  const CHAR16* SupportAddress;
  UINT8 Reserved24[40];
};
#pragma pack(pop)
static_assert(sizeof(DialogStyle) == 25);
static_assert(sizeof(DialogStyleTable) == 125);
static_assert(sizeof(DialogInformation) == 64);
static_assert(offsetof(DialogInformation, Text) == 8);
static_assert(offsetof(DialogInformation, SupportAddress) == 16);

// The dialog type of a boot failure, as the dialog service knows it.
inline constexpr UINTN kBootFailureDialogType = 0x2800002;

struct DialogDisplayProtocol {
  static constexpr EFI_GUID kGuid = {0x3634b8f9, 0xd032, 0x4f21, {0xa9, 0x89, 0x31, 0xad, 0xf0, 0x5f, 0x00, 0x12}};
  EFI_STATUS(EFIAPI* Show)
  (UINTN Type, UINTN SecurityViolation, UINTN Reserved, void* PropertyList, UINTN* Result, const CHAR16* Body);
};
static_assert(offsetof(DialogDisplayProtocol, Show) == 0);

#pragma pack(push, 1)
struct DialogPropertyProtocol {
  static constexpr EFI_GUID kGuid = {0x7a86a163, 0xa026, 0x451a, {0xb3, 0xe7, 0x35, 0xf1, 0x4f, 0xf5, 0x1b, 0xb5}};
  UINT8 Reserved0[0x58];
  EFI_STATUS(EFIAPI* SetProperty)(void* PropertyList, UINTN Id, const void* Data, UINTN Size);
  EFI_STATUS(EFIAPI* ReleaseList)(void* PropertyList);
};
#pragma pack(pop)
static_assert(offsetof(DialogPropertyProtocol, SetProperty) == 0x58);
static_assert(offsetof(DialogPropertyProtocol, ReleaseList) == 0x60);

inline constexpr EFI_GUID kDialogDisplayProtocolGuid = DialogDisplayProtocol::kGuid;
inline constexpr EFI_GUID kDialogPropertyProtocolGuid = DialogPropertyProtocol::kGuid;
