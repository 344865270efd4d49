#include "sim/platform/cmos_state_file.h"

#include <fstream>

#include "sim/buses/cmos.h"
#include "sim/core/host_file.h"
#include "sim/machine/machine_error.h"

namespace sim {
namespace {

constexpr char kCmosStateFile[] = "cmos.bin";

}  // namespace

void LoadCmosState(const std::filesystem::path& state_dir, Cmos& cmos) {
  if (state_dir.empty()) return;
  std::filesystem::path file = state_dir / kCmosStateFile;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return;
  HostFileRead read = ReadHostFile(file, 512);
  if (!read.problem.empty() && read.problem.rfind("larger than", 0) != 0)
    throw StateError(file.string() + ": " + read.problem);
  const std::vector<std::uint8_t>& bytes = read.bytes;
  if (bytes.size() != 512) throw StateError(file.string() + ": expected 512 bytes (two CMOS banks)");
  for (int bank = 0; bank < 2; ++bank)
    for (int index = 0; index < 256; ++index)
      cmos.Write(bank, static_cast<std::uint8_t>(index), bytes[bank * 256 + index]);
}

void SaveCmosState(const std::filesystem::path& state_dir, const Cmos& cmos) {
  if (state_dir.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(state_dir, error);
  if (error) throw StateError(state_dir.string() + ": " + error.message());
  std::filesystem::path file = state_dir / kCmosStateFile;
  std::filesystem::path temporary = state_dir / (std::string(".") + kCmosStateFile + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (int bank = 0; bank < 2; ++bank) out.write(reinterpret_cast<const char*>(cmos.Bank(bank).data()), 256);
    if (!out) throw StateError(temporary.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw StateError(file.string() + ": " + error.message());
  }
}

}  // namespace sim
