#include "sim/platform/host_images.h"

#include <map>

namespace sim {
namespace {
std::map<std::string, HostImage, std::less<>>& Images() {
  static std::map<std::string, HostImage, std::less<>> images;
  return images;
}
}  // namespace

bool RegisterHostImage(std::string name, EFI_IMAGE_ENTRY_POINT entry, ImageKind kind) {
  Images()[name] = HostImage{name, entry, kind};
  return true;
}

void UnregisterHostImage(std::string_view name) {
  auto found = Images().find(name);
  if (found != Images().end()) Images().erase(found);
}

const HostImage* FindHostImage(std::string_view name) {
  auto found = Images().find(name);
  // The pointer stays valid until the name is unregistered, because map nodes do not move;
  // registering again overwrites the entry in place.
  return found == Images().end() ? nullptr : &found->second;
}

std::vector<std::string> HostImageNames() {
  std::vector<std::string> names;
  for (const auto& [name, image] : Images()) names.push_back(name);
  return names;
}

namespace {
constexpr char kHostImageMagic[] = "SIM-HOST-IMAGE:";  // followed by the name
}

std::vector<std::uint8_t> HostImageSource(std::string_view name) {
  std::string text = std::string(kHostImageMagic) + std::string(name);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::filesystem::path PeImageFile(const std::filesystem::path& images_dir, const std::string& name) {
  if (images_dir.empty() || name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return {};
  return images_dir / (name + ".efi");
}

namespace {
std::filesystem::path& ImagesFolderInUse() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

const std::filesystem::path& DeviceImagesFolder() { return ImagesFolderInUse(); }

DeviceImagesFolderScope::DeviceImagesFolderScope(std::filesystem::path folder) : previous_(ImagesFolderInUse()) {
  ImagesFolderInUse() = std::move(folder);
}

DeviceImagesFolderScope::~DeviceImagesFolderScope() { ImagesFolderInUse() = previous_; }

std::string HostImageNameFromSource(const void* source, std::size_t size) {
  // The terminator is left out of the size, and a buffer holding the marker alone counts as no
  // host image.
  constexpr std::size_t kMagicSize = sizeof kHostImageMagic - 1;
  if (source == nullptr || size <= kMagicSize) return {};
  std::string_view text(static_cast<const char*>(source), size);
  if (text.substr(0, kMagicSize) != kHostImageMagic) return {};
  return std::string(text.substr(kMagicSize));
}

}  // namespace sim
