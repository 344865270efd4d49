// The walk of a version resource over a resource section of any bytes: the first four
// bytes are the resource directory's RVA, the rest is the section data. The walk reads
// nothing outside the section (an exact-size copy makes a stray read visible to the
// address sanitizer) and answers TRUE or FALSE.
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "boot_manager/enumeration/hand_over/version_resource.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  UINT32 rva = 0;
  std::memcpy(&rva, data, sizeof rva);
  std::vector<UINT8> section(data + 4, data + size);
  BOOLEAN above = VersionResourceAbove61(std::span<const UINT8>(section.data(), section.size()), rva);
  if (above != TRUE && above != FALSE) std::abort();
  return 0;
}
