/*
 * Builds one growing pool string out of separately formatted fragments. Each append formats into a
 * temporary scratch block, enlarges the text and copies the fragment in if the size cap allows;
 * finishing trims the string and hands it to the caller. Between calls Length counts the
 * characters kept, without the terminator.
 */
#include "boot_manager/device_path_text/path_text_buffer.h"

#include "support/memory/memory.h"
#include "support/memory/pool.h"

namespace {

// Includes the terminator: 3 characters take 8 bytes.
UINTN TextBytes(UINTN Characters) { return (Characters + 1) * sizeof(CHAR16); }

}  // namespace

CHAR16* AppendPathTextV(PathTextBuffer* Buffer, const CHAR16* Format, FormatArguments Arguments) {
  PoolPtr<CHAR16> scratch(static_cast<CHAR16*>(PoolAllocZeroed(kPathTextScratchBytes)));
  if (!scratch) return Buffer->Text;
  UINTN fragment = FormatCore(scratch.Get(), kPathTextFragmentCharacters, kFormatWide, Format, Arguments);

  if (Buffer->Text == nullptr) {
    Buffer->Text = static_cast<CHAR16*>(PoolAllocZeroed(TextBytes(fragment)));
    Buffer->Length = 0;
    if (Buffer->Text == nullptr) return nullptr;
  } else {
    auto* grown = static_cast<CHAR16*>(PoolResize(TextBytes(Buffer->Length), TextBytes(Buffer->Length + fragment),
                                                  Buffer->Text));
    if (grown == nullptr) {
      // The reset leaves an empty buffer, so a later append starts a new text.
      PoolFree(Buffer->Text);
      Buffer->Text = nullptr;
      Buffer->Length = 0;
      return nullptr;
    }
    Buffer->Text = grown;
  }

  Buffer->Limit = kPathTextLimitBytes;
  // The terminator counts, so 478 characters (958 bytes) fit and 479 (960 bytes) do not. A dropped
  // fragment leaves the text and Length unchanged.
  if (TextBytes(Buffer->Length + fragment) < Buffer->Limit) {
    CopyBytes(Buffer->Text + Buffer->Length, scratch.Get(), fragment * sizeof(CHAR16));
    Buffer->Length += fragment;
    Buffer->Text[Buffer->Length] = 0;
  }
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
