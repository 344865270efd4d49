/*
 * Redirects standard error at descriptor level, so that writes bypassing stdio are held as well,
 * and replays them on destruction.
 */
#include "tools/fwsim/terminal/held_stderr.h"

#include <unistd.h>

namespace fwsim {

HeldStderr::HeldStderr() : held_(std::tmpfile()) {
  // Without a temporary file standard error stays where it was.
  if (held_ == nullptr) return;
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(fileno(held_), STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    std::fclose(held_);
    held_ = nullptr;
  }
}

HeldStderr::~HeldStderr() {
  if (held_ == nullptr) return;
  // Text still buffered must reach the held file before the descriptor is switched back, or it
  // would precede the replay.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  std::rewind(held_);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, held_)) > 0;) std::fwrite(buffer, 1, got, stderr);
  std::fflush(stderr);
  std::fclose(held_);
}

}  // namespace fwsim
