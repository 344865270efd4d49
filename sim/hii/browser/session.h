// One SendForm: a formset on the screen until the user (or a key script) leaves it.
// The session keeps the varstore copies, the form being shown and the forms it was
// reached from, the selection; it draws each screen, reads keys, changes question
// values, calls the driver's configuration access protocol with the browser actions
// (FORM_OPEN, RETRIEVE, CHANGING, CHANGED, FORM_CLOSE, SUBMITTED, DEFAULT_STANDARD) and
// carries out the action requests the driver answers with (submit, apply, discard,
// exit, reset). After every callback it checks whether the driver updated the package
// list and re-reads the forms if so.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/hii/browser/form_model.h"
#include "sim/hii/browser/key_input.h"
#include "sim/hii/browser/renderer.h"
#include "sim/hii/browser/storage.h"
#include "uefi/protocols/form_browser2.h"

namespace sim {

class FormBrowser;

class BrowserSession {
 public:
  BrowserSession(FormBrowser& browser, EFI_HII_HANDLE handle, FormSet formset);

  // Runs until the session ends; returns the action request for the platform
  // (EFI_BROWSER_ACTION_REQUEST_RESET when a reset is due, otherwise NONE).
  EFI_BROWSER_ACTION_REQUEST Run(EFI_FORM_ID first_form);

  // BrowserCallback on this session's varstores.
  EFI_STATUS Data(UINTN* size, CHAR16* data, bool retrieve, const EFI_GUID* guid, const CHAR16* name);

 private:
  struct Row {
    std::size_t statement;  // index in the form
    ScreenLine line;
    std::optional<std::size_t> element;  // ordered list item
  };

  const Form* CurrentForm() const { return formset_.FindForm(form_id_); }
  StorageCopy* StoreFor(std::uint16_t varstore_id);
  std::optional<std::uint64_t> Value(const Statement& s) const;
  std::u16string TextValue(const Statement& s) const;
  std::vector<std::uint64_t> ListValue(const Statement& s) const;
  bool Visible(const Statement& s, bool* grayed);
  std::vector<Row> Rows();
  std::u16string ValueText(const Statement& s) const;
  void Draw(std::optional<Popup> popup = std::nullopt);

  void LoadStorage();
  void Extract(StorageCopy& copy);
  void StartFromDefaults(StorageCopy& copy);
  bool Submit(bool whole_formset);
  void Discard(bool whole_formset);
  std::vector<StorageCopy*> StoresOfForm();
  // The varstores a submit or discard acts on: all of them, or those of the form shown.
  std::vector<StorageCopy*> Targets(bool whole_formset);

  bool OpenForm(EFI_FORM_ID id);
  void CloseForm();
  void ExitForm();
  void GoTo(const Statement& s);
  void OpenLinkedFormSet(const EFI_GUID& formset, const Statement& s);

  // Callbacks. Returns the callback's status (EFI_UNSUPPORTED without an access protocol).
  EFI_STATUS Call(EFI_BROWSER_ACTION action, const Statement& s, EFI_IFR_TYPE_VALUE* value, std::uint8_t type,
                  EFI_BROWSER_ACTION_REQUEST* request);
  // The callbacks around a change of a callback question, in one sequence: CHANGING with
  // the value shown to the driver, the request it answers with, the change itself,
  // CHANGED and its request. A refused CHANGING or a request that leaves the form ends it.
  enum class ChangeOutcome { kRefused, kLeft, kNotStored, kChanged };
  struct ChangeResult {
    ChangeOutcome outcome;
    EFI_STATUS status;  // CHANGING's
  };
  struct ChangeSteps {
    std::function<EFI_IFR_TYPE_VALUE*()> changing;  // the argument CHANGING gets
    std::function<bool()> apply;                    // makes the change; false: nothing stored
    std::function<EFI_IFR_TYPE_VALUE*()> changed;   // the argument CHANGED gets
  };
  ChangeResult CallAroundChange(const Statement& s, std::uint8_t type, const ChangeSteps& steps);
  std::uint8_t TypeOf(const Statement& s) const;
  EFI_IFR_TYPE_VALUE CurrentValue(const Statement& s, std::vector<std::uint8_t>* buffer) const;
  void CallEach(EFI_BROWSER_ACTION action);
  void Handle(EFI_BROWSER_ACTION_REQUEST request);
  void CheckForUpdate();

  void HandleKey(const BrowserKey& key);
  void Activate(const Statement& s);
  void Change(const Statement& s, int direction);
  bool SetNumber(const Statement& s, std::uint64_t value);
  bool SetStored(const Statement& s, const std::vector<std::uint8_t>& bytes, EFI_IFR_TYPE_VALUE value,
                 std::uint8_t type, std::vector<std::uint8_t>* buffer);
  // Writes a question's bytes to its storage; false when they lie outside it.
  bool Store(const Statement& s, const std::vector<std::uint8_t>& stored);
  void LoadDefaults(std::uint16_t default_id);
  void ChooseOption(const Statement& s);
  void EnterNumber(const Statement& s);
  void EnterText(const Statement& s);
  void EditOrder(const Statement& s);
  std::optional<std::u16string> Input(const std::u16string& title, std::u16string text, std::size_t max, bool hidden,
                                      bool digits_only, bool hex);
  // A message about a question (titled with its prompt) or the formset; any key closes it.
  void Message(const std::u16string& title, const std::u16string& text);
  void MoveSelection(int delta);

  FormBrowser& browser_;
  EFI_HII_HANDLE handle_;
  FormSet formset_;
  EFI_HII_CONFIG_ACCESS_PROTOCOL* access_ = nullptr;
  std::vector<StorageCopy> stores_;
  std::map<EFI_QUESTION_ID, std::uint64_t> plain_;  // questions without storage
  EFI_FORM_ID form_id_ = 0;
  struct Parent {
    EFI_FORM_ID form;
    std::optional<EFI_QUESTION_ID> selected;  // restored when the user comes back
  };
  std::vector<Parent> parents_;
  std::optional<EFI_QUESTION_ID> selected_question_;
  std::size_t selected_ = 0;  // index into Rows()
  std::size_t first_line_ = 0;
  std::uint64_t generation_ = 0;
  bool done_ = false;
  bool reset_required_ = false;
  bool reset_requested_ = false;
  std::vector<std::string> reported_conditions_;
};

}  // namespace sim
