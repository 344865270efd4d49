#include "update_progress/drawing/render_string.h"

#include <utility>

#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/simple_text.h"
#include "uefi/protocols/uga_draw.h"

namespace {

inline constexpr UINTN kRenderCharacters = 321;  // terminator included

struct ConsoleScreen {
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics;
  EFI_UGA_DRAW_PROTOCOL* Uga;
  UINT32 Width;
  UINT32 Height;
};

// The graphics output of the console output handle, or its UGA draw protocol, and the
// screen size; false when the handle has neither or no text output.
bool FindConsoleScreen(ConsoleScreen& Screen) {
  EFI_BOOT_SERVICES* bs = gSupportServices.BootServices;
  EFI_HANDLE console = gSupportServices.SystemTable->ConsoleOutHandle;
  Screen = {};
  const auto graphics = HandleProtocol<EFI_GRAPHICS_OUTPUT_PROTOCOL>(bs, console);
  Screen.Graphics = graphics.Interface;
  if (!graphics.Succeeded()) {
    const auto uga = HandleProtocol<EFI_UGA_DRAW_PROTOCOL>(bs, console);
    if (!uga.Succeeded()) return false;
    Screen.Uga = uga.Interface;
  }
  if (!HandleProtocol<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL>(bs, console).Succeeded()) return false;
  if (Screen.Graphics != nullptr) {
    Screen.Width = Screen.Graphics->Mode->Info->HorizontalResolution;
    Screen.Height = Screen.Graphics->Mode->Info->VerticalResolution;
    return true;
  }
  UINT32 depth = 0, refresh = 0;
  return !EFI_ERROR(Screen.Uga->GetMode(Screen.Uga, &Screen.Width, &Screen.Height, &depth, &refresh));
}

UINTN DrawOnGraphicsOutput(const ConsoleScreen& Screen, EFI_HII_FONT_PROTOCOL* Font, const CHAR16* Text,
                           const EFI_FONT_DISPLAY_INFO& Display, UINTN X, UINTN Y) {
  EFI_IMAGE_OUTPUT output = {};
  output.Width = static_cast<UINT16>(Screen.Width);
  output.Height = static_cast<UINT16>(Screen.Height);
  output.Image.Screen = Screen.Graphics;
  EFI_IMAGE_OUTPUT* target = &output;
  EFI_HII_ROW_INFO* rowInfo = nullptr;
  UINTN rowCount = 0;
  const EFI_STATUS status =
      Font->StringToImage(Font, kScreenTextFlags, Text, &Display, &target, X, Y, &rowInfo, &rowCount, nullptr);
  PoolPtr<EFI_HII_ROW_INFO> rows(rowInfo);
  if (EFI_ERROR(status)) return 0;
  return TakeFirstRowLength(std::move(rows), rowCount);
}

UINTN DrawThroughUga(const ConsoleScreen& Screen, EFI_HII_FONT_PROTOCOL* Font, const CHAR16* Text,
                     const EFI_FONT_DISPLAY_INFO& Display, UINTN X, UINTN Y) {
  PoolPtr<RawImage> bitmap(AllocateRawImage(Screen.Width, Screen.Height));
  if (!bitmap) return 0;
  EFI_IMAGE_OUTPUT output = {};
  output.Width = static_cast<UINT16>(Screen.Width);
  output.Height = static_cast<UINT16>(Screen.Height);
  output.Image.Bitmap = bitmap->Pixels();
  EFI_IMAGE_OUTPUT* target = &output;
  EFI_HII_ROW_INFO* rowInfo = nullptr;
  UINTN rowCount = 0;
  const EFI_STATUS drawStatus =
      Font->StringToImage(Font, kBitmapTextFlags, Text, &Display, &target, X, Y, &rowInfo, &rowCount, nullptr);
  PoolPtr<EFI_HII_ROW_INFO> rows(rowInfo);
  if (EFI_ERROR(drawStatus)) return 0;
  if (!rows || rowCount == 0) return TakeFirstRowLength(std::move(rows), rowCount);
  const EFI_HII_ROW_INFO first = *rows.Get();
  const UINTN drawn = TakeFirstRowLength(std::move(rows), rowCount);
  const EFI_STATUS status =
      Screen.Uga->Blt(Screen.Uga, reinterpret_cast<EFI_UGA_PIXEL*>(bitmap->Pixels()), EfiUgaBltBufferToVideo, X, Y, X,
                      Y, first.LineWidth, first.LineHeight, static_cast<UINTN>(Screen.Width) * sizeof(ScreenPixel));
  return EFI_ERROR(status) ? 0 : drawn;
}

}  // namespace

EFI_FONT_DISPLAY_INFO SystemFontDisplay(const ScreenPixel& Foreground, const ScreenPixel& Background) {
  EFI_FONT_DISPLAY_INFO display = {};
  display.ForegroundColor = Foreground;
  display.BackgroundColor = Background;
  // These bits ask for the system font, size and style, so the zeroed font description is not
  // consulted and just the two colours matter.
  display.FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_SYS_STYLE;
  return display;
}

UINTN TakeFirstRowLength(PoolPtr<EFI_HII_ROW_INFO> Rows, UINTN RowCount) {
  if (!Rows || RowCount == 0 || Rows->EndIndex < Rows->StartIndex) return 0;
  return Rows->EndIndex - Rows->StartIndex + 1;
}

UINTN RenderStringAtV(UINTN X, UINTN Y, const ScreenPixel* Foreground, const ScreenPixel* Background,
                      const CHAR16* Format, FormatArguments Arguments) {
  if (Foreground == nullptr || Background == nullptr || Format == nullptr) return 0;
  PoolPtr<CHAR16> text(static_cast<CHAR16*>(PoolAlloc(kRenderCharacters * sizeof(CHAR16))));
  if (!text) return 0;
  FormatCore(text.Get(), kRenderCharacters, kFormatWide, Format, Arguments);

  ConsoleScreen screen;
  if (!FindConsoleScreen(screen)) return 0;
  const auto font = LocateProtocol<EFI_HII_FONT_PROTOCOL>(gSupportServices.BootServices);
  if (!font.Succeeded()) return 0;
  const EFI_FONT_DISPLAY_INFO display = SystemFontDisplay(*Foreground, *Background);
  if (screen.Graphics != nullptr) return DrawOnGraphicsOutput(screen, font.Interface, text.Get(), display, X, Y);
  return DrawThroughUga(screen, font.Interface, text.Get(), display, X, Y);
}
