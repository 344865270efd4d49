// Memory-mapped register access: each access is one plain mov of its width, whatever the
// compiler inlines it into (a volatile load may otherwise be folded into a compare).
#include "hw/hw.h"

UINT8 MmioRead8(UINT64 Address) {
  UINT8 value;
  asm volatile("movb (%1), %0" : "=q"(value) : "r"(Address) : "memory");
  return value;
}
UINT16 MmioRead16(UINT64 Address) {
  UINT16 value;
  asm volatile("movw (%1), %0" : "=r"(value) : "r"(Address) : "memory");
  return value;
}
UINT32 MmioRead32(UINT64 Address) {
  UINT32 value;
  asm volatile("movl (%1), %0" : "=r"(value) : "r"(Address) : "memory");
  return value;
}
UINT64 MmioRead64(UINT64 Address) {
  UINT64 value;
  asm volatile("movq (%1), %0" : "=r"(value) : "r"(Address) : "memory");
  return value;
}
void MmioWrite8(UINT64 Address, UINT8 Value) { asm volatile("movb %0, (%1)" : : "q"(Value), "r"(Address) : "memory"); }
void MmioWrite16(UINT64 Address, UINT16 Value) {
  asm volatile("movw %0, (%1)" : : "r"(Value), "r"(Address) : "memory");
}
void MmioWrite32(UINT64 Address, UINT32 Value) {
  asm volatile("movl %0, (%1)" : : "r"(Value), "r"(Address) : "memory");
}
void MmioWrite64(UINT64 Address, UINT64 Value) {
  asm volatile("movq %0, (%1)" : : "r"(Value), "r"(Address) : "memory");
}
