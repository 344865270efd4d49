#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocols/hii_string.h"

namespace {

constexpr CHAR8 kPrivateTagPrefix[] = "x-UEFI";
// Leaves out the NUL, so a longer tag that merely starts with the prefix matches too.
constexpr UINTN kPrivateTagPrefixLength = sizeof(kPrivateTagPrefix) - 1;

// A tag shorter than the prefix mismatches at its own NUL, so the loop does not read past its end.
bool IsPrivateTag(const CHAR8* Tag) {
  for (UINTN index = 0; index < kPrivateTagPrefixLength; ++index)
    if (Tag[index] != kPrivateTagPrefix[index]) return false;
  return true;
}

// PlatformLang as a NUL-terminated 8-bit text in new pool; null when absent or
// unreadable, and then false when pool ran short (another language would be a guess).
bool ReadPlatformLang(PoolPtr<CHAR8>* Text) {
  EFI_RUNTIME_SERVICES* runtime = gSupportServices.RuntimeServices;
  if (runtime == nullptr) return true;
  UINTN size = 0;
  if (runtime->GetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) != EFI_BUFFER_TOO_SMALL)
    return true;
  Text->Reset(static_cast<CHAR8*>(PoolAllocZeroed(size + 1)));
  if (!*Text) return false;
  EFI_STATUS status = runtime->GetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE, nullptr, &size, Text->Get());
  if (EFI_ERROR(status)) Text->Reset();
  return status != EFI_OUT_OF_RESOURCES;
}

}  // namespace

EFI_STRING_ID SetHiiString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16* String) {
  if (gHii.String == nullptr || String == nullptr) return 0;
  LanguageList languages(HiiHandle);
  if (languages.Text() == nullptr) return 0;
  // Each tag is cut out of the list in place.
  for (CHAR8* tag = languages.Text(); *tag != 0;) {
    CHAR8* end = tag;
    while (*end != 0 && *end != ';') ++end;
    bool last = *end == 0;
    *end = 0;
    if (!IsPrivateTag(tag)) {
      EFI_STATUS status =
          StringId != 0 ? gHii.String->SetString(gHii.String, HiiHandle, StringId, tag, String, nullptr)
                        : gHii.String->NewString(gHii.String, HiiHandle, &StringId, tag, nullptr, String, nullptr);
      if (EFI_ERROR(status)) return 0;
    }
    if (last) break;
    tag = end + 1;
  }
  return StringId;
}

EFI_STATUS FetchHiiString(EFI_STRING_ID StringId, const CHAR8* Language, CHAR16** Text) {
  *Text = nullptr;
  if (gHii.String == nullptr) return EFI_NOT_FOUND;
  LanguageList supported(gHii.LibraryStrings);
  if (supported.Text() == nullptr)
    return supported.Status() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  if (supported.Text()[0] == 0) return EFI_NOT_FOUND;
  PoolPtr<CHAR8> platformLang;
  if (!ReadPlatformLang(&platformLang)) return EFI_OUT_OF_RESOURCES;
  // The supported list itself is the last candidate, so some language always matches
  // and a null answer means its copy failed.
  PoolPtr<CHAR8> best(SelectBestLanguage(supported.Text(), false, Language != nullptr ? Language : "",
                                         platformLang ? platformLang.Get() : "", supported.Text()));
  if (!best) return EFI_OUT_OF_RESOURCES;

  UINTN size = 0;
  EFI_STATUS status =
      gHii.String->GetString(gHii.String, best.Get(), gHii.LibraryStrings, StringId, nullptr, &size, nullptr);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_NOT_FOUND;
  // A character more than reported, so the text always ends with a NUL.
  PoolPtr<CHAR16> text(static_cast<CHAR16*>(PoolAllocZeroed(size + sizeof(CHAR16))));
  if (!text) return EFI_OUT_OF_RESOURCES;
  status = gHii.String->GetString(gHii.String, best.Get(), gHii.LibraryStrings, StringId, text.Get(), &size, nullptr);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status) && status != EFI_INVALID_LANGUAGE) return EFI_NOT_FOUND;
  *Text = text.Release();
  return EFI_SUCCESS;
}

CHAR16* GetHiiString(EFI_STRING_ID StringId, const CHAR8* Language) {
  CHAR16* text = nullptr;
  (void)FetchHiiString(StringId, Language, &text);  // the text is null on any failure
  return text;
}
