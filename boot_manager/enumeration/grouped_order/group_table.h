// The group options of the grouped boot order: USB storage devices and CD/DVD drives
// stand in BootOrder as one option each, and the option that names a member's group.
#pragma once

#include "uefi/base_types.h"
#include "uefi/device_path.h"
#include "uefi/status.h"

struct GroupEntry {
  UINT16 Number;
  const CHAR16* Description;
  INT32 Priority;
  // Whether the option with this device path (null: none) is a member of the group.
  bool (*Accepts)(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
};

inline constexpr UINTN kGroupCount = 3;
// The groups, in the order every search and every append uses.
extern const GroupEntry kGroupTable[kGroupCount];

// What GroupOf answers for an option that belongs to no group.
inline constexpr UINT16 kNoGroup = 0x2005;

// The first group whose member test accepts DevicePath, else kNoGroup.
UINT16 GroupOfPath(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);
// The group of option OptionNumber, from the device path of its Boot#### variable.
UINT16 GroupOf(UINT16 OptionNumber);
// The same, telling a missing or malformed option (kNoGroup) from one that cannot be
// read for want of pool (EFI_OUT_OF_RESOURCES).
[[nodiscard]] EFI_STATUS GroupOfChecked(UINT16 OptionNumber, UINT16* Group);
// Whether Boot#### exists and its device path does not start with a BBS node;
// EFI_OUT_OF_RESOURCES when it cannot be read.
[[nodiscard]] EFI_STATUS IsEfiOptionChecked(UINT16 OptionNumber, bool* IsEfi);
// Whether Boot#### exists and its device path is only the end node: an option that
// stands for something in the grouped order (the internal disk option) and names no
// device. EFI_OUT_OF_RESOURCES when it cannot be read.
[[nodiscard]] EFI_STATUS IsStandInOptionChecked(UINT16 OptionNumber, bool* StandIn);
// The table entry of a group number; null for a number that is no table group.
const GroupEntry* FindGroup(UINT16 GroupNumber);
