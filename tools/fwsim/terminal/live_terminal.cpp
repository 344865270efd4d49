#include "tools/fwsim/terminal/live_terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

#include "sim/console/text_console.h"

// Last: curses defines TRUE and FALSE as macros, which the UEFI types define as constants.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace fwsim {
namespace {

constexpr std::uint32_t Scan(std::uint16_t scan) { return static_cast<std::uint32_t>(scan) << 16; }
constexpr int kCtrlRightBracket = 0x1D;

// The simple text output protocol's colours are blue = 1, green = 2, red = 4; curses
// numbers red = 1 and blue = 4.
short CursesColour(unsigned colour) {
  return static_cast<short>((colour & 0x02) | ((colour & 0x01) << 2) | ((colour & 0x04) >> 2));
}

bool FullPalette() { return COLORS >= 16 && COLOR_PAIRS > 128; }

void MakePairs() {
  if (!has_colors()) return;
  start_color();
  for (unsigned foreground = 0; foreground < (FullPalette() ? 16u : 8u); ++foreground)
    for (unsigned background = 0; background < 8; ++background) {
      const short pair = static_cast<short>(1 + foreground * 8 + background);
      if (pair >= COLOR_PAIRS) continue;
      const short fg = static_cast<short>(CursesColour(foreground & 7) | (foreground & 8));
      init_pair(pair, fg, CursesColour(background));
    }
}

// The pair and attributes of a console attribute (foreground | background << 4).
void Rendition(std::uint32_t attribute, short* pair, attr_t* attributes) {
  const unsigned foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  *attributes = A_NORMAL;
  if (FullPalette()) {
    *pair = static_cast<short>(1 + foreground * 8 + background);
    return;
  }
  if (foreground & 8) *attributes = A_BOLD;
  *pair = static_cast<short>(1 + (foreground & 7) * 8 + background);
  if (*pair >= COLOR_PAIRS) *pair = 0;
}

void PutCell(int y, int x, wchar_t character, short pair, attr_t attributes) {
  wchar_t text[2] = {character, 0};
  cchar_t cell;
  setcchar(&cell, text, attributes, pair, nullptr);
  mvadd_wch(y, x, &cell);
}

// Draws console row `row` as a terminal shows its text: a wide character takes two
// columns and moves the rest of the row along, as in the screen's text lines.
void DrawRow(const sim::TextConsole& console, std::size_t row, int width) {
  int x = 0;
  for (std::size_t column = 0; column < console.Columns() && x < width; ++column) {
    wchar_t character = console.CharacterAt(column, row);
    if (character < 0x20 || (character >= 0xD800 && character < 0xE000)) character = L' ';
    const int cells = std::max(1, ::wcwidth(character));
    if (x + cells > width) break;
    short pair = 0;
    attr_t attributes = A_NORMAL;
    Rendition(console.AttributeAt(column, row), &pair, &attributes);
    PutCell(static_cast<int>(row), x, character, pair, attributes);
    x += cells;
  }
}

// Writes a UTF-8 line in `width` columns; a longer one is cut with a mark at its end.
void PutLine(int y, int x, int width, const std::string& text, attr_t attributes) {
  if (width <= 0) return;
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t length = std::mbstowcs(wide.data(), text.c_str(), wide.size());
  if (length == static_cast<std::size_t>(-1)) {
    wide.assign(text.begin(), text.end());
  } else {
    wide.resize(length);
  }
  std::wstring shown;
  int used = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wchar_t character = wide[i] < 0x20 ? L' ' : wide[i];
    const int cells = std::max(0, ::wcwidth(character));
    if (used + cells > width || (used + cells == width && i + 1 < wide.size())) {
      shown += L'\u2026';
      break;
    }
    shown += character;
    used += cells;
  }
  attron(attributes);
  mvaddwstr(y, x, shown.c_str());
  attroff(attributes);
}

}  // namespace

bool LiveTerminal::Available() {
  // A terminal the terminal database does not know (TERM unset, unknown) cannot be driven.
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && TerminalTypeKnown();
}

LiveTerminal::LiveTerminal() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  initscr();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  MakePairs();
}

LiveTerminal::~LiveTerminal() { endwin(); }

void LiveTerminal::Draw(const sim::TextConsole& console, const std::string& status,
                        const std::vector<PanelSection>& panel) {
  erase();
  const int width_now = COLS, height_now = LINES;
  const int console_rows = std::min<int>(static_cast<int>(console.Rows()), std::max(1, height_now - 1));
  const int console_columns = std::min<int>(static_cast<int>(console.Columns()), width_now);
  for (int row = 0; row < console_rows; ++row) DrawRow(console, static_cast<std::size_t>(row), console_columns);
  PutLine(console_rows, 0, width_now, status, A_REVERSE);
  // The panel: beside the console when there is room for it, else below the status line.
  const bool beside = width_now >= console_columns + 32;
  const int left = beside ? console_columns + 1 : 0;
  const int top = beside ? 0 : console_rows + 1;
  const int height = beside ? console_rows : height_now - top;
  const int width = beside ? width_now - left : width_now;
  const int share = panel.empty() ? 0 : height / static_cast<int>(panel.size());
  for (std::size_t part = 0; part < panel.size() && share >= 2; ++part) {
    const int first = top + share * static_cast<int>(part);
    PutLine(first, left, width, panel[part].title, A_BOLD);
    const auto& entries = panel[part].lines;
    const std::size_t shown = std::min<std::size_t>(entries.size(), static_cast<std::size_t>(share - 1));
    for (std::size_t i = 0; i < shown; ++i)
      PutLine(first + 1 + static_cast<int>(i), left, width, entries[entries.size() - shown + i], A_NORMAL);
  }
  // The console's cursor where the firmware left it, when it shows one (a prompt).
  const auto& mode = console.mode_;
  const bool cursor = mode.CursorVisible && mode.CursorRow < console_rows && mode.CursorColumn < console_columns;
  curs_set(cursor ? 1 : 0);
  if (cursor) move(mode.CursorRow, mode.CursorColumn);
  refresh();
}

std::optional<TerminalKey> LiveTerminal::ReadKey(int timeout_ms) {
  timeout(timeout_ms);
  wint_t code = 0;
  const int kind = get_wch(&code);
  if (kind == ERR) return std::nullopt;
  if (kind == KEY_CODE_YES && code == KEY_RESIZE) return std::nullopt;
  if (kind == OK && code == kCtrlRightBracket) return TerminalKey{true, 0};
  auto key = ConsoleKeyOf(kind == KEY_CODE_YES, static_cast<std::uint32_t>(code));
  if (!key) return std::nullopt;
  return TerminalKey{false, *key};
}

std::optional<std::uint32_t> ConsoleKeyOf(bool function_key, std::uint32_t code) {
  if (!function_key) {
    switch (code) {
      case 0x1B: return Scan(0x17);  // Esc
      case '\r':
      case '\n': return u'\r';
      case 0x7F:
      case 0x08: return 0x08;  // Backspace
      default:
        return code <= 0xFFFF && (code >= 0x20 || code == '\t') ? std::optional<std::uint32_t>(code) : std::nullopt;
    }
  }
  switch (code) {
    case KEY_UP: return Scan(0x01);
    case KEY_DOWN: return Scan(0x02);
    case KEY_RIGHT: return Scan(0x03);
    case KEY_LEFT: return Scan(0x04);
    case KEY_HOME: return Scan(0x05);
    case KEY_END: return Scan(0x06);
    case KEY_IC: return Scan(0x07);
    case KEY_DC: return Scan(0x08);
    case KEY_PPAGE: return Scan(0x09);
    case KEY_NPAGE: return Scan(0x0A);
    case KEY_ENTER: return u'\r';
    case KEY_BACKSPACE: return 0x08;
    default: break;
  }
  // F1 to F10 are scan codes 0x0B to 0x14, F11 and F12 0x15 and 0x16.
  for (unsigned n = 1; n <= 12; ++n)
    if (code == static_cast<std::uint32_t>(KEY_F(n))) return Scan(static_cast<std::uint16_t>(0x0A + n));
  return std::nullopt;
}

}  // namespace fwsim
