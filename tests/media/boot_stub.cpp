// The removable-media boot program of the test volumes: an EFI application that does
// nothing but return. Its only purpose is to be a real PE32+ file, signed and unsigned,
// whose headers the boot option code reads.
#include "uefi/tables.h"

extern "C" EFI_STATUS EFIAPI BootStubEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  return EFI_SUCCESS;
}
