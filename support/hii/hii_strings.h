// HII string helpers: registering package lists, languages of a package list, setting
// a string in every language, fetching a library string in the best language.
// Returned buffers are boot-services pool that the caller frees.
#pragma once

#include <span>

#include "support/memory/pool.h"
#include "uefi/hii/packages.h"
#include "uefi/status.h"

// Registers one package list made of the given package blobs (each starts with its own
// 32-bit length) with the HII database; null on failure or when there is no payload.
EFI_HII_HANDLE AddHiiPackageListFrom(const EFI_GUID* PackageListGuid, EFI_HANDLE DeviceHandle,
                                     std::span<const UINT8* const> Packages);

// The system's form: the blobs, then a null.
template <typename... Packages>
EFI_HII_HANDLE AddHiiPackageList(const EFI_GUID* PackageListGuid, EFI_HANDLE DeviceHandle, Packages... packages) {
  const UINT8* const list[] = {static_cast<const UINT8*>(packages)..., nullptr};
  return AddHiiPackageListFrom(PackageListGuid, DeviceHandle, std::span<const UINT8* const>(list, sizeof...(Packages)));
}

// The package list's languages, ";"-separated; null when they cannot be read (Status,
// when given, then tells why: EFI_OUT_OF_RESOURCES when pool ran short).
CHAR8* GetSupportedLanguages(EFI_HII_HANDLE HiiHandle, EFI_STATUS* Status = nullptr);

// The same list for a caller that only looks at it: read into the record itself when it
// fits (a list of a few tags, as string packages carry), into pool otherwise, so that
// setting a string in every language takes no pool round trip. Text() is null when the
// list cannot be read.
class LanguageList {
 public:
  explicit LanguageList(EFI_HII_HANDLE HiiHandle);
  LanguageList(const LanguageList&) = delete;
  LanguageList& operator=(const LanguageList&) = delete;
  CHAR8* Text() const { return text_; }
  // Why Text() is null: EFI_OUT_OF_RESOURCES when pool ran short on the way.
  EFI_STATUS Status() const { return status_; }

 private:
  static constexpr UINTN kInlineBytes = 128;
  CHAR8 inline_[kInlineBytes] = {};
  PoolPtr<CHAR8> pool_;
  CHAR8* text_ = nullptr;
  EFI_STATUS status_ = EFI_NOT_FOUND;
};

// Sets String under StringId in every language of the package list (but "x-UEFI..."
// tags); StringId 0 creates a new string. Returns the id, or 0 on any failure.
EFI_STRING_ID SetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16* String);

// A "BootLib" string in the best language for Language (optional) and PlatformLang,
// into *Text: EFI_NOT_FOUND when there are no library strings or they lack the string,
// EFI_OUT_OF_RESOURCES when pool ran short on the way (which tells nothing about the
// string: a name made without it would be a wrong one).
[[nodiscard]] EFI_STATUS FetchHiiString(EFI_STRING_ID StringId, const CHAR8* Language, CHAR16** Text);

// The same string, null on any failure.
CHAR16* GetHiiString(EFI_STRING_ID StringId, const CHAR8* Language);
// The same with the reason when there is no text: EFI_OUT_OF_RESOURCES when the string
// is there but could not be copied, another error when it cannot be had.
EFI_STATUS FetchHiiString(EFI_STRING_ID StringId, const CHAR8* Language, CHAR16** Text);

// The first supported tag that a candidate (or a shorter prefix of it, cut at "-")
// begins; candidates are tried in order and empty ones skipped. Iso639 compares
// three-letter codes. Null when nothing matches.
CHAR8* SelectBestLanguageFrom(const CHAR8* Supported, bool Iso639, std::span<const CHAR8* const> Candidates);

template <typename... Candidates>
CHAR8* SelectBestLanguage(const CHAR8* Supported, bool Iso639, Candidates... candidates) {
  const CHAR8* const list[] = {static_cast<const CHAR8*>(candidates)..., nullptr};
  return SelectBestLanguageFrom(Supported, Iso639, std::span<const CHAR8* const>(list, sizeof...(Candidates)));
}
