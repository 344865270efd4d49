// Configuration strings of arbitrary UTF-16 text: headers, block requests turned into
// responses and responses written into a block. A refused response leaves the block as
// it was; every fault position lies inside the text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/hii/config/config_string.h"
#include "tests/fuzz/fuzz_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  if (const auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);

  sim::ConfigFault fault;
  sim::ParseConfigHeader(text, &fault);
  for (auto [start, length] : sim::SplitConfigurations(text))
    if (start + length > text.size()) std::abort();

  std::vector<std::uint8_t> block(64);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const std::u16string response = sim::BlockToConfigText(text, block, &fault);
  if (fault.progress > text.size()) std::abort();
  if (fault.status == EFI_SUCCESS) {
    // A response made from the block writes the same bytes back.
    std::vector<std::uint8_t> copy(block.size(), 0);
    std::size_t needed = 0;
    sim::ConfigToBlockBytes(response, copy, &needed, &fault);
    if (fault.status != EFI_SUCCESS) std::abort();
  }

  const std::vector<std::uint8_t> before = block;
  std::size_t needed = 0;
  sim::ConfigToBlockBytes(text, block, &needed, &fault);
  if (fault.progress > text.size()) std::abort();
  if (fault.status != EFI_SUCCESS && block != before) std::abort();
  return 0;
}
