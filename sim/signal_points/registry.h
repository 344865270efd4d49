// The platform's side of the signal point registry that the boot path's drivers share:
// the list head published under SignalPointListProtocol, headers per signal point and
// handler records by priority, with the exact layouts the drivers use. The platform
// raises signal points (SetupFormsSignal before its boot manager runs) and registers the
// handlers a machine description scripts, on the same list as every driver.
#pragma once

#include <cstdint>
#include <vector>

#include "platform_records/signal_points.h"

namespace sim {

class Platform;

class SignalPointRegistry {
 public:
  explicit SignalPointRegistry(Platform& platform) : platform_(platform) {}

  // The list head installed under SignalPointListProtocol; created (boot-services pool,
  // installed on a new handle) when no driver has published one yet. Null when pool ran
  // out.
  ListEntry* FindOrCreateList();
  // The header of `guid`, or null. Walks are bounded, so a corrupted list ends the walk
  // instead of looping.
  SignalPointHeader* Find(const EFI_GUID& guid) const;
  // Links a new handler record (pool) at the tail of its priority's list; null when pool
  // ran out. `already_raised` tells whether the signal point had been raised before.
  SignalPointHandler* Register(const EFI_GUID& guid, UINT32 priority, SignalPointFunction function,
                               bool* already_raised = nullptr);
  // Raises the signal point with `context` exactly as the drivers' registry does:
  // handlers by priority list and registration order, the stop bit, nesting with the
  // saved context and dispatch depth, deferred removal. EFI_OUT_OF_RESOURCES when no
  // list or header could be had.
  EFI_STATUS Raise(const EFI_GUID& guid, SignalPointContext* context);

 private:
  ListEntry* List() const;
  SignalPointHeader* CreateHeader(const EFI_GUID& guid);

  Platform& platform_;
};

}  // namespace sim
