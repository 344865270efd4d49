// Every removal decision of the validation and of the legacy removal is offered to the
// platform before it is carried out: its handlers of the option removal signal point see
// the boot manager's record of the option and may turn the decision around.
#pragma once

#include "boot_manager/core/signal_points.h"

#pragma pack(push, 1)
struct OptionRemovalContext {
  SignalPointContext Header;  // Size 24, Status 0; a handler leaves 2 when it decided
  void* Record;               // the boot manager's record of the option
  UINT8 Keep;                 // 1 when the option stays
  UINT8 Reserved[7];
};
#pragma pack(pop)
static_assert(sizeof(OptionRemovalContext) == 24);
static_assert(offsetof(OptionRemovalContext, Record) == 8);
static_assert(offsetof(OptionRemovalContext, Keep) == 16);

// The decision for Boot#### of Number after the platform's handlers saw it; Remove
// stands when the boot manager cannot build a record of the option.
bool OfferRemovalDecision(UINT16 Number, bool Remove);
