// Record signatures: four ASCII letters read as a little-endian 32-bit integer.
#pragma once

#include "uefi/base_types.h"

inline constexpr UINT32 SignatureOf(char a, char b, char c, char d) {
  return static_cast<UINT32>(static_cast<UINT8>(a)) | static_cast<UINT32>(static_cast<UINT8>(b)) << 8 |
         static_cast<UINT32>(static_cast<UINT8>(c)) << 16 | static_cast<UINT32>(static_cast<UINT8>(d)) << 24;
}
