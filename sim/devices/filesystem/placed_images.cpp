#include "sim/devices/filesystem/placed_images.h"

#include <algorithm>

#include "sim/core/host_file.h"
#include "sim/devices/filesystem/host_folder_volume.h"
#include "sim/pe/pe_loader.h"
#include "sim/platform/host_images.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SplitOnSlash(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '/') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

bool IsFileName(const std::string& part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of(std::string("\\\0", 2)) == std::string::npos && Utf8ToUtf16(part).has_value();
}

// The entry of host folder `folder` named `name` without regard to case, if any.
std::optional<fs::path> HostEntry(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  const std::u16string wanted = *Utf8ToUtf16(name);
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::optional<std::u16string> entry_name = Utf8ToUtf16(entry.path().filename().string());
    if (entry_name && SameFileName(*entry_name, wanted)) return entry.path();
  }
  return std::nullopt;
}

// Where the member's path lies on the volume: folders the host folder has are taken as
// they resolve there (they must stay inside it); the rest is added below them.
fs::path PlacedPath(const ConfigNode& node, const std::string& text, const fs::path& root) {
  const std::vector<std::string> parts = SplitOnSlash(text);
  if (!std::all_of(parts.begin(), parts.end(), IsFileName))
    node.Fail("\"" + Shortened(text) + "\" is not a path on the volume (names separated by /, no . or ..)");
  fs::path current = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::optional<fs::path> existing = HostEntry(current, parts[i]);
    if (!existing) {
      current /= parts[i];
      continue;
    }
    std::error_code error;
    if (last) {
      if (fs::is_directory(*existing, error)) node.Fail("\"" + Shortened(text) + "\" is a folder on the volume");
      current /= existing->filename();
      continue;
    }
    fs::path resolved = fs::canonical(*existing, error);
    if (error || !PathIsInside(resolved, root))
      node.Fail("\"" + Shortened(text) + "\" leads outside the volume's folder");
    if (!fs::is_directory(resolved, error)) node.Fail("\"" + Shortened(text) + "\" runs through a file on the volume");
    current = resolved;
  }
  return current;
}

// The bytes a file holding image `name` has in this run.
std::vector<std::uint8_t> ImageBytes(const ConfigNode& node) {
  const std::string name = node.String();
  const fs::path& images_dir = DeviceImagesFolder();
  if (images_dir.empty()) {
    if (FindHostImage(name) == nullptr) node.Fail("unknown image \"" + Shortened(name) + "\"");
    return HostImageSource(name);
  }
  const fs::path file = PeImageFile(images_dir, name);
  if (file.empty())
    node.Fail("\"" + Shortened(name) + "\" is not an image name (a file name in the --images folder, no path)");
  std::error_code error;
  if (!fs::exists(file, error)) node.Fail("no image \"" + Shortened(name) + "\" in the --images folder");
  HostFileRead read = ReadHostFile(file, kMaxImageSize);
  if (read.problem.empty() && read.bytes.empty()) read.problem = "the file is empty";
  if (!read.problem.empty()) node.Fail(file.filename().string() + " in the --images folder: " + read.problem);
  return std::move(read.bytes);
}

// True when one path is the other or lies below it (names compared as the volume
// compares them): a file cannot also be a folder, nor two files one.
bool Overlap(const fs::path& a, const fs::path& b) {
  auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), [](const fs::path& x, const fs::path& y) {
    return SameFileName(Utf8ToUtf16(x.string()).value_or(u""), Utf8ToUtf16(y.string()).value_or(u""));
  });
  return mismatch.first == a.end() || mismatch.second == b.end();
}

}  // namespace

PlacedFiles ReadPlacedImages(const ConfigNode& images, const fs::path& root) {
  PlacedFiles placed;
  for (const auto& [text, node] : images.Members()) {
    fs::path path = PlacedPath(node, text, root);
    for (const auto& [other, bytes] : placed)
      if (Overlap(path, other))
        node.Fail("\"" + Shortened(text) + "\" is placed where another image of this volume lies");
    placed.emplace(std::move(path), ImageBytes(node));
  }
  return placed;
}

}  // namespace sim
