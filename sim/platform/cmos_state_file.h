// CMOS in the state folder: cmos.bin holds both banks (256 bytes each), written whole
// through a temporary file and a rename so that a failed write leaves the old one.
#pragma once

#include <filesystem>

namespace sim {

class Cmos;

// Nothing to do without a state folder or without the file; a file that is not two
// banks is a StateError.
void LoadCmosState(const std::filesystem::path& state_dir, Cmos& cmos);
// Creates the state folder when needed; a StateError when it cannot be written.
void SaveCmosState(const std::filesystem::path& state_dir, const Cmos& cmos);

}  // namespace sim
