#include "support/pictures/packed_picture.h"

#include "support/memory/memory.h"

namespace {

constexpr UINTN kHeaderBytes = 6;
constexpr UINTN kPixelBytes = 4;
constexpr UINT8 kCopyFlag = 0x80;
constexpr UINT8 kLengthMask = 0x7F;
constexpr UINTN kShortestCopy = 2;
constexpr UINTN kVarintBytes = 4;  // up to 28 bits: more than any picture's pixel count

UINT16 ReadU16(std::span<const UINT8> Bytes, UINTN At) { return static_cast<UINT16>(Bytes[At] | Bytes[At + 1] << 8); }

// Reads the packed bytes front to back; every read is checked against their end.
class PackedReader {
 public:
  explicit PackedReader(std::span<const UINT8> Bytes) : bytes_(Bytes) {}

  bool Byte(UINT8* Value) {
    if (at_ >= bytes_.size()) return false;
    *Value = bytes_[at_++];
    return true;
  }

  bool Varint(UINTN* Value) {
    *Value = 0;
    for (UINTN i = 0; i < kVarintBytes; ++i) {
      UINT8 byte = 0;
      if (!Byte(&byte)) return false;
      *Value |= static_cast<UINTN>(byte & kLengthMask) << (7 * i);
      if ((byte & kCopyFlag) == 0) return true;
    }
    return false;
  }

  bool Skip(UINTN Count) {
    if (Count > bytes_.size() - at_) return false;
    at_ += Count;
    return true;
  }

  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::span<const UINT8> bytes_;
  UINTN at_ = 0;
};

// Writes pixels front to back into the output; every write is checked against its end.
class PixelWriter {
 public:
  PixelWriter(std::span<const UINT8> Palette, std::span<UINT8> Out) : palette_(Palette), out_(Out) {}

  bool Literal(UINT8 Index) {
    if (static_cast<UINTN>(Index) * kPixelBytes >= palette_.size() || Full()) return false;
    CopyBytes(out_.data() + written_, palette_.data() + Index * kPixelBytes, kPixelBytes);
    written_ += kPixelBytes;
    return true;
  }

  // Pixels copied one byte at a time, front to back, so that a copy may overlap the
  // pixels it makes (a distance shorter than the length repeats them).
  bool Copy(UINTN Distance, UINTN Length) {
    if (Distance == 0 || Distance > written_ / kPixelBytes) return false;
    if (Length > (out_.size() - written_) / kPixelBytes) return false;
    UINT8* to = out_.data() + written_;
    const UINT8* from = to - Distance * kPixelBytes;
    for (UINTN i = 0; i < Length * kPixelBytes; ++i) to[i] = from[i];
    written_ += Length * kPixelBytes;
    return true;
  }

  bool Full() const { return written_ == out_.size(); }

 private:
  std::span<const UINT8> palette_;
  std::span<UINT8> out_;
  UINTN written_ = 0;
};

bool ExpandLiterals(UINT8 Control, PackedReader* Reader, PixelWriter* Writer) {
  for (UINTN i = 0; i <= Control; ++i) {
    UINT8 index = 0;
    if (!Reader->Byte(&index) || !Writer->Literal(index)) return false;
  }
  return true;
}

bool ExpandCopy(UINT8 Control, UINTN Width, PackedReader* Reader, PixelWriter* Writer) {
  UINTN length = (Control & kLengthMask) + kShortestCopy;
  if ((Control & kLengthMask) == kLengthMask) {
    UINTN extra = 0;
    if (!Reader->Varint(&extra)) return false;
    length += extra;
  }
  UINTN where = 0;
  if (!Reader->Varint(&where)) return false;
  // The distance is stored as its difference from the width, zigzagged: even values
  // reach forward of the row above, odd ones back towards the pixel before.
  UINTN half = where >> 1;
  if ((where & 1) == 0) return Writer->Copy(Width + half, length);
  return half < Width && Writer->Copy(Width - half - 1, length);
}

}  // namespace

bool ReadPackedPictureSize(std::span<const UINT8> Packed, PackedPictureSize* Size) {
  if (Packed.size() < kHeaderBytes) return false;
  *Size = {ReadU16(Packed, 0), ReadU16(Packed, 2)};
  return true;
}

[[nodiscard]] EFI_STATUS ExpandPackedPicture(std::span<const UINT8> Packed, std::span<UINT8> Out) {
  PackedPictureSize size{};
  if (!ReadPackedPictureSize(Packed, &size)) return EFI_VOLUME_CORRUPTED;
  if (Out.size() != size.PixelBytes()) return EFI_BUFFER_TOO_SMALL;
  UINTN colours = ReadU16(Packed, 4);
  if (colours == 0 || colours > 256) return EFI_VOLUME_CORRUPTED;
  PackedReader reader(Packed);
  if (!reader.Skip(kHeaderBytes) || !reader.Skip(colours * kPixelBytes)) return EFI_VOLUME_CORRUPTED;
  PixelWriter writer(Packed.subspan(kHeaderBytes, colours * kPixelBytes), Out);
  while (!writer.Full()) {
    UINT8 control = 0;
    if (!reader.Byte(&control)) return EFI_VOLUME_CORRUPTED;
    bool expanded = (control & kCopyFlag) != 0 ? ExpandCopy(control, size.Width, &reader, &writer)
                                               : ExpandLiterals(control, &reader, &writer);
    if (!expanded) return EFI_VOLUME_CORRUPTED;
  }
  return reader.AtEnd() ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}
