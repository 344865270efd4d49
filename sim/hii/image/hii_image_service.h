// The platform's EFI_HII_IMAGE_PROTOCOL over the image packages of the HII database.
// GetImage finds an image by id in a package list's image packages and hands out its
// pixels (a pool buffer the caller frees); images this platform cannot decode answer
// EFI_UNSUPPORTED. Adding, replacing and drawing images is not offered
// (EFI_UNSUPPORTED): no image package of ours needs it. Refused packages are kept for
// the run report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "uefi/protocols/hii_image.h"

namespace sim {

class HiiDatabase;

class HiiImageService {
 public:
  explicit HiiImageService(const HiiDatabase& database);
  ~HiiImageService();
  HiiImageService(const HiiImageService&) = delete;
  HiiImageService& operator=(const HiiImageService&) = delete;

  EFI_HII_IMAGE_PROTOCOL* Protocol();
  EFI_STATUS GetImage(EFI_HII_HANDLE list, EFI_IMAGE_ID id, EFI_IMAGE_INPUT* image);
  const std::vector<std::string>& Errors() const { return errors_; }

  struct Record;

 private:
  std::unique_ptr<Record> record_;
  const HiiDatabase& database_;
  std::vector<std::string> errors_;
};

}  // namespace sim
