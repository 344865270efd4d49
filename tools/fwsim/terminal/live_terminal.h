// The machine's screen on the terminal fwsim runs in (ncurses): the text console's
// cells in their colours, redrawn when they change and when the terminal is resized, a
// status line below them, and beside or below them a panel of further lines (the serial
// port's output, the debug trace). Keys typed on the terminal come back as the simple
// text input protocol's keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/fwsim/terminal/held_stderr.h"

namespace sim {
class TextConsole;
}

namespace fwsim {

// Ctrl-] ends a live run or setup at any moment, as a terminal emulator's escape does.
inline constexpr char kQuitKeyName[] = "Ctrl-]";

struct TerminalKey {
  bool quit = false;      // the key combination that ends the run
  std::uint32_t key = 0;  // (scan << 16) | character, as key scripts give them
};

// A part of the panel: a title line, then the last lines that fit its share of the room.
struct PanelSection {
  std::string title;
  std::vector<std::string> lines;
};

class LiveTerminal {
 public:
  // Whether standard input and output are a terminal that the terminal database knows.
  static bool Available();

  LiveTerminal();   // takes over the terminal
  ~LiveTerminal();  // gives it back as it was
  LiveTerminal(const LiveTerminal&) = delete;
  LiveTerminal& operator=(const LiveTerminal&) = delete;

  // Draws the console, the status line and the panel, its sections sharing the room.
  void Draw(const sim::TextConsole& console, const std::string& status, const std::vector<PanelSection>& panel);
  // The next key, waiting up to `timeout_ms` (0: only a key already typed); nullopt when
  // none came. A resize is handled here (the next Draw fits the new size).
  std::optional<TerminalKey> ReadKey(int timeout_ms);

 private:
  // Held from before the terminal is taken over until after it is given back.
  HeldStderr held_stderr_;
};

// Whether the terminal database knows the terminal type (TERM) of standard output.
bool TerminalTypeKnown();

// The key the terminal gave (an ncurses key code or a character) as a console key.
std::optional<std::uint32_t> ConsoleKeyOf(bool function_key, std::uint32_t code);

}  // namespace fwsim
