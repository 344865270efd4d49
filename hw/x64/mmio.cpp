// Memory-mapped register access through volatile loads and stores.
#include "hw/hw.h"

namespace {
// T sets the access width. Volatile keeps the compiler from dropping or merging accesses, but does
// not order them against ordinary memory.
template <typename T>
T Load(UINT64 address) {
  return *reinterpret_cast<volatile T*>(address);
}
// T is deduced from the value, so the wrapper's parameter type decides the width: a UINT16 stores
// two bytes.
template <typename T>
void Store(UINT64 address, T value) {
  *reinterpret_cast<volatile T*>(address) = value;
}
}  // namespace

UINT8 MmioRead8(UINT64 Address) { return Load<UINT8>(Address); }
UINT16 MmioRead16(UINT64 Address) { return Load<UINT16>(Address); }
UINT32 MmioRead32(UINT64 Address) { return Load<UINT32>(Address); }
UINT64 MmioRead64(UINT64 Address) { return Load<UINT64>(Address); }
void MmioWrite8(UINT64 Address, UINT8 Value) { Store(Address, Value); }
void MmioWrite16(UINT64 Address, UINT16 Value) { Store(Address, Value); }
void MmioWrite32(UINT64 Address, UINT32 Value) { Store(Address, Value); }
void MmioWrite64(UINT64 Address, UINT64 Value) { Store(Address, Value); }
