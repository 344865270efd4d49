// The HII font protocol of the simulated platform, with the system font only.
//
//   { "kind": "hii-font" }
//
// StringToImage follows the output flags (clip, clean X/Y, wrap, transparent, ignore
// characters without a glyph, ignore line breaks, draw directly on a graphics output
// screen); GetGlyph and GetFontInfo serve the system font. Strings by id need the HII
// database, which this model does not look into: StringIdToImage answers EFI_NOT_FOUND.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/hii/font/system_font.h"
#include "sim/platform/device.h"

namespace sim {

class HiiFontDevice : public Device {
 public:
  HiiFontDevice(std::string name, std::shared_ptr<const Unifont> glyphs);
  ~HiiFontDevice() override;

  void Install(Platform& platform) override;
  void Report(nlohmann::json& section) const override;

  EFI_HII_FONT_PROTOCOL* Protocol();
  const SystemFont& Font() const { return font_; }

  // One StringToImage call that drew something.
  struct Rendered {
    std::u16string text;
    UINTN x;
    UINTN y;
    bool to_screen;
  };
  const std::vector<Rendered>& Renders() const { return renders_; }

  struct Instance;

 private:
  friend struct HiiFontCalls;
  EFI_STATUS StringToImage(EFI_HII_OUT_FLAGS flags, const CHAR16* string, const EFI_FONT_DISPLAY_INFO* info,
                           EFI_IMAGE_OUTPUT** blt, UINTN x, UINTN y, EFI_HII_ROW_INFO** row_info, UINTN* row_count,
                           UINTN* columns);
  EFI_STATUS GetGlyph(CHAR16 character, const EFI_FONT_DISPLAY_INFO* info, EFI_IMAGE_OUTPUT** blt, UINTN* baseline);
  EFI_STATUS GetFontInfo(EFI_FONT_HANDLE* handle, const EFI_FONT_DISPLAY_INFO* in, EFI_FONT_DISPLAY_INFO** out,
                         const CHAR16* string);
  void* Allocate(UINTN bytes);

  SystemFont font_;
  std::unique_ptr<Instance> instance_;
  Platform* platform_ = nullptr;
  std::vector<Rendered> renders_;
  std::uint64_t calls_ = 0;
  std::uint64_t refused_ = 0;
  std::uint64_t replaced_ = 0;
};

}  // namespace sim
