// The steps of the enumeration that belong to the operating-system hand-over policy
// (boot manager check, Windows To Go, target disk). Each keeps its place in the
// sequence; the policy itself arrives with its own files, and until then every step
// leaves the variables and the boot manager's list as they are.
#pragma once

#include "uefi/base_types.h"

// The hand-over check: whether a hand-over to a target disk is pending. Without the
// policy no hand-over is ever found.
bool HandOverCheck();
// Marks the boot manager's options that match TargetHddDevPath.
void MarkTargetOptions();
// Empties the list of removable default-boot candidates.
void ClearRemovableCandidates();
// Collects removable default-boot candidates; returns how many there are.
UINTN CollectRemovableCandidates();
// Writes WindowsToGo from the collected candidates.
void WriteWindowsToGo();
// The boot manager check: stores the target partition of the operating system.
void StoreTargetPartition();
