// EFI_UNICODE_COLLATION_PROTOCOL2: case-insensitive comparison and FAT name conversion.
#pragma once

#include "uefi/base_types.h"

struct EFI_UNICODE_COLLATION_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0xa4c751fc, 0x23ae, 0x4c3e, {0x92, 0xe9, 0x49, 0x64, 0xcf, 0x63, 0xf3, 0x49}};
  // Returns zero for equal strings, otherwise a negative or positive value giving their order.
  INTN(EFIAPI* StriColl)(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* Str1, const CHAR16* Str2);
  // Only Pattern may hold wildcards such as * and ?, so the two strings can't be swapped.
  BOOLEAN(EFIAPI* MetaiMatch)(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* String, const CHAR16* Pattern);
  // Converts in place, so Str must be writable.
  void(EFIAPI* StrLwr)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* Str);
  void(EFIAPI* StrUpr)(EFI_UNICODE_COLLATION_PROTOCOL* This, CHAR16* Str);
  // FatSize counts bytes of Fat, and String needs room for that many characters plus the
  // terminator.
  void(EFIAPI* FatToStr)(EFI_UNICODE_COLLATION_PROTOCOL* This, UINTN FatSize, const CHAR8* Fat, CHAR16* String);
  // TRUE reports that some characters had no FAT equivalent and were replaced; it does not mean
  // success.
  BOOLEAN(EFIAPI* StrToFat)(EFI_UNICODE_COLLATION_PROTOCOL* This, const CHAR16* String, UINTN FatSize, CHAR8* Fat);
  // RFC 4646 language codes separated by ';'.
  const CHAR8* SupportedLanguages;
};
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, FatToStr) == 32);
static_assert(offsetof(EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) == 48);
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56);

inline constexpr EFI_GUID EFI_UNICODE_COLLATION_PROTOCOL2_GUID = EFI_UNICODE_COLLATION_PROTOCOL::kGuid;
