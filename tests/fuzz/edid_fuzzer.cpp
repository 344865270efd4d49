// The monitor's EDID as a graphics driver hands it over: any bytes, of any length. The
// resolution walk (base block, then the DisplayID extension blocks the base block
// announces) must read only inside the bytes given and never write them.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hw/host/bus.h"
#include "support/console/console_text_mode.h"
#include "tests/fuzz/fuzz_environment.h"
#include "uefi/protocols/edid_discovered.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  // The monitor's identity goes to CMOS: a recording bus takes it, its log emptied per input.
  static RecordingBus bus;
  HwSetBus(&bus);
  bus.log.clear();
  // A copy of exactly the input's size, so that the sanitizers see any byte read past it.
  std::vector<std::uint8_t> bytes(data, data + size);
  EFI_EDID_DISCOVERED_PROTOCOL edid{static_cast<UINT32>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
  UINT32 width = 0xFFFFFFFF, height = 0xFFFFFFFF;
  const EFI_STATUS status = ReadMonitorResolution(&edid, &width, &height);
  if (size < 128 && status != EFI_INVALID_PARAMETER) std::abort();
  if (status == EFI_SUCCESS && (width > 0x10000 || height > 0x10000)) std::abort();
  if (!std::equal(bytes.begin(), bytes.end(), data)) std::abort();
  return 0;
}
