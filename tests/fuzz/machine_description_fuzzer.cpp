// The machine description reader over any text: a description is accepted or refused
// with a MachineError (a JSON pointer and a problem); nothing else may come out of it,
// however deep, large or odd the input. "file" references resolve in a small folder of
// its own, so references leading outside it are refused as in a real run.
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/machine/machine.h"
#include "tests/fuzz/fuzz_environment.h"

namespace {

std::filesystem::path BaseFolder() {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("selvane-machine-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "disk");
  std::ofstream(folder / "blob.bin", std::ios::binary) << "blob";
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path base = BaseFolder();
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    sim::ParseMachine(text, "fuzz.json", base);
  } catch (const sim::MachineError& error) {
    if (error.JsonPath().empty() || error.JsonPath()[0] != '/') std::abort();  // always a pointer
  }
  return 0;
}
