// The accumulator of the built-in device path text converter: fragments formatted by the
// print engine are appended while the text stays below 960 bytes; a fragment that would
// reach the limit is dropped whole, and later, shorter fragments may still fit. The text
// lives in one pool buffer of the limit's size, taken at the first fragment: each
// fragment is formatted in place behind the text, so an append costs no allocation.
#pragma once

#include "support/print/format.h"
#include "uefi/base_types.h"

inline constexpr UINTN kPathTextLimitBytes = 960;

struct PathTextBuffer {
  CHAR16* Text;  // pool of kPathTextLimitBytes; null until the first fragment
  UINTN Length;  // characters of Text
  UINTN Limit;   // size cap in bytes, set by every append
};

// Formats one fragment and appends it. Returns the buffer's current Text; null when the
// buffer could not be allocated.
CHAR16* AppendPathTextV(PathTextBuffer* Buffer, const CHAR16* Format, FormatArguments Arguments);

template <typename... Args>
CHAR16* AppendPathText(PathTextBuffer* Buffer, const CHAR16* Format, Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  return AppendPathTextV(Buffer, Format, FormatArguments{slots, sizeof...(Args)});
}

// The accumulated text in pool of exactly Length + 1 characters (an empty text when
// nothing was appended); the buffer gives up its Text. Null when memory runs out.
CHAR16* FinishPathText(PathTextBuffer* Buffer);
