// memcpy, memset, memmove and memcmp for the freestanding firmware build: the compiler
// emits calls to them for structure copies and zero-initialisation. The host build
// uses the C library's.
#include <cstddef>

extern "C" {

void* memmove(void* destination, const void* source, std::size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to == from || count == 0) return destination;
  if (to < from || to >= from + count) {
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  } else {
    for (std::size_t i = count; i > 0; --i) to[i - 1] = from[i - 1];
  }
  return destination;
}

void* memcpy(void* destination, const void* source, std::size_t count) { return memmove(destination, source, count); }

void* memset(void* destination, int value, std::size_t count) {
  auto* to = static_cast<volatile unsigned char*>(destination);
  for (std::size_t i = 0; i < count; ++i) to[i] = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* left, const void* right, std::size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
}
