// The PE loader's header, section and relocation checks over any bytes: an image is
// refused with EFI_LOAD_ERROR and a reason, or mapped with its entry point inside its
// code. Nothing runs; the mapping is released after each input.
#include <cstdlib>
#include <span>

#include "sim/pe/pe_loader.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::PeLoadResult result = sim::LoadPeImage(std::span<const std::uint8_t>(data, size), "fuzz.efi");
  if (!result.image) {
    if (result.status != EFI_LOAD_ERROR || result.error.empty()) std::abort();
    return 0;
  }
  const auto* base = static_cast<const std::uint8_t*>(result.image->Base());
  const auto* entry = reinterpret_cast<const std::uint8_t*>(result.image->Entry());
  if (entry < base || entry >= base + result.image->Size()) std::abort();
  return 0;
}
