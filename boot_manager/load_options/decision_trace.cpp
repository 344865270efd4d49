// The boot option decision lines (see decision_trace.h).
#include "boot_manager/load_options/decision_trace.h"

namespace {

// Set by the enumeration for its run; zero at load.
constinit bool gRenamesForLanguage = false;

}  // namespace

void TraceRenamesAsLanguageChange(bool LanguageChanged) { gRenamesForLanguage = LanguageChanged; }

const CHAR8* RenameRule() { return gRenamesForLanguage ? "renamed: language changed" : "renamed: device name changed"; }

#if SELVANE_DECISION_TRACE

#include "support/platform_config/debug_trace.h"

namespace {

constexpr UINTN kShownDescriptionCharacters = 64;

// Copies at most kShownDescriptionCharacters characters of the description as printable
// ASCII into Text (kShownDescriptionCharacters + 1 bytes), terminated.
void ShowDescription(const void* Description, UINTN DescriptionBytes, CHAR8* Text) {
  UINTN length = 0;
  const auto* bytes = static_cast<const UINT8*>(Description);
  UINTN characters = Description == nullptr ? 0 : DescriptionBytes / sizeof(CHAR16);
  for (UINTN i = 0; i < characters && length < kShownDescriptionCharacters; ++i) {
    UINT16 character = static_cast<UINT16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (character == 0) break;
    bool plain = character >= 0x20 && character < 0x7F && character != '"' && character != '\\';
    Text[length++] = plain ? static_cast<CHAR8>(character) : '?';
  }
  Text[length] = '\0';
}

}  // namespace

void TraceOptionDecision(UINT16 Number, const void* Description, UINTN DescriptionBytes, const CHAR8* Decision,
                         INT32 Other) {
  CHAR8 shown[kShownDescriptionCharacters + 1];
  ShowDescription(Description, DescriptionBytes, shown);
  if (Other < 0) {
    DebugLine("BootDecision: Boot%04X \"%a\": %a\n", Number, shown, Decision);
  } else {
    DebugLine("BootDecision: Boot%04X \"%a\": %a Boot%04X\n", Number, shown, Decision, static_cast<UINT16>(Other));
  }
}

#endif
