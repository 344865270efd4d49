// Moving between forms: opening, closing and leaving one, gotos, linked formsets.
#include "sim/hii/browser/session.h"

#include <algorithm>

#include "sim/core/hex_text.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/machine/config_node.h"

namespace sim {

// The id is checked before anything is touched, so a failed open leaves the current form and
// selection as they were. ExitForm and GoTo rely on that false to fall back to another form.
bool BrowserSession::OpenForm(EFI_FORM_ID id) {
  if (formset_.FindForm(id) == nullptr) {
    browser_.Log("error", {{"error", "form " + Hex(id) + " is not in the formset"}});
    return false;
  }
  form_id_ = id;
  selected_ = 0;
  first_line_ = 0;
  selected_question_.reset();
  // Storage the browser holds no change to is read again: the driver may have moved on.
  for (StorageCopy* copy : StoresOfForm())
    if (copy->store.kind == Varstore::Kind::kBuffer && !copy->Dirty()) Extract(*copy);
  browser_.Log("form_open", {{"form", Hex(id)}});
  CallEach(EFI_BROWSER_ACTION_FORM_OPEN);
  // The FORM_OPEN callbacks can end the session or move it to another form; RETRIEVE is then not
  // sent on behalf of a form that is no longer current.
  if (!done_ && form_id_ == id) CallEach(EFI_BROWSER_ACTION_RETRIEVE);
  return true;
}

void BrowserSession::CloseForm() { CallEach(EFI_BROWSER_ACTION_FORM_CLOSE); }

void BrowserSession::ExitForm() {
  const EFI_FORM_ID leaving = form_id_;
  CloseForm();
  // The close callbacks may already have ended the session or gone elsewhere, and that result
  // stands.
  if (done_ || form_id_ != leaving) return;
  // A parent that is no longer in the formset is dropped and the next one tried: with parents 1, 2
  // and form 2 gone, form 1 opens. When none is left, the session ends.
  while (!parents_.empty()) {
    const Parent parent = parents_.back();
    parents_.pop_back();
    if (OpenForm(parent.form)) {
      selected_question_ = parent.selected;
      return;
    }
  }
  done_ = true;
}

void BrowserSession::GoTo(const Statement& s) {
  if (s.ref_form == 0) return;
  if (s.ref_formset && !(*s.ref_formset == formset_.guid)) {
    browser_.Log("error", {{"error", "goto " + Hex(s.question_id) +
                                         " leads to another formset, which this browser does not follow"}});
    return;
  }
  if (formset_.FindForm(s.ref_form) == nullptr) {
    if (std::optional<EFI_GUID> linked = browser_.LinkedFormSet(formset_.guid, s.ref_form)) {
      OpenLinkedFormSet(*linked, s);
      return;
    }
    browser_.Log("error", {{"error", "goto " + Hex(s.question_id) + " leads to form " + Hex(s.ref_form) +
                                         ", which the formset does not define"}});
    return;
  }
  // Taken before CloseForm, whose callbacks may change both; the pair becomes the way back.
  const EFI_FORM_ID from = form_id_;
  const std::optional<EFI_QUESTION_ID> selected = selected_question_;
  CloseForm();
  if (done_ || form_id_ != from) return;
  parents_.push_back({from, selected});
  if (!OpenForm(s.ref_form)) {
    parents_.pop_back();
    OpenForm(from);
  }
}

// The platform's route from a goto to another formset: that formset runs in a browser
// session of its own; leaving it comes back to this form as leaving a child form does.
void BrowserSession::OpenLinkedFormSet(const EFI_GUID& formset, const Statement& s) {
  browser_.Log("form_link",
               {{"question", Hex(s.question_id)}, {"form", Hex(s.ref_form)}, {"opens", FormatGuid(formset)}});
  std::vector<EFI_HII_HANDLE> handles;
  std::vector<std::string> errors;
  // One handle can be listed with several formsets, while SendForm is given each handle once.
  for (const auto& installed : browser_.InstalledFormSets(&errors))
    if (std::find(handles.begin(), handles.end(), installed.handle) == handles.end())
      handles.push_back(installed.handle);
  if (handles.empty()) return;
  const EFI_FORM_ID from = form_id_;
  const std::optional<EFI_QUESTION_ID> selected = selected_question_;
  CloseForm();
  if (done_ || form_id_ != from) return;
  EFI_GUID wanted = formset;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  browser_.SendForm(handles.data(), handles.size(), &wanted, 0, &request);
  // A reset asked for in the nested session ends this one too, so the request travels outward.
  if (request == EFI_BROWSER_ACTION_REQUEST_RESET) {
    reset_requested_ = true;
    done_ = true;
    return;
  }
  CheckForUpdate();
  // OpenForm clears the selection, so it is put back afterwards. The parents_ stack is untouched
  // on this route.
  if (OpenForm(from)) selected_question_ = selected;
}

}  // namespace sim
