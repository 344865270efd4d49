// ValidDevicePathSize over bytes that end exactly at the limit: it reads nothing past
// them, and a size it accepts ends with the end-of-entire-path node.
#include <cstdlib>

#include "boot_manager/core/device_path.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UINTN valid = ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(data), size);
  if (valid == 0) return 0;
  if (valid > size || valid < 4) std::abort();
  const std::uint8_t* end = data + valid - 4;
  if (end[0] != 0x7F || end[1] != 0xFF || end[2] != 4 || end[3] != 0) std::abort();
  return 0;
}
