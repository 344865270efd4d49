/*
 * Lists a volume's entries depth first, each folder ahead of what it holds. Walk takes one
 * folder's entries from EntriesOf, appends each and descends, carrying two paths: where the folder
 * is read on the host and where it lies on the volume. Entries of placed files point into the
 * settings, which must outlive the list.
 */
#include "sim/devices/filesystem/volume_contents.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "sim/core/host_file.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

class ContentsWalk {
 public:
  explicit ContentsWalk(const VolumeSettings& settings) : settings_(settings) {}

  std::vector<VolumeEntry> Run() {
    Walk(settings_.folder, fs::path(), 0);
    return std::move(entries_);
  }

 private:
  // The entries of one folder of the volume by name: the host's, then placed ones.
  std::map<fs::path, VolumeEntry> EntriesOf(const fs::path& host_folder, const fs::path& relative) const {
    std::map<fs::path, VolumeEntry> entries;
    std::error_code error;
    // A folder that only placed files create does not exist on the host; the error_code form then
    // gives an empty range instead of throwing.
    for (const auto& item : fs::directory_iterator(host_folder, error)) {
      const fs::path& path = item.path();
      if (!PathIsInside(path, settings_.folder)) continue;  // a link out of the folder is refused
      VolumeEntry entry{relative / path.filename(), fs::is_directory(path, error), path, nullptr};
      if (!entry.directory && !fs::is_regular_file(path, error)) continue;
      entries[path.filename()] = entry;
    }
    fs::path volume_folder = settings_.folder / relative;
    for (const auto& [place, bytes] : settings_.placed) {
      auto mismatch = std::mismatch(volume_folder.begin(), volume_folder.end(), place.begin(), place.end());
      if (mismatch.first != volume_folder.end() || mismatch.second == place.end()) continue;
      fs::path name = *mismatch.second;
      bool leaf = std::next(mismatch.second) == place.end();
      // Indexing makes a blank entry for a new name, recognised below by its empty relative path.
      // A folder found earlier is kept, whereas a placed file overwrites a host file.
      VolumeEntry& entry = entries[name];
      if (leaf) {
        entry = {relative / name, false, fs::path(), &bytes};
      } else if (entry.relative.empty()) {
        entry = {relative / name, true, fs::path(), nullptr};
      }
    }
    return entries;
  }

  void Walk(const fs::path& host_folder, const fs::path& relative, std::size_t depth) {
    // The root is depth 0, so folders at depth 128 are still read and one at 129 throws.
    if (depth > kMaxVolumeDepth)
      throw std::invalid_argument("folders nest deeper than " + std::to_string(kMaxVolumeDepth) +
                                  " levels (a link loop?)");
    for (auto& [name, entry] : EntriesOf(host_folder, relative)) {
      if (entries_.size() >= kMaxVolumeEntries)
        throw std::invalid_argument("more than " + std::to_string(kMaxVolumeEntries) + " files");
      entries_.push_back(entry);
      if (entry.directory) Walk(entry.host.empty() ? host_folder / name : entry.host, entry.relative, depth + 1);
    }
  }

  const VolumeSettings& settings_;
  std::vector<VolumeEntry> entries_;
};

}  // namespace

std::vector<VolumeEntry> ListVolumeContents(const VolumeSettings& settings) { return ContentsWalk(settings).Run(); }

}  // namespace sim
