// Draws a browser screen on a simple text output protocol, in whatever text mode the
// console is in (80 x 25 and larger). Layout:
//
//   row 0        the title (title colours): the form's, the formset's when the form has none
//   row 1        rule
//   rows 2..R-4  statements on the left two thirds, help of the selection on the right
//   row R-3      rule
//   rows the keys the browser takes
//
// Prompts, values and help are wrapped within their columns (at spaces, else after a
// "/" or ",", else anywhere), so a statement may take several rows; what still does
// not fit (a statement or a help taller than the body, a popup item wider than the
// screen) ends with the cut mark "…". When statements lie above or below the rows shown,
// "▲" or "▼" stands at the right end of the first or last body row.
//
// The selected statement is highlighted and marked with ">" in the first column, so the
// selection shows in the screen's text as well as in its colours. Grayed-out statements
// are drawn in dark gray. A popup (option list, value entry, message, dialog) is drawn
// as a framed box over the middle of the screen; it shows every item that fits the
// screen's height and scrolls with the selection otherwise, "▲"/"▼" on its frame telling
// that items lie above or below. The bottom-right cell is never written, so the console
// never scrolls.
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
  std::u16string title;
  std::vector<ScreenLine> lines;
  std::size_t first_line = 0;  // the first line shown on the screen before (kept if it can be)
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

inline constexpr char16_t kCutMark = u'\u2026';

// Rows of the statement area for a console of `rows` rows.
std::size_t BodyRows(std::size_t rows);

// Splits text into lines of at most `width` characters: at spaces where it can, else
// after a "/" or ",", else anywhere; and at the line breaks the text carries.
std::vector<std::u16string> Wrap(std::u16string_view text, std::size_t width);

// Draws the screen; returns the first line shown (scrolled so the selection is whole on
// the screen), which the caller hands back in the next screen's first_line.
std::size_t DrawScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Screen& screen);

// Draws a popup over whatever the screen shows (a dialog the platform is asked for).
void DrawPopupOver(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Popup& popup);

}  // namespace sim
