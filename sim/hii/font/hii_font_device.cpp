#include "sim/hii/font/hii_font_device.h"

#include <algorithm>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/hii/font/text_layout.h"
#include "sim/platform/platform.h"

namespace sim {

// The protocol must stay the first member: callers hand back a pointer to it, and From casts that
// pointer straight to the Instance to reach the device.
struct HiiFontDevice::Instance {
  EFI_HII_FONT_PROTOCOL protocol;
  HiiFontDevice* device;
};

namespace {

// The system font's own colours, used where the caller leaves them to the system.
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemForeground = {0xFF, 0xFF, 0xFF, 0};
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kSystemBackground = {0x00, 0x00, 0x00, 0};

struct Colours {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL background;
};

Colours ColoursOf(const EFI_FONT_DISPLAY_INFO* info) {
  if (info == nullptr) return {kSystemForeground, kSystemBackground};
  return {(info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR) ? kSystemForeground : info->ForegroundColor,
          (info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR) ? kSystemBackground : info->BackgroundColor};
}

// Whether the display information asks for a font this platform has: the system font
// (by the mask, or with no name and the system font's size).
bool SelectsSystemFont(const EFI_FONT_DISPLAY_INFO* info) {
  if (info == nullptr) return true;
  // The name and the size are judged apart, and both must pass. A request with no mask bits, an
  // empty name and size 19 is accepted; the same request with size 24 fails unless a system, any
  // or resize bit for the size is set.
  const EFI_FONT_INFO_MASK mask = info->FontInfoMask;
  const bool name_ok = (mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) || info->FontInfo.FontName[0] == 0;
  const bool size_ok = (mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) ||
                       info->FontInfo.FontSize == 0 || info->FontInfo.FontSize == kCellHeight;
  return name_ok && size_ok;
}

}  // namespace

struct HiiFontCalls {
  static HiiFontDevice* From(const EFI_HII_FONT_PROTOCOL* This) {
    return This == nullptr ? nullptr : reinterpret_cast<const HiiFontDevice::Instance*>(This)->device;
  }
  static EFI_STATUS EFIAPI StringToImage(const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS Flags,
                                         const CHAR16* String, const EFI_FONT_DISPLAY_INFO* StringInfo,
                                         EFI_IMAGE_OUTPUT** Blt, UINTN BltX, UINTN BltY,
                                         EFI_HII_ROW_INFO** RowInfoArray, UINTN* RowInfoArraySize,
                                         UINTN* ColumnInfoArray) {
    HiiFontDevice* device = From(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    return device->StringToImage(Flags, String, StringInfo, Blt, BltX, BltY, RowInfoArray, RowInfoArraySize,
                                 ColumnInfoArray);
  }
  static EFI_STATUS EFIAPI StringIdToImage(const EFI_HII_FONT_PROTOCOL* This, EFI_HII_OUT_FLAGS, EFI_HII_HANDLE,
                                           EFI_STRING_ID, const CHAR8*, const EFI_FONT_DISPLAY_INFO*,
                                           EFI_IMAGE_OUTPUT** Blt, UINTN, UINTN, EFI_HII_ROW_INFO**, UINTN*, UINTN*) {
    HiiFontDevice* device = From(This);
    if (device == nullptr || Blt == nullptr) return EFI_INVALID_PARAMETER;
    device->platform_->Stats().Count("HiiFont.StringIdToImage");
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI GetGlyph(const EFI_HII_FONT_PROTOCOL* This, CHAR16 Char,
                                    const EFI_FONT_DISPLAY_INFO* StringInfo, EFI_IMAGE_OUTPUT** Blt, UINTN* Baseline) {
    HiiFontDevice* device = From(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    return device->GetGlyph(Char, StringInfo, Blt, Baseline);
  }
  static EFI_STATUS EFIAPI GetFontInfo(const EFI_HII_FONT_PROTOCOL* This, EFI_FONT_HANDLE* FontHandle,
                                       const EFI_FONT_DISPLAY_INFO* StringInfoIn, EFI_FONT_DISPLAY_INFO** StringInfoOut,
                                       const CHAR16* String) {
    HiiFontDevice* device = From(This);
    if (device == nullptr) return EFI_INVALID_PARAMETER;
    return device->GetFontInfo(FontHandle, StringInfoIn, StringInfoOut, String);
  }
};

namespace {

std::unique_ptr<Device> MakeHiiFont(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name"});
  std::string error;
  std::shared_ptr<const Unifont> glyphs = Unifont::System(error);
  if (!glyphs) config.Fail(error);
  return std::make_unique<HiiFontDevice>(name, std::move(glyphs));
}

REGISTER_DEVICE_KIND("hii-font", MakeHiiFont);

}  // namespace

HiiFontDevice::HiiFontDevice(std::string name, std::shared_ptr<const Unifont> glyphs)
    : Device("hii-font", std::move(name)), font_(std::move(glyphs)), instance_(std::make_unique<Instance>()) {
  instance_->protocol = {HiiFontCalls::StringToImage, HiiFontCalls::StringIdToImage, HiiFontCalls::GetGlyph,
                         HiiFontCalls::GetFontInfo};
  instance_->device = this;
}

// Defined here because the unique_ptr can delete an Instance only where that type is complete; the
// header merely declares it.
HiiFontDevice::~HiiFontDevice() = default;

EFI_HII_FONT_PROTOCOL* HiiFontDevice::Protocol() { return &instance_->protocol; }

void HiiFontDevice::Install(Platform& platform) {
  platform_ = &platform;
  platform.Boot().InstallOnNewHandle(EFI_HII_FONT_PROTOCOL_GUID, &instance_->protocol);
}

// Memory comes from the simulated boot services pool, so the caller of the protocol can release it
// with FreePool. Null stands for any failure status.
void* HiiFontDevice::Allocate(UINTN bytes) {
  void* buffer = nullptr;
  if (platform_->SystemTable()->BootServices->AllocatePool(EfiBootServicesData, bytes, &buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  return buffer;
}

EFI_STATUS HiiFontDevice::StringToImage(EFI_HII_OUT_FLAGS flags, const CHAR16* string,
                                        const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN x, UINTN y,
                                        EFI_HII_ROW_INFO** row_info, UINTN* row_count, UINTN* columns) {
  platform_->Stats().Count("HiiFont.StringToImage");
  ++calls_;
  auto refuse = [this](EFI_STATUS status) {
    ++refused_;
    return status;
  };
  const bool to_screen = (flags & EFI_HII_DIRECT_TO_SCREEN) != 0;
  if (string == nullptr || blt == nullptr) return refuse(EFI_INVALID_PARAMETER);
  if ((flags & EFI_HII_OUT_FLAG_WRAP) && (flags & EFI_HII_OUT_FLAG_CLIP_CLEAN_X)) return refuse(EFI_INVALID_PARAMETER);
  if (to_screen && (*blt == nullptr || (*blt)->Image.Screen == nullptr)) return refuse(EFI_INVALID_PARAMETER);
  if (!SelectsSystemFont(info)) return refuse(EFI_INVALID_PARAMETER);
  const Colours colours = ColoursOf(info);
  const bool transparent = (flags & EFI_HII_OUT_FLAG_TRANSPARENT) != 0;

  // Without an image, one just big enough for the text at (x, y) is made.
  const bool allocate_image = *blt == nullptr;
  TextLayoutRequest request{string, flags, x, y, 0xFFFF, 0xFFFF};
  if (!allocate_image) {
    request.image_width = (*blt)->Width;
    request.image_height = (*blt)->Height;
  }
  TextLayout layout = LayOutText(font_, request);
  replaced_ += layout.replaced;

  if (allocate_image) {
    UINTN width = x, height = y;
    for (const LaidOutRow& row : layout.rows) {
      width = std::max(width, x + row.width);
      height = std::max<UINTN>(height, row.y + row.visible_height);
    }
    auto* image = static_cast<EFI_IMAGE_OUTPUT*>(Allocate(sizeof(EFI_IMAGE_OUTPUT)));
    auto* pixels = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(Allocate(std::max<UINTN>(width * height, 1) * 4));
    if (image == nullptr || pixels == nullptr) {
      if (image) platform_->SystemTable()->BootServices->FreePool(image);
      if (pixels) platform_->SystemTable()->BootServices->FreePool(pixels);
      return refuse(EFI_OUT_OF_RESOURCES);
    }
    std::memset(pixels, 0, std::max<UINTN>(width * height, 1) * 4);
    image->Width = static_cast<UINT16>(width);
    image->Height = static_cast<UINT16>(height);
    image->Image.Bitmap = pixels;
    *blt = image;
  }

  EFI_IMAGE_OUTPUT* output = *blt;
  for (const LaidOutRow& row : layout.rows) {
    if (!to_screen) {
      PaintRow(row, output->Image.Bitmap, output->Width, 0, 0, colours.foreground, colours.background, transparent);
      continue;
    }
    // Straight onto the screen: the row is composed in a buffer and transferred; a
    // transparent row starts from what the screen shows.
    EFI_GRAPHICS_OUTPUT_PROTOCOL* screen = output->Image.Screen;
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(row.width * row.visible_height);
    if (transparent) {
      EFI_STATUS status =
          screen->Blt(screen, buffer.data(), EfiBltVideoToBltBuffer, x, row.y, 0, 0, row.width, row.visible_height, 0);
      if (status != EFI_SUCCESS) return refuse(status);
    }
    PaintRow(row, buffer.data(), row.width, x, row.y, colours.foreground, colours.background, transparent);
    EFI_STATUS status =
        screen->Blt(screen, buffer.data(), EfiBltBufferToVideo, 0, 0, x, row.y, row.width, row.visible_height, 0);
    if (status != EFI_SUCCESS) return refuse(status);
  }

  if (columns != nullptr) std::copy(layout.columns.begin(), layout.columns.end(), columns);
  if (row_count != nullptr) *row_count = layout.rows.size();
  if (row_info != nullptr) {
    *row_info = nullptr;
    if (!layout.rows.empty()) {
      auto* rows = static_cast<EFI_HII_ROW_INFO*>(Allocate(layout.rows.size() * sizeof(EFI_HII_ROW_INFO)));
      if (rows == nullptr) return refuse(EFI_OUT_OF_RESOURCES);
      for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const LaidOutRow& row = layout.rows[i];
        rows[i] = {row.start_index, row.end_index, kCellHeight, row.width, kBaselineOffset};
      }
      *row_info = rows;
    }
  }
  if (!layout.rows.empty()) renders_.push_back({std::u16string(string), x, y, to_screen});
  return EFI_SUCCESS;
}

EFI_STATUS HiiFontDevice::GetGlyph(CHAR16 character, const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt,
                                   UINTN* baseline) {
  platform_->Stats().Count("HiiFont.GetGlyph");
  // The image pointer must be null on entry, which makes StringToImage allocate an image that fits
  // the one cell.
  if (blt == nullptr || *blt != nullptr) return EFI_INVALID_PARAMETER;
  if (!SelectsSystemFont(info)) return EFI_NOT_FOUND;
  const UnifontGlyph* glyph = font_.Glyph(character);
  const bool known = glyph != nullptr;
  if (!known) glyph = font_.Replacement();
  if (glyph == nullptr) return EFI_NOT_FOUND;
  // An unknown character is replaced by U+FFFD before the layout sees it. That has a glyph of its
  // own, so the layout does not count it as replaced.
  const CHAR16 text[2] = {known ? character : char16_t{0xFFFD}, 0};
  EFI_STATUS status = StringToImage(0, text, info, blt, 0, 0, nullptr, nullptr, nullptr);
  if (status != EFI_SUCCESS) return status;
  if (baseline != nullptr) *baseline = kBaselineOffset;
  return known ? EFI_SUCCESS : EFI_WARN_UNKNOWN_GLYPH;
}

EFI_STATUS HiiFontDevice::GetFontInfo(EFI_FONT_HANDLE* handle, const EFI_FONT_DISPLAY_INFO* in,
                                      EFI_FONT_DISPLAY_INFO** out, const CHAR16* string) {
  platform_->Stats().Count("HiiFont.GetFontInfo");
  // One font: a search that continues after it finds nothing more.
  if (handle != nullptr && *handle != nullptr) return EFI_NOT_FOUND;
  if (!SelectsSystemFont(in)) return EFI_NOT_FOUND;
  if (string != nullptr) {
    for (const CHAR16* c = string; *c != 0; ++c)
      if (font_.Glyph(*c) == nullptr) return EFI_NOT_FOUND;
  }
  if (out != nullptr) {
    auto* info = static_cast<EFI_FONT_DISPLAY_INFO*>(Allocate(sizeof(EFI_FONT_DISPLAY_INFO)));
    if (info == nullptr) return EFI_OUT_OF_RESOURCES;
    const Colours colours = ColoursOf(in);
    *info = {};
    // The cleared structure keeps an empty name and, with size 19, passes SelectsSystemFont when
    // handed back in. Its mask has no bits set, so ColoursOf then takes the colours stored here.
    info->ForegroundColor = colours.foreground;
    info->BackgroundColor = colours.background;
    info->FontInfo.FontStyle = EFI_HII_FONT_STYLE_NORMAL;
    info->FontInfo.FontSize = kCellHeight;
    *out = info;
  }
  // The handle only has to be non-null: passing it back ends the search at the first check above.
  if (handle != nullptr) *handle = this;
  return EFI_SUCCESS;
}

void HiiFontDevice::Report(nlohmann::json& section) const {
  // The call count includes the drawing done on behalf of GetGlyph, while texts_drawn leaves out
  // calls that displayed nothing.
  section["string_to_image"] = calls_;
  section["refused"] = refused_;
  section["replacement_glyphs"] = replaced_;
  section["texts_drawn"] = renders_.size();
}

}  // namespace sim
