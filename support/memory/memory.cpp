#include "support/memory/memory.h"

namespace {

// Stores Count copies of a little-endian pattern of Width bytes, byte by byte so the
// buffer need not be aligned to the pattern.
void FillPattern(void* Buffer, UINTN Count, UINT64 Pattern, UINTN Width) {
  auto* to = static_cast<UINT8*>(Buffer);
  for (UINTN i = 0; i < Count; ++i)
    for (UINTN b = 0; b < Width; ++b) *to++ = static_cast<UINT8>(Pattern >> (8 * b));
}

}  // namespace

void CopyBytes(void* Destination, const void* Source, UINTN Length) {
  auto* to = static_cast<UINT8*>(Destination);
  const auto* from = static_cast<const UINT8*>(Source);
  if (to == from || Length == 0) return;
  // Copy backwards when the destination starts inside the source, so overlapping
  // bytes are read before they are overwritten.
  const auto toAddress = reinterpret_cast<std::uintptr_t>(to);
  const auto fromAddress = reinterpret_cast<std::uintptr_t>(from);
  if (toAddress > fromAddress && toAddress - fromAddress < Length) {
    for (UINTN i = Length; i > 0; --i) to[i - 1] = from[i - 1];
  } else {
    for (UINTN i = 0; i < Length; ++i) to[i] = from[i];
  }
}

void ZeroBytes(void* Buffer, UINTN Length) { FillBytes(Buffer, Length, 0); }

void FillBytes(void* Buffer, UINTN Length, UINT8 Value) { FillPattern(Buffer, Length, Value, 1); }

void Fill16(void* Buffer, UINTN Count, UINT16 Value) { FillPattern(Buffer, Count, Value, 2); }

void Fill32(void* Buffer, UINTN Count, UINT32 Value) { FillPattern(Buffer, Count, Value, 4); }

void Fill64(void* Buffer, UINTN Count, UINT64 Value) { FillPattern(Buffer, Count, Value, 8); }

INTN CompareBytes(const void* Left, const void* Right, UINTN Length) {
  const auto* a = static_cast<const UINT8*>(Left);
  const auto* b = static_cast<const UINT8*>(Right);
  for (UINTN i = 0; i < Length; ++i)
    if (a[i] != b[i]) return static_cast<INTN>(a[i]) - static_cast<INTN>(b[i]);
  return 0;
}
