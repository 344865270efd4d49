// Loads a PE32+ EFI image into host memory so the simulator can run it: checks the
// headers, maps the sections, applies the base relocations and registers the image's
// code with the privileged-instruction trap. A malformed image is refused with
// EFI_LOAD_ERROR and a reason; nothing in it is trusted before it is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "uefi/tables.h"

namespace sim {

struct PeLoadResult;

// An image mapped in memory; unmapped (and its code unregistered) when destroyed.
class MappedImage {
 public:
  ~MappedImage();
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;

  const std::string& Name() const { return name_; }
  void* Base() const { return base_; }
  std::size_t Size() const { return size_; }  // SizeOfImage
  std::uint16_t Subsystem() const { return subsystem_; }
  EFI_IMAGE_ENTRY_POINT Entry() const { return entry_; }

 private:
  friend PeLoadResult LoadPeImage(std::span<const std::uint8_t> bytes, std::string name);
  MappedImage() = default;

  std::string name_;
  void* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_size_ = 0;
  std::uint16_t subsystem_ = 0;
  EFI_IMAGE_ENTRY_POINT entry_ = nullptr;
};

struct PeLoadResult {
  std::unique_ptr<MappedImage> image;
  EFI_STATUS status = EFI_SUCCESS;  // EFI_LOAD_ERROR when the image was refused
  std::string error;                // the reason, empty on success
};

// The largest SizeOfImage accepted (our images are a few hundred KiB).
inline constexpr std::uint64_t kMaxImageSize = 64ull << 20;

PeLoadResult LoadPeImage(std::span<const std::uint8_t> bytes, std::string name);

}  // namespace sim
