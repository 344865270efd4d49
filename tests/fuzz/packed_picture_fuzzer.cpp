// Packed pictures as the images carry them, but of any bytes: the expander must read only
// inside the bytes given and write only inside the output, whatever they declare.
#include <cstdlib>
#include <vector>

#include "support/pictures/packed_picture.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool initialized = (InitializeFuzzEnvironment(), true);
  (void)initialized;
  // A copy of exactly the input's size, so that the sanitizers see any byte read past it.
  std::vector<std::uint8_t> packed(data, data + size);
  PackedPictureSize declared{};
  if (!ReadPackedPictureSize(packed, &declared)) {
    std::vector<std::uint8_t> none;
    if (ExpandPackedPicture(packed, none) != EFI_VOLUME_CORRUPTED) std::abort();
    return 0;
  }
  // Outputs of exactly the declared size (kept small enough to fuzz quickly) and of one
  // pixel less, which must be refused before anything is written.
  constexpr std::size_t kLargest = 1 << 20;
  if (declared.PixelBytes() > kLargest) return 0;
  std::vector<std::uint8_t> out(declared.PixelBytes());
  EFI_STATUS status = ExpandPackedPicture(packed, out);
  if (status != EFI_SUCCESS && status != EFI_VOLUME_CORRUPTED) std::abort();
  if (!out.empty()) {
    std::vector<std::uint8_t> short_out(out.size() - 4, 0x5A);
    if (ExpandPackedPicture(packed, short_out) != EFI_BUFFER_TOO_SMALL) std::abort();
    for (std::uint8_t byte : short_out)
      if (byte != 0x5A) std::abort();
  }
  return 0;
}
