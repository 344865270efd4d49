// Model names of disks, as the platform's component name drivers give them for the
// controllers the disks hang off: one entry per disk (a block I/O handle whose path
// has no media node) that some driver names.
#pragma once

#include "uefi/device_path.h"
#include "uefi/status.h"

struct ControllerNameEntry {
  EFI_DEVICE_PATH_PROTOCOL* DevicePath;  // the disk handle's own path (not a copy)
  CHAR16* Name;                          // pool, leading and trailing spaces removed
};

struct ControllerNameList {
  ControllerNameEntry* Entries;  // pool
  UINTN Count;
  UINTN Capacity;
};

// Builds the list anew. Out of memory ends the search early with what was found.
[[nodiscard]] EFI_STATUS BuildControllerNameList(ControllerNameList* List);

// The list of this variable pass (pass_variables.h), built on first use; outside a pass
// or without memory, null.
const ControllerNameList* PassControllerNames();
// Frees the pass's list (what the pass holds is dropped).
void ForgetPassControllerNames();

// Frees every name and the array.
void FreeControllerNameList(ControllerNameList* List);

// The first entry whose device path is a node-by-node prefix of DevicePath, or null.
const ControllerNameEntry* FindControllerName(const ControllerNameList& List,
                                              const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
