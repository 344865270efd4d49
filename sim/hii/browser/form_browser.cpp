/*
 * Connects UEFI callers to the simulated forms browser: calls arrive through the protocol record,
 * whose entry points recover the FormBrowser object and forward to its methods. SendForm parses
 * the forms packages of the given handles, picks the first formset that matches and runs a
 * BrowserSession on it, with `active_` pointing at that session so that BrowserCallback can reach
 * it. The same parsing feeds VarstoreRequests, which is handed to config routing as a lister in
 * the constructor. Log keeps what happens as JSON events.
 */
#include "sim/hii/browser/form_browser.h"

#include <cstdio>
#include <cstring>

#include "sim/boot_services/boot_services.h"
#include "sim/boot_services/device_path_walk.h"
#include "sim/console/text_console.h"
#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/ifr_parser.h"
#include "sim/hii/browser/session.h"
#include "sim/hii/config/config_routing.h"
#include "sim/hii/database/hii_database.h"
#include "sim/machine/config_node.h"
#include "sim/pe/image_calls.h"
#include "sim/platform/platform.h"
#include "uefi/device_path.h"

namespace sim {
namespace {

void Count(const char* member) {
  if (Platform* platform = Platform::Active()) platform->Stats().Count(std::string("FormBrowser2.") + member);
}

}  // namespace

struct FormBrowser::Record {
  // Has to stay the first member: Of casts the protocol pointer a caller passes to the Record
  // around it, which relies on both having the same address.
  EFI_FORM_BROWSER2_PROTOCOL protocol;
  FormBrowser* owner;

  static FormBrowser& Of(const EFI_FORM_BROWSER2_PROTOCOL* This) {
    return *reinterpret_cast<const Record*>(This)->owner;
  }
  static EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL* This, EFI_HII_HANDLE* Handles, UINTN Count,
                                    EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR*,
                                    EFI_BROWSER_ACTION_REQUEST* ActionRequest) {
    ::sim::Count("SendForm");
    // A run that ends inside the session (a reset in a driver's callback, a stop at a key
    // wait) leaves image code that called SendForm by a jump, not by unwinding its frames.
    return ServeImage(__builtin_return_address(0),
                      [&] { return Of(This).SendForm(Handles, Count, FormSetGuid, FormId, ActionRequest); });
  }
  static EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL* This, UINTN* Size, CHAR16* Data,
                                           BOOLEAN Retrieve, const EFI_GUID* Guid, const CHAR16* Name) {
    ::sim::Count("BrowserCallback");
    return Of(This).BrowserCallback(Size, Data, Retrieve, Guid, Name);
  }
};

FormBrowser::FormBrowser(Platform& platform, HiiDatabase& database, ConfigRouting& routing)
    : record_(std::make_unique<Record>()), platform_(platform), database_(database), routing_(routing) {
  record_->protocol = {Record::SendForm, Record::BrowserCallback};
  record_->owner = this;
  routing_.SetVarstoreLister([this] { return VarstoreRequests(); });
}

// The lister set in the constructor captures `this`, so it is cleared before the object goes away.
// `routing_` must therefore outlive the browser.
FormBrowser::~FormBrowser() { routing_.SetVarstoreLister({}); }

EFI_FORM_BROWSER2_PROTOCOL* FormBrowser::Protocol() { return &record_->protocol; }

void FormBrowser::ScreenDrawn() const {
  if (screen_hook_) screen_hook_();
  platform_.Console().ScreenShown();
}

// `detail` must be a JSON object or null, since indexing another kind of JSON value by a string
// throws. A braced list such as {{"error", error}} becomes an object because its inner pairs start
// with a string. An "event" key already present is overwritten.
void FormBrowser::Log(std::string kind, nlohmann::json detail) {
  detail["event"] = std::move(kind);
  events_.push_back(std::move(detail));
}

std::optional<std::vector<FormSet>> FormBrowser::FormSetsOf(EFI_HII_HANDLE handle, std::string* error) const {
  const auto* list = database_.Find(handle);
  if (list == nullptr) {
    *error = "no such HII handle";
    return std::nullopt;
  }
  std::vector<FormSet> sets;
  for (const auto& package : list->packages) {
    if (package.type != EFI_HII_PACKAGE_FORMS) continue;
    auto parsed = ParseFormsPackage(package.bytes, error);
    // Formsets gathered from earlier packages of the list are dropped as well. A list without a
    // forms package, by contrast, gives an empty vector and no error.
    if (!parsed) return std::nullopt;
    for (auto& set : *parsed) sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<FormBrowser::InstalledFormSet> FormBrowser::InstalledFormSets(std::vector<std::string>* errors) const {
  std::vector<InstalledFormSet> all;
  for (const auto& list : database_.Lists()) {
    std::string error;
    auto sets = FormSetsOf(list.handle, &error);
    // One refused package leaves out the whole list, since FormSetsOf returns all of its formsets
    // or none. The other lists are still read.
    if (!sets) {
      errors->push_back("package list " + FormatGuid(list.guid) + ": " + error);
      continue;
    }
    for (auto& set : *sets) all.push_back({list.handle, std::move(set)});
  }
  return all;
}

// The path stays empty when the handle is unknown, the list has no driver handle, that handle has
// no device path or the path cannot be measured; the header is built all the same.
std::u16string FormBrowser::HeaderFor(EFI_HII_HANDLE handle, const Varstore& store) const {
  std::vector<std::uint8_t> path;
  if (const auto* list = database_.Find(handle); list != nullptr && list->driver_handle != nullptr) {
    const auto* device_path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
        platform_.Boot().FindProtocol(list->driver_handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
    if (device_path != nullptr)
      if (auto shape = MeasureDevicePath(device_path)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(device_path);
        path.assign(bytes, bytes + shape->total_bytes);
      }
  }
  return BuildConfigHeaderText(store.guid, std::u16string(store.name.begin(), store.name.end()), path);
}

std::vector<std::u16string> FormBrowser::VarstoreRequests() const {
  std::vector<std::u16string> headers;
  std::vector<std::string> errors;
  // The errors are dropped here: a list that cannot be parsed contributes no request.
  for (const auto& installed : InstalledFormSets(&errors))
    for (const auto& store : installed.formset.varstores)
      if (store.kind == Varstore::Kind::kBuffer) {
        char width[8];
        // The size has 16 bits, so %04x gives exactly four digits, and the copy below takes those
        // four without the terminator. A store of 26 bytes ends its request in
        // &OFFSET=0&WIDTH=001a.
        std::snprintf(width, sizeof width, "%04x", store.size);
        headers.push_back(HeaderFor(installed.handle, store) + u"&OFFSET=0&WIDTH=" + std::u16string(width, width + 4));
      }
  return headers;
}

std::u16string FormBrowser::Text(EFI_HII_HANDLE handle, EFI_STRING_ID id) const {
  if (id == 0) return {};
  if (!display_language_) {
    char buffer[64] = {};
    UINTN size = sizeof buffer - 1;
    EFI_GUID global = EFI_GLOBAL_VARIABLE;
    // Set to an empty string before the read, so that a failed read is remembered too and not
    // repeated for the next string; LanguageMayHaveChanged clears it.
    display_language_.emplace();
    if (!EFI_ERROR(platform_.SystemTable()->RuntimeServices->GetVariable(const_cast<CHAR16*>(u"PlatformLang"), &global,
                                                                         nullptr, &size, buffer)))
      display_language_->assign(buffer, strnlen(buffer, size));
  }
  // A language may be listed twice, which at worst repeats a lookup. With fr-FR as platform
  // language and a package list in en-US and fr-FR, the order is fr-FR, en-US, en-US, fr-FR.
  std::vector<std::string> languages;
  if (!display_language_->empty()) languages.push_back(*display_language_);
  languages.push_back("en-US");
  for (const auto& language : database_.Languages(handle)) languages.push_back(language);
  for (const auto& language : languages) {
    if (auto text = database_.Text(handle, id, language)) {
      std::u16string shown;
      for (char16_t c : *text)
        if (c != 0xFFF0 && c != 0xFFF1) shown += c;
      return shown;
    }
  }
  return {};
}

EFI_STRING_ID FormBrowser::NewText(EFI_HII_HANDLE handle, std::u16string_view text) {
  // A string_view need not end in a null character, which the c_str() calls below have to supply.
  std::u16string copy(text);
  EFI_STRING_ID id = 0;
  for (const auto& language : database_.Languages(handle)) {
    // UEFI uses this prefix for configuration keyword namespaces, not for languages to display.
    if (language.rfind("x-UEFI", 0) == 0) continue;
    // The first language creates the string and sets `id`; later ones store their text under that
    // same id. The result is 0 when the creation fails or the skip above leaves no language.
    if (id == 0) {
      if (EFI_ERROR(database_.NewString(handle, &id, language.c_str(), nullptr, copy.c_str()))) return 0;
    } else {
      database_.SetString(handle, id, language.c_str(), copy.c_str());
    }
  }
  return id;
}

EFI_STATUS FormBrowser::SendForm(EFI_HII_HANDLE* handles, UINTN count, const EFI_GUID* formset, EFI_FORM_ID form,
                                 EFI_BROWSER_ACTION_REQUEST* request) {
  // Written before the checks, so a caller finds NONE there on the failing returns too.
  if (request != nullptr) *request = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (handles == nullptr || count == 0) {
    Log("send_form", {{"status", StatusName(EFI_INVALID_PARAMETER)}, {"error", "no HII handles"}});
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID wanted = formset != nullptr ? *formset : EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
  for (UINTN i = 0; i < count; ++i) {
    std::string error;
    auto sets = FormSetsOf(handles[i], &error);
    // An unknown handle or a refused package does not end the search; the next handle is tried.
    if (!sets) {
      Log("error", {{"error", error}});
      continue;
    }
    for (auto& set : *sets) {
      bool match = set.guid == wanted;
      for (const auto& guid : set.class_guids) match = match || guid == wanted;
      if (!match) continue;
      const EFI_FORM_ID first = form != 0 ? form : (set.forms.empty() ? 0 : set.forms.front().id);
      Log("send_form", {{"formset", FormatGuid(set.guid)}, {"form", Hex(first)}});
      // `set` can be moved from because the loops do not resume: this branch returns after one
      // session, even if later formsets or handles would match.
      BrowserSession session(*this, handles[i], std::move(set));
      // A driver's callback may call SendForm again while a session runs. Keeping the outer
      // session and putting it back lets BrowserCallback reach the innermost one, and stops
      // `active_` from pointing at `session` after it is destroyed.
      BrowserSession* outer = active_;
      active_ = &session;
      const EFI_BROWSER_ACTION_REQUEST result = session.Run(first);
      active_ = outer;
      if (request != nullptr) *request = result;
      Log("send_form_end", {{"request", ActionRequestName(result)}});
      return EFI_SUCCESS;
    }
  }
  Log("send_form", {{"formset", FormatGuid(wanted)}, {"status", StatusName(EFI_NOT_FOUND)}});
  return EFI_NOT_FOUND;
}

void FormBrowser::AddFormLink(const EFI_GUID& formset, EFI_FORM_ID form, const EFI_GUID& opens) {
  links_.push_back({formset, form, opens});
}

// Links are searched in the order they were added, so of two for the same formset and form the
// first wins.
std::optional<EFI_GUID> FormBrowser::LinkedFormSet(const EFI_GUID& formset, EFI_FORM_ID form) const {
  for (const FormLink& link : links_)
    if (link.formset == formset && link.form == form) return link.opens;
  return std::nullopt;
}

EFI_STATUS FormBrowser::BrowserCallback(UINTN* size, CHAR16* data, BOOLEAN retrieve, const EFI_GUID* guid,
                                        const CHAR16* name) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (active_ == nullptr) return EFI_NOT_FOUND;  // no forms are being shown
  return active_->Data(size, data, retrieve != 0, guid, name);
}

std::string BrowserActionName(EFI_BROWSER_ACTION action) {
  switch (action) {
    case EFI_BROWSER_ACTION_CHANGING: return "CHANGING";
    case EFI_BROWSER_ACTION_CHANGED: return "CHANGED";
    case EFI_BROWSER_ACTION_RETRIEVE: return "RETRIEVE";
    case EFI_BROWSER_ACTION_FORM_OPEN: return "FORM_OPEN";
    case EFI_BROWSER_ACTION_FORM_CLOSE: return "FORM_CLOSE";
    case EFI_BROWSER_ACTION_SUBMITTED: return "SUBMITTED";
    case EFI_BROWSER_ACTION_DEFAULT_STANDARD: return "DEFAULT_STANDARD";
    case EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING: return "DEFAULT_MANUFACTURING";
    // A value without a case is given as hex text, so it can still be identified in messages.
    default: return Hex(action);
  }
}

std::string ActionRequestName(EFI_BROWSER_ACTION_REQUEST request) {
  switch (request) {
    case EFI_BROWSER_ACTION_REQUEST_NONE: return "NONE";
    case EFI_BROWSER_ACTION_REQUEST_RESET: return "RESET";
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT: return "SUBMIT";
    case EFI_BROWSER_ACTION_REQUEST_EXIT: return "EXIT";
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT: return "FORM_SUBMIT_EXIT";
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT: return "FORM_DISCARD_EXIT";
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY: return "FORM_APPLY";
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD: return "FORM_DISCARD";
    case EFI_BROWSER_ACTION_REQUEST_RECONNECT: return "RECONNECT";
    case EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY: return "QUESTION_APPLY";
    default: return Hex(request);
  }
}

}  // namespace sim
