// EFI_HII_IMAGE_PROTOCOL: images of the package lists in the HII database.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/status.h"

using EFI_IMAGE_ID = UINT16;
using EFI_HII_DRAW_FLAGS = UINT32;

// One bitmap in memory, used both to hand images in and to receive them. The fields pack to 4 + 2
// + 2 + 8 = 16 bytes with no padding.
struct EFI_IMAGE_INPUT {
  UINT32 Flags;
  UINT16 Width;
  UINT16 Height;
  // Width x Height pixels, row by row from the top left, with no padding between rows.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* Bitmap;
};
static_assert(sizeof(EFI_IMAGE_INPUT) == 16);

struct EFI_HII_IMAGE_PROTOCOL {
  static constexpr EFI_GUID kGuid = {0x31a6406a, 0x6bdf, 0x4e46, {0xb2, 0xa2, 0xeb, 0xaa, 0x89, 0xc4, 0x09, 0x20}};
  EFI_STATUS(EFIAPI* NewImage)
  (const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID* ImageId, const EFI_IMAGE_INPUT* Image);
  EFI_STATUS(EFIAPI* GetImage)
  (const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT* Image);
  EFI_STATUS(EFIAPI* SetImage)
  (const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT* Image);
  EFI_STATUS(EFIAPI* DrawImage)
  (const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_DRAW_FLAGS Flags, const EFI_IMAGE_INPUT* Image, EFI_IMAGE_OUTPUT** Blt,
   UINTN BltX, UINTN BltY);
  EFI_STATUS(EFIAPI* DrawImageId)
  (const EFI_HII_IMAGE_PROTOCOL* This, EFI_HII_DRAW_FLAGS Flags, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
   EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY);
};
static_assert(sizeof(EFI_HII_IMAGE_PROTOCOL) == 40);

inline constexpr EFI_GUID EFI_HII_IMAGE_PROTOCOL_GUID = EFI_HII_IMAGE_PROTOCOL::kGuid;
