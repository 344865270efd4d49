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
  return found == Images().end() ? nullptr : &found->second;
}

std::vector<std::string> HostImageNames() {
  std::vector<std::string> names;
  for (const auto& [name, image] : Images()) names.push_back(name);
  return names;
}

}  // namespace sim
