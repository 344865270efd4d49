// Changing question values: toggles and steps, the popups that choose, enter and
// order values, defaults, and the callbacks around each change.
#include "sim/hii/browser/session.h"

#include <algorithm>
#include <cstring>

#include "sim/core/hex_text.h"
#include "sim/core/status_names.h"
#include "sim/hii/browser/form_browser.h"
#include "sim/hii/browser/ifr_opcodes.h"
#include "sim/hii/browser/session_parts.h"
#include "sim/platform/platform.h"

namespace sim {

using session_parts::Callback;
using session_parts::Decimal;

// Carries out Enter on a statement. Value questions go through SetNumber or SetStored. For gotos
// and actions with a callback the driver is asked first, and any outcome but kChanged keeps the
// goto from being followed.
void BrowserSession::Activate(const Statement& s) {
  switch (s.kind) {
    case StatementKind::kGoto:
    case StatementKind::kAction: {
      if (Callback(s)) {
        // Both callbacks are shown the question's value as it stands when each is made.
        std::vector<std::uint8_t> buffer;
        EFI_IFR_TYPE_VALUE value{};
        const auto current = [&] {
          value = CurrentValue(s, &buffer);
          return &value;
        };
        // The middle function stands for the storing step. A goto or action has nothing to store,
        // so it just reports success.
        const ChangeResult result = CallAroundChange(s, TypeOf(s), {current, [] { return true; }, current});
        if (result.outcome != ChangeOutcome::kChanged) return;
      }
      if (s.kind == StatementKind::kGoto) GoTo(s);
      return;
    }
    // A value that cannot be read counts as unchecked, so the toggle tries to set 1.
    case StatementKind::kCheckbox: SetNumber(s, Value(s).value_or(0) ? 0 : 1); return;
    case StatementKind::kOneOf: ChooseOption(s); return;
    case StatementKind::kNumeric: EnterNumber(s); return;
    case StatementKind::kString:
    case StatementKind::kPassword: EnterText(s); return;
    case StatementKind::kOrderedList: EditOrder(s); return;
    case StatementKind::kResetButton:
      // The button's own first default entry names the default store to load; without one, the
      // standard defaults are used.
      LoadDefaults(s.defaults.empty() ? ifr::kDefaultStandard : s.defaults.front().first);
      return;
    default: return;
  }
}

// Only the sign of direction matters. Choices and numbers stop at their ends instead of wrapping,
// and SetNumber is called even when the value stays the same.
void BrowserSession::Change(const Statement& s, int direction) {
  switch (s.kind) {
    case StatementKind::kCheckbox: SetNumber(s, Value(s).value_or(0) ? 0 : 1); return;
    case StatementKind::kOneOf: {
      std::vector<const OneOfOption*> options;
      for (const auto& option : s.options) {
        bool grayed = false;
        // Visible judges a Statement, so the option's conditions are placed in an otherwise blank
        // one.
        Statement probe;
        probe.conditions = option.conditions;
        if (Visible(probe, &grayed) && !grayed) options.push_back(&option);
      }
      if (options.empty()) return;
      auto value = Value(s);
      // A value that matches none of the selectable options is treated as the first, so stepping
      // up from it picks the second.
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
      // Comparing by subtraction avoids a sum that wraps past 64 bits, and the inner min keeps the
      // subtraction from going below zero. With maximum 100, step 10 and value 95, 95 is above 90
      // and the result is 100.
      if (direction > 0) next = value > s.maximum - std::min(step, s.maximum) ? s.maximum : value + step;
      // The mirror case: with minimum 5, step 10 and value 12, 12 is below 15 and the result is 5.
      if (direction < 0) next = value < s.minimum + step ? s.minimum : value - step;
      SetNumber(s, next);
      return;
    }
    default: return;
  }
}

// The shared path of SetNumber, EnterText and EditOrder. Without a callback the bytes are stored
// at once. With one, CallAroundChange receives three functions: the value to show, the storing
// step, and the value to show afterwards. A non-null buffer means that the value is the byte block
// itself, not the union. False means read-only, refused or not stored.
bool BrowserSession::SetStored(const Statement& s, const std::vector<std::uint8_t>& bytes, EFI_IFR_TYPE_VALUE value,
                               std::uint8_t type, std::vector<std::uint8_t>* buffer) {
  if (s.question_flags & ifr::kFlagReadOnly) return false;
  std::vector<std::uint8_t> stored = bytes;
  if (!Callback(s)) return Store(s, stored);
  const auto shown = [&] { return buffer != nullptr ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(buffer->data()) : &value; };
  const auto adopt_and_store = [&] {
    // The driver may adjust the value it was shown.
    if (buffer != nullptr) {
      stored = *buffer;
    } else if (type <= EFI_IFR_TYPE_BOOLEAN) {
      // Numbers and checkboxes take the low bytes of the union: at width 2, an answer of 0x0102 is
      // stored as 02 01. Other types without a buffer keep the bytes passed in, because a string's
      // value holds just its id, not its characters.
      stored.assign(reinterpret_cast<const std::uint8_t*>(&value),
                    reinterpret_cast<const std::uint8_t*>(&value) + stored.size());
    }
    return Store(s, stored);
  };
  // CHANGED gets copies: what the driver does to them changes nothing stored.
  std::vector<std::uint8_t> after;
  EFI_IFR_TYPE_VALUE changed{};
  const auto stored_value = [&] {
    after = stored;
    changed = value;
    return buffer != nullptr ? reinterpret_cast<EFI_IFR_TYPE_VALUE*>(after.data()) : &changed;
  };
  const ChangeResult result = CallAroundChange(s, type, {shown, adopt_and_store, stored_value});
  // Only a refusal is logged here; Store has already logged a change it could not write.
  if (result.outcome == ChangeOutcome::kRefused)
    browser_.Log("change_refused", {{"question", Hex(s.question_id)}, {"status", StatusName(result.status)}});
  return result.outcome != ChangeOutcome::kRefused && result.outcome != ChangeOutcome::kNotStored;
}

// Writes to the browser's copy, not to the driver; Submit does that. Questions with varstore id 0
// have no block and are kept as a number in plain_ under their question id.
bool BrowserSession::Store(const Statement& s, const std::vector<std::uint8_t>& stored) {
  if (s.varstore_id == 0) {
    std::uint64_t number = 0;
    std::memcpy(&number, stored.data(), std::min<std::size_t>(stored.size(), 8));
    plain_[s.question_id] = number;
  } else if (StorageCopy* copy = StoreFor(s.varstore_id); copy == nullptr || !copy->SetBytes(s.var_offset, stored)) {
    browser_.Log("error",
                 {{"question", Hex(s.question_id)}, {"error", "the question's storage lies outside its varstore"}});
    return false;
  }
  // Comes after the write, so a change that could not be stored does not call for a reset.
  if (s.question_flags & ifr::kFlagResetRequired) reset_required_ = true;
  return true;
}

// Lays the number out in the question's width, low byte first: 0x1234 at width 2 becomes 34 12. A
// width of 0 is taken as 1, and bits above the width are dropped.
bool BrowserSession::SetNumber(const Statement& s, std::uint64_t number) {
  const unsigned width = std::clamp(s.width, 1u, 8u);
  std::vector<std::uint8_t> bytes(width);
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  EFI_IFR_TYPE_VALUE value{};
  value.u64 = number;
  return SetStored(s, bytes, value, TypeOf(s), nullptr);
}

// Sets the current form's questions to one default store. A question with a callback asks the
// driver first and uses its answer for numbers and checkboxes; otherwise the defaults listed in
// the form apply. A question with no entry for default_id keeps its value. The writes bypass
// SetStored, so no change callbacks are made for them.
void BrowserSession::LoadDefaults(std::uint16_t default_id) {
  browser_.Log("defaults", {{"default_store", default_id}, {"form", Hex(form_id_)}});
  const Form* form = CurrentForm();
  if (form == nullptr) return;
  // Copies rather than pointers, so the loop does not depend on the formset staying unchanged
  // while Call runs driver code.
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
      // A driver that returns an error, or a question of another type, falls through to the listed
      // defaults below.
      if (Call(action, s, &value, TypeOf(s), &request) == EFI_SUCCESS && TypeOf(s) <= EFI_IFR_TYPE_BOOLEAN) {
        if (StorageCopy* copy = StoreFor(s.varstore_id))
          copy->SetNumber(s.var_offset, std::clamp(s.width, 1u, 8u), value.u64);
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

// The popup has no selected item, and whichever key is read next dismisses it.
void BrowserSession::Message(const std::u16string& title, const std::u16string& text) {
  Draw(Popup{title, {text}, std::nullopt});
  ReadBrowserKey(browser_.Host().SystemTable());
}

void BrowserSession::ChooseOption(const Statement& s) {
  // The popup's items are filled in the same order, so one index serves both lists. Options that
  // are hidden or grayed appear in neither.
  std::vector<const OneOfOption*> options;
  for (const auto& option : s.options) {
    Statement probe;
    probe.conditions = option.conditions;
    bool grayed = false;
    if (Visible(probe, &grayed) && !grayed) options.push_back(&option);
  }
  if (options.empty()) return;
  // The selection starts at 0 instead of empty because the key loop dereferences it.
  Popup popup{browser_.Text(handle_, s.prompt), {}, 0};
  auto value = Value(s);
  for (std::size_t i = 0; i < options.size(); ++i) {
    popup.items.push_back(browser_.Text(handle_, options[i]->text));
    if (value && options[i]->value == *value) popup.selected = i;
  }
  for (;;) {
    Draw(popup);
    auto key = ReadBrowserKey(browser_.Host().SystemTable());
    // No key counts as Esc: the question keeps its value and no callback is made.
    if (!key || IsEsc(*key)) return;
    if (key->scan == scan::kUp && *popup.selected > 0) --*popup.selected;
    if (key->scan == scan::kDown && *popup.selected + 1 < options.size()) ++*popup.selected;
    if (IsEnter(*key)) {
      SetNumber(s, options[*popup.selected]->value);
      return;
    }
  }
}

// Nullopt means cancelled, whereas an empty string means that Enter was pressed on an empty field;
// EnterNumber and EnterText treat the two differently. The hex flag has an effect only together
// with digits_only.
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
    // At the limit further characters are ignored, while Backspace, Enter and Esc, handled above,
    // still work.
    if (!IsPrintable(*key) || text.size() >= max) continue;
    const char16_t c = key->unicode;
    const bool digit = (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    if (digits_only && !digit) continue;
    text += c;
  }
}

void BrowserSession::EnterNumber(const Statement& s) {
  const bool hex = (s.flags & ifr::kDisplayMask) == ifr::kDisplayUintHex;
  // 16 hexadecimal digits fill exactly 64 bits, and 20 decimal digits are the length of the
  // largest 64-bit number. Only decimal input can therefore overflow.
  auto text = Input(browser_.Text(handle_, s.prompt), {}, hex ? 16 : 20, false, true, hex);
  if (!text || text->empty()) return;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char16_t c : *text) {
    // Setting bit 0x20 turns capitals into small letters, so both F and f give 15. Input lets no
    // character but digits of the chosen base through.
    const unsigned digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    const std::uint64_t base = hex ? 16 : 10;
    // Tested before multiplying, as the wrapped result could look valid. With twenty nines, the
    // value after nineteen is already above (2^64 - 1 - 9) / 10, so the last digit sets overflow.
    if (value > (~0ull - digit) / base) overflow = true;
    value = value * base + digit;
  }
  if (overflow || value < s.minimum || value > s.maximum) {
    browser_.Log("value_refused", {{"question", Hex(s.question_id)}, {"reason", "out of range"}});
    Message(browser_.Text(handle_, s.prompt),
            u"Value out of range: " + Decimal(s.minimum) + u" to " + Decimal(s.maximum));
    return;
  }
  SetNumber(s, value);
}

// A password field starts out empty, so the stored one is not offered for editing; other text
// starts from the stored value. The minimum length is checked only on Enter.
void BrowserSession::EnterText(const Statement& s) {
  const bool password = s.kind == StatementKind::kPassword;
  auto text =
      Input(browser_.Text(handle_, s.prompt), password ? u"" : TextValue(s), s.max_size, password, false, false);
  if (!text) return;
  if (text->size() < s.min_size) {
    browser_.Log("value_refused", {{"question", Hex(s.question_id)}, {"reason", "shorter than the minimum"}});
    Message(browser_.Text(handle_, s.prompt), u"Enter at least " + Decimal(s.min_size) + u" characters");
    return;
  }
  EFI_IFR_TYPE_VALUE value{};
  // The callback's value carries a string id, so the text is registered under one. The characters
  // themselves are stored through TextBytes, cut or padded with zeros to the field's width.
  value.string = browser_.NewText(handle_, *text);
  SetStored(s, TextBytes(*text, s.width), value, EFI_IFR_TYPE_STRING, nullptr);
}

void BrowserSession::EditOrder(const Statement& s) {
  // Zeros at the end stand for unused containers and are trimmed: 3, 1, 2, 0, 0 leaves three items
  // to order. A zero between items stays.
  auto items = ListValue(s);
  while (!items.empty() && items.back() == 0) items.pop_back();
  if (items.empty()) return;
  auto name = [&](std::uint64_t value) {
    for (const auto& option : s.options)
      if (option.value == value) return browser_.Text(handle_, option.text);
    // An item without a matching option still takes its place in the list, so reordering does not
    // lose it.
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
    // The selection moves along with the item. In 3, 1, 2 with the last one selected, plus gives
    // 3, 2, 1 and selects the middle, so repeated presses carry the same item upward.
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
  // Sized for all containers and zeroed, so the unused ones read back as the zeros trimmed above.
  // Each item is written low byte first, as ListValue reads it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * s.max_containers, 0);
  for (std::size_t i = 0; i < items.size() && i < s.max_containers; ++i)
    for (unsigned k = 0; k < width; ++k) bytes[i * width + k] = static_cast<std::uint8_t>(items[i] >> (8 * k));
  // The driver may edit this block during the callback, and SetStored then stores it in place of
  // bytes.
  std::vector<std::uint8_t> buffer = bytes;
  SetStored(s, bytes, EFI_IFR_TYPE_VALUE{}, EFI_IFR_TYPE_BUFFER, &buffer);
}

}  // namespace sim
