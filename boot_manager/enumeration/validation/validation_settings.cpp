#include "boot_manager/enumeration/validation/validation_settings.h"

void ReadValidationSettings(ValidationSettings* Settings) {
  Settings->SetupCopyRead = !EFI_ERROR(ReadSetupCopy(Settings->SetupCopy));
  SetupVariableView copy = Settings->Copy();
  Settings->AllowUsb = !(Settings->SetupCopyRead && copy.Read(setup_field::UsbBootRestriction) != 0);
  Settings->AllowNetwork = Settings->SetupCopyRead && copy.Read(setup_field::NetworkBoot) != 0;
  UINT8* whole = nullptr;
  UINTN size = 0;
  if (!EFI_ERROR(ReadSetupVariable(&size, &whole))) {
    Settings->WholeSetup.Reset(whole);
    Settings->WholeSetupSize = size;
  }
  BuildOptionRomStorageList(&Settings->Roms);
}
