// Allocation failures on purpose, so callers' out-of-resources paths can be driven.
#include "sim/boot_services/memory.h"

namespace sim {

bool MemoryManager::ShouldFail(Allocation::Kind kind, const AllocationCaller& caller) {
  bool fail = false;
  for (ArmedFault& armed : faults_) {
    if (armed.fault.kind != kind) continue;
    ++armed.seen;
    if (armed.seen == armed.fault.nth || (armed.fault.every_later && armed.seen > armed.fault.nth)) fail = true;
  }
  if (fail) {
    ++stats_.injected_failures;
    stats_.injected_failure_callers.push_back(caller.Describe());
  }
  return fail;
}

}  // namespace sim
