// The HOB list the platform hands over, and the GUID extension HOB search over it.
#pragma once

#include "uefi/hob.h"
#include "uefi/tables.h"

// The first configuration table entry with the HOB list GUID, or null.
const void* FindHobList(const EFI_SYSTEM_TABLE* SystemTable);

// The first GUID extension HOB named Guid, or null (also when HobList is null).
const EFI_HOB_GUID_TYPE* FindGuidHob(const void* HobList, const EFI_GUID& Guid);
