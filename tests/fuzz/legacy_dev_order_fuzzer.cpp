// The LegacyDevOrder record walk over a variable's bytes: for every class a record it
// finds must lie wholly inside the bytes, and its entries are read and written back.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "boot_manager/maintenance_pages/legacy_order/legacy_dev_order.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  // A copy of exactly the input's size, so that the sanitizers see any byte read past it.
  std::vector<std::uint8_t> bytes(data, data + size);
  for (unsigned type = 0; type < 256; ++type) {
    LegacyDevOrderRecord record{};
    EFI_STATUS status = FindLegacyDevOrderRecord(bytes.data(), bytes.size(), static_cast<UINT8>(type), &record);
    if (status == EFI_NOT_FOUND || status == EFI_VOLUME_CORRUPTED) continue;
    if (status != EFI_SUCCESS) std::abort();
    if (record.Entries < bytes.data() + 3 || record.Entries + 2 * record.EntryCount > bytes.data() + bytes.size())
      std::abort();
    if (record.Entries[-3] != type) std::abort();
    for (UINTN i = 0; i < record.EntryCount; ++i) SetLegacyDevOrderEntry(record, i, LegacyDevOrderEntry(record, i));
  }
  if (!std::equal(bytes.begin(), bytes.end(), data)) std::abort();
  return 0;
}
