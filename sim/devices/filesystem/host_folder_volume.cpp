/*
 * Reads a volume's settings and then keeps the open files served from them. The folder is made
 * canonical before the placed files are read, since their paths are built on it and later lookups
 * compare whole paths. Each open file is held in two sets: the volume's own, from which the
 * destructor frees what was left open, and one shared by all volumes, in which a bare protocol
 * pointer is looked up. Open and Close must change both together.
 */
#include "sim/devices/filesystem/host_folder_volume.h"

#include <algorithm>

#include "sim/core/host_file.h"
#include "sim/platform/platform.h"
#include "sim/protocols/unicode_collation.h"

namespace sim {
namespace {

std::set<HostFile*>& LiveFiles() {
  static std::set<HostFile*> live;
  return live;
}

}  // namespace

VolumeSettings ReadVolumeSettings(const ConfigNode& config) {
  config.AllowOnly({"folder", "label", "images"});
  VolumeSettings settings;
  std::filesystem::path folder = config["folder"].String();
  if (const std::string& base = ConfigNode::BaseFolder(); !base.empty()) {
    // An absolute folder replaces the base in this join: /srv/a joined with /etc gives /etc. The
    // check that follows therefore has to look at the joined path.
    folder = std::filesystem::path(base) / folder;
    if (!PathIsInside(folder, base))
      config["folder"].Fail("\"" + Shortened(config["folder"].String()) + "\" leads outside the machine file's folder");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) config["folder"].Fail("not a folder: " + folder.string());
  settings.folder = std::filesystem::canonical(folder, error);
  if (error) config["folder"].Fail("cannot be read: " + folder.string());
  settings.label = config.Has("label") ? config["label"].Utf16() : u"";
  if (auto images = config.Get("images")) settings.placed = ReadPlacedImages(*images, settings.folder);
  return settings;
}

bool SameFileName(const std::u16string& a, const std::u16string& b) {
  // The size test comes first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return CollationUpper(x) == CollationUpper(y);
         });
}

namespace {
// The name that follows `directory` in `path` when `path` lies below it, else empty.
std::filesystem::path NameBelow(const std::filesystem::path& directory, const std::filesystem::path& path) {
  // Whole path elements are compared: /v/EFI against /v/EFI/Tools/a.efi yields Tools, while
  // /v/EFI2/a.efi and /v/EFI itself yield nothing.
  auto mismatch = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  if (mismatch.first != directory.end() || mismatch.second == path.end()) return {};
  return *mismatch.second;
}
}  // namespace

const std::vector<std::uint8_t>* HostFolderVolume::PlacedFile(const std::filesystem::path& path) const {
  auto found = settings_.placed.find(path);
  return found == settings_.placed.end() ? nullptr : &found->second;
}

bool HostFolderVolume::IsDirectory(const std::filesystem::path& path) const {
  std::error_code error;
  // Placed files are looked up first, so one hides whatever the host folder has at the same path.
  if (PlacedFile(path) != nullptr) return false;
  if (std::filesystem::is_directory(path, error)) return true;
  return std::any_of(settings_.placed.begin(), settings_.placed.end(),
                     [&](const auto& placed) { return !NameBelow(path, placed.first).empty(); });
}

std::vector<std::filesystem::path> HostFolderVolume::PlacedEntries(const std::filesystem::path& directory) const {
  std::vector<std::filesystem::path> entries;
  for (const auto& [path, bytes] : settings_.placed) {
    std::filesystem::path name = NameBelow(directory, path);
    if (name.empty()) continue;
    std::filesystem::path entry = directory / name;
    // EFI/a.efi and EFI/b.efi both yield EFI at the root, which is listed once. Names that the
    // host folder has too are not filtered out here.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
  }
  return entries;
}

// root_ is copied from settings_, not from the parameter, which has been moved from by then;
// settings_ must stay declared before root_.
HostFolderVolume::HostFolderVolume(VolumeSettings settings, UINT64 volume_bytes, UINT32 block_size)
    : settings_(std::move(settings)), root_(settings_.folder), volume_bytes_(volume_bytes), block_size_(block_size) {
  instance_.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  instance_.protocol.OpenVolume = OpenVolume;
  instance_.owner = this;
}

HostFolderVolume::~HostFolderVolume() {
  for (HostFile* file : open_) {
    // Close is not used here, as it would erase from open_ while the loop walks it.
    LiveFiles().erase(file);
    delete file;
  }
}

HostFile* HostFolderVolume::Open(const std::filesystem::path& host_path, bool directory) {
  auto* file = new HostFile{};
  FillFileProtocol(&file->protocol);
  file->volume = this;
  file->host_path = host_path;
  file->directory = directory;
  open_.insert(file);
  LiveFiles().insert(file);
  return file;
}

void HostFolderVolume::Close(HostFile* file) {
  open_.erase(file);
  LiveFiles().erase(file);
  delete file;
}

void HostFolderVolume::Report(nlohmann::json& section) const {
  section["folder"] = root_.string();
  section["label"] = Utf16ToUtf8(settings_.label);
  section["open_files"] = open_.size();
  for (const auto& [path, bytes] : settings_.placed)
    section["placed_files"].push_back(path.lexically_relative(root_).generic_string());
  // Starting from an array makes a volume without refusals report [], while placed_files is absent
  // when nothing was placed.
  nlohmann::json refused = nlohmann::json::array();
  for (const auto& name : refusals_) refused.push_back(Utf16ToUtf8(name));
  section["refused_names"] = refused;
}

EFI_STATUS EFIAPI HostFolderVolume::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count("SimpleFileSystem.OpenVolume");
  if (This == nullptr || Root == nullptr) return EFI_INVALID_PARAMETER;
  HostFolderVolume* volume = reinterpret_cast<SimpleFileSystemInstance*>(This)->owner;
  *Root = &volume->Open(volume->root_, true)->protocol;
  return EFI_SUCCESS;
}

HostFile* LiveHostFile(EFI_FILE_PROTOCOL* This) {
  // The address is only compared, never dereferenced, so null or the address of a freed record can
  // be passed.
  auto* file = reinterpret_cast<HostFile*>(This);
  return LiveFiles().count(file) != 0 ? file : nullptr;
}

}  // namespace sim
