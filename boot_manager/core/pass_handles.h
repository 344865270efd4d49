// Handles the enumeration looks through again and again, found once per pass: the block
// I/O handles with their device paths (the short-form expansion walks them for every
// option). Built on first use while a variable pass is open and dropped with what the
// pass holds (after outside code ran, and at the end of the pass), so a handle that
// came or went since is seen.
#pragma once

#include "uefi/device_path.h"

struct BlockIoHandleTable {
  EFI_HANDLE* Handles;               // pool, from LocateHandleBuffer
  EFI_DEVICE_PATH_PROTOCOL** Paths;  // pool, the handles' device paths (null: none)
  UINTN Count;
};

// The table of this pass; null outside a pass, without block I/O handles or memory.
const BlockIoHandleTable* PassBlockIoHandles();

void ForgetPassHandles();
