#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/pictures/packed_picture.h"
#include "update_progress/images/images.h"

RawImage* ExpandUpdateLogo() {
  UINT32 length = 0;
  CopyBytes(&length, kUpdateLogoPacked, sizeof(length));
  std::span<const UINT8> packed(kUpdateLogoPacked + sizeof(length), length - sizeof(length));
  PackedPictureSize size{};
  if (!ReadPackedPictureSize(packed, &size)) return nullptr;
  PoolPtr<RawImage> logo(AllocateRawImage(size.Width, size.Height));
  if (!logo) return nullptr;
  std::span<UINT8> pixels(reinterpret_cast<UINT8*>(logo->Pixels()), size.PixelBytes());
  if (EFI_ERROR(ExpandPackedPicture(packed, pixels))) return nullptr;
  return logo.Release();
}
