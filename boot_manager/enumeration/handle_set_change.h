// The change test of the enumeration: the handles with a simple file system or a load
// file protocol, compared with the set the last run kept in BootManagerSharedState.
#pragma once

#include "platform_records/shared_state.h"

enum class HandleSetChange {
  Unchanged,
  Changed,
  Unknown,  // the handles could not be listed (or no memory): enumerate in full
};

// Compares the current handle set with State's and, when it could be listed, keeps the
// new set in State (the old array freed; an empty set is a null pointer).
HandleSetChange TestHandleSet(BootManagerSharedState* State);
