/*
 * Polls the console for a key, waits once on its key event if none is ready and polls again; a
 * missing console, a failed wait or a second empty poll yields nullopt.
 */
#include "sim/hii/browser/key_input.h"

#include "uefi/protocols/simple_text.h"

namespace sim {

std::optional<BrowserKey> ReadBrowserKey(EFI_SYSTEM_TABLE* system) {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = system->ConIn;
  if (input == nullptr) return std::nullopt;
  for (int attempt = 0; attempt < 2; ++attempt) {
    EFI_INPUT_KEY key{};
    if (!EFI_ERROR(input->ReadKeyStroke(input, &key))) return BrowserKey{key.ScanCode, key.UnicodeChar};
    UINTN index = 0;
    EFI_EVENT wait = input->WaitForKey;
    if (attempt == 1 || EFI_ERROR(system->BootServices->WaitForEvent(1, &wait, &index))) break;
  }
  return std::nullopt;
}

}  // namespace sim
