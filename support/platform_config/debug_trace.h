// Debug lines: 8-bit formatted text sent as MIPI SyS-T string messages on the
// platform's memory-mapped trace channel, when the platform enables tracing.
#pragma once

#include "support/print/format.h"

// Trace enable byte: nothing is sent when it reads 0xFF or lacks bit 0 or bit 2.
inline constexpr UINT64 kTraceEnableAddress = 0xFE1000E8;
// Channel 14 of master 72 in the trace aperture at 0xFE1E0000 (64 bytes per channel).
inline constexpr UINT64 kTraceChannelAddress = 0xFE1E0000 + (72 * 128 + 14) * 64;
static_assert(kTraceChannelAddress == 0xFE270380);
inline constexpr UINT64 kTraceDataOffset = 0x00;
inline constexpr UINT64 kTraceTimestampedOffset = 0x10;
inline constexpr UINT64 kTraceFlagOffset = 0x30;
// SyS-T header of a string message with an origin GUID.
inline constexpr UINT32 kTraceStringMessageHeader = 0x01FF0242;
inline constexpr UINTN kDebugLineCharacters = 256;
inline constexpr EFI_GUID kTraceOriginGuid = {
    0x167cc1f7, 0xf4ab, 0x46cc, {0x87, 0x73, 0x62, 0x78, 0x05, 0x6c, 0x14, 0xeb}};

void DebugLineV(const CHAR8* Format, FormatArguments Arguments);

template <typename... Args>
void DebugLine(const CHAR8* Format, Args... arguments) {
  const UINT64 slots[sizeof...(Args) + 1] = {format_detail::ToSlot(arguments)..., 0};
  DebugLineV(Format, FormatArguments{slots, sizeof...(Args)});
}
