#include <limits>
#include <type_traits>

#include "support/strings/strings.h"

namespace {

// Compares at most Count characters, stopping at the first difference or the end of A.
// A null string reads as the empty string.
template <typename Char>
INTN CompareUpTo(const Char* A, const Char* B, UINTN Count) {
  static constexpr Char kEmpty[1] = {0};
  if (A == nullptr) A = kEmpty;
  if (B == nullptr) B = kEmpty;
  if (Count == 0) return 0;
  using Unit = std::make_unsigned_t<Char>;
  UINTN i = 0;
  while (i + 1 < Count && A[i] != 0 && A[i] == B[i]) ++i;
  return static_cast<INTN>(static_cast<Unit>(A[i])) - static_cast<INTN>(static_cast<Unit>(B[i]));
}

constexpr UINTN kUnbounded = std::numeric_limits<UINTN>::max();

}  // namespace

INTN WideCompare(const CHAR16* A, const CHAR16* B) { return CompareUpTo(A, B, kUnbounded); }

INTN WideCompareN(const CHAR16* A, const CHAR16* B, UINTN Count) { return CompareUpTo(A, B, Count); }

INTN NarrowCompare(const CHAR8* A, const CHAR8* B) { return CompareUpTo(A, B, kUnbounded); }

INTN NarrowCompareN(const CHAR8* A, const CHAR8* B, UINTN Count) { return CompareUpTo(A, B, Count); }
