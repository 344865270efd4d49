// The fixed option variables of the grouped order: the group options Boot2001, Boot2002
// and Boot2004, kept in step with the Setup settings, and the internal disk option
// N + 0x3000 that stands for the internal disk in the grouped BootOrder.
#pragma once

#include "support/memory/pool.h"
#include "uefi/base_types.h"
#include "uefi/status.h"

inline constexpr UINT16 kInternalDiskOptionOffset = 0x3000;
inline constexpr CHAR16 kInternalDiskDescription[] = u"Internal Hard Disk or Solid State Disk";

// Deletes a group option its setting forbids (CD/DVD not listed or CD-ROM boot off, USB
// network boot off, USB boot restricted to 1), else writes a missing one. Returns the
// status of the last write, EFI_NOT_FOUND without a Setup variable (nothing is touched).
EFI_STATUS MaintainGroupOptions();

// Writes Boot#### as a fixed option: active, an end-only device path, Description and
// the optional data "RC".
[[nodiscard]] EFI_STATUS WriteFixedOption(UINT16 Number, const CHAR16* Description);

// Deletes an internal disk option this enumeration wrote when the grouped order that
// lists it cannot be written.
void TakeBackInternalDiskOption(UINT16 Number);

// Whether Boot#### exists; EFI_OUT_OF_RESOURCES when that cannot be told.
[[nodiscard]] EFI_STATUS BootOptionExists(UINT16 Number, bool* Exists);

// R followed by the internal disk option of the first group number or ungrouped entry
// of Physical that points at a hard-disk partition (written when it does not exist yet,
// appended when R does not list it), partitioned into EFI and legacy options by the
// Setup variable.
// EFI_NOT_FOUND without a Setup variable, EFI_OUT_OF_RESOURCES without pool; on an
// error the result is empty and an internal disk option written by this call is
// deleted again.
struct GroupedOrderResult {
  PoolPtr<UINT16> List;
  UINTN Count = 0;
  bool Created = false;     // the internal disk option Option was written by this call
  bool DiskListed = false;  // the list holds the internal disk option Option
  UINT16 Option = 0;
};
[[nodiscard]] EFI_STATUS AddInternalDiskOption(const UINT16* Physical, UINTN PhysicalCount, const UINT16* Grouped,
                                               UINTN GroupedCount, GroupedOrderResult* Result);

// Whether Boot#### for Number is an internal disk option as WriteFixedOption writes it.
bool IsFirmwareInternalDiskOption(UINT16 Number);

// Deletes every firmware-made internal disk option of Previous (the grouped order that
// was replaced) that Current no longer lists, now that Replacement stands for the
// internal disk: the internal disk options of earlier disks do not pile up.
void RetireReplacedInternalDiskOptions(const UINT16* Previous, UINTN PreviousCount, const UINT16* Current,
                                       UINTN CurrentCount, UINT16 Replacement);
