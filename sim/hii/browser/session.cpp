// The session's loop: draw the form, read a key, act on it.
#include "sim/hii/browser/session.h"

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "sim/hii/database/hii_database.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

// Runs a session as a loop: draw, read a key, act on it. The constructor looks up the driver's
// configuration access protocol; Run then loads the varstore copies, opens the first form and
// loops until done_ is set or the keys run out. HandleKey moves the selection, acts on the form as
// a whole or hands on the selected statement. A change of value can show or hide statements, so
// the rows are built afresh for each key.
std::size_t ConsoleRows(Platform& platform) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = platform.SystemTable()->ConOut;
  UINTN columns = 80, rows = 25;
  if (out == nullptr || out->Mode == nullptr ||
      EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows)))
    return 25;
  return rows;
}

}  // namespace

BrowserSession::BrowserSession(FormBrowser& browser, EFI_HII_HANDLE handle, FormSet formset)
    : browser_(browser), handle_(handle), formset_(std::move(formset)) {
  EFI_HANDLE driver = nullptr;
  // Without a package list or driver handle access_ stays null, and Call then answers
  // EFI_UNSUPPORTED. The generation noted here lets CheckForUpdate tell a later change of the
  // list.
  if (const auto* list = browser_.Database().Find(handle_)) {
    driver = list->driver_handle;
    generation_ = list->generation;
  }
  if (driver != nullptr)
    access_ = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
        browser_.Host().Boot().FindProtocol(driver, EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID));
}

EFI_BROWSER_ACTION_REQUEST BrowserSession::Run(EFI_FORM_ID first_form) {
  browser_.LanguageMayHaveChanged();
  LoadStorage();
  if (!OpenForm(first_form)) return EFI_BROWSER_ACTION_REQUEST_NONE;
  while (!done_) {
    Draw();
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    browser_.LanguageMayHaveChanged();  // waiting for the key ran other code
    if (!key) {
      browser_.Log("keys_ended", {{"form", Hex(form_id_)}});
      CloseForm();
      break;
    }
    HandleKey(*key);
  }
  return reset_requested_ ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE;
}

// Counts selectable rows, not screen rows. With rows 0, 2 and 5 selectable, a delta of 3 from row
// 0 goes to 2, then 5, finds nothing further and stays on 5.
void BrowserSession::MoveSelection(int delta) {
  auto rows = Rows();
  std::size_t at = selected_;
  for (int steps = std::abs(delta); steps > 0; --steps) {
    std::size_t next = at;
    do {
      // next is unsigned and would wrap below 0. The check after the loop decides whether row 0
      // can be taken.
      if (delta < 0 && next == 0) break;
      next = delta < 0 ? next - 1 : next + 1;
    } while (next < rows.size() && !rows[next].line.selectable);
    if (next >= rows.size() || !rows[next].line.selectable) break;
    at = next;
  }
  selected_ = at;
  // Draw prefers selected_question_ to selected_, so keeping the old question here would pull the
  // selection back.
  selected_question_.reset();
  if (at < rows.size()) selected_question_ = CurrentForm()->statements[rows[at].statement].question_id;
}

void BrowserSession::HandleKey(const BrowserKey& key) {
  auto rows = Rows();
  const Statement* current = selected_ < rows.size() && rows[selected_].line.selectable
                                 ? &CurrentForm()->statements[rows[selected_].statement]
                                 : nullptr;
  // A copy, since a callback under Activate or Change may replace formset_ and leave current
  // dangling.
  const std::optional<Statement> s = current ? std::optional<Statement>(*current) : std::nullopt;
  const std::size_t page = BodyRows(ConsoleRows(browser_.Host()));
  if (key.scan == scan::kUp) return MoveSelection(-1);
  if (key.scan == scan::kDown) return MoveSelection(1);
  if (key.scan == scan::kPageUp) return MoveSelection(-static_cast<int>(page));
  if (key.scan == scan::kPageDown) return MoveSelection(static_cast<int>(page));
  if (key.scan == scan::kHome) return MoveSelection(-static_cast<int>(rows.size()));
  if (key.scan == scan::kEnd) return MoveSelection(static_cast<int>(rows.size()));
  if (IsEsc(key)) {
    browser_.Log("key", {{"key", "esc"}, {"form", Hex(form_id_)}});
    // On a form reached from another, nothing is discarded here.
    if (parents_.empty()) Discard(true);
    return ExitForm();
  }
  if (key.scan == scan::kF9) return LoadDefaults(ifr::kDefaultStandard);
  if (key.scan == scan::kF10) {
    if (Submit(true)) {
      CloseForm();
      done_ = true;
    } else {
      Message(browser_.Text(handle_, formset_.title), u"Submit failed");
    }
    return;
  }
  if (!s) return;
  if (IsEnter(key)) return Activate(*s);
  if (key.scan == 0 && (key.unicode == u'+' || key.unicode == u'-')) return Change(*s, key.unicode == u'+' ? 1 : -1);
  if (key.scan == 0 && key.unicode == u' ' && s->kind == StatementKind::kCheckbox) return Activate(*s);
}

}  // namespace sim
