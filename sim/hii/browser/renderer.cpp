/*
 * Draws a form screen on a text console, with statements on the left, help on the right and an
 * optional popup on top. DrawScreen wraps each line into rows, picks the first line that keeps the
 * selection visible and paints through Canvas::Put, which clips and pads. It returns that first
 * line, and passing it back in the next Screen keeps the view from jumping. DrawPopupOver paints
 * only a popup and leaves the rest of the screen as it is.
 */
#include "sim/hii/browser/renderer.h"

#include <algorithm>

namespace sim {
namespace {

constexpr char16_t kRule = u'\u2500';
constexpr char16_t kVertical = u'\u2502';
constexpr char16_t kMoreAbove[] = u"\u25B2";
constexpr char16_t kMoreBelow[] = u"\u25BC";

class Canvas {
 public:
  explicit Canvas(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out) : out_(out) {
    UINTN columns = 80, rows = 25;
    // Without a Mode the size stays 80 by 25. After a failed query the values are set again, since
    // the call may have changed them.
    if (out->Mode != nullptr && EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
      columns = 80;
      rows = 25;
    }
    columns_ = columns;
    rows_ = rows;
  }
  std::size_t Columns() const { return columns_; }
  std::size_t Rows() const { return rows_; }

  void Clear(UINTN attribute) {
    out_->EnableCursor(out_, FALSE);
    out_->SetAttribute(out_, attribute);
    out_->ClearScreen(out_);
  }
  // Writes `text` at (column, row), cut to `width` cells and padded with spaces to it.
  void Put(std::size_t column, std::size_t row, std::u16string_view text, std::size_t width, UINTN attribute) {
    if (row >= rows_ || column >= columns_) return;
    width = std::min(width, columns_ - column);
    // On an 80 by 25 console a full-width text in the last row gets 79 cells. The width is at
    // least 1 here, because the column lies inside the screen, so it cannot wrap below zero.
    if (row == rows_ - 1 && column + width == columns_) --width;  // keep the console from scrolling
    std::u16string cell(text.substr(0, width));
    // The padding also erases what an earlier, longer text left in these cells.
    cell.resize(width, u' ');
    out_->SetAttribute(out_, attribute);
    out_->SetCursorPosition(out_, column, row);
    out_->OutputString(out_, cell.c_str());
  }

 private:
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out_;
  std::size_t columns_ = 80, rows_ = 25;
};

// Adds spaces on the left only and leaves the right side to the padding in Put: 10 characters in
// 80 cells get 35 spaces in front.
std::u16string Centered(std::u16string_view text, std::size_t width) {
  if (text.size() >= width) return std::u16string(text.substr(0, width));
  return std::u16string((width - text.size()) / 2, u' ') + std::u16string(text);
}

// `text` in `width` cells: cut with the mark when it is longer.
std::u16string CutToWidth(std::u16string_view text, std::size_t width) {
  if (text.size() <= width) return std::u16string(text);
  if (width == 0) return {};
  return std::u16string(text.substr(0, width - 1)) + kCutMark;
}

// At most `limit` rows; when rows had to go, the last one kept ends with the mark.
std::vector<std::u16string> Fitted(std::vector<std::u16string> rows, std::size_t limit, std::size_t width) {
  // A limit of 0 must end here with no rows, because the code below needs a last row to mark.
  if (rows.size() <= limit || limit == 0) {
    if (rows.size() > limit) rows.clear();
    return rows;
  }
  rows.resize(limit);
  std::u16string& last = rows.back();
  // Only a row that fills the width gives up a character; a shorter one has space for the mark.
  if (last.size() >= width) last.resize(width > 0 ? width - 1 : 0);
  last += kCutMark;
  return rows;
}

struct Columns {
  std::size_t left_width;    // the statements' part of the screen
  std::size_t value_column;  // where values start
  std::size_t body;          // rows of the statement area
};

// One statement line after wrapping. The height is that of the taller of prompt and value, from 1
// up to the body's rows.
struct LineRows {
  std::size_t prompt_column, prompt_width, value_width;
  std::vector<std::u16string> prompt, value;
  std::size_t height;
};

// On 80 columns the left part is 53 wide and values start at 29, so an unindented prompt gets 29 -
// 2 - 1 = 26 cells and a value 53 - 29 - 1 = 23. A line without a value lets its prompt use the
// whole left part.
LineRows Layout(const ScreenLine& line, const Columns& at) {
  LineRows rows;
  rows.prompt_column = 2 + line.indent;
  const bool has_value = !line.value.empty();
  const std::size_t prompt_end = has_value ? at.value_column : at.left_width;
  // The comparison comes before the subtraction because these are unsigned. The fallback of 1
  // matters as Wrap returns nothing for a width of 0.
  rows.prompt_width = prompt_end > rows.prompt_column + 1 ? prompt_end - rows.prompt_column - 1 : 1;
  rows.value_width = has_value && at.left_width > at.value_column + 1 ? at.left_width - at.value_column - 1 : 1;
  rows.prompt = Wrap(line.prompt, rows.prompt_width);
  if (has_value) rows.value = Wrap(line.value, rows.value_width);
  rows.height = std::max<std::size_t>({1, rows.prompt.size(), rows.value.size()});
  // A line taller than the body is cut, as it could otherwise never be shown whole when selected.
  if (rows.height > at.body) {
    rows.prompt = Fitted(std::move(rows.prompt), at.body, rows.prompt_width);
    rows.value = Fitted(std::move(rows.value), at.body, rows.value_width);
    rows.height = at.body;
  }
  return rows;
}

// The first line to show: the one shown before when the selection is whole on the
// screen from there, else the nearest one that shows it whole.
std::size_t FirstShown(const std::vector<LineRows>& lines, const Screen& screen, std::size_t body) {
  // A remembered position past the end, for instance after the list became shorter, starts again
  // at the top.
  std::size_t first = screen.first_line < lines.size() ? screen.first_line : 0;
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < screen.lines.size(); ++i)
    if (screen.lines[i].selected) selected = i;
  if (!selected) return first;
  if (*selected < first) first = *selected;
  auto rows_to_selection = [&] {
    std::size_t rows = 0;
    for (std::size_t i = first; i <= *selected; ++i) rows += lines[i].height;
    return rows;
  };
  while (first < *selected && rows_to_selection() > body) ++first;
  return first;
}

void DrawPopup(Canvas& canvas, const Popup& popup) {
  std::size_t width = popup.title.size();
  for (const auto& item : popup.items) width = std::max(width, item.size());
  // The 4 extra cells hold two frame sides, the selection marker and a blank after the longest
  // item.
  width = std::min(width + 4, canvas.Columns() - 4);
  // Every item when the screen is tall enough (a row kept free above and below the
  // frame); else the items around the selection.
  const std::size_t room = canvas.Rows() > 4 ? canvas.Rows() - 4 : 1;
  const std::size_t visible = std::min(popup.items.size(), room);
  const std::size_t height = visible + 2;
  const std::size_t left = (canvas.Columns() - width) / 2;
  const std::size_t top = (canvas.Rows() - height) / 2;
  std::u16string border(width, kRule);
  border.front() = u'\u250C';
  border.back() = u'\u2510';
  canvas.Put(left, top, border, width, kAttrPopup);
  if (!popup.title.empty()) {
    const std::u16string title = u" " + CutToWidth(popup.title, width > 4 ? width - 4 : 0) + u" ";
    canvas.Put(left + (width - std::min(width, title.size())) / 2, top, title, std::min(width, title.size()),
               kAttrPopup);
  }
  std::size_t first = 0;
  // Puts the selection on the last visible row once it lies beyond the first page: item 12 with 10
  // visible rows starts the list at 3.
  if (popup.selected && *popup.selected >= visible) first = *popup.selected + 1 - visible;
  for (std::size_t i = 0; i < visible; ++i) {
    const std::size_t index = first + i;
    const bool selected = popup.selected && *popup.selected == index;
    // The row is drawn in three pieces so that the highlight covers the inside and the frame keeps
    // the popup's colour.
    canvas.Put(left, top + 1 + i, std::u16string(1, kVertical), 1, kAttrPopup);
    canvas.Put(left + 1, top + 1 + i, (selected ? u">" : u" ") + CutToWidth(popup.items[index], width - 3), width - 2,
               selected ? kAttrSelected : kAttrPopup);
    canvas.Put(left + width - 1, top + 1 + i, std::u16string(1, kVertical), 1, kAttrPopup);
  }
  border.front() = u'\u2514';
  border.back() = u'\u2518';
  canvas.Put(left, top + height - 1, border, width, kAttrPopup);
  // The arrows overwrite a frame cell next to the right corner, so they must follow the border.
  if (first > 0) canvas.Put(left + width - 2, top, kMoreAbove, 1, kAttrPopup);
  if (first + visible < popup.items.size()) canvas.Put(left + width - 2, top + height - 1, kMoreBelow, 1, kAttrPopup);
}

// Where a line of at most `width` characters of `text` ends: at the last space that
// fits or after the last "/" that fits, whichever is later; when both are early in the
// line (or absent), after a later ","; else at `width`.
std::size_t BreakPoint(std::u16string_view text, std::size_t width) {
  // Looks one character past the width because a space there is dropped by Wrap: "ab cd ef" at
  // width 5 breaks after "ab cd". A slash or comma stays on the line, hence the + 1 for those.
  const std::size_t space = text.substr(0, width + 1).find_last_of(u' ');
  const std::size_t slash = text.substr(0, width).find_last_of(u'/');
  const std::size_t comma = text.substr(0, width).find_last_of(u',');
  std::size_t best = 0;
  if (space != std::u16string_view::npos) best = space;
  if (slash != std::u16string_view::npos) best = std::max(best, slash + 1);
  if (best < width / 2 && comma != std::u16string_view::npos) best = std::max(best, comma + 1);
  // Must not return 0, or Wrap would never shorten the paragraph; a lone space at the very start
  // therefore falls back to the width.
  return best > 0 ? best : width;
}

}  // namespace

// Five rows go to the title, two rules and two lines of key help, so 25 rows leave 20. Small
// screens still get one.
std::size_t BodyRows(std::size_t rows) { return rows > 6 ? rows - 5 : 1; }

std::vector<std::u16string> Wrap(std::u16string_view text, std::size_t width) {
  std::vector<std::u16string> lines;
  if (width == 0) return lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    std::u16string_view paragraph =
        text.substr(at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at);
    while (paragraph.size() > width) {
      const std::size_t cut = BreakPoint(paragraph, width);
      lines.emplace_back(paragraph.substr(0, cut));
      // Only the one space at the break is removed; further spaces begin the next row.
      paragraph.remove_prefix(cut < paragraph.size() && paragraph[cut] == u' ' ? cut + 1 : cut);
    }
    // An empty paragraph adds no row, so blank lines disappear and empty text gives an empty list.
    if (!paragraph.empty()) lines.emplace_back(paragraph);
    if (end == std::u16string_view::npos) break;
    at = end + 1;
    // A carriage return followed by a line feed counts as one break.
    if (text[end] == u'\r' && at < text.size() && text[at] == u'\n') ++at;
  }
  return lines;
}

std::size_t DrawScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Screen& screen) {
  Canvas canvas(out);
  const std::size_t columns = canvas.Columns(), rows = canvas.Rows();
  canvas.Clear(kAttrBody);
  canvas.Put(0, 0, Centered(screen.title, columns), columns, kAttrTitle);
  // On 25 rows the title takes row 0, the rules rows 1 and 22, the body rows 2 to 21 and the key
  // help the last two.
  const Columns at{columns * 2 / 3, columns * 2 / 3 * 9 / 16, BodyRows(rows)};
  const std::size_t help_column = at.left_width + 2;
  std::u16string rule(columns, kRule);
  rule[at.left_width] = u'\u252C';
  canvas.Put(0, 1, rule, columns, kAttrBody);
  rule[at.left_width] = u'\u2534';
  canvas.Put(0, rows - 3, rule, columns, kAttrBody);
  for (std::size_t row = 0; row < at.body; ++row)
    canvas.Put(at.left_width, 2 + row, std::u16string(1, kVertical), 1, kAttrBody);

  // Lines off the screen are laid out too, since FirstShown needs their heights.
  std::vector<LineRows> laid_out;
  for (const auto& line : screen.lines) laid_out.push_back(Layout(line, at));
  const std::size_t first = FirstShown(laid_out, screen, at.body);
  std::size_t row = 0, index = first;
  for (; index < screen.lines.size() && row < at.body; ++index) {
    const ScreenLine& line = screen.lines[index];
    const LineRows& shown = laid_out[index];
    const UINTN attribute = line.selected   ? kAttrSelected
                            : line.grayed   ? kAttrGrayed
                            : line.subtitle ? kAttrSubtitle
                                            : kAttrBody;
    // The second test cuts a line that starts in the body but ends below it.
    for (std::size_t part = 0; part < shown.height && row + part < at.body; ++part) {
      const std::size_t y = 2 + row + part;
      canvas.Put(0, y, line.selected && part == 0 ? u">" : u" ", 1, kAttrBody);
      canvas.Put(shown.prompt_column, y, part < shown.prompt.size() ? shown.prompt[part] : u"", shown.prompt_width,
                 attribute);
      if (!line.value.empty())
        canvas.Put(at.value_column, y, part < shown.value.size() ? shown.value[part] : u"", shown.value_width,
                   attribute);
    }
    row += shown.height;
  }
  if (first > 0) canvas.Put(at.left_width - 1, 2, kMoreAbove, 1, kAttrBody);
  // The index alone is not enough: when the last line is cut at the bottom it has reached the end,
  // and only the row count shows that something is hidden.
  if (index < screen.lines.size() || row > at.body)
    canvas.Put(at.left_width - 1, 2 + at.body - 1, kMoreBelow, 1, kAttrBody);

  const std::size_t help_width = columns - help_column - 1;
  const auto help = Fitted(Wrap(screen.help, help_width), at.body, help_width);
  for (std::size_t line = 0; line < help.size(); ++line)
    canvas.Put(help_column, 2 + line, help[line], help_width, kAttrBody);
  for (std::size_t i = 0; i < screen.key_help.size() && i < 2; ++i)
    canvas.Put(1, rows - 2 + i, screen.key_help[i], columns - 2, kAttrBody);
  // Comes after everything else so that it covers the cells beneath it.
  if (screen.popup) DrawPopup(canvas, *screen.popup);
  out->SetAttribute(out, kAttrBody);
  return first;
}

// Does not clear the screen, so what surrounds the popup stays; a larger popup drawn earlier would
// still show around a smaller one.
void DrawPopupOver(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Popup& popup) {
  Canvas canvas(out);
  out->EnableCursor(out, FALSE);
  DrawPopup(canvas, popup);
  out->SetAttribute(out, kAttrBody);
}

}  // namespace sim
