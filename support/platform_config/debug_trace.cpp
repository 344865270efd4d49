/*
 * Formats a debug line and sends it as one message to a memory-mapped trace channel. After
 * formatting, the enable byte is read anew for each non-empty line, and a handle with the channel
 * address and origin is taken from gPlatformConfig, where it is cached on first use. Lines are
 * dropped silently when tracing is off or no handle can be had.
 */
#include "support/platform_config/debug_trace.h"

#include "hw/hw.h"
#include "support/platform_config/platform_config_state.h"
#include "support/services.h"

namespace {

// What a line needs to reach the channel; runtime pool so it survives into runtime.
struct TraceHandle {
  UINT64 Channel;
  EFI_GUID Origin;
};

constexpr UINT8 kTraceEnabled = 0x01;
constexpr UINT8 kTraceStringsEnabled = 0x04;

bool TracingEnabled() {
  UINT8 enable = MmioRead8(kTraceEnableAddress);
  // 0xFF has both enable bits set, so it needs its own test. A value of 0x05 turns tracing on;
  // 0x01 alone does not.
  return enable != 0xFF && (enable & kTraceEnabled) != 0 && (enable & kTraceStringsEnabled) != 0;
}

TraceHandle* GetTraceHandle() {
  // After a failed allocation the cached pointer is still null and is returned as such, so later
  // lines do not retry the allocation.
  if (gPlatformConfig.TraceHandle != nullptr || gPlatformConfig.TraceHandleFailed)
    return static_cast<TraceHandle*>(gPlatformConfig.TraceHandle);
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  void* handle = nullptr;
  if (boot == nullptr || EFI_ERROR(boot->AllocatePool(EfiRuntimeServicesData, sizeof(TraceHandle), &handle))) {
    gPlatformConfig.TraceHandleFailed = true;
    return nullptr;
  }
  auto* trace = static_cast<TraceHandle*>(handle);
  trace->Channel = kTraceChannelAddress;
  trace->Origin = kTraceOriginGuid;
  gPlatformConfig.TraceHandle = trace;
  return trace;
}

// Building the value byte by byte means the text and GUID need no particular alignment.
UINT64 LoadLittleEndian(const UINT8* Bytes, UINTN Count) {
  UINT64 value = 0;
  for (UINTN index = 0; index < Count; ++index) value |= static_cast<UINT64>(Bytes[index]) << (8 * index);
  return value;
}

// Sends Count bytes as 64-bit stores, then one 32-, 16- and 8-bit store as needed.
void SendBytes(UINT64 Data, const UINT8* Bytes, UINTN Count) {
  UINTN offset = 0;
  // The stores go to the same address, since the channel takes a stream: 15 bytes become stores of
  // 8, 4, 2 and 1.
  for (; Count - offset >= 8; offset += 8) MmioWrite64(Data, LoadLittleEndian(Bytes + offset, 8));
  if (Count - offset >= 4) {
    MmioWrite32(Data, static_cast<UINT32>(LoadLittleEndian(Bytes + offset, 4)));
    offset += 4;
  }
  if (Count - offset >= 2) {
    MmioWrite16(Data, static_cast<UINT16>(LoadLittleEndian(Bytes + offset, 2)));
    offset += 2;
  }
  if (Count - offset >= 1) MmioWrite8(Data, Bytes[offset]);
}

void SendStringMessage(const TraceHandle& Trace, const CHAR8* Text, UINTN Length) {
  UINT64 data = Trace.Channel + kTraceDataOffset;
  // The order of stores forms the message: header, 16 origin bytes, length, text, then the flag.
  MmioWrite32(Trace.Channel + kTraceTimestampedOffset, kTraceStringMessageHeader);
  const auto* origin = reinterpret_cast<const UINT8*>(&Trace.Origin);
  MmioWrite64(data, LoadLittleEndian(origin, 8));
  MmioWrite64(data, LoadLittleEndian(origin + 8, 8));
  // The length counts the NUL, which is sent too: "abc" is announced as 4 bytes. Text must
  // therefore be readable at index Length.
  MmioWrite16(data, static_cast<UINT16>(Length + 1));
  SendBytes(data, reinterpret_cast<const UINT8*>(Text), Length + 1);
  // The flag store marks the end of the message, so it must follow the last data byte.
  MmioWrite32(Trace.Channel + kTraceFlagOffset, 0);
}

}  // namespace

void DebugLineV(const CHAR8* Format, FormatArguments Arguments) {
  CHAR8 text[kDebugLineCharacters];
  UINTN length = FormatCore(text, kDebugLineCharacters, 0, Format, Arguments);
  if (length == 0) return;
  if (!TracingEnabled()) return;
  TraceHandle* trace = GetTraceHandle();
  if (trace == nullptr) return;
  SendStringMessage(*trace, text, length);
}
