// A machine driven from the terminal: while it runs, its text console is shown on the
// terminal as it changes (at most every few tens of milliseconds, and whenever the
// firmware waits for a key), with a status line and a panel of the serial port's
// output and (when asked) the debug trace. Keys typed go into the console's input; when
// the firmware waits for input (WaitForEvent finds nothing ready) or polls for it
// (ReadKeyStroke finds no key) the platform waits for the person, its clock going on
// with the wall clock so that timers still fire, and the run never ends as waiting for
// input. The quit combination (kQuitKeyName) ends the run at the next wait or poll,
// which is left with LiveRunStopped.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sim/pe/image_calls.h"
#include "tools/fwsim/terminal/live_terminal.h"

namespace sim {
class Platform;
}

namespace fwsim {

// Ends the run from a wait (as a reset does: the platform's guarded run returns
// EFI_ABORTED).
struct LiveRunStopped : sim::RunEnded {};

class LiveMachine {
 public:
  LiveMachine(sim::Platform& platform, LiveTerminal& terminal, bool show_trace);
  ~LiveMachine();  // the platform's hooks are taken away again
  LiveMachine(const LiveMachine&) = delete;
  LiveMachine& operator=(const LiveMachine&) = delete;

  void SetStatus(std::string status);
  void Redraw();
  // A key typed within `timeout_ms`, or nullopt; the quit combination sets Stopped().
  std::optional<std::uint32_t> TakeKey(int timeout_ms);
  bool Stopped() const { return stopped_; }

 private:
  bool Idle();
  void Poll();
  void ConsoleChanged();
  void Feed(const TerminalKey& key);

  sim::Platform& platform_;
  LiveTerminal& terminal_;
  bool show_trace_;
  bool stopped_ = false;
  std::string status_;
  std::chrono::steady_clock::time_point last_draw_{};
  std::chrono::steady_clock::time_point last_idle_{};
};

}  // namespace fwsim
