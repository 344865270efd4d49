// The rows of the form shown, the values as the screen writes them, and drawing.
#include "sim/hii/browser/session.h"

#include <algorithm>

#include "sim/core/hex_text.h"
#include "sim/hii/browser/expression.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "sim/hii/browser/session_parts.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// Turns the form shown into rows and hands them to the renderer. Rows drops the statements that
// Visible rules out and takes their values as text from ValueText; Draw then settles the
// selection, fills a Screen and draws it. Since conditions depend on question values, a row index
// may mean another statement after a change, so the selection is held both as an index and as a
// question id. The first line shown goes to DrawScreen and comes back from it, which keeps the
// scroll position between draws.
constexpr char16_t kGotoMark[] = u"\u25B6 ";

}  // namespace

using session_parts::Decimal;
using session_parts::Hex16;

// A true condition that is not a gray-out hides the statement at once, wherever it stands in the
// list. A true gray-out only sets the flag and the loop goes on, because a later condition may
// still hide the statement.
bool BrowserSession::Visible(const Statement& s, bool* grayed) {
  *grayed = false;
  for (std::size_t index : s.conditions) {
    if (index >= formset_.conditions.size()) continue;
    const Condition& condition = formset_.conditions[index];
    std::string error;
    auto truth = EvaluateCondition(
        condition.expression,
        [&](EFI_QUESTION_ID id) -> std::optional<std::uint64_t> {
          const Statement* q = formset_.FindQuestion(id);
          // An unknown question gives no value, as does one whose value cannot be read; it does
          // not count as 0.
          return q == nullptr ? std::nullopt : Value(*q);
        },
        &error);
    if (!truth) {
      // Undefined: the statement is shown as if the condition were false.
      if (std::find(reported_conditions_.begin(), reported_conditions_.end(), error) == reported_conditions_.end()) {
        // Rows runs several times for one key, so each error text is logged once per session.
        reported_conditions_.push_back(error);
        browser_.Log("error", {{"form", Hex(form_id_)}, {"error", "condition undefined: " + error}});
      }
      continue;
    }
    if (!*truth) continue;
    if (condition.kind == Condition::Kind::kGrayOut) {
      *grayed = true;
    } else {
      return false;
    }
  }
  return true;
}

std::u16string BrowserSession::ValueText(const Statement& s) const {
  switch (s.kind) {
    case StatementKind::kCheckbox: return Value(s).value_or(0) ? u"[X]" : u"[ ]";
    case StatementKind::kOneOf: {
      auto value = Value(s);
      // A missing value and a value that matches no option both end in the "<?>" below.
      for (const auto& option : s.options)
        if (value && option.value == *value) return u"<" + browser_.Text(handle_, option.text) + u">";
      return u"<?>";
    }
    case StatementKind::kNumeric: {
      auto value = Value(s);
      if (!value) return u"[?]";
      // Two hex digits for each byte of the question: a width of 2 asks for 4 digits.
      if ((s.flags & ifr::kDisplayMask) == ifr::kDisplayUintHex) return u"[0x" + Hex16(*value, 2 * s.width) + u"]";
      return u"[" + Decimal(*value) + u"]";
    }
    case StatementKind::kString: return u"[" + TextValue(s) + u"]";
    // One star for each character, so the length shows but not the text.
    case StatementKind::kPassword: return u"[" + std::u16string(TextValue(s).size(), u'*') + u"]";
    case StatementKind::kDate:
    case StatementKind::kTime: {
      std::vector<std::uint8_t> bytes;
      EFI_IFR_TYPE_VALUE value = CurrentValue(s, &bytes);
      // No bytes means there is no stored date or time, so the fields of value must not be shown.
      if (bytes.empty()) return u"[?]";
      if (s.kind == StatementKind::kDate)
        return u"[" + Decimal(value.date.Year) + u"/" + Decimal(value.date.Month) + u"/" + Decimal(value.date.Day) +
               u"]";
      return u"[" + Decimal(value.time.Hour) + u":" + Decimal(value.time.Minute) + u":" + Decimal(value.time.Second) +
             u"]";
    }
    default: return {};
  }
}

std::vector<BrowserSession::Row> BrowserSession::Rows() {
  std::vector<Row> rows;
  const Form* form = CurrentForm();
  if (form == nullptr) return rows;
  // i counts statements, not rows. If a label, a text and a numeric stand in the form, the label
  // gets no row, so row 0 has statement 1 and row 1 has statement 2; go through Row::statement to
  // get back.
  for (std::size_t i = 0; i < form->statements.size(); ++i) {
    const Statement& s = form->statements[i];
    if (s.kind == StatementKind::kLabel || s.kind == StatementKind::kImage) continue;
    bool grayed = false;
    if (!Visible(s, &grayed)) continue;
    Row row{i, {}, std::nullopt};
    row.line.prompt = browser_.Text(handle_, s.prompt);
    row.line.grayed = grayed;
    row.line.subtitle = s.kind == StatementKind::kSubtitle;
    // A reset button is let in by its kind, as it need not be a question.
    row.line.selectable =
        !grayed && (s.is_question || s.kind == StatementKind::kResetButton) && !(s.question_flags & ifr::kFlagReadOnly);
    if (s.kind == StatementKind::kGoto) row.line.prompt = kGotoMark + row.line.prompt;
    if (s.kind == StatementKind::kText) row.line.value = browser_.Text(handle_, s.text_two);
    row.line.value = s.kind == StatementKind::kText ? row.line.value : ValueText(s);
    rows.push_back(row);
    if (s.kind == StatementKind::kOrderedList) {
      const auto items = ListValue(s);
      for (std::size_t k = 0; k < items.size(); ++k) {
        // A zero ends the list: 3, 1, 0, 2 gives rows for 3 and 1 only.
        if (items[k] == 0) break;
        // Item rows keep selectable false, so the selection stops once on the whole list, at the
        // row above them.
        Row item{i, {}, k};
        item.line.indent = 2;
        item.line.grayed = grayed;
        for (const auto& option : s.options)
          if (option.value == items[k]) item.line.prompt = browser_.Text(handle_, option.text);
        if (item.line.prompt.empty()) item.line.prompt = u"?";
        rows.push_back(item);
      }
    }
  }
  return rows;
}

void BrowserSession::Draw(std::optional<Popup> popup) {
  auto rows = Rows();
  // Keep the selection on the same question when the rows change under it.
  if (selected_question_) {
    // Rows is empty when there is no current form, so CurrentForm is not null inside this loop.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Statement& s = CurrentForm()->statements[rows[i].statement];
      if (rows[i].line.selectable && s.question_id == *selected_question_) {
        selected_ = i;
        break;
      }
    }
  }
  // Reached when the selected question has gone or become grayed. The first selectable row takes
  // over; if there is none, selected_ ends at rows.size(), nothing is highlighted and
  // selected_question_ stays, so the question is selected again if it comes back.
  if (selected_ >= rows.size() || !rows[selected_].line.selectable) {
    selected_ = 0;
    while (selected_ < rows.size() && !rows[selected_].line.selectable) ++selected_;
  }
  Screen screen;
  // One title: the form's, or the formset's when the form has none.
  if (const Form* form = CurrentForm()) screen.title = browser_.Text(handle_, form->title);
  if (screen.title.empty()) screen.title = browser_.Text(handle_, formset_.title);
  if (selected_ < rows.size()) {
    // Must be set before the lines are copied into the screen below.
    rows[selected_].line.selected = true;
    const Statement& s = CurrentForm()->statements[rows[selected_].statement];
    selected_question_ = s.question_id;
    screen.help = browser_.Text(handle_, s.help);
  }
  // The form may have fewer rows than at the last draw.
  if (first_line_ >= rows.size()) first_line_ = 0;
  for (auto& row : rows) screen.lines.push_back(row.line);
  screen.first_line = first_line_;
  screen.key_help = {u"\u2191\u2193=Move Selection  Enter=Select Entry  Esc=Exit Form",
                     u"+/-=Change Value  F9=Reset to Defaults  F10=Save Changes and Exit"};
  screen.popup = std::move(popup);
  first_line_ = DrawScreen(browser_.Host().SystemTable()->ConOut, screen);
  browser_.ScreenDrawn();
}

}  // namespace sim
