// The target disk hand-over: whether the first enumeration of a boot may skip discovery
// because the first boot option points at the stored target partition, and the marking
// of the boot manager's options on that partition.
#pragma once

#include "uefi/base_types.h"
#include "uefi/status.h"

inline constexpr CHAR16 kHebtName[] = u"HEBT";
inline constexpr CHAR16 kK27SetupVariableName[] = u"K27SetupVariable";
inline constexpr UINT8 kHebtHandOver = 2;           // HEBT byte 0 that allows the hand-over
inline constexpr UINTN kK27SetupHandOverByte = 11;  // 1 (with Setup byte 281 set) blocks it
inline constexpr UINT8 kSettingAHandOverBlock = 0x20;

// TRUE when no BootNext is pending, the platform's settings allow the hand-over, and
// the first option of BootOrder is an active hard-drive short form whose partition the
// stored TargetHddDevPath holds.
BOOLEAN HandOverCheck();

// Sets the marker byte of each entry of the boot manager's option list whose device
// path starts with a hard-drive node of the partition TargetHddDevPath holds. Nothing
// without a valid stored path or without the boot manager services.
void MarkTargetOptions();
