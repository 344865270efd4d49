#include "boot_manager/device_path_text/path_text_buffer.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"

namespace {

// Includes the terminator: 3 characters take 8 bytes.
UINTN TextBytes(UINTN Characters) { return (Characters + 1) * sizeof(CHAR16); }

}  // namespace

CHAR16* AppendPathTextV(PathTextBuffer* Buffer, const CHAR16* Format, FormatArguments Arguments) {
  if (Buffer->Text == nullptr) {
    Buffer->Text = static_cast<CHAR16*>(PoolAllocZeroed(kPathTextLimitBytes));
    Buffer->Length = 0;
    if (Buffer->Text == nullptr) return nullptr;
  }
  Buffer->Limit = kPathTextLimitBytes;
  // The fragment is formatted behind the text with room for one character more than can
  // be kept: a fragment that fills that room (whole or cut short) reaches the limit.
  const UINTN room = Buffer->Limit / sizeof(CHAR16) - Buffer->Length;
  UINTN fragment = FormatCore(Buffer->Text + Buffer->Length, room, kFormatWide, Format, Arguments);
  if (TextBytes(Buffer->Length + fragment) < Buffer->Limit) Buffer->Length += fragment;
  Buffer->Text[Buffer->Length] = 0;
  return Buffer->Text;
}

CHAR16* FinishPathText(PathTextBuffer* Buffer) {
  CHAR16* text = nullptr;
  if (Buffer->Text == nullptr) {
    text = static_cast<CHAR16*>(PoolAllocZeroed(sizeof(CHAR16)));
  } else {
    text = static_cast<CHAR16*>(PoolResize(TextBytes(Buffer->Length), TextBytes(Buffer->Length), Buffer->Text));
    if (text == nullptr) {
      PoolFree(Buffer->Text);
    } else {
      text[Buffer->Length] = 0;
    }
  }
  // The caller now owns the text; clearing the buffer prevents a second use of the same block.
  Buffer->Text = nullptr;
  Buffer->Length = 0;
  return text;
}
