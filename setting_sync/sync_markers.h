// GUIDs of the platform markers SettingSync looks for. Only their presence matters.
#pragma once

#include "uefi/base_types.h"

// GUID extension HOB: the platform already waited; skip the start-up timer wait.
inline constexpr EFI_GUID kSkipTimerWaitHobGuid = {
    0x3fca54f6, 0xe1a2, 0x4b20, {0xbe, 0x76, 0x92, 0x6b, 0x4b, 0x48, 0xbf, 0xaa}};
// GUID extension HOB: a written setting must not be committed.
inline constexpr EFI_GUID kCommitBlockingHobGuid = {
    0x247323af, 0xc8f1, 0x4b8c, {0x90, 0x87, 0xaa, 0x4b, 0xa7, 0xb7, 0x6d, 0x6a}};
// Installed protocol: a written setting must not be committed.
inline constexpr EFI_GUID kCommitBlockingProtocolGuid = {
    0x8d9b3387, 0x73db, 0x456f, {0x88, 0x9d, 0x6f, 0xfe, 0x90, 0x82, 0x64, 0x09}};
