// The three mailbox exchanges of the setting: read, write and commit. Each checks that
// the mailbox is present and idle first (EFI_UNSUPPORTED otherwise).
#pragma once

#include "uefi/status.h"

// Reads up to *Size setting bytes into Buffer (zeroed first); on success *Size is the
// number the mailbox returned.
[[nodiscard]] EFI_STATUS ReadSetting(UINT32* Size, UINT8* Buffer);

// Sends the Size setting bytes at Buffer.
[[nodiscard]] EFI_STATUS WriteSetting(UINT32 Size, const UINT8* Buffer);

// Asks the mailbox to commit the written setting, unless a commit-blocking marker exists.
EFI_STATUS CommitSetting();
