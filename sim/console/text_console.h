// The platform's text console: a simple text output protocol that draws into a character
// grid (what a person would see on the screen) and keeps a transcript of everything
// written, and a simple text input protocol that hands out the machine's scripted keys.
// Once they ran out, ReadKeyStroke finds no key; the keyboard reports a new state once
// per poll period, so polls closer together than that wait for the next one (a loop that
// only polls sees time pass; code that waits between polls pays nothing more). When code
// has polled for the machine's input wait (virtual time) since the last key, the run
// ends as "waiting for input" (InputWaitEnded), since no key will ever come.
//
// Modes: 0 is 80 x 25; 1 (80 x 50) is not available; when the machine's console size is
// not 80 x 25 it is mode 2 and the console starts in it. Text wraps at the right edge
// and scrolls at the bottom, as a firmware console does.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/boot_services/boot_services.h"
#include "sim/core/instruments.h"
#include "sim/core/virtual_clock.h"
#include "sim/machine/machine.h"
#include "sim/pe/image_calls.h"
#include "uefi/protocols/simple_text.h"

namespace sim {

// The run ended because code kept polling for a key after the script ran out.
struct InputWaitEnded : RunEnded {
  std::uint64_t since_ns;  // the first poll that found no key
  std::uint64_t ended_ns;
};

class TextConsole {
 public:
  // How often the keyboard reports a new state.
  static constexpr std::uint64_t kPollPeriodNs = 1'000'000;

  TextConsole(Instruments& instruments, const ConsoleSettings& settings, VirtualClock& clock);

  // Creates the input protocol's WaitForKey event and installs the two protocols on
  // their handles.
  void Install(BootServices& boot_services);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Output() { return &output_.protocol; }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* Input() { return &input_.protocol; }
  EFI_HANDLE OutputHandle() const { return output_handle_; }
  EFI_HANDLE InputHandle() const { return input_handle_; }

  // The screen as text lines (trailing spaces trimmed, UTF-8) and everything written.
  std::vector<std::string> ScreenLines() const;
  const std::u16string& Transcript() const { return transcript_; }
  std::size_t Columns() const;
  std::size_t Rows() const;
  std::uint32_t AttributeAt(std::size_t column, std::size_t row) const;
  char16_t CharacterAt(std::size_t column, std::size_t row) const;
  // Called after every change of the screen (text written, cleared, mode set): a live
  // view redraws from it.
  void SetChangeHook(std::function<void()> hook) { change_hook_ = std::move(hook); }
  // Called by the platform's screens (the forms browser, the dialog service) when a
  // screen is drawn whole and waits for the person: fwsim setup writes it as a picture.
  void SetScreenHook(std::function<void()> hook) { screen_hook_ = std::move(hook); }
  void ScreenShown() const {
    if (screen_hook_) screen_hook_();
  }
  // A live keyboard (a person at fwsim's terminal): asked for keys each time
  // ReadKeyStroke finds none; it may queue keys, or end the run by throwing a RunEnded.
  // While one is set the run never ends as waiting for input: a key may still come.
  void SetKeySource(std::function<void()> source) { key_source_ = std::move(source); }
  // Adds keys to the end of the input script.
  void QueueKeys(const std::vector<std::uint32_t>& keys);
  std::size_t KeysLeft() const { return keys_.size(); }
  // ReadKeyStroke found no key: charges the poll, and throws InputWaitEnded once the
  // polls since the last key have lasted the machine's input wait.
  EFI_STATUS NoKeyPending();

  // Protocol glue.
  struct OutputRecord {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol;
    TextConsole* owner;
  };
  struct InputRecord {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL protocol;
    TextConsole* owner;
  };
  Instruments& instruments_;
  SIMPLE_TEXT_OUTPUT_MODE mode_{};
  std::deque<std::uint32_t> keys_;
  std::function<void()> key_source_;
  EFI_BOOT_SERVICES* boot_table_ = nullptr;
  VirtualClock& clock_;
  std::uint64_t input_wait_ns_;
  std::optional<std::uint64_t> empty_since_ns_;
  std::optional<std::uint64_t> last_empty_poll_ns_;

  struct Size {
    std::uint32_t columns, rows;
    bool available;
  };
  std::vector<Size> modes_;
  void Clear();
  void Write(std::u16string_view text);
  EFI_STATUS SetMode(UINTN mode);
  bool SetCursor(UINTN column, UINTN row);

 private:
  void NewLine();
  void Changed() const {
    if (change_hook_) change_hook_();
  }
  std::function<void()> change_hook_;
  std::function<void()> screen_hook_;
  std::vector<char16_t> cells_;
  std::vector<std::uint8_t> attributes_;
  std::u16string transcript_;
  OutputRecord output_{};
  InputRecord input_{};
  EFI_HANDLE output_handle_ = nullptr;
  EFI_HANDLE input_handle_ = nullptr;
};

}  // namespace sim
