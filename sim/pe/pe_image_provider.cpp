#include "sim/pe/pe_image_provider.h"

#include <cstring>
#include <memory>
#include <span>

#include <cstdio>

#include "sim/buses/system_bus.h"
#include "sim/pe/pe_loader.h"
#include "sim/pe/physical_windows.h"
#include "sim/platform/platform.h"
#include "uefi/pe.h"

namespace sim {
namespace {

constexpr std::uint8_t kMediaFilePathSubtype = 0x04;

// Checks only the MZ magic, leaving full validation to LoadPeImage. The memcpy allows an unaligned
// source.
bool LooksLikePe(const void* source, UINTN size) {
  std::uint16_t magic = 0;
  if (source == nullptr || size < sizeof magic) return false;
  std::memcpy(&magic, source, sizeof magic);
  return magic == IMAGE_DOS_SIGNATURE;
}

std::string Utf16ToNarrow(const std::uint8_t* text, std::size_t bytes) {
  std::string out;
  // Stops at a NUL and ignores an odd last byte. Each unit outside ASCII becomes one '?', so a
  // surrogate pair gives two.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t c = static_cast<char16_t>(text[i] | (text[i + 1] << 8));
    if (c == 0) break;
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

// Every physical range the active platform's bus has claimed.
std::string PlaceMachineWindows(std::unique_ptr<PhysicalWindows>& windows) {
  windows = std::make_unique<PhysicalWindows>();
  Platform* platform = Platform::Active();
  // Without an active platform the set stays empty but exists, so it counts as placed.
  if (platform == nullptr) return {};
  for (const SystemBus::MemoryClaim& claim : platform->Bus().MemoryClaims()) {
    std::string problem = windows->Place(claim.base, claim.size);
    if (!problem.empty()) return claim.owner + ": " + problem;
  }
  return {};
}

}  // namespace

std::string PeImageNameFromPath(const EFI_DEVICE_PATH_PROTOCOL* path) {
  std::string name = "pe-image";
  // Walk at most a bounded number of nodes; a node shorter than its header ends the walk.
  const auto* node = reinterpret_cast<const std::uint8_t*>(path);
  for (int count = 0; node != nullptr && count < 64; ++count) {
    const std::uint16_t length = static_cast<std::uint16_t>(node[2] | (node[3] << 8));
    if (node[0] == END_DEVICE_PATH_TYPE || length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    if (node[0] == MEDIA_DEVICE_PATH && node[1] == kMediaFilePathSubtype) {
      // A later file path node replaces the name, so "\EFI\BOOT" followed by "BOOTX64.EFI" gives
      // "BOOTX64.EFI". The length is at least 4 here, so the subtraction cannot go negative.
      std::string file = Utf16ToNarrow(node + 4, length - 4);
      const std::size_t slash = file.find_last_of("\\/");
      name = slash == std::string::npos ? file : file.substr(slash + 1);
    }
    node += length;
  }
  return name;
}

ImageProvider MakePeImageProvider() {
  // The machine's windows are placed when the first PE image loads and stay placed for
  // the life of the provider (the platform's boot services).
  auto windows = std::make_shared<std::unique_ptr<PhysicalWindows>>();
  return [windows](const ImageRequest& request) -> std::optional<ImageProviderResult> {
    if (!LooksLikePe(request.source, request.source_size)) return std::nullopt;
    const std::string name = PeImageNameFromPath(request.device_path);
    ImageProviderResult result;
    std::string problem = *windows ? std::string() : PlaceMachineWindows(*windows);
    if (!problem.empty()) {
      windows->reset();
      std::fprintf(stderr, "fwsim: %s: %s\n", name.c_str(), problem.c_str());
      result.error = EFI_LOAD_ERROR;
      return result;
    }
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(request.source), request.source_size);
    PeLoadResult loaded = LoadPeImage(bytes, name);
    if (!loaded.image) {
      std::fprintf(stderr, "fwsim: %s refused: %s\n", name.c_str(), loaded.error.c_str());
      result.error = loaded.status;
      return result;
    }
    std::shared_ptr<MappedImage> image(std::move(loaded.image));
    LoadedImageInfo info;
    info.name = image->Name();
    info.entry = image->Entry();
    info.image_base = image->Base();
    info.image_size = image->Size();
    info.subsystem = image->Subsystem();
    info.pe_file = true;
    info.on_unload = [image]() mutable { image.reset(); };
    result.image = std::move(info);
    return result;
  };
}

}  // namespace sim
