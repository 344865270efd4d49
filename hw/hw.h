// Direct hardware access: I/O ports, memory-mapped registers, the interrupt flag, the
// time-stamp counter and the spin-wait hint. Firmware code reaches hardware only here.
//
// The firmware build executes the real instructions, always in the same few encodings
// (port always in DX, data always in AL/AX/EAX) so that a simulator can trap and emulate
// them. The host build routes every call to the bus installed with HwSetBus.
#pragma once

#include "uefi/base_types.h"

UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
void IoWrite8(UINT16 Port, UINT8 Value);
void IoWrite16(UINT16 Port, UINT16 Value);
void IoWrite32(UINT16 Port, UINT32 Value);

UINT8 MmioRead8(UINT64 Address);
UINT16 MmioRead16(UINT64 Address);
UINT32 MmioRead32(UINT64 Address);
UINT64 MmioRead64(UINT64 Address);
void MmioWrite8(UINT64 Address, UINT8 Value);
void MmioWrite16(UINT64 Address, UINT16 Value);
void MmioWrite32(UINT64 Address, UINT32 Value);
void MmioWrite64(UINT64 Address, UINT64 Value);

// Clears the interrupt flag and returns whether it was set before.
bool SaveAndDisableInterrupts();
// Sets the interrupt flag back to the state SaveAndDisableInterrupts returned.
void RestoreInterrupts(bool WereEnabled);

UINT64 ReadTimeStampCounter();
void CpuPause();
