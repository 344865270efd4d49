#include "sim/hii/browser/renderer.h"

#include <algorithm>

namespace sim {
namespace {

constexpr char16_t kRule = u'\u2500';
constexpr char16_t kVertical = u'\u2502';

class Canvas {
 public:
  explicit Canvas(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out) : out_(out) {
    UINTN columns = 80, rows = 25;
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
    if (row == rows_ - 1 && column + width == columns_) --width;  // keep the console from scrolling
    std::u16string cell(text.substr(0, width));
    cell.resize(width, u' ');
    out_->SetAttribute(out_, attribute);
    out_->SetCursorPosition(out_, column, row);
    out_->OutputString(out_, cell.c_str());
  }

 private:
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out_;
  std::size_t columns_ = 80, rows_ = 25;
};

std::u16string Centered(std::u16string_view text, std::size_t width) {
  if (text.size() >= width) return std::u16string(text.substr(0, width));
  return std::u16string((width - text.size()) / 2, u' ') + std::u16string(text);
}

// Splits text into lines of at most `width` characters, at spaces where it can, and at
// the line breaks the text carries.
std::vector<std::u16string> Wrap(std::u16string_view text, std::size_t width) {
  std::vector<std::u16string> lines;
  if (width == 0) return lines;
  std::u16string line;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    std::u16string_view paragraph = text.substr(at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at);
    while (paragraph.size() > width) {
      std::size_t cut = paragraph.substr(0, width + 1).find_last_of(u' ');
      const bool at_space = cut != std::u16string_view::npos && cut > 0;
      if (!at_space) cut = width;
      lines.emplace_back(paragraph.substr(0, cut));
      paragraph.remove_prefix(at_space ? cut + 1 : cut);
    }
    if (!paragraph.empty()) lines.emplace_back(paragraph);
    if (end == std::u16string_view::npos) break;
    at = end + 1;
    if (text[end] == u'\r' && at < text.size() && text[at] == u'\n') ++at;
  }
  return lines;
}

void DrawPopup(Canvas& canvas, const Popup& popup) {
  std::size_t width = popup.title.size();
  for (const auto& item : popup.items) width = std::max(width, item.size());
  width = std::min(width + 4, canvas.Columns() - 4);
  const std::size_t visible = std::min(popup.items.size(), BodyRows(canvas.Rows()) - 2);
  const std::size_t height = visible + 2;
  const std::size_t left = (canvas.Columns() - width) / 2;
  const std::size_t top = (canvas.Rows() - height) / 2;
  std::u16string border(width, kRule);
  border.front() = u'\u250C';
  border.back() = u'\u2510';
  canvas.Put(left, top, border, width, kAttrPopup);
  std::u16string title = u" " + popup.title + u" ";
  canvas.Put(left + (width - std::min(width, title.size())) / 2, top, title, std::min(width, title.size()), kAttrPopup);
  std::size_t first = 0;
  if (popup.selected && *popup.selected >= visible) first = *popup.selected + 1 - visible;
  for (std::size_t i = 0; i < visible; ++i) {
    const std::size_t index = first + i;
    const bool selected = popup.selected && *popup.selected == index;
    canvas.Put(left, top + 1 + i, std::u16string(1, kVertical), 1, kAttrPopup);
    canvas.Put(left + 1, top + 1 + i, (selected ? u">" : u" ") + popup.items[index], width - 2,
               selected ? kAttrSelected : kAttrPopup);
    canvas.Put(left + width - 1, top + 1 + i, std::u16string(1, kVertical), 1, kAttrPopup);
  }
  border.front() = u'\u2514';
  border.back() = u'\u2518';
  canvas.Put(left, top + height - 1, border, width, kAttrPopup);
}

}  // namespace

std::size_t BodyRows(std::size_t rows) { return rows > 7 ? rows - 6 : 1; }

void DrawScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, const Screen& screen) {
  Canvas canvas(out);
  const std::size_t columns = canvas.Columns(), rows = canvas.Rows();
  canvas.Clear(kAttrBody);
  canvas.Put(0, 0, Centered(screen.formset_title, columns), columns, kAttrTitle);
  canvas.Put(0, 1, Centered(screen.form_title, columns), columns, kAttrTitle);
  const std::size_t left_width = columns * 2 / 3;
  const std::size_t help_column = left_width + 2;
  std::u16string rule(columns, kRule);
  rule[left_width] = u'\u252C';
  canvas.Put(0, 2, rule, columns, kAttrBody);
  rule[left_width] = u'\u2534';
  canvas.Put(0, rows - 3, rule, columns, kAttrBody);

  const std::size_t body = BodyRows(rows);
  const std::size_t value_column = left_width * 9 / 16;
  for (std::size_t row = 0; row < body; ++row) {
    canvas.Put(left_width, 3 + row, std::u16string(1, kVertical), 1, kAttrBody);
    const std::size_t index = screen.first_line + row;
    if (index >= screen.lines.size()) continue;
    const ScreenLine& line = screen.lines[index];
    const UINTN attribute = line.selected ? kAttrSelected
                            : line.grayed ? kAttrGrayed
                            : line.subtitle ? kAttrSubtitle
                                            : kAttrBody;
    const std::size_t prompt_column = 2 + line.indent;
    canvas.Put(0, 3 + row, line.selected ? u">" : u" ", 1, kAttrBody);
    if (line.value.empty()) {
      canvas.Put(prompt_column, 3 + row, line.prompt, left_width - prompt_column - 1, attribute);
    } else {
      canvas.Put(prompt_column, 3 + row, line.prompt, value_column - prompt_column - 1, attribute);
      canvas.Put(value_column, 3 + row, line.value, left_width - value_column - 1, attribute);
    }
  }
  const auto help = Wrap(screen.help, columns - help_column - 1);
  for (std::size_t row = 0; row < body && row < help.size(); ++row)
    canvas.Put(help_column, 3 + row, help[row], columns - help_column - 1, kAttrBody);
  for (std::size_t i = 0; i < screen.key_help.size() && i < 2; ++i)
    canvas.Put(1, rows - 2 + i, screen.key_help[i], columns - 2, kAttrBody);
  if (screen.popup) DrawPopup(canvas, *screen.popup);
  out->SetAttribute(out, kAttrBody);
}

}  // namespace sim
