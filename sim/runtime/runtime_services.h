// The simulated platform's runtime services: a real EFI_RUNTIME_SERVICES table of
// EFIAPI functions. Variables go to the VariableStore; GetTime reads a calendar clock
// that starts at the machine's base time and runs with the virtual clock; ResetSystem
// is recorded and ends the run (it throws SystemReset, which the platform's image runner
// catches: a reset never returns to its caller; called from image code it leaves the
// image first, see image_calls.h). Every call is counted in
// Instruments::calls as "RuntimeServices.<Name>".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/core/instruments.h"
#include "sim/core/virtual_clock.h"
#include "sim/pe/image_calls.h"
#include "sim/runtime/variable_store.h"
#include "uefi/tables.h"

namespace sim {

// Thrown by ResetSystem to unwind to the platform's image runner (from image code, by
// way of LeaveImageCode).
struct SystemReset : RunEnded {
  SystemReset(EFI_RESET_TYPE reset_type, EFI_STATUS reset_status) : type(reset_type), status(reset_status) {}
  EFI_RESET_TYPE type;
  EFI_STATUS status;
};

class RuntimeServices {
 public:
  // `on_reset` records the request; it runs before the reset unwinds the caller. The
  // variable services charge `board_time` an SMI round trip per call (null: nothing).
  RuntimeServices(VirtualClock& clock, Instruments& instruments, VariableStore& variables, const std::string& base_time,
                  std::function<void(EFI_RESET_TYPE, EFI_STATUS, UINTN, const void*)> on_reset,
                  BoardTime* board_time = nullptr);
  ~RuntimeServices();

  EFI_RUNTIME_SERVICES* Table() { return &table_; }
  void Activate();
  static RuntimeServices* Active();

  VariableStore& Variables() { return variables_; }
  // Switches the variable rules to runtime (after ExitBootServices).
  void EnterRuntime() { variables_.EnterRuntime(); }

  // The calendar time now (base time + virtual time).
  EFI_TIME Now() const;

  // Table glue (public for the EFIAPI functions).
  VirtualClock& clock_;
  Instruments& instruments_;
  VariableStore& variables_;
  BoardTime* board_time_;
  std::function<void(EFI_RESET_TYPE, EFI_STATUS, UINTN, const void*)> on_reset_;
  UINT32 high_monotonic_count_ = 0;

 private:
  std::int64_t base_seconds_;  // base time as seconds since 1970-01-01
  EFI_RUNTIME_SERVICES table_{};
};

}  // namespace sim
