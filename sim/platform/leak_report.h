// The run report's view of the memory still allocated at the end of a run and of the
// images loaded in it. Each allocation names where it came from: for host code the
// function and source line that asked for it (past the pool helpers), for an image's
// code its offset in the image and the image's load address (and, when the image's
// symbol file NAME.debug lies beside it, the function and line).
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/boot_services/boot_services.h"
#include "sim/platform/allocation_reach.h"

namespace sim {

// [{"name", "base", "size", "pe_file"}], in load order.
nlohmann::json LoadedImageList(const std::vector<LoadedImageRecord>& images);

// {"leaks": [...], "kept": [...]}: "kept" holds what the firmware still holds for the
// life of the boot (reached from `roots`, allocation_reach.h), each with "kept_by";
// "leaks" the rest.
nlohmann::json AllocationsLeft(const std::vector<Allocation>& left, const std::vector<LoadedImageRecord>& images,
                               const std::vector<MemoryRoot>& roots, bool boot_services_exited,
                               const std::filesystem::path& images_dir);

}  // namespace sim
