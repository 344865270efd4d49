// Which later options of BootOrder repeat an earlier one: the same record, or the same
// device path and optional data with both descriptions beginning with the same device
// name. Options can only repeat each other when their bytes after the description agree,
// so the records are grouped by a digest of those bytes (of all bytes for a record that
// is not a load option) and only the members of a group are compared, pair by pair, in
// list order: the answer is that of comparing every pair, in a time that grows with the
// list rather than with its square.
#pragma once

#include "boot_manager/enumeration/option_record.h"

// Calls Found(Context, Earlier, Later) for every later entry that repeats an earlier one,
// in the order a walk over every pair finds them (Earlier ascending, then Later
// ascending; an entry found as a repeat is compared no more). Entries equal to
// kRemovedOrderEntry and records the table does not hold take no part. Found forgets
// Later in the table (its option is deleted). When the grouping's memory cannot be had,
// every pair is walked as the answer's definition says.
void FindDuplicateOptions(const OptionRecordTable& Table, const UINT16* Entries, UINTN Count,
                          void (*Found)(void* Context, UINTN Earlier, UINTN Later), void* Context);
