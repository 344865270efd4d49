// Reading the host files a run is given (machine "file" references, state folder
// entries, images) so that a hostile path cannot hang or flood the simulator: only a
// regular file is read (a FIFO, a device such as /dev/zero or a folder is refused
// without blocking), and never more than a stated number of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct HostFileRead {
  std::vector<std::uint8_t> bytes;
  std::string problem;  // empty on success: "is a folder", "larger than 4096 bytes", ...
};

HostFileRead ReadHostFile(const std::filesystem::path& path, std::uint64_t max_bytes);

// A text from outside (a name, a value) cut to a length fit for a one-line message.
std::string Shortened(const std::string& text, std::size_t max_chars = 64);

// True when `path` (after resolving every symbolic link and "..") lies in `folder`.
bool PathIsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace sim
