// IsValidLoadOption over a variable's bytes; a record it accepts is split into its
// fields, and every device path of its list is measured and shown as the boot
// maintenance pages show it.
#include <cstdlib>

#include "boot_manager/core/device_path.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/load_option_record.h"
#include "support/memory/pool.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  if (!IsValidLoadOption(data, size)) return 0;
  LoadOptionView view{};
  if (!ReadLoadOption(data, size, &view)) std::abort();
  const auto* list = reinterpret_cast<const std::uint8_t*>(view.FilePathList);
  if (list + view.FilePathListLength + view.OptionalDataSize != data + size) std::abort();
  UINTN remaining = view.FilePathListLength;
  while (remaining != 0) {
    const auto* path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(list);
    UINTN pathSize = ValidDevicePathSize(path, remaining);
    if (pathSize == 0) std::abort();  // the check accepted the list
    PoolFree(DevicePathToDisplayString(path));
    list += pathSize;
    remaining -= pathSize;
  }
  return 0;
}
