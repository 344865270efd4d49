#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/protocols/hii_string.h"

namespace {

constexpr UINTN kIso639CodeLength = 3;

UINTN NarrowLength(const CHAR8* Text) {
  UINTN length = 0;
  while (Text[length] != 0) ++length;
  return length;
}

CHAR8* CopyTag(const CHAR8* Tag, UINTN Length) {
  auto* copy = static_cast<CHAR8*>(PoolAllocZeroed(Length + 1));
  if (copy != nullptr) CopyBytes(copy, Tag, Length);
  return copy;
}

UINTN TagLength(const CHAR8* Tag) {
  UINTN length = 0;
  while (Tag[length] != 0 && Tag[length] != ';') ++length;
  return length;
}

// A tag found in the supported list: where it starts and how long it is.
struct TagMatch {
  const CHAR8* Tag = nullptr;
  UINTN Length = 0;
};

// The first supported tag at least Length long that begins with Candidate[0, Length).
TagMatch MatchRfc4646(const CHAR8* Supported, const CHAR8* Candidate, UINTN Length) {
  for (const CHAR8* tag = Supported; *tag != 0;) {
    UINTN tagLength = TagLength(tag);
    if (tagLength >= Length && CompareBytes(tag, Candidate, Length) == 0) return {tag, tagLength};
    tag += tagLength;
    if (*tag == ';') ++tag;
  }
  return {};
}

TagMatch MatchIso639(const CHAR8* Supported, const CHAR8* Candidate) {
  if (NarrowLength(Candidate) < kIso639CodeLength) return {};
  UINTN length = NarrowLength(Supported);
  for (UINTN at = 0; at + kIso639CodeLength <= length; at += kIso639CodeLength)
    if (CompareBytes(Supported + at, Candidate, kIso639CodeLength) == 0) return {Supported + at, kIso639CodeLength};
  return {};
}

TagMatch FindBestLanguage(const CHAR8* Supported, bool Iso639, std::span<const CHAR8* const> Candidates) {
  for (const CHAR8* candidate : Candidates) {
    if (candidate == nullptr) break;
    if (Iso639) {
      if (TagMatch match = MatchIso639(Supported, candidate); match.Tag != nullptr) return match;
      continue;
    }
    // Try the candidate's first tag, then shorter prefixes cut at its last "-".
    for (UINTN length = TagLength(candidate); length > 0;) {
      if (TagMatch match = MatchRfc4646(Supported, candidate, length); match.Tag != nullptr) return match;
      while (length > 0 && candidate[length - 1] != '-') --length;
      if (length > 0) --length;
    }
  }
  return {};
}

}  // namespace

CHAR8* GetSupportedLanguages(EFI_HII_HANDLE HiiHandle, EFI_STATUS* Status) {
  EFI_STATUS ignored = EFI_SUCCESS;
  EFI_STATUS& status = Status != nullptr ? *Status : ignored;
  status = EFI_NOT_FOUND;
  if (gHii.String == nullptr || HiiHandle == nullptr) return nullptr;
  UINTN size = 0;
  if (gHii.String->GetLanguages(gHii.String, HiiHandle, nullptr, &size) != EFI_BUFFER_TOO_SMALL) return nullptr;
  // One byte more than reported, so the list always ends with a NUL.
  PoolPtr<CHAR8> languages(static_cast<CHAR8*>(PoolAllocZeroed(size + 1)));
  status = EFI_OUT_OF_RESOURCES;
  if (!languages) return nullptr;
  status = gHii.String->GetLanguages(gHii.String, HiiHandle, languages.Get(), &size);
  if (EFI_ERROR(status)) return nullptr;
  return languages.Release();
}

LanguageList::LanguageList(EFI_HII_HANDLE HiiHandle) {
  if (gHii.String == nullptr || HiiHandle == nullptr) return;
  // One byte is kept back, so the list always ends with a NUL.
  UINTN size = kInlineBytes - 1;
  status_ = gHii.String->GetLanguages(gHii.String, HiiHandle, inline_, &size);
  if (!EFI_ERROR(status_)) {
    text_ = inline_;
    return;
  }
  if (status_ != EFI_BUFFER_TOO_SMALL) return;
  pool_.Reset(static_cast<CHAR8*>(PoolAllocZeroed(size + 1)));
  status_ = EFI_OUT_OF_RESOURCES;
  if (!pool_) return;
  status_ = gHii.String->GetLanguages(gHii.String, HiiHandle, pool_.Get(), &size);
  if (!EFI_ERROR(status_)) text_ = pool_.Get();
}

// The match is copied only once found: a copy that fails for want of pool gives null,
// never a later candidate's language.
CHAR8* SelectBestLanguageFrom(const CHAR8* Supported, bool Iso639, std::span<const CHAR8* const> Candidates) {
  if (Supported == nullptr) return nullptr;
  TagMatch match = FindBestLanguage(Supported, Iso639, Candidates);
  return match.Tag != nullptr ? CopyTag(match.Tag, match.Length) : nullptr;
}
