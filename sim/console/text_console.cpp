/*
 * Implements the UEFI simple text output and input protocols on a character grid held in memory.
 * The protocol functions find their TextConsole through the record around the protocol, count the
 * call, and then work on the console's state. Output passes through Write into cells_ and
 * attributes_, two arrays of the current mode's size that must change together. Input comes from
 * the keys_ queue; when it is empty, key_source_ may refill it, and otherwise NoKeyPending moves
 * the virtual clock on and may end the wait by throwing. Install has to run before the wait event
 * can work, since it sets boot_table_.
 */
#include "sim/console/text_console.h"

#include "sim/machine/config_node.h"

namespace sim {
namespace {

constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

// The cast holds only while the protocol is the first member of its record, so that both share one
// address. Counting happens here, ahead of argument checks, so rejected calls are counted too.
TextConsole& OwnerOf(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const char* name) {
  auto& owner = *reinterpret_cast<TextConsole::OutputRecord*>(This)->owner;
  owner.instruments_.Count(std::string("ConOut.") + name);
  return owner;
}

TextConsole& OwnerOf(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, const char* name) {
  auto& owner = *reinterpret_cast<TextConsole::InputRecord*>(This)->owner;
  owner.instruments_.Count(std::string("ConIn.") + name);
  return owner;
}

// The view excludes the terminator and borrows the caller's memory. The text must not be null;
// OutputString checks that first.
std::u16string_view Terminated(const CHAR16* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return {text, length};
}

EFI_STATUS EFIAPI OutReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN) {
  auto& self = OwnerOf(This, "Reset");
  // Set before Clear, which fills the whole grid with the current attribute.
  self.mode_.Attribute = kDefaultAttribute;
  self.Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String) {
  auto& self = OwnerOf(This, "OutputString");
  if (String == nullptr) return EFI_INVALID_PARAMETER;
  self.Write(Terminated(String));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String) {
  OwnerOf(This, "TestString");
  return String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber, UINTN* Columns, UINTN* Rows) {
  auto& self = OwnerOf(This, "QueryMode");
  // The mode is judged before the pointers, so an unavailable mode answers EFI_UNSUPPORTED even
  // when they are null.
  if (ModeNumber >= self.modes_.size() || !self.modes_[ModeNumber].available) return EFI_UNSUPPORTED;
  if (Columns == nullptr || Rows == nullptr) return EFI_INVALID_PARAMETER;
  *Columns = self.modes_[ModeNumber].columns;
  *Rows = self.modes_[ModeNumber].rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN ModeNumber) {
  return OwnerOf(This, "SetMode").SetMode(ModeNumber);
}

EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Attribute) {
  auto& self = OwnerOf(This, "SetAttribute");
  // The low four bits are the foreground and the next three the background, so 0x1F is white on
  // blue and 0x7F is the highest value. Cells already written keep their colours.
  if (Attribute > 0x7F) return EFI_UNSUPPORTED;
  self.mode_.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
  OwnerOf(This, "ClearScreen").Clear();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN Column, UINTN Row) {
  return OwnerOf(This, "SetCursorPosition").SetCursor(Column, Row) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN Visible) {
  OwnerOf(This, "EnableCursor").mode_.CursorVisible = Visible ? TRUE : FALSE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI InReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN) {
  OwnerOf(This, "Reset");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, EFI_INPUT_KEY* Key) {
  auto& self = OwnerOf(This, "ReadKeyStroke");
  if (Key == nullptr) return EFI_INVALID_PARAMETER;
  // Must be taken in this function itself: inside the lambdas below it would name their own caller
  // instead of the code that asked for a key.
  const void* caller = __builtin_return_address(0);
  // The source is asked only once the queue has run dry. It may add keys, which is why the queue
  // is tested again on the next line.
  if (self.keys_.empty() && self.key_source_) ServeImage(caller, [&] { self.key_source_(); });
  if (self.keys_.empty()) return ServeImage(caller, [&] { return self.NoKeyPending(); });
  // A delivered key ends the empty stretch, so the wait limit starts afresh at the next empty
  // read.
  self.empty_since_ns_.reset();
  std::uint32_t key = self.keys_.front();
  self.keys_.pop_front();
  Key->ScanCode = static_cast<UINT16>(key >> 16);
  Key->UnicodeChar = static_cast<CHAR16>(key & 0xFFFF);
  return EFI_SUCCESS;
}

// WaitForKey is a wait event: checking it signals it when a key is pending.
void EFIAPI WaitForKeyNotify(EFI_EVENT Event, void* Context) {
  auto* self = static_cast<TextConsole*>(Context);
  // The key stays queued; ReadKeyStroke is what removes it.
  if (!self->keys_.empty()) self->boot_table_->SignalEvent(Event);
}

}  // namespace

// The protocol records and the wait event keep pointers to this object and to mode_, so the
// console must stay at one address while they are in use. An input_wait_ms of 0 switches the wait
// limit off.
TextConsole::TextConsole(Instruments& instruments, const ConsoleSettings& settings, VirtualClock& clock)
    : instruments_(instruments), clock_(clock), input_wait_ns_(settings.input_wait_ms * 1'000'000) {
  // UEFI fixes mode 0 as 80 x 25 and mode 1 as 80 x 50. Mode 1 stays listed though unavailable, so
  // a size from the settings, say 100 x 31, becomes mode 2 and MaxMode is 3.
  modes_ = {{80, 25, true}, {80, 50, false}};
  if (settings.columns != 80 || settings.rows != 25) modes_.push_back({settings.columns, settings.rows, true});
  mode_.MaxMode = static_cast<INT32>(modes_.size());
  mode_.Attribute = kDefaultAttribute;
  mode_.CursorVisible = TRUE;
  // Needs modes_ and the attribute in place, because it sizes and fills the grid through Clear.
  SetMode(modes_.size() > 2 ? 2 : 0);
  keys_.assign(settings.keys.begin(), settings.keys.end());

  output_.owner = this;
  output_.protocol.Reset = OutReset;
  output_.protocol.OutputString = OutputString;
  output_.protocol.TestString = TestString;
  output_.protocol.QueryMode = QueryMode;
  // Qualified because the member function SetMode hides the protocol function here.
  output_.protocol.SetMode = sim::SetMode;
  output_.protocol.SetAttribute = SetAttribute;
  output_.protocol.ClearScreen = ClearScreen;
  output_.protocol.SetCursorPosition = SetCursorPosition;
  output_.protocol.EnableCursor = EnableCursor;
  output_.protocol.Mode = &mode_;
  input_.owner = this;
  input_.protocol.Reset = InReset;
  input_.protocol.ReadKeyStroke = ReadKeyStroke;
}

void TextConsole::Install(BootServices& boot_services) {
  boot_table_ = boot_services.Table();
  // Created before the input protocol is installed, so whoever finds the protocol also finds its
  // event.
  boot_table_->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, this, &input_.protocol.WaitForKey);
  output_handle_ = boot_services.InstallOnNewHandle(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &output_.protocol);
  input_handle_ = boot_services.InstallOnNewHandle(EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &input_.protocol);
}

std::size_t TextConsole::Columns() const { return modes_[mode_.Mode].columns; }
std::size_t TextConsole::Rows() const { return modes_[mode_.Mode].rows; }

// Clearing is part of the switch: it resizes both arrays to the new mode and brings the cursor
// back inside the grid. A refused mode changes nothing.
EFI_STATUS TextConsole::SetMode(UINTN mode) {
  if (mode >= modes_.size() || !modes_[mode].available) return EFI_UNSUPPORTED;
  mode_.Mode = static_cast<INT32>(mode);
  Clear();
  return EFI_SUCCESS;
}

void TextConsole::Clear() {
  cells_.assign(Columns() * Rows(), u' ');
  attributes_.assign(Columns() * Rows(), static_cast<std::uint8_t>(mode_.Attribute));
  mode_.CursorColumn = 0;
  mode_.CursorRow = 0;
  Changed();
}

// Positions outside the grid are refused and leave the cursor alone; Write relies on this when it
// indexes cells_ unchecked.
bool TextConsole::SetCursor(UINTN column, UINTN row) {
  if (column >= Columns() || row >= Rows()) return false;
  mode_.CursorColumn = static_cast<INT32>(column);
  mode_.CursorRow = static_cast<INT32>(row);
  return true;
}

// Moves down without touching the column. On the last row the cursor stays and the grid shifts: at
// 80 columns the first 80 entries go and 80 blanks are appended, so the size is unchanged.
void TextConsole::NewLine() {
  if (static_cast<std::size_t>(mode_.CursorRow) + 1 < Rows()) {
    ++mode_.CursorRow;
    return;
  }
  // Scroll up one row.
  std::size_t columns = Columns();
  cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(columns));
  cells_.insert(cells_.end(), columns, u' ');
  attributes_.erase(attributes_.begin(), attributes_.begin() + static_cast<std::ptrdiff_t>(columns));
  attributes_.insert(attributes_.end(), columns, static_cast<std::uint8_t>(mode_.Attribute));
}

void TextConsole::Write(std::u16string_view text) {
  // The transcript keeps the text as sent, control characters included, and is not affected by
  // Clear or scrolling.
  transcript_ += text;
  std::size_t columns = Columns();
  for (char16_t c : text) {
    switch (c) {
      case u'\r': mode_.CursorColumn = 0; break;
      case u'\n': NewLine(); break;
      case 0x08:
        // Only moves the cursor, stopping at column 0; the character there stays until
        // overwritten.
        if (mode_.CursorColumn > 0) --mode_.CursorColumn;
        break;
      default: {
        std::size_t at = static_cast<std::size_t>(mode_.CursorRow) * columns + mode_.CursorColumn;
        cells_[at] = c;
        attributes_[at] = static_cast<std::uint8_t>(mode_.Attribute);
        // Wraps as soon as the last column is filled, so the cursor never rests outside the grid.
        // Eighty characters followed by "\r\n" on an 80-column screen therefore move down two
        // rows.
        if (static_cast<std::size_t>(++mode_.CursorColumn) == columns) {
          mode_.CursorColumn = 0;
          NewLine();
        }
      }
    }
  }
  Changed();
}

// Trailing spaces and trailing empty rows are dropped, but empty rows between texts stay: text on
// rows 0 and 2 gives three lines, the second empty.
std::vector<std::string> TextConsole::ScreenLines() const {
  std::vector<std::string> lines;
  std::size_t columns = Columns();
  for (std::size_t row = 0; row < Rows(); ++row) {
    std::u16string line(cells_.begin() + static_cast<std::ptrdiff_t>(row * columns),
                        cells_.begin() + static_cast<std::ptrdiff_t>((row + 1) * columns));
    while (!line.empty() && line.back() == u' ') line.pop_back();
    lines.push_back(Utf16ToUtf8(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The column must be below Columns(), since only the combined index is range-checked; past the end
// of the grid at() throws std::out_of_range.
std::uint32_t TextConsole::AttributeAt(std::size_t column, std::size_t row) const {
  return attributes_.at(row * Columns() + column);
}

EFI_STATUS TextConsole::NoKeyPending() {
  // The keyboard reports a new state once per poll period: asking again sooner waits for
  // the next one, so a loop that does nothing but poll still sees time pass.
  std::uint64_t now = clock_.NowNanoseconds();
  if (last_empty_poll_ns_ && now - *last_empty_poll_ns_ < kPollPeriodNs)
    clock_.AdvanceNanoseconds(kPollPeriodNs - (now - *last_empty_poll_ns_));
  now = clock_.NowNanoseconds();
  last_empty_poll_ns_ = now;
  // Set at the first empty poll and kept until a key is read, so it marks the start of the whole
  // wait.
  if (!empty_since_ns_) empty_since_ns_ = now;
  // The wait ends only with a limit set and no key source. With a limit of 2 s and a first empty
  // poll at 5 s, polls answer EFI_NOT_READY until one falls at 7 s or later, which throws.
  if (input_wait_ns_ == 0 || key_source_ || now - *empty_since_ns_ < input_wait_ns_) return EFI_NOT_READY;
  InputWaitEnded ended;
  ended.since_ns = *empty_since_ns_;
  ended.ended_ns = now;
  throw ended;
}

char16_t TextConsole::CharacterAt(std::size_t column, std::size_t row) const {
  return cells_.at(row * Columns() + column);
}

// New keys go behind those still waiting, so they are read in the order queued.
void TextConsole::QueueKeys(const std::vector<std::uint32_t>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

}  // namespace sim
