// Port I/O with the port in DX: in/out encodings EC, 66 ED, ED, EE, 66 EF, EF only.
#include "hw/hw.h"

UINT8 IoRead8(UINT16 Port) {
  UINT8 value;
  asm volatile("inb %%dx, %%al" : "=a"(value) : "d"(Port));
  return value;
}

UINT16 IoRead16(UINT16 Port) {
  UINT16 value;
  asm volatile("inw %%dx, %%ax" : "=a"(value) : "d"(Port));
  return value;
}

UINT32 IoRead32(UINT16 Port) {
  UINT32 value;
  asm volatile("inl %%dx, %%eax" : "=a"(value) : "d"(Port));
  return value;
}

void IoWrite8(UINT16 Port, UINT8 Value) { asm volatile("outb %%al, %%dx" : : "a"(Value), "d"(Port)); }
void IoWrite16(UINT16 Port, UINT16 Value) { asm volatile("outw %%ax, %%dx" : : "a"(Value), "d"(Port)); }
void IoWrite32(UINT16 Port, UINT32 Value) { asm volatile("outl %%eax, %%dx" : : "a"(Value), "d"(Port)); }
