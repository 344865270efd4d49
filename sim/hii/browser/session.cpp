#include "sim/hii/browser/session.h"

#include "sim/pe/image_calls.h"

#include <algorithm>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/expression.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "sim/hii/config/config_routing.h"
#include "sim/hii/database/hii_database.h"
#include "sim/machine/config_node.h"
#include "sim/platform/platform.h"

namespace sim {
namespace {

constexpr char16_t kGotoMark[] = u"\u25B6 ";

std::u16string Hex16(std::uint64_t value, int digits) {
  std::u16string text;
  for (int i = digits - 1; i >= 0; --i) text += u"0123456789abcdef"[(value >> (4 * i)) & 0xF];
  return text;
}

std::u16string Decimal(std::uint64_t value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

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

bool Callback(const Statement& s) { return (s.question_flags & ifr::kFlagCallback) != 0; }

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
  if (const auto* list = browser_.Database().Find(handle_)) {
    driver = list->driver_handle;
    generation_ = list->generation;
  }
  if (driver != nullptr)
    access_ = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL*>(
        browser_.Host().Boot().FindProtocol(driver, EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID));
}

// ---- Storage ----

StorageCopy* BrowserSession::StoreFor(std::uint16_t varstore_id) {
  for (auto& copy : stores_)
    if (copy.store.id == varstore_id) return &copy;
  return nullptr;
}

void BrowserSession::StartFromDefaults(StorageCopy& copy) {
  copy.available = true;
  copy.edit.assign(copy.store.size, 0);
  for (const auto& form : formset_.forms)
    for (const auto& s : form.statements) {
      if (!s.is_question || s.varstore_id != copy.store.id) continue;
      for (const auto& [id, value] : s.defaults)
        if (id == ifr::kDefaultStandard) copy.SetNumber(s.var_offset, std::min(s.width, 8u), value);
    }
  copy.saved = copy.edit;
}

void BrowserSession::Extract(StorageCopy& copy) {
  const std::u16string request = copy.header + u"&OFFSET=0&WIDTH=" + Hex16(copy.store.size, 4);
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = browser_.Routing().Protocol();
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  EFI_STATUS status = routing->ExtractConfig(routing, request.c_str(), &progress, &results);
  nlohmann::json event = {{"varstore", copy.store.name}, {"status", StatusName(status)}};
  if (!EFI_ERROR(status) && results != nullptr) {
    std::vector<std::uint8_t> block = copy.available ? copy.edit : std::vector<std::uint8_t>(copy.store.size, 0);
    ConfigFault fault;
    std::size_t needed = 0;
    // Only the first configuration is the current one; alternative configurations
    // (defaults a driver may append under their own headers) follow it.
    std::u16string_view current = CallerString(results);
    current = current.substr(0, current.find(u"&GUID="));
    ConfigToBlockBytes(current, block, &needed, &fault);
    if (fault.status == EFI_SUCCESS) {
      copy.available = true;
      copy.edit = copy.saved = std::move(block);
    } else {
      event["error"] = "the driver's results do not fit the varstore: " + fault.error;
    }
  }
  if (results != nullptr) browser_.Host().Boot().Table()->FreePool(results);
  if (!copy.available) {
    // The driver keeps no copy (or refused): the browser starts from the defaults.
    StartFromDefaults(copy);
    event["started_from_defaults"] = true;
  }
  browser_.Log("extract", event);
}

void BrowserSession::LoadStorage() {
  for (const auto& store : formset_.varstores) {
    StorageCopy copy;
    copy.store = store;
    copy.header = browser_.HeaderFor(handle_, store);
    if (store.kind == Varstore::Kind::kNameValue) {
      browser_.Log("error", {{"varstore", store.id}, {"error", "name/value varstores are not supported by this browser"}});
      stores_.push_back(std::move(copy));
      continue;
    }
    if (store.kind == Varstore::Kind::kEfi) {
      std::u16string name = Ascii(store.name);
      std::vector<std::uint8_t> data(store.size, 0);
      UINTN size = data.size();
      UINT32 attributes = 0;
      EFI_GUID guid = store.guid;
      EFI_STATUS status = browser_.Host().SystemTable()->RuntimeServices->GetVariable(
          const_cast<CHAR16*>(name.c_str()), &guid, &attributes, &size, data.data());
      if (EFI_ERROR(status)) {
        StartFromDefaults(copy);
      } else {
        copy.available = true;
        copy.edit = copy.saved = std::move(data);
      }
      browser_.Log("extract", {{"varstore", store.name}, {"variable", true}, {"status", StatusName(status)}});
      stores_.push_back(std::move(copy));
      continue;
    }
    stores_.push_back(std::move(copy));
    Extract(stores_.back());
  }
}

std::vector<StorageCopy*> BrowserSession::StoresOfForm() {
  std::vector<StorageCopy*> used;
  if (const Form* form = CurrentForm())
    for (const auto& s : form->statements)
      if (StorageCopy* copy = s.is_question ? StoreFor(s.varstore_id) : nullptr)
        if (std::find(used.begin(), used.end(), copy) == used.end()) used.push_back(copy);
  return used;
}

std::vector<StorageCopy*> BrowserSession::Targets(bool whole_formset) {
  if (!whole_formset) return StoresOfForm();
  std::vector<StorageCopy*> all;
  for (auto& copy : stores_) all.push_back(&copy);
  return all;
}

bool BrowserSession::Submit(bool whole_formset) {
  const std::vector<StorageCopy*> targets = Targets(whole_formset);
  bool submitted = false, ok = true;
  for (StorageCopy* copy : targets) {
    if (!copy->available || !copy->Dirty()) continue;
    EFI_STATUS status;
    if (copy->store.kind == Varstore::Kind::kEfi) {
      std::u16string name = Ascii(copy->store.name);
      EFI_GUID guid = copy->store.guid;
      status = browser_.Host().SystemTable()->RuntimeServices->SetVariable(
          const_cast<CHAR16*>(name.c_str()), &guid, copy->store.attributes, copy->edit.size(), copy->edit.data());
      browser_.Log("submit", {{"varstore", copy->store.name}, {"variable", true}, {"status", StatusName(status)}});
    } else {
      ConfigFault fault;
      const std::u16string body =
          BlockToConfigText(copy->header + u"&OFFSET=0&WIDTH=" + Hex16(copy->store.size, 4), copy->edit, &fault);
      EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = browser_.Routing().Protocol();
      CHAR16* progress = nullptr;
      status = routing->RouteConfig(routing, body.c_str(), &progress);
      browser_.Log("submit", {{"varstore", copy->store.name}, {"status", StatusName(status)}});
    }
    if (EFI_ERROR(status)) {
      ok = false;
      continue;
    }
    copy->saved = copy->edit;
    submitted = true;
  }
  if (submitted) {
    CallEach(EFI_BROWSER_ACTION_SUBMITTED);
    if (reset_required_) reset_requested_ = true;
  }
  return ok;
}

void BrowserSession::Discard(bool whole_formset) {
  for (StorageCopy* copy : Targets(whole_formset))
    if (copy->Dirty()) {
      copy->edit = copy->saved;
      browser_.Log("discard", {{"varstore", copy->store.name}});
    }
}

// ---- Values ----

std::optional<std::uint64_t> BrowserSession::Value(const Statement& s) const {
  if (!s.is_question) return std::nullopt;
  if (s.varstore_id == 0) {
    auto found = plain_.find(s.question_id);
    if (found != plain_.end()) return found->second;
    for (const auto& [id, value] : s.defaults)
      if (id == ifr::kDefaultStandard) return value;
    return 0;
  }
  for (const auto& copy : stores_)
    if (copy.store.id == s.varstore_id) return copy.Number(s.var_offset, std::min(s.width, 8u));
  return std::nullopt;
}

std::u16string BrowserSession::TextValue(const Statement& s) const {
  for (const auto& copy : stores_)
    if (copy.store.id == s.varstore_id)
      if (auto bytes = copy.Bytes(s.var_offset, s.width)) return StoredText(*bytes);
  return {};
}

std::vector<std::uint64_t> BrowserSession::ListValue(const Statement& s) const {
  std::vector<std::uint64_t> items;
  const unsigned width = s.width == 0 ? 1 : std::min(s.width, 8u);
  for (const auto& copy : stores_) {
    if (copy.store.id != s.varstore_id) continue;
    for (std::size_t i = 0; i < s.max_containers; ++i) {
      auto value = copy.Number(s.var_offset + i * width, width);
      if (!value) break;
      items.push_back(*value);
    }
  }
  return items;
}

std::uint8_t BrowserSession::TypeOf(const Statement& s) const {
  switch (s.kind) {
    case StatementKind::kOneOf:
    case StatementKind::kNumeric:
      return s.width == 1 ? EFI_IFR_TYPE_NUM_SIZE_8
             : s.width == 2 ? EFI_IFR_TYPE_NUM_SIZE_16
             : s.width == 4 ? EFI_IFR_TYPE_NUM_SIZE_32
                            : EFI_IFR_TYPE_NUM_SIZE_64;
    case StatementKind::kCheckbox: return EFI_IFR_TYPE_BOOLEAN;
    case StatementKind::kString:
    case StatementKind::kPassword: return EFI_IFR_TYPE_STRING;
    case StatementKind::kAction: return EFI_IFR_TYPE_ACTION;
    case StatementKind::kGoto: return EFI_IFR_TYPE_REF;
    case StatementKind::kOrderedList: return EFI_IFR_TYPE_BUFFER;
    case StatementKind::kDate: return EFI_IFR_TYPE_DATE;
    case StatementKind::kTime: return EFI_IFR_TYPE_TIME;
    default: return EFI_IFR_TYPE_UNDEFINED;
  }
}

EFI_IFR_TYPE_VALUE BrowserSession::CurrentValue(const Statement& s, std::vector<std::uint8_t>* buffer) const {
  EFI_IFR_TYPE_VALUE value{};
  switch (s.kind) {
    case StatementKind::kGoto:
      value.ref.QuestionId = s.ref_question;
      value.ref.FormId = s.ref_form;
      value.ref.FormSetGuid = s.ref_formset.value_or(formset_.guid);
      break;
    case StatementKind::kString:
    case StatementKind::kPassword:
    case StatementKind::kAction:
      break;  // string ids are made when a text changes
    case StatementKind::kOrderedList:
    case StatementKind::kDate:
    case StatementKind::kTime:
      for (const auto& copy : stores_)
        if (copy.store.id == s.varstore_id) {
          const std::size_t width = s.kind == StatementKind::kOrderedList ? s.width * s.max_containers : s.width;
          if (auto bytes = copy.Bytes(s.var_offset, width)) *buffer = *bytes;
        }
      if (s.kind != StatementKind::kOrderedList && buffer->size() <= sizeof value)
        std::memcpy(&value, buffer->data(), buffer->size());
      break;
    default:
      value.u64 = Value(s).value_or(0);
      break;
  }
  return value;
}

// ---- Callbacks ----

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
  EFI_STATUS status = CallIntoImage([&] { return access_->Callback(access_, action, s.question_id, type, value, request); });
  event["status"] = StatusName(status);
  event["request"] = ActionRequestName(*request);
  browser_.Log("callback", event);
  CheckForUpdate();
  return status;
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
    EFI_IFR_TYPE_VALUE* argument = s.kind == StatementKind::kOrderedList && !buffer.empty()
                                       ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(buffer.data())
                                       : &value;
    const std::uint64_t before = value.u64;
    EFI_STATUS status = Call(action, s, argument, TypeOf(s), &request);
    // A retrieve may hand back the value to show.
    if (action == EFI_BROWSER_ACTION_RETRIEVE && status == EFI_SUCCESS && value.u64 != before &&
        (s.kind == StatementKind::kNumeric || s.kind == StatementKind::kOneOf || s.kind == StatementKind::kCheckbox)) {
      if (s.varstore_id == 0) {
        plain_[s.question_id] = s.kind == StatementKind::kCheckbox ? value.b : value.u64;
      } else if (StorageCopy* copy = StoreFor(s.varstore_id)) {
        copy->SetNumber(s.var_offset, std::min(s.width, 8u), s.kind == StatementKind::kCheckbox ? value.b : value.u64);
      }
    }
    if (action != EFI_BROWSER_ACTION_SUBMITTED) Handle(request);
    if (done_ || form_id_ != form_id) return;  // the request left the form
  }
}

void BrowserSession::Handle(EFI_BROWSER_ACTION_REQUEST request) {
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_NONE: return;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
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
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
    case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY: Submit(false); return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD: Discard(false); return;
    default:
      browser_.Log("request_ignored", {{"request", ActionRequestName(request)}});
      return;
  }
}

void BrowserSession::CheckForUpdate() {
  const auto* list = browser_.Database().Find(handle_);
  if (list == nullptr || list->generation == generation_) return;
  generation_ = list->generation;
  std::string error;
  auto sets = browser_.FormSetsOf(handle_, &error);
  if (!sets) {
    browser_.Log("error", {{"error", "updated forms refused, the old ones stay: " + error}});
    return;
  }
  for (auto& set : *sets)
    if (set.guid == formset_.guid) {
      formset_ = std::move(set);
      browser_.Log("forms_reread", {{"form", Hex(form_id_)}});
      return;
    }
  browser_.Log("error", {{"error", "the updated package list no longer holds the formset"}});
}

// ---- Forms ----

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
  if (!done_ && form_id_ == id) CallEach(EFI_BROWSER_ACTION_RETRIEVE);
  return true;
}

void BrowserSession::CloseForm() { CallEach(EFI_BROWSER_ACTION_FORM_CLOSE); }

void BrowserSession::ExitForm() {
  const EFI_FORM_ID leaving = form_id_;
  CloseForm();
  if (done_ || form_id_ != leaving) return;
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
    browser_.Log("error", {{"error", "goto " + Hex(s.question_id) + " leads to another formset, which this browser does not follow"}});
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
  browser_.Log("form_link", {{"question", Hex(s.question_id)}, {"form", Hex(s.ref_form)}, {"opens", FormatGuid(formset)}});
  std::vector<EFI_HII_HANDLE> handles;
  std::vector<std::string> errors;
  for (const auto& installed : browser_.InstalledFormSets(&errors))
    if (std::find(handles.begin(), handles.end(), installed.handle) == handles.end()) handles.push_back(installed.handle);
  if (handles.empty()) return;
  const EFI_FORM_ID from = form_id_;
  const std::optional<EFI_QUESTION_ID> selected = selected_question_;
  CloseForm();
  if (done_ || form_id_ != from) return;
  EFI_GUID wanted = formset;
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  browser_.SendForm(handles.data(), handles.size(), &wanted, 0, &request);
  if (request == EFI_BROWSER_ACTION_REQUEST_RESET) {
    reset_requested_ = true;
    done_ = true;
    return;
  }
  CheckForUpdate();
  if (OpenForm(from)) selected_question_ = selected;
}

// ---- Screen ----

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
          return q == nullptr ? std::nullopt : Value(*q);
        },
        &error);
    if (!truth) {
      // Undefined: the statement is shown as if the condition were false.
      if (std::find(reported_conditions_.begin(), reported_conditions_.end(), error) == reported_conditions_.end()) {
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
      for (const auto& option : s.options)
        if (value && option.value == *value) return u"<" + browser_.Text(handle_, option.text) + u">";
      return u"<?>";
    }
    case StatementKind::kNumeric: {
      auto value = Value(s);
      if (!value) return u"[?]";
      if ((s.flags & ifr::kDisplayMask) == ifr::kDisplayUintHex) return u"[0x" + Hex16(*value, 2 * s.width) + u"]";
      return u"[" + Decimal(*value) + u"]";
    }
    case StatementKind::kString: return u"[" + TextValue(s) + u"]";
    case StatementKind::kPassword: return u"[" + std::u16string(TextValue(s).size(), u'*') + u"]";
    case StatementKind::kDate:
    case StatementKind::kTime: {
      std::vector<std::uint8_t> bytes;
      EFI_IFR_TYPE_VALUE value = CurrentValue(s, &bytes);
      if (bytes.empty()) return u"[?]";
      if (s.kind == StatementKind::kDate)
        return u"[" + Decimal(value.date.Year) + u"/" + Decimal(value.date.Month) + u"/" + Decimal(value.date.Day) + u"]";
      return u"[" + Decimal(value.time.Hour) + u":" + Decimal(value.time.Minute) + u":" + Decimal(value.time.Second) + u"]";
    }
    default: return {};
  }
}

std::vector<BrowserSession::Row> BrowserSession::Rows() {
  std::vector<Row> rows;
  const Form* form = CurrentForm();
  if (form == nullptr) return rows;
  for (std::size_t i = 0; i < form->statements.size(); ++i) {
    const Statement& s = form->statements[i];
    if (s.kind == StatementKind::kLabel || s.kind == StatementKind::kImage) continue;
    bool grayed = false;
    if (!Visible(s, &grayed)) continue;
    Row row{i, {}, std::nullopt};
    row.line.prompt = browser_.Text(handle_, s.prompt);
    row.line.grayed = grayed;
    row.line.subtitle = s.kind == StatementKind::kSubtitle;
    row.line.selectable = !grayed && (s.is_question || s.kind == StatementKind::kResetButton) &&
                          !(s.question_flags & ifr::kFlagReadOnly);
    if (s.kind == StatementKind::kGoto) row.line.prompt = kGotoMark + row.line.prompt;
    if (s.kind == StatementKind::kText) row.line.value = browser_.Text(handle_, s.text_two);
    row.line.value = s.kind == StatementKind::kText ? row.line.value : ValueText(s);
    rows.push_back(row);
    if (s.kind == StatementKind::kOrderedList) {
      const auto items = ListValue(s);
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k] == 0) break;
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
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Statement& s = CurrentForm()->statements[rows[i].statement];
      if (rows[i].line.selectable && s.question_id == *selected_question_) {
        selected_ = i;
        break;
      }
    }
  }
  if (selected_ >= rows.size() || !rows[selected_].line.selectable) {
    selected_ = 0;
    while (selected_ < rows.size() && !rows[selected_].line.selectable) ++selected_;
  }
  Screen screen;
  // One title: the form's, or the formset's when the form has none.
  if (const Form* form = CurrentForm()) screen.title = browser_.Text(handle_, form->title);
  if (screen.title.empty()) screen.title = browser_.Text(handle_, formset_.title);
  if (selected_ < rows.size()) {
    rows[selected_].line.selected = true;
    const Statement& s = CurrentForm()->statements[rows[selected_].statement];
    selected_question_ = s.question_id;
    screen.help = browser_.Text(handle_, s.help);
  }
  if (first_line_ >= rows.size()) first_line_ = 0;
  for (auto& row : rows) screen.lines.push_back(row.line);
  screen.first_line = first_line_;
  screen.key_help = {u"\u2191\u2193=Move Selection  Enter=Select Entry  Esc=Exit Form",
                     u"+/-=Change Value  F9=Reset to Defaults  F10=Save Changes and Exit"};
  screen.popup = std::move(popup);
  first_line_ = DrawScreen(browser_.Host().SystemTable()->ConOut, screen);
  browser_.ScreenDrawn();
}

// ---- Keys ----

EFI_BROWSER_ACTION_REQUEST BrowserSession::Run(EFI_FORM_ID first_form) {
  LoadStorage();
  if (!OpenForm(first_form)) return EFI_BROWSER_ACTION_REQUEST_NONE;
  while (!done_) {
    Draw();
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    if (!key) {
      browser_.Log("keys_ended", {{"form", Hex(form_id_)}});
      CloseForm();
      break;
    }
    HandleKey(*key);
  }
  return reset_requested_ ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE;
}

void BrowserSession::MoveSelection(int delta) {
  auto rows = Rows();
  std::size_t at = selected_;
  for (int steps = std::abs(delta); steps > 0; --steps) {
    std::size_t next = at;
    do {
      if (delta < 0 && next == 0) break;
      next = delta < 0 ? next - 1 : next + 1;
    } while (next < rows.size() && !rows[next].line.selectable);
    if (next >= rows.size() || !rows[next].line.selectable) break;
    at = next;
  }
  selected_ = at;
  selected_question_.reset();
  if (at < rows.size()) selected_question_ = CurrentForm()->statements[rows[at].statement].question_id;
}

void BrowserSession::HandleKey(const BrowserKey& key) {
  auto rows = Rows();
  const Statement* current = selected_ < rows.size() && rows[selected_].line.selectable
                                 ? &CurrentForm()->statements[rows[selected_].statement]
                                 : nullptr;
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

void BrowserSession::Activate(const Statement& s) {
  switch (s.kind) {
    case StatementKind::kGoto:
    case StatementKind::kAction: {
      if (Callback(s)) {
        std::vector<std::uint8_t> buffer;
        EFI_IFR_TYPE_VALUE value = CurrentValue(s, &buffer);
        EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
        EFI_STATUS status = Call(EFI_BROWSER_ACTION_CHANGING, s, &value, TypeOf(s), &request);
        if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) return;
        const EFI_FORM_ID form = form_id_;
        Handle(request);
        if (done_ || form != form_id_) return;
        value = CurrentValue(s, &buffer);
        status = Call(EFI_BROWSER_ACTION_CHANGED, s, &value, TypeOf(s), &request);
        Handle(request);
        if (done_ || form != form_id_) return;
      }
      if (s.kind == StatementKind::kGoto) GoTo(s);
      return;
    }
    case StatementKind::kCheckbox: SetNumber(s, Value(s).value_or(0) ? 0 : 1); return;
    case StatementKind::kOneOf: ChooseOption(s); return;
    case StatementKind::kNumeric: EnterNumber(s); return;
    case StatementKind::kString:
    case StatementKind::kPassword: EnterText(s); return;
    case StatementKind::kOrderedList: EditOrder(s); return;
    case StatementKind::kResetButton:
      LoadDefaults(s.defaults.empty() ? ifr::kDefaultStandard : s.defaults.front().first);
      return;
    default: return;
  }
}

void BrowserSession::Change(const Statement& s, int direction) {
  switch (s.kind) {
    case StatementKind::kCheckbox: SetNumber(s, Value(s).value_or(0) ? 0 : 1); return;
    case StatementKind::kOneOf: {
      std::vector<const OneOfOption*> options;
      for (const auto& option : s.options) {
        bool grayed = false;
        Statement probe;
        probe.conditions = option.conditions;
        if (Visible(probe, &grayed) && !grayed) options.push_back(&option);
      }
      if (options.empty()) return;
      auto value = Value(s);
      std::size_t at = 0;
      for (std::size_t i = 0; i < options.size(); ++i)
        if (value && options[i]->value == *value) at = i;
      at = direction > 0 ? std::min(at + 1, options.size() - 1) : (at == 0 ? 0 : at - 1);
      SetNumber(s, options[at]->value);
      return;
    }
    case StatementKind::kNumeric: {
      const std::uint64_t step = s.step == 0 ? 1 : s.step;
      const std::uint64_t value = Value(s).value_or(s.minimum);
      std::uint64_t next = value;
      if (direction > 0) next = value > s.maximum - std::min(step, s.maximum) ? s.maximum : value + step;
      if (direction < 0) next = value < s.minimum + step ? s.minimum : value - step;
      SetNumber(s, next);
      return;
    }
    default: return;
  }
}

bool BrowserSession::SetStored(const Statement& s, const std::vector<std::uint8_t>& bytes, EFI_IFR_TYPE_VALUE value,
                               std::uint8_t type, std::vector<std::uint8_t>* buffer) {
  if (s.question_flags & ifr::kFlagReadOnly) return false;
  std::vector<std::uint8_t> stored = bytes;
  const EFI_FORM_ID form = form_id_;
  if (Callback(s)) {
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_IFR_TYPE_VALUE* argument = buffer != nullptr ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(buffer->data()) : &value;
    EFI_STATUS status = Call(EFI_BROWSER_ACTION_CHANGING, s, argument, type, &request);
    if (EFI_ERROR(status) && status != EFI_UNSUPPORTED) {
      browser_.Log("change_refused", {{"question", Hex(s.question_id)}, {"status", StatusName(status)}});
      return false;
    }
    // The driver may adjust the value it was shown.
    if (buffer != nullptr) {
      stored = *buffer;
    } else if (type <= EFI_IFR_TYPE_BOOLEAN) {
      stored.assign(reinterpret_cast<const std::uint8_t*>(&value), reinterpret_cast<const std::uint8_t*>(&value) + stored.size());
    }
    Handle(request);
    if (done_ || form != form_id_) return true;
  }
  if (s.varstore_id == 0) {
    std::uint64_t number = 0;
    std::memcpy(&number, stored.data(), std::min<std::size_t>(stored.size(), 8));
    plain_[s.question_id] = number;
  } else if (StorageCopy* copy = StoreFor(s.varstore_id); copy == nullptr || !copy->SetBytes(s.var_offset, stored)) {
    browser_.Log("error", {{"question", Hex(s.question_id)}, {"error", "the question's storage lies outside its varstore"}});
    return false;
  }
  if (s.question_flags & ifr::kFlagResetRequired) reset_required_ = true;
  if (Callback(s)) {
    EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
    std::vector<std::uint8_t> after = stored;
    EFI_IFR_TYPE_VALUE changed = value;
    EFI_IFR_TYPE_VALUE* argument = buffer != nullptr ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(after.data()) : &changed;
    Call(EFI_BROWSER_ACTION_CHANGED, s, argument, type, &request);
    Handle(request);
  }
  return true;
}

bool BrowserSession::SetNumber(const Statement& s, std::uint64_t number) {
  const unsigned width = std::clamp(s.width, 1u, 8u);
  std::vector<std::uint8_t> bytes(width);
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  EFI_IFR_TYPE_VALUE value{};
  value.u64 = number;
  return SetStored(s, bytes, value, TypeOf(s), nullptr);
}

void BrowserSession::LoadDefaults(std::uint16_t default_id) {
  browser_.Log("defaults", {{"default_store", default_id}, {"form", Hex(form_id_)}});
  const Form* form = CurrentForm();
  if (form == nullptr) return;
  std::vector<Statement> questions;
  for (const auto& s : form->statements)
    if (s.is_question) questions.push_back(s);
  for (const Statement& s : questions) {
    if (Callback(s)) {
      std::vector<std::uint8_t> buffer;
      EFI_IFR_TYPE_VALUE value = CurrentValue(s, &buffer);
      EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
      const EFI_BROWSER_ACTION action = default_id == ifr::kDefaultManufacturing
                                            ? EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING
                                            : EFI_BROWSER_ACTION_DEFAULT_STANDARD;
      if (Call(action, s, &value, TypeOf(s), &request) == EFI_SUCCESS && TypeOf(s) <= EFI_IFR_TYPE_BOOLEAN) {
        if (StorageCopy* copy = StoreFor(s.varstore_id)) copy->SetNumber(s.var_offset, std::clamp(s.width, 1u, 8u), value.u64);
        continue;
      }
    }
    for (const auto& [id, value] : s.defaults) {
      if (id != default_id) continue;
      if (s.varstore_id == 0) {
        plain_[s.question_id] = value;
      } else if (StorageCopy* copy = StoreFor(s.varstore_id)) {
        copy->SetNumber(s.var_offset, std::clamp(s.width, 1u, 8u), value);
      }
    }
  }
}

// ---- Popups ----

void BrowserSession::Message(const std::u16string& title, const std::u16string& text) {
  Draw(Popup{title, {text}, std::nullopt});
  ReadBrowserKey(browser_.Host().SystemTable());
}

void BrowserSession::ChooseOption(const Statement& s) {
  std::vector<const OneOfOption*> options;
  for (const auto& option : s.options) {
    Statement probe;
    probe.conditions = option.conditions;
    bool grayed = false;
    if (Visible(probe, &grayed) && !grayed) options.push_back(&option);
  }
  if (options.empty()) return;
  Popup popup{browser_.Text(handle_, s.prompt), {}, 0};
  auto value = Value(s);
  for (std::size_t i = 0; i < options.size(); ++i) {
    popup.items.push_back(browser_.Text(handle_, options[i]->text));
    if (value && options[i]->value == *value) popup.selected = i;
  }
  for (;;) {
    Draw(popup);
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    if (!key || IsEsc(*key)) return;
    if (key->scan == scan::kUp && *popup.selected > 0) --*popup.selected;
    if (key->scan == scan::kDown && *popup.selected + 1 < options.size()) ++*popup.selected;
    if (IsEnter(*key)) {
      SetNumber(s, options[*popup.selected]->value);
      return;
    }
  }
}

std::optional<std::u16string> BrowserSession::Input(const std::u16string& title, std::u16string text, std::size_t max,
                                                    bool hidden, bool digits_only, bool hex) {
  for (;;) {
    std::u16string shown = hidden ? std::u16string(text.size(), u'*') : text;
    Draw(Popup{title, {u"[" + shown + u"_]"}, std::nullopt});
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    if (!key || IsEsc(*key)) return std::nullopt;
    if (IsEnter(*key)) return text;
    if (IsBackspace(*key)) {
      if (!text.empty()) text.pop_back();
      continue;
    }
    if (!IsPrintable(*key) || text.size() >= max) continue;
    const char16_t c = key->unicode;
    const bool digit = (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    if (digits_only && !digit) continue;
    text += c;
  }
}

void BrowserSession::EnterNumber(const Statement& s) {
  const bool hex = (s.flags & ifr::kDisplayMask) == ifr::kDisplayUintHex;
  auto text = Input(browser_.Text(handle_, s.prompt), {}, hex ? 16 : 20, false, true, hex);
  if (!text || text->empty()) return;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char16_t c : *text) {
    const unsigned digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    const std::uint64_t base = hex ? 16 : 10;
    if (value > (~0ull - digit) / base) overflow = true;
    value = value * base + digit;
  }
  if (overflow || value < s.minimum || value > s.maximum) {
    browser_.Log("value_refused", {{"question", Hex(s.question_id)}, {"reason", "out of range"}});
    Message(browser_.Text(handle_, s.prompt), u"Value out of range: " + Decimal(s.minimum) + u" to " + Decimal(s.maximum));
    return;
  }
  SetNumber(s, value);
}

void BrowserSession::EnterText(const Statement& s) {
  const bool password = s.kind == StatementKind::kPassword;
  auto text = Input(browser_.Text(handle_, s.prompt), password ? u"" : TextValue(s), s.max_size, password, false, false);
  if (!text) return;
  if (text->size() < s.min_size) {
    browser_.Log("value_refused", {{"question", Hex(s.question_id)}, {"reason", "shorter than the minimum"}});
    Message(browser_.Text(handle_, s.prompt), u"Enter at least " + Decimal(s.min_size) + u" characters");
    return;
  }
  EFI_IFR_TYPE_VALUE value{};
  value.string = browser_.NewText(handle_, *text);
  SetStored(s, TextBytes(*text, s.width), value, EFI_IFR_TYPE_STRING, nullptr);
}

void BrowserSession::EditOrder(const Statement& s) {
  auto items = ListValue(s);
  while (!items.empty() && items.back() == 0) items.pop_back();
  if (items.empty()) return;
  auto name = [&](std::uint64_t value) {
    for (const auto& option : s.options)
      if (option.value == value) return browser_.Text(handle_, option.text);
    return std::u16string(u"?");
  };
  Popup popup{browser_.Text(handle_, s.prompt), {}, 0};
  for (;;) {
    popup.items.clear();
    for (auto item : items) popup.items.push_back(name(item));
    Draw(popup);
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    if (!key || IsEsc(*key)) return;
    std::size_t& at = *popup.selected;
    if (key->scan == scan::kUp && at > 0) --at;
    if (key->scan == scan::kDown && at + 1 < items.size()) ++at;
    if (key->scan == 0 && key->unicode == u'+' && at > 0) {
      std::swap(items[at], items[at - 1]);
      --at;
    }
    if (key->scan == 0 && key->unicode == u'-' && at + 1 < items.size()) {
      std::swap(items[at], items[at + 1]);
      ++at;
    }
    if (IsEnter(*key)) break;
  }
  const unsigned width = std::clamp(s.width, 1u, 8u);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * s.max_containers, 0);
  for (std::size_t i = 0; i < items.size() && i < s.max_containers; ++i)
    for (unsigned k = 0; k < width; ++k) bytes[i * width + k] = static_cast<std::uint8_t>(items[i] >> (8 * k));
  std::vector<std::uint8_t> buffer = bytes;
  SetStored(s, bytes, EFI_IFR_TYPE_VALUE{}, EFI_IFR_TYPE_BUFFER, &buffer);
}

// ---- BrowserCallback ----

EFI_STATUS BrowserSession::Data(UINTN* size, CHAR16* data, bool retrieve, const EFI_GUID* guid, const CHAR16* name) {
  StorageCopy* target = nullptr;
  for (auto& copy : stores_) {
    if (copy.store.kind == Varstore::Kind::kNameValue || !copy.available) continue;
    if (guid != nullptr && !(copy.store.guid == *guid)) continue;
    if (name != nullptr && CallerString(name, 256) != Ascii(copy.store.name)) continue;
    target = &copy;
    break;
  }
  if (target == nullptr) return EFI_NOT_FOUND;
  if (retrieve) {
    ConfigFault fault;
    const std::u16string text = BlockToConfigText(u"OFFSET=0&WIDTH=" + Hex16(target->store.size, 4), target->edit, &fault);
    const UINTN needed = (text.size() + 1) * sizeof(CHAR16);
    if (*size < needed || data == nullptr) {
      *size = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(data, text.c_str(), needed);
    *size = needed;
    browser_.Log("browser_data", {{"varstore", target->store.name}, {"retrieve", true}});
    return EFI_SUCCESS;
  }
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<std::uint8_t> block = target->edit;
  ConfigFault fault;
  std::size_t needed = 0;
  ConfigToBlockBytes(CallerString(data), block, &needed, &fault);
  nlohmann::json event = {{"varstore", target->store.name}, {"retrieve", false}, {"status", StatusName(fault.status)}};
  if (fault.status != EFI_SUCCESS) {
    event["error"] = fault.error;
    event["progress"] = fault.progress;
    browser_.Log("browser_data", event);
    return EFI_INVALID_PARAMETER;
  }
  target->edit = std::move(block);
  browser_.Log("browser_data", event);
  return EFI_SUCCESS;
}

}  // namespace sim
