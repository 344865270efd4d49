// Calls into the driver's configuration access protocol and the action requests it
// answers with; re-reading the forms when the driver updated its package list.
#include "sim/hii/browser/session.h"

#include "sim/pe/image_calls.h"

#include <algorithm>

#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/session_parts.h"
#include "sim/hii/database/hii_database.h"

namespace sim {
namespace {

// Passes browser actions to the driver's Callback function and carries out the requests it answers
// with. Call makes one such call and logs it; CallAroundChange and CallEach build on it, for a
// change of one question and for the callback questions of the form shown, and give the requests
// to Handle. Handle may end the session or leave the form, so both check done_ and form_id_ before
// they go on. Call ends with CheckForUpdate, which may replace formset_, so a caller that uses a
// statement afterwards must hold a copy.
nlohmann::json ValueJson(std::uint8_t type, const EFI_IFR_TYPE_VALUE& value) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: return value.u8;
    case EFI_IFR_TYPE_NUM_SIZE_16: return value.u16;
    case EFI_IFR_TYPE_NUM_SIZE_32: return value.u32;
    case EFI_IFR_TYPE_NUM_SIZE_64: return value.u64;
    case EFI_IFR_TYPE_BOOLEAN: return value.b != 0;
    case EFI_IFR_TYPE_STRING:
    case EFI_IFR_TYPE_ACTION: return {{"string_id", value.string}};
    case EFI_IFR_TYPE_REF: return {{"form", value.ref.FormId}, {"question", value.ref.QuestionId}};
    default: return nullptr;
  }
}

}  // namespace

using session_parts::Callback;

// The event takes the value before the call, because the driver may write through the pointer;
// status and request are added afterwards. Without an access protocol the request is NONE and
// nothing is logged, so callers can pass it to Handle either way.
EFI_STATUS BrowserSession::Call(EFI_BROWSER_ACTION action, const Statement& s, EFI_IFR_TYPE_VALUE* value,
                                std::uint8_t type, EFI_BROWSER_ACTION_REQUEST* request) {
  *request = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (access_ == nullptr) return EFI_UNSUPPORTED;
  nlohmann::json event = {{"action", BrowserActionName(action)},
                          {"form", Hex(form_id_)},
                          {"question", Hex(s.question_id)},
                          {"type", type},
                          {"value", ValueJson(type, *value)}};
  // The driver's code may be a PE image's: a reset inside it comes back through the mark.
  EFI_STATUS status =
      CallIntoImage([&] { return access_->Callback(access_, action, s.question_id, type, value, request); });
  browser_.LanguageMayHaveChanged();
  event["status"] = StatusName(status);
  event["request"] = ActionRequestName(*request);
  browser_.Log("callback", event);
  CheckForUpdate();
  return status;
}

BrowserSession::ChangeResult BrowserSession::CallAroundChange(const Statement& s, std::uint8_t type,
                                                              const ChangeSteps& steps) {
  const EFI_FORM_ID form = form_id_;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  const EFI_STATUS status = Call(EFI_BROWSER_ACTION_CHANGING, s, steps.changing(), type, &request);
  // EFI_UNSUPPORTED counts as consent: a driver that does not handle CHANGING, or has no access
  // protocol, does not block the change.
  if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) return {ChangeOutcome::kRefused, status};
  Handle(request);
  // The request may have closed the form the question belongs to, so the change is not applied.
  if (done_ || form != form_id_) return {ChangeOutcome::kLeft, status};
  if (!steps.apply()) return {ChangeOutcome::kNotStored, status};
  // The argument is built only after apply has run, so it can carry the new value. The status of
  // CHANGED is not looked at; callers get that of CHANGING.
  Call(EFI_BROWSER_ACTION_CHANGED, s, steps.changed(), type, &request);
  Handle(request);
  // Unlike the kLeft above, this one comes after the change was made.
  if (done_ || form != form_id_) return {ChangeOutcome::kLeft, status};
  return {ChangeOutcome::kChanged, status};
}

void BrowserSession::CallEach(EFI_BROWSER_ACTION action) {
  const Form* form = CurrentForm();
  if (form == nullptr) return;
  // Copies: a callback may update the package and the forms are re-read.
  std::vector<Statement> questions;
  for (const auto& s : form->statements)
    if (s.is_question && Callback(s)) questions.push_back(s);
  const EFI_FORM_ID form_id = form_id_;
  for (const Statement& s : questions) {
    std::vector<std::uint8_t> buffer;
    EFI_IFR_TYPE_VALUE value = CurrentValue(s, &buffer);
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // An ordered list is an array of values, so the driver gets the byte buffer itself instead of
    // the union.
    EFI_IFR_TYPE_VALUE* argument = s.kind == StatementKind::kOrderedList && !buffer.empty()
                                       ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(buffer.data())
                                       : &value;
    // Kept to tell whether the driver wrote a new value. If a one-byte numeric holds 3 and
    // RETRIEVE succeeds with 5, the two differ and 5 is stored with width 1.
    const std::uint64_t before = value.u64;
    EFI_STATUS status = Call(action, s, argument, TypeOf(s), &request);
    // A retrieve may hand back the value to show.
    if (action == EFI_BROWSER_ACTION_RETRIEVE && status == EFI_SUCCESS && value.u64 != before &&
        (s.kind == StatementKind::kNumeric || s.kind == StatementKind::kOneOf || s.kind == StatementKind::kCheckbox)) {
      // Questions with varstore id 0 have no storage and live in plain_.
      if (s.varstore_id == 0) {
        plain_[s.question_id] = s.kind == StatementKind::kCheckbox ? value.b : value.u64;
      } else if (StorageCopy* copy = StoreFor(s.varstore_id)) {
        copy->SetNumber(s.var_offset, std::min(s.width, 8u), s.kind == StatementKind::kCheckbox ? value.b : value.u64);
      }
    }
    // A request answered to SUBMITTED is logged but not carried out; Handle could otherwise start
    // another submit from within this one.
    if (action != EFI_BROWSER_ACTION_SUBMITTED) Handle(request);
    if (done_ || form_id_ != form_id) return;  // the request left the form
  }
}

void BrowserSession::Handle(EFI_BROWSER_ACTION_REQUEST request) {
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_NONE: return;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      // done_ ends the loop in Run, and reset_requested_ makes Run return the reset to its caller.
      reset_requested_ = true;
      done_ = true;
      return;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT: Submit(true); return;
    case EFI_BROWSER_ACTION_REQUEST_EXIT: done_ = true; return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      Submit(false);
      ExitForm();
      return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      Discard(false);
      ExitForm();
      return;
    // Applying a single question is treated like applying the form: the submit covers the
    // varstores of the form shown.
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY: Submit(false); return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD: Discard(false); return;
    default: browser_.Log("request_ignored", {{"request", ActionRequestName(request)}}); return;
  }
}

void BrowserSession::CheckForUpdate() {
  const auto* list = browser_.Database().Find(handle_);
  if (list == nullptr || list->generation == generation_) return;
  // Noted before the forms are read, so a refused update is reported once and not again after each
  // callback.
  generation_ = list->generation;
  std::string error;
  auto sets = browser_.FormSetsOf(handle_, &error);
  if (!sets) {
    browser_.Log("error", {{"error", "updated forms refused, the old ones stay: " + error}});
    return;
  }
  for (auto& set : *sets)
    if (set.guid == formset_.guid) {
      // Pointers and references into the old formset_ end here. The form id, the selection and the
      // varstore copies are kept; if the new formset lacks the form, CurrentForm returns null and
      // Rows is empty.
      formset_ = std::move(set);
      browser_.Log("forms_reread", {{"form", Hex(form_id_)}});
      return;
    }
  browser_.Log("error", {{"error", "the updated package list no longer holds the formset"}});
}

}  // namespace sim
