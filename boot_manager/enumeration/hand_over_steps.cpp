// Places of the operating-system hand-over policy in the enumeration. The policy
// arrives with its own files; until then each step does nothing.
#include "boot_manager/enumeration/hand_over_steps.h"

bool HandOverCheck() { return false; }

void MarkTargetOptions() {}

void ClearRemovableCandidates() {}

UINTN CollectRemovableCandidates() { return 0; }

void WriteWindowsToGo() {}

void StoreTargetPartition() {}
