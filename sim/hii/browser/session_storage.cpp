// The session's varstore copies: reading them at the start, the values questions
// hold in them, submitting and discarding, and BrowserCallback's access to them.
#include "sim/hii/browser/session.h"

#include <algorithm>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "sim/hii/browser/session_parts.h"
#include "sim/hii/config/config_routing.h"
#include "sim/platform/platform.h"

namespace sim {

using session_parts::Ascii;
using session_parts::Hex16;

// ---- Storage ----

StorageCopy* BrowserSession::StoreFor(std::uint16_t varstore_id) {
  // The pointer leads into stores_, so it holds only until that vector grows. Null means that no
  // varstore of the formset has this id.
  for (auto& copy : stores_)
    if (copy.store.id == varstore_id) return &copy;
  return nullptr;
}

// Builds a block without the driver: zeros first, then the standard default of each question kept
// in this varstore. Bytes that no default covers stay zero.
void BrowserSession::StartFromDefaults(StorageCopy& copy) {
  // Must come before the loop, because SetNumber refuses a copy that is not available. It also
  // refuses a width of 0 or a range past the block, and such a default is skipped.
  copy.available = true;
  copy.edit.assign(copy.store.size, 0);
  for (const auto& form : formset_.forms)
    for (const auto& s : form.statements) {
      if (!s.is_question || s.varstore_id != copy.store.id) continue;
      for (const auto& [id, value] : s.defaults)
        if (id == ifr::kDefaultStandard) copy.SetNumber(s.var_offset, std::min(s.width, 8u), value);
    }
  // Makes the defaults the state that Discard goes back to.
  copy.saved = copy.edit;
}

// Reads the whole varstore as a single element starting at offset 0. A store of 26 bytes, for
// instance, is requested with "&OFFSET=0&WIDTH=001a" after its header.
void BrowserSession::Extract(StorageCopy& copy) {
  const std::u16string request = copy.header + u"&OFFSET=0&WIDTH=" + Hex16(copy.store.size, 4);
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = browser_.Routing().Protocol();
  CHAR16* progress = nullptr;
  CHAR16* results = nullptr;
  EFI_STATUS status = routing->ExtractConfig(routing, request.c_str(), &progress, &results);
  browser_.LanguageMayHaveChanged();
  nlohmann::json event = {{"varstore", copy.store.name}, {"status", StatusName(status)}};
  if (!EFI_ERROR(status) && results != nullptr) {
    // Decoding works on a scratch block that starts from the present bytes, or from zeros at the
    // first read. It replaces edit and saved together, and only after the whole string was
    // accepted.
    std::vector<std::uint8_t> block = copy.available ? copy.edit : std::vector<std::uint8_t>(copy.store.size, 0);
    ConfigFault fault;
    std::size_t needed = 0;
    // Only the first configuration is the current one; alternative configurations
    // (defaults a driver may append under their own headers) follow it.
    std::u16string_view current = CallerString(results);
    // The first configuration opens with "GUID=" without an ampersand, so the search finds the
    // second header. If there is none, find gives npos and the whole string is kept.
    current = current.substr(0, current.find(u"&GUID="));
    ConfigToBlockBytes(current, block, &needed, &fault);
    if (fault.status == EFI_SUCCESS) {
      copy.available = true;
      copy.edit = copy.saved = std::move(block);
    } else {
      event["error"] = "the driver's results do not fit the varstore: " + fault.error;
    }
  }
  // The results string belongs to the caller of ExtractConfig and is freed on failure too, but not
  // before the decoding above has read it.
  if (results != nullptr) browser_.Host().Boot().Table()->FreePool(results);
  // A failed repeat read does not get here with an available copy: it keeps the values it had.
  // Only a copy that has never been filled falls back to defaults.
  if (!copy.available) {
    // The driver keeps no copy (or refused): the browser starts from the defaults.
    StartFromDefaults(copy);
    event["started_from_defaults"] = true;
  }
  browser_.Log("extract", event);
}

// Makes one copy per varstore, by kind: name/value stores are recorded but not read, EFI variables
// are read through GetVariable, and the rest are asked of the driver through Extract.
void BrowserSession::LoadStorage() {
  for (const auto& store : formset_.varstores) {
    StorageCopy copy;
    copy.store = store;
    copy.header = browser_.HeaderFor(handle_, store);
    if (store.kind == Varstore::Kind::kNameValue) {
      browser_.Log("error",
                   {{"varstore", store.id}, {"error", "name/value varstores are not supported by this browser"}});
      stores_.push_back(std::move(copy));
      continue;
    }
    if (store.kind == Varstore::Kind::kEfi) {
      std::u16string name = Ascii(store.name);
      std::vector<std::uint8_t> data(store.size, 0);
      // GetVariable takes the capacity here and fails if the variable is larger, which leads to
      // the defaults. A shorter variable leaves the tail of data at zero, and the block keeps the
      // varstore's size.
      UINTN size = data.size();
      UINT32 attributes = 0;
      EFI_GUID guid = store.guid;
      EFI_STATUS status =
          browser_.Host().SystemTable()->RuntimeServices->GetVariable(const_cast<CHAR16*>(name.c_str()), &guid,
                                                                      &attributes, &size, data.data());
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
    // Stored first, then extracted in place: after the move the local copy no longer holds the
    // header that Extract needs.
    stores_.push_back(std::move(copy));
    Extract(stores_.back());
  }
}

// Lists each varstore once, in the order the form's questions first use it. Questions without a
// matching store add nothing, and without a current form the list is empty.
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

// Stores are written one by one and a failure does not stop the rest. If one of two stores fails,
// the other is saved, the SUBMITTED callbacks still run, and the result is false.
bool BrowserSession::Submit(bool whole_formset) {
  const std::vector<StorageCopy*> targets = Targets(whole_formset);
  bool submitted = false, ok = true;
  for (StorageCopy* copy : targets) {
    if (!copy->available || !copy->Dirty()) continue;
    EFI_STATUS status;
    if (copy->store.kind == Varstore::Kind::kEfi) {
      std::u16string name = Ascii(copy->store.name);
      EFI_GUID guid = copy->store.guid;
      status = browser_.Host().SystemTable()->RuntimeServices->SetVariable(const_cast<CHAR16*>(name.c_str()), &guid,
                                                                           copy->store.attributes, copy->edit.size(),
                                                                           copy->edit.data());
      browser_.Log("submit", {{"varstore", copy->store.name}, {"variable", true}, {"status", StatusName(status)}});
    } else {
      ConfigFault fault;
      // The whole block is sent, not just the changed bytes, under the same header and range that
      // Extract asks for.
      const std::u16string body =
          BlockToConfigText(copy->header + u"&OFFSET=0&WIDTH=" + Hex16(copy->store.size, 4), copy->edit, &fault);
      EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = browser_.Routing().Protocol();
      CHAR16* progress = nullptr;
      status = routing->RouteConfig(routing, body.c_str(), &progress);
      browser_.Log("submit", {{"varstore", copy->store.name}, {"status", StatusName(status)}});
    }
    browser_.LanguageMayHaveChanged();  // a driver's or the variable's own write
    if (EFI_ERROR(status)) {
      ok = false;
      continue;
    }
    // Reached only after a successful write. A store that failed keeps its old saved bytes, so its
    // edits can still be submitted again or discarded.
    copy->saved = copy->edit;
    submitted = true;
  }
  if (submitted) {
    // Sent once after the loop, not once per store, and not at all if nothing was written.
    CallEach(EFI_BROWSER_ACTION_SUBMITTED);
    // Store sets reset_required_ as soon as a flagged question changes; it becomes a request to
    // reset only once a submit has written something.
    if (reset_required_) reset_requested_ = true;
  }
  return ok;
}

// Works on the browser's own copies alone; neither the driver nor the variable services are
// called.
void BrowserSession::Discard(bool whole_formset) {
  for (StorageCopy* copy : Targets(whole_formset))
    if (copy->Dirty()) {
      copy->edit = copy->saved;
      browser_.Log("discard", {{"varstore", copy->store.name}});
    }
}

// ---- Values ----

std::optional<std::uint64_t> BrowserSession::Value(const Statement& s) const {
  // A question without a varstore takes its value from plain_, then from its standard default,
  // then 0, so it always has one. A question with a varstore gives nullopt if the store is missing
  // or unavailable or the field does not fit in it; callers choose their own substitute.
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

// A missing store or a field outside the block reads as empty text, the same as a field that
// starts with a zero character.
std::u16string BrowserSession::TextValue(const Statement& s) const {
  for (const auto& copy : stores_)
    if (copy.store.id == s.varstore_id)
      if (auto bytes = copy.Bytes(s.var_offset, s.width)) return StoredText(*bytes);
  return {};
}

std::vector<std::uint64_t> BrowserSession::ListValue(const Statement& s) const {
  std::vector<std::uint64_t> items;
  // Here the width is that of one item, not of the list. With offset 4, width 2 and three
  // containers, items are read at 4, 6 and 8; the first that does not fit ends the list.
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

// SetStored and LoadDefaults compare the result with EFI_IFR_TYPE_BOOLEAN: the number types and
// the checkbox lie at or below it, and strings, dates, times and buffers above. A numeric width
// other than 1, 2 or 4 counts as 64 bits.
std::uint8_t BrowserSession::TypeOf(const Statement& s) const {
  switch (s.kind) {
    case StatementKind::kOneOf:
    case StatementKind::kNumeric:
      return s.width == 1   ? EFI_IFR_TYPE_NUM_SIZE_8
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

// Builds the value a callback is shown. An ordered list is returned only in buffer, while value
// stays zero; a date or time is put in both. Strings and actions leave value zero.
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
    case StatementKind::kAction: break;  // string ids are made when a text changes
    case StatementKind::kOrderedList:
    case StatementKind::kDate:
    case StatementKind::kTime:
      for (const auto& copy : stores_)
        if (copy.store.id == s.varstore_id) {
          // The width of a list question is per item, so 8 containers of 2 bytes make 16 bytes;
          // for a date or time it already covers the whole field.
          const std::size_t width = s.kind == StatementKind::kOrderedList ? s.width * s.max_containers : s.width;
          if (auto bytes = copy.Bytes(s.var_offset, width)) *buffer = *bytes;
        }
      if (s.kind != StatementKind::kOrderedList && buffer->size() <= sizeof value)
        std::memcpy(&value, buffer->data(), buffer->size());
      break;
    default: value.u64 = Value(s).value_or(0); break;
  }
  return value;
}

// ---- BrowserCallback ----

EFI_STATUS BrowserSession::Data(UINTN* size, CHAR16* data, bool retrieve, const EFI_GUID* guid, const CHAR16* name) {
  // A null guid or name matches any store, and the first match in varstore order is used. With
  // both null, that is the first available store that is not name/value.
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
    // Built from edit, so the driver also sees changes the user has not submitted yet.
    const std::u16string text =
        BlockToConfigText(u"OFFSET=0&WIDTH=" + Hex16(target->store.size, 4), target->edit, &fault);
    // Counted in bytes with the terminator: 20 characters need 42.
    const UINTN needed = (text.size() + 1) * sizeof(CHAR16);
    // A null data pointer is answered like a short buffer, so a caller can ask for the size first
    // and then call again.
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
  // Decoded into a scratch copy, so a string that fails partway leaves edit as it was.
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
  // Only edit changes. The driver's data is thus a pending change, which Submit writes and Discard
  // undoes.
  target->edit = std::move(block);
  browser_.Log("browser_data", event);
  return EFI_SUCCESS;
}

}  // namespace sim
