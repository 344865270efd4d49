#include "sim/hii/image/hii_image_service.h"

#include "sim/hii/database/hii_database.h"
#include "sim/hii/image/image_package.h"
#include "sim/platform/platform.h"
#include "sim/protocols/firmware_pool.h"

namespace sim {
namespace {

void Count(const char* member) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("HiiImage.") + member);
}

}  // namespace

struct HiiImageService::Record {
  EFI_HII_IMAGE_PROTOCOL protocol;
  HiiImageService* owner;

  static HiiImageService& Of(const EFI_HII_IMAGE_PROTOCOL* This) {
    return *reinterpret_cast<const Record*>(This)->owner;
  }
  static EFI_STATUS EFIAPI NewImage(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_HANDLE, EFI_IMAGE_ID*,
                                    const EFI_IMAGE_INPUT*) {
    Count("NewImage");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI GetImage(const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_HANDLE List, EFI_IMAGE_ID Id,
                                    EFI_IMAGE_INPUT* Image) {
    Count("GetImage");
    return Of(This).GetImage(List, Id, Image);
  }
  static EFI_STATUS EFIAPI SetImage(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_HANDLE, EFI_IMAGE_ID,
                                    const EFI_IMAGE_INPUT*) {
    Count("SetImage");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI DrawImage(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_DRAW_FLAGS, const EFI_IMAGE_INPUT*,
                                     EFI_IMAGE_OUTPUT**, UINTN, UINTN) {
    Count("DrawImage");
    return EFI_UNSUPPORTED;
  }
  static EFI_STATUS EFIAPI DrawImageId(const EFI_HII_IMAGE_PROTOCOL*, EFI_HII_DRAW_FLAGS, EFI_HII_HANDLE, EFI_IMAGE_ID,
                                       EFI_IMAGE_OUTPUT**, UINTN, UINTN) {
    Count("DrawImageId");
    return EFI_UNSUPPORTED;
  }
};

HiiImageService::HiiImageService(const HiiDatabase& database)
    : record_(std::make_unique<Record>()), database_(database) {
  record_->protocol = {Record::NewImage, Record::GetImage, Record::SetImage, Record::DrawImage, Record::DrawImageId};
  record_->owner = this;
}

HiiImageService::~HiiImageService() = default;

EFI_HII_IMAGE_PROTOCOL* HiiImageService::Protocol() { return &record_->protocol; }

EFI_STATUS HiiImageService::GetImage(EFI_HII_HANDLE list, EFI_IMAGE_ID id, EFI_IMAGE_INPUT* image) {
  if (image == nullptr || id == 0) return EFI_INVALID_PARAMETER;
  const auto* found = database_.Find(list);
  if (found == nullptr) return EFI_NOT_FOUND;
  for (const auto& package : found->packages) {
    if (package.type != EFI_HII_PACKAGE_IMAGES) continue;
    std::string error;
    auto images = ParseImagePackage(package.bytes, &error);
    if (!images) {
      errors_.push_back(error);
      continue;
    }
    auto entry = images->find(id);
    if (entry == images->end()) continue;
    if (!entry->second.decodable) return EFI_UNSUPPORTED;
    const std::size_t bytes = entry->second.pixels.size() * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
    auto* bitmap =
        static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(AllocateFirmwarePool(bytes, entry->second.pixels.data()));
    if (bitmap == nullptr && bytes != 0) return EFI_OUT_OF_RESOURCES;
    image->Flags = 0;
    image->Width = entry->second.width;
    image->Height = entry->second.height;
    image->Bitmap = bitmap;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace sim
