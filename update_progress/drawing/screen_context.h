// The state one run of the update screen draws with, and its clickable controls.
#pragma once

#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/simple_pointer.h"
#include "update_progress/drawing/raw_image.h"

struct ScreenContext;
struct ScreenControl;

// Called with the pointer position for pointer events.
using ControlHandler = EFI_STATUS (*)(ScreenContext* Context, ScreenControl* Control, UINT32 X, UINT32 Y);

// A control covers X to X + Width and Y to Y + Height, both edges included.
struct ScreenControl {
  UINT64 X;
  UINT64 Y;
  UINT64 Width;
  UINT64 Height;
  ControlHandler ClickHandler;  // may be null
  ControlHandler HoverHandler;  // may be null
  UINT64 KeyBits;               // keys that activate ClickHandler
  ScreenControl* Next;
};

struct ScreenContext {
  EFI_SIMPLE_POINTER_PROTOCOL* Pointer;
  EFI_GRAPHICS_OUTPUT_PROTOCOL* Graphics;
  EFI_HII_FONT_PROTOCOL* Font;
  UINT32 PointerX;  // top-left corner of the pointer image
  UINT32 PointerY;
  UINT8 LeftButton;
  UINT8 Moved;
  UINT32 KeyBits;  // of the last key, see KeyBit
  RawImage* BackBuffer;
  RawImage* PointerImage;
  RawImage* Logo;  // expanded from the packed logo; freed with the back buffer
  ScreenControl* Controls;
  UINT8 ExitRequested;
  UINT8 UpdatePending;
  const CHAR16* Message;  // printed by the completed page
};

namespace KeyBit {
inline constexpr UINT32 Up = 0x01;
inline constexpr UINT32 Down = 0x02;
inline constexpr UINT32 Left = 0x04;
inline constexpr UINT32 Right = 0x08;
inline constexpr UINT32 Backspace = 0x10;
inline constexpr UINT32 Enter = 0x20;
inline constexpr UINT32 F5 = 0x40;
inline constexpr UINT32 Escape = 0x80;
}  // namespace KeyBit

enum class TextAlignment : UINTN { Left = 0, Right = 1, Centre = 2 };
