// The two CMOS banks behind I/O ports 0x70/0x71 (bank 0) and 0x72/0x73 (bank 1). Every
// index/data pair runs with interrupts disabled; a bank 0 index write keeps the NMI mask
// (bit 7 of port 0x70) as it reads it.
#pragma once

#include <span>

#include "uefi/base_types.h"

enum class CmosBank : UINT8 { Lower = 0, Upper = 1 };

inline constexpr UINTN kCmosBankSize = 256;

UINT8 CmosRead(UINT8 Index);
void CmosWrite(UINT8 Index, UINT8 Value);
UINT8 CmosUpperRead(UINT8 Index);
void CmosUpperWrite(UINT8 Index, UINT8 Value);
UINT8 CmosBankRead(CmosBank Bank, UINT8 Index);
void CmosBankWrite(CmosBank Bank, UINT8 Index, UINT8 Value);

// Writes 0x88 and 0x77 to upper indexes 0x40 and 0x41; present when 0x40 reads 0x88.
bool UpperCmosPresent();

// The checksummed indexes of a bank, and where its 16-bit checksum is kept.
std::span<const UINT8> CmosChecksummedIndexes(CmosBank Bank);
UINT8 CmosChecksumIndex(CmosBank Bank);  // low byte; the high byte follows
bool CmosIndexChecksummed(CmosBank Bank, UINT8 Index);
inline constexpr UINT16 kCmosChecksumSeed = 0x109;

// The stored checksum in the hardware equals the one computed from the hardware.
bool CmosChecksumValid(CmosBank Bank);
