#include "update_progress/drawing/text.h"

#include "support/memory/pool.h"
#include "update_progress/drawing/render_string.h"

namespace {

inline constexpr UINTN kTextCharacters = 2048;  // terminator included

// Formats into a new pool buffer of kTextCharacters characters; Length receives the
// number of characters produced.
CHAR16* FormatLine(const CHAR16* Format, FormatArguments Arguments, UINTN& Length) {
  auto* text = static_cast<CHAR16*>(PoolAlloc(kTextCharacters * sizeof(CHAR16)));
  // Length stays unchanged when the allocation fails, so callers test the pointer before using it.
  if (text != nullptr) Length = FormatCore(text, kTextCharacters, kFormatWide, Format, Arguments);
  return text;
}

// A copy of the Length-character Text with every percent sign doubled, so that formatting
// it once more gives Text back. Sized for the doubled text, so it never overflows.
CHAR16* DoublePercentSigns(const CHAR16* Text, UINTN Length) {
  UINTN percents = 0;
  for (UINTN i = 0; i < Length; ++i) percents += Text[i] == u'%';
  // For "50%" this is 3 + 1 + 1 = 5 characters: the text, the second percent sign and the
  // terminator.
  auto* escaped = static_cast<CHAR16*>(PoolAlloc((Length + percents + 1) * sizeof(CHAR16)));
  if (escaped == nullptr) return nullptr;
  CHAR16* out = escaped;
  for (UINTN i = 0; i < Length; ++i) {
    *out++ = Text[i];
    if (Text[i] == u'%') *out++ = u'%';
  }
  *out = 0;
  return escaped;
}

bool ValidTextArguments(const ScreenContext* Context, const ScreenPixel* Foreground, const ScreenPixel* Background,
                        const CHAR16* Format) {
  return Context != nullptr && Foreground != nullptr && Background != nullptr && Format != nullptr;
}

// Each pixel of the Width x Height top-left area of Source becomes a 2 x 2 block of
// Target; both have rows of RowPixels pixels.
void DoublePixels(const ScreenPixel* Source, ScreenPixel* Target, UINTN Width, UINTN Height, UINTN RowPixels) {
  for (UINTN r = 0; r < Height; ++r) {
    for (UINTN c = 0; c < Width; ++c) {
      const ScreenPixel pixel = Source[r * RowPixels + c];
      // Row and column both double. With 512-pixel rows, source pixel (r 1, c 3) goes to indices
      // 1030 and 1031 and, one row below, 1542 and 1543.
      ScreenPixel* top = Target + 2 * r * RowPixels + 2 * c;
      top[0] = top[1] = pixel;
      top[RowPixels] = top[RowPixels + 1] = pixel;
    }
  }
}

}  // namespace

UINTN AlignedLeftEdge(UINTN X, UINTN Characters, UINTN CharacterWidth, TextAlignment Alignment) {
  UINTN shift = 0;
  if (Alignment == TextAlignment::Right) shift = CharacterWidth * Characters;
  // The character width is halved before multiplying, so an odd width rounds down per character.
  // With a width of 8, 16 characters centred on X 512 shift by 4 * 16 = 64 and start at 448.
  if (Alignment == TextAlignment::Centre) shift = CharacterWidth / 2 * Characters;
  // Text too long for its anchor starts at the screen's left edge instead of wrapping below zero.
  return X < shift ? 0 : X - shift;
}

[[nodiscard]] EFI_STATUS DrawTextV(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                                   const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                                   FormatArguments Arguments) {
  if (!ValidTextArguments(Context, Foreground, Background, Format)) return EFI_INVALID_PARAMETER;
  UINTN length = 0;
  PoolPtr<CHAR16> text(FormatLine(Format, Arguments, length));
  if (!text) return EFI_OUT_OF_RESOURCES;
  const UINTN left = AlignedLeftEdge(X, length, kNormalCharacterWidth, Alignment);
  PoolPtr<CHAR16> escaped(DoublePercentSigns(text.Get(), length));
  if (!escaped) return EFI_OUT_OF_RESOURCES;
  const UINTN drawn = RenderStringAt(left, Y, Foreground, Background, escaped.Get());
  return drawn == length ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

[[nodiscard]] EFI_STATUS DrawLargeTextV(ScreenContext* Context, UINTN X, UINTN Y, const ScreenPixel* Foreground,
                                        const ScreenPixel* Background, TextAlignment Alignment, const CHAR16* Format,
                                        FormatArguments Arguments) {
  if (!ValidTextArguments(Context, Foreground, Background, Format) || Context->Graphics == nullptr ||
      Context->Font == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* mode = Context->Graphics->Mode->Info;
  const auto width = static_cast<UINT16>(mode->HorizontalResolution / 2);
  const auto height = static_cast<UINT16>(mode->VerticalResolution / 2);
  UINTN length = 0;
  PoolPtr<CHAR16> text(FormatLine(Format, Arguments, length));
  PoolPtr<RawImage> line(AllocateRawImage(width, height));
  if (!text || !line) return EFI_OUT_OF_RESOURCES;

  EFI_IMAGE_OUTPUT output = {};
  output.Width = width;
  output.Height = height;
  output.Image.Bitmap = line->Pixels();
  EFI_IMAGE_OUTPUT* target = &output;
  EFI_HII_ROW_INFO* rows = nullptr;
  UINTN rowCount = 0;
  const EFI_FONT_DISPLAY_INFO display = SystemFontDisplay(*Foreground, *Background);
  EFI_HII_FONT_PROTOCOL* font = Context->Font;
  EFI_STATUS status =
      font->StringToImage(font, kBitmapTextFlags, text.Get(), &display, &target, 0, 0, &rows, &rowCount, nullptr);
  PoolPtr<EFI_HII_ROW_INFO> rowOwner(rows);
  if (EFI_ERROR(status)) return status;
  if (rows == nullptr || rowCount == 0) return EFI_SUCCESS;  // nothing to draw

  const UINTN left = AlignedLeftEdge(X, length, kLargeCharacterWidth, Alignment);
  // The doubled line keeps the rows of the half-screen image: what does not fit is cut.
  const UINTN lineWidth = rows[0].LineWidth < width / 2u ? rows[0].LineWidth : width / 2u;
  const UINTN lineHeight = rows[0].LineHeight < height ? rows[0].LineHeight : height;
  if (lineWidth == 0 || lineHeight == 0) return EFI_SUCCESS;
  PoolPtr<ScreenPixel> doubled(
      static_cast<ScreenPixel*>(PoolAllocZeroed(4 * static_cast<UINTN>(width) * height * sizeof(ScreenPixel))));
  if (!doubled) return EFI_OUT_OF_RESOURCES;
  DoublePixels(line->Pixels(), doubled.Get(), lineWidth, lineHeight, width);
  EFI_GRAPHICS_OUTPUT_PROTOCOL* graphics = Context->Graphics;
  return graphics->Blt(graphics, doubled.Get(), EfiBltBufferToVideo, 0, 0, left, Y, 2 * lineWidth, 2 * lineHeight,
                       width * sizeof(ScreenPixel));
}
