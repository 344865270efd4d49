// The terminal type check, apart from the drawing: the terminal database's header
// defines macros ("lines", "columns") that other code's names would run into.
#include "tools/fwsim/terminal/live_terminal.h"

#include <unistd.h>

// After everything else: see above.
#include <curses.h>
#include <term.h>

namespace fwsim {

bool TerminalTypeKnown() {
  int problem = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &problem) != OK) return false;
  del_curterm(cur_term);  // the screen is set up later with a terminal of its own
  return true;
}

}  // namespace fwsim
