// The "SelvaneImages" package, built when the forms are installed: the package header,
// one vendor block (type 0x32, second type 0x80) with the picture's width, height and
// pixels, and the end block. Only the picture is stored in the image, packed.
#include "uefi/hii/image_package.h"
#include "boot_manager/maintenance_pages/forms/form_packages.h"
#include "support/memory/memory.h"
#include "support/pictures/packed_picture.h"

namespace {

constexpr UINT8 kVendorPicture = 0x80;
constexpr UINTN kBlobLengthSize = sizeof(UINT32);
constexpr UINTN kPictureSizeBytes = 2 * sizeof(UINT16);
constexpr UINTN kPixelsAt =
    kBlobLengthSize + sizeof(EFI_HII_IMAGE_PACKAGE_HDR) + sizeof(EFI_HII_IIBT_EXT4_BLOCK) + kPictureSizeBytes;

std::span<const UINT8> PackedPicture() {
  UINT32 length = 0;
  CopyBytes(&length, kSelvanePicture, sizeof(length));
  return {kSelvanePicture + kBlobLengthSize, length - kBlobLengthSize};
}

void WriteHeaders(UINT8* Blob, PackedPictureSize Size, UINT32 PackageLength) {
  UINT32 blobLength = static_cast<UINT32>(kBlobLengthSize + PackageLength);
  CopyBytes(Blob, &blobLength, sizeof(blobLength));
  EFI_HII_IMAGE_PACKAGE_HDR header{};
  header.Header.Type = EFI_HII_PACKAGE_IMAGES;
  SetHiiPackageLength(&header.Header, PackageLength);
  header.ImageInfoOffset = sizeof(header);
  CopyBytes(Blob + kBlobLengthSize, &header, sizeof(header));
  EFI_HII_IIBT_EXT4_BLOCK block{};
  block.Header.BlockType = EFI_HII_IIBT_EXT4;
  block.BlockType2 = kVendorPicture;
  block.Length = static_cast<UINT32>(sizeof(block) + kPictureSizeBytes + Size.PixelBytes());
  CopyBytes(Blob + kBlobLengthSize + sizeof(header), &block, sizeof(block));
  UINT16 dimensions[] = {Size.Width, Size.Height};
  CopyBytes(Blob + kPixelsAt - kPictureSizeBytes, dimensions, sizeof(dimensions));
}

}  // namespace

PoolPtr<UINT8> ExpandSelvaneImages() {
  std::span<const UINT8> packed = PackedPicture();
  PackedPictureSize size{};
  if (!ReadPackedPictureSize(packed, &size)) return {};
  UINTN blobBytes = kPixelsAt + size.PixelBytes() + 1;
  PoolPtr<UINT8> blob(static_cast<UINT8*>(PoolAlloc(blobBytes)));
  if (!blob) return {};
  WriteHeaders(blob.Get(), size, static_cast<UINT32>(blobBytes - kBlobLengthSize));
  if (EFI_ERROR(ExpandPackedPicture(packed, {blob.Get() + kPixelsAt, size.PixelBytes()}))) return {};
  blob.Get()[blobBytes - 1] = EFI_HII_IIBT_END;
  return blob;
}
