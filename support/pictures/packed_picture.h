// Pictures the images carry packed: a palette of up to 256 four-byte pixels and a stream
// of literal runs and copies (the format is described where it is made, in
// scripts/generators/picture_packing.py). They are expanded where they are first needed,
// into a buffer the caller owns. The packed bytes are our own, but the expander trusts
// none of them: it never reads past the packed bytes nor writes past the output.
#pragma once

#include <span>

#include "uefi/base_types.h"
#include "uefi/status.h"

struct PackedPictureSize {
  UINT16 Width;
  UINT16 Height;

  UINTN PixelBytes() const { return static_cast<UINTN>(Width) * Height * 4; }
};

// The size a packed picture declares; false when its header is cut short.
[[nodiscard]] bool ReadPackedPictureSize(std::span<const UINT8> Packed, PackedPictureSize* Size);

// Expands the picture into Out, which must hold exactly its pixel bytes (four per pixel,
// row by row). EFI_BUFFER_TOO_SMALL when Out has another size; EFI_VOLUME_CORRUPTED when
// the packed bytes do not make exactly the declared pixels (a palette index, copy
// distance or length out of range, a stream cut short or running on). On an error Out's
// contents are unspecified, but nothing outside it is written.
[[nodiscard]] EFI_STATUS ExpandPackedPicture(std::span<const UINT8> Packed, std::span<UINT8> Out);
