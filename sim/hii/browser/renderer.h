// Draws a browser screen on a simple text output protocol, in whatever text mode the
// console is in (80 x 25 and larger). Layout:
//
//   row 0        formset title (title colours)
//   row 1        form title
//   row 2        rule
//   rows 3..R-4  statements on the left two thirds, help of the selection on the right
//   row R-3      rule
//   rows the keys the browser takes
//
// The selected statement is highlighted and marked with ">" in the first column, so the
// selection shows in the screen's text as well as in its colours. Grayed-out statements
// are drawn in dark gray. A popup (option list, value entry, message) is drawn as a
// framed box over the middle of the screen. The bottom-right cell is never written, so
// the console never scrolls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "uefi/protocols/simple_text.h"

namespace sim {

struct ScreenLine {
  std::u16string prompt;
  std::u16string value;  // drawn in the value column; empty for gotos, actions, text
  bool selectable = false;
  bool selected = false;
  bool grayed = false;
  bool subtitle = false;
  unsigned indent = 0;
};

struct Popup {
  std::u16string title;
  std::vector<std::u16string> items;
  std::optional<std::size_t> selected;
};

struct Screen {
  std::u16string formset_title;
  std::u16string form_title;
  std::vector<ScreenLine> lines;
  std::size_t first_line = 0;  // scrolled-off lines above the body
  std::u16string help;
  std::vector<std::u16string> key_help;
  std::optional<Popup> popup;
};

// Text attributes (foreground | background << 4).
inline constexpr UINTN kAttrBody = 0x01 | 0x07 << 4;      // blue on light gray
inline constexpr UINTN kAttrTitle = 0x0F | 0x01 << 4;     // white on blue
inline constexpr UINTN kAttrSelected = 0x0F | 0x00 << 4;  // white on black
inline constexpr UINTN kAttrGrayed = 0x08 | 0x07 << 4;    // dark gray on light gray
inline constexpr UINTN kAttrSubtitle = 0x00 | 0x07 << 4;  // black on light gray
inline constexpr UINTN kAttrPopup = 0x0F | 0x01 << 4;     // white on blue

// Rows of the statement area for a console of `rows` rows.
std::size_t BodyRows(std::size_t rows);

void DrawScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Screen& screen);

}  // namespace sim
