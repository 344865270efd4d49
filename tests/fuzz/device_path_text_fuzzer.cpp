// The built-in converter over any bytes: it stops inside them and keeps below the text
// limit; for bytes that hold a well-formed path the unbounded entry point gives the same
// text without reading past the path.
#include <cstdlib>

#include "boot_manager/core/device_path.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "support/memory/pool.h"
#include "tests/fuzz/fuzz_environment.h"

namespace {

UINTN Length(const CHAR16* text) {
  UINTN length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(data);
  CHAR16* bounded = BuiltInDevicePathText(path, size);
  if (bounded == nullptr) return 0;
  if (Length(bounded) > 478) std::abort();
  if (ValidDevicePathSize(path, size) != 0) {
    CHAR16* unbounded = DevicePathToDisplayString(path);
    if (unbounded == nullptr) std::abort();
    for (UINTN i = 0;; ++i) {
      if (bounded[i] != unbounded[i]) std::abort();
      if (bounded[i] == 0) break;
    }
    PoolFree(unbounded);
  }
  PoolFree(bounded);
  return 0;
}
