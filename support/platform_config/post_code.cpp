/*
 * Reports a code on three channels and returns it unchanged: 0x12345678 stores 0x78 in CMOS,
 * writes 0x5678 to the port and traces all eight digits.
 */
#include "support/platform_config/post_code.h"

#include "hw/hw.h"
#include "support/platform_config/cmos.h"
#include "support/platform_config/debug_trace.h"

namespace {
constexpr UINT8 kLastPostCodeIndex = 0x73;
constexpr UINT16 kPostCodePort = 0x80;
}  // namespace

UINT32 PostCode(UINT32 Code) {
  CmosWrite(kLastPostCodeIndex, static_cast<UINT8>(Code));
  IoWrite16(kPostCodePort, static_cast<UINT16>(Code));
  DebugLine("POSTCODE = <%08x>\n", Code);
  return Code;
}
