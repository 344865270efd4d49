// The platform's forms browser, EFI_FORM_BROWSER2_PROTOCOL. SendForm finds the formset
// the caller names (by formset GUID or class GUID, among the HII handles given) and runs
// a browser session on it (session.h) on the system table's console; BrowserCallback
// reads or replaces the session's uncommitted copy of a varstore. Everything the
// browser does that a driver or a tester cares about (sessions, forms opened, callbacks
// with their values and answers, configurations extracted and routed, storage
// submitted or discarded, forms re-read after an update, refused packages) is kept as
// an event list for the run report.
//
// Where the UEFI specification leaves the browser free, this one chooses (see
// docs/forms-browser.md): a buffer varstore is extracted when the formset opens and,
// while the browser holds no uncommitted change to it, again each time a form opens; it
// is submitted whole; Esc on the first form leaves the browser and drops uncommitted
// changes; F10 submits every changed varstore and leaves; F9 loads the standard
// defaults; a key script that runs out ends the session as Esc would, without saving.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/hii/browser/form_model.h"
#include "uefi/protocols/form_browser2.h"

namespace sim {

class Platform;
class HiiDatabase;
class ConfigRouting;
class BrowserSession;

class FormBrowser {
 public:
  FormBrowser(Platform& platform, HiiDatabase& database, ConfigRouting& routing);
  ~FormBrowser();
  FormBrowser(const FormBrowser&) = delete;
  FormBrowser& operator=(const FormBrowser&) = delete;

  EFI_FORM_BROWSER2_PROTOCOL* Protocol();

  EFI_STATUS SendForm(EFI_HII_HANDLE* handles, UINTN count, const EFI_GUID* formset, EFI_FORM_ID form,
                      EFI_BROWSER_ACTION_REQUEST* request);
  EFI_STATUS BrowserCallback(UINTN* size, CHAR16* data, BOOLEAN retrieve, const EFI_GUID* guid, const CHAR16* name);

  struct InstalledFormSet {
    EFI_HII_HANDLE handle;
    FormSet formset;
  };
  // The formsets of every forms package in the database, in registration order; a
  // package that cannot be read is left out and its problem added to `errors`.
  std::vector<InstalledFormSet> InstalledFormSets(std::vector<std::string>* errors) const;
  // The formsets of one package list (nullopt with `error` set when a package is refused).
  std::optional<std::vector<FormSet>> FormSetsOf(EFI_HII_HANDLE handle, std::string* error) const;
  // GUID=…&NAME=…&PATH=… of a varstore of the package list's driver handle.
  std::u16string HeaderFor(EFI_HII_HANDLE handle, const Varstore& store) const;
  // A request for the whole of each buffer varstore of the installed forms.
  std::vector<std::u16string> VarstoreRequests() const;
  // A string of a package list in the platform language (then en-US, then the first
  // language with the string); glyph width controls removed. Empty when absent.
  std::u16string Text(EFI_HII_HANDLE handle, EFI_STRING_ID id) const;
  // The browser reads PlatformLang once for what it shows between two moments at which
  // other code may have changed it: the next Text after this call reads it again. Called
  // when a form is sent, after a key was read (waiting for it ran other code) and after
  // every call into a driver or write of a variable.
  void LanguageMayHaveChanged() const { display_language_.reset(); }
  // Adds a string in every language of the package list (new string questions values).
  EFI_STRING_ID NewText(EFI_HII_HANDLE handle, std::u16string_view text);

  // The platform's own routes between formsets: a goto of `formset` to `form`, a form
  // that formset does not define, opens the formset `opens` at its first form; when that
  // one is left, the browser is back on the form of the goto.
  void AddFormLink(const EFI_GUID& formset, EFI_FORM_ID form, const EFI_GUID& opens);
  std::optional<EFI_GUID> LinkedFormSet(const EFI_GUID& formset, EFI_FORM_ID form) const;

  // Called after every screen the browser draws (before the console's screen hook,
  // which the browser calls too).
  void SetScreenHook(std::function<void()> hook) { screen_hook_ = std::move(hook); }
  void ScreenDrawn() const;

  void Log(std::string kind, nlohmann::json detail);
  const nlohmann::json& Events() const { return events_; }

  Platform& Host() { return platform_; }
  HiiDatabase& Database() { return database_; }
  ConfigRouting& Routing() { return routing_; }

  struct Record;

 private:
  std::unique_ptr<Record> record_;
  Platform& platform_;
  HiiDatabase& database_;
  ConfigRouting& routing_;
  BrowserSession* active_ = nullptr;
  // PlatformLang as read for the current display ("" when it could not be read).
  mutable std::optional<std::string> display_language_;
  std::function<void()> screen_hook_;
  struct FormLink {
    EFI_GUID formset;
    EFI_FORM_ID form;
    EFI_GUID opens;
  };
  std::vector<FormLink> links_;
  nlohmann::json events_ = nlohmann::json::array();
};

std::string BrowserActionName(EFI_BROWSER_ACTION action);
std::string ActionRequestName(EFI_BROWSER_ACTION_REQUEST request);

}  // namespace sim
