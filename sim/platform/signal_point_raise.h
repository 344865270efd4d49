// Raising a signal point of the shared registry from the platform side, as another
// driver of the platform does: the handlers registered for the point run in priority
// order with the raise's context in the point's header, until one asks to stop. The
// registry is found through its protocol; handlers removed during the dispatch stay
// linked (the registry's owner frees them at its next dispatch).
#pragma once

#include <cstddef>

#include "uefi/base_types.h"

namespace sim {

class Platform;

struct SignalPointRaise {
  bool registry_found = false;
  bool point_found = false;
  std::size_t handlers_called = 0;
};

SignalPointRaise RaiseSignalPoint(Platform& platform, const EFI_GUID& point);

}  // namespace sim
