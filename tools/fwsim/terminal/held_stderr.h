// While the live view owns the terminal, what fwsim writes to standard error (an image
// refused, a warning) would land in the middle of the drawn screen and stay there, as
// the view redraws only what changed. It is held in a temporary file instead and written
// to standard error when the view gives the terminal back.
#pragma once

#include <cstdio>

namespace fwsim {

class HeldStderr {
 public:
  HeldStderr();   // standard error goes to the held file from now on
  ~HeldStderr();  // standard error is given back, then the held text written to it
  HeldStderr(const HeldStderr&) = delete;
  HeldStderr& operator=(const HeldStderr&) = delete;

 private:
  std::FILE* held_ = nullptr;
  int saved_ = -1;  // the descriptor standard error had
};

}  // namespace fwsim
