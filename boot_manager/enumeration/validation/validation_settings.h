// What the validation of BootOrder reads once per run: the Setup copy and the whole
// Setup variable, the USB and network permissions, and the option-ROM storage list.
#pragma once

#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/enumeration/validation/option_rom_storage.h"
#include "support/memory/pool.h"

struct ValidationSettings {
  bool SetupCopyRead = false;
  UINT8 SetupCopy[kSetupCopySize] = {};
  PoolPtr<UINT8> WholeSetup;
  UINTN WholeSetupSize = 0;
  bool AllowUsb = true;
  bool AllowNetwork = false;
  OptionRomStorageList Roms = {};

  SetupVariableView Copy() const {
    return SetupCopyRead ? SetupVariableView(std::span<const UINT8>(SetupCopy, kSetupCopySize)) : SetupVariableView();
  }
  SetupVariableView Whole() const {
    return SetupVariableView(std::span<const UINT8>(WholeSetup.Get(), WholeSetup ? WholeSetupSize : 0));
  }
};

void ReadValidationSettings(ValidationSettings* Settings);

// The duplicate merge of an option that an operating system made (Number at Index of
// Order) into the firmware-made option for the same loader. True when it merged: the
// firmware option's variable is deleted and Order changed.
struct OrderVariable;

// The firmware options the merges of one validation walk may pair with: while a scope is
// open and the variable pass holds the options, a merge looks only at the listed options
// that were firmware-made options starting with a hard drive node when the walk first
// asked, instead of reading every entry for every operating-system option. When the pass
// forgets what it holds (outside code may have changed options) the next merge looks
// again; an option the walk itself rewrites is noted with NoteOptionRewritten.
class TwinSearchScope {
 public:
  TwinSearchScope();
  ~TwinSearchScope();
  TwinSearchScope(const TwinSearchScope&) = delete;
  TwinSearchScope& operator=(const TwinSearchScope&) = delete;
};
void NoteOptionRewritten(UINT16 Number);

bool MergeIntoFirmwareOption(OrderVariable* Order, UINTN Index, UINT16 Number,
                             const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const ValidationSettings& Settings);
