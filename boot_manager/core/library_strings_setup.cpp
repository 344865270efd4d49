#include "boot_manager/core/library_strings_setup.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/flash_map.h"
#include "boot_manager/core/protocol_notification.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/boot_manager_services.h"

namespace {

// Room for 31 characters and the terminator; a longer text fails with EFI_BUFFER_TOO_SMALL and the
// packaged one stays.
constexpr UINTN kBuildInfoCharacters = 32;

struct BuildInfoString {
  BuildInfoKind Kind;
  EFI_STRING_ID StringId;
};
constexpr BuildInfoString kBuildInfoStrings[] = {
    {BuildInfoKind::FirmwareVersion, boot_lib_string::FirmwareVersion},
    {BuildInfoKind::BoardId, boot_lib_string::BoardId},
    {BuildInfoKind::CoreVersion, boot_lib_string::CoreVersion},
};

void EFIAPI OnBootManagerServicesInstalled(EFI_EVENT Event, void* Context) {
  const auto services = LocateProtocol<BootManagerServicesProtocol>(gDriverCore.BootServices);
  if (!services.Succeeded()) return;
  gDriverCore.BootManagerServices = services.Interface;
  CloseDriverEvent(&gDriverCore.BootManagerServicesEvent);
}

// A string keeps its packaged text unless the flash map gives one.
void ApplyBuildInformation(EFI_HII_HANDLE Strings) {
  for (const BuildInfoString& info : kBuildInfoStrings) {
    CHAR16 text[kBuildInfoCharacters];
    // Set anew each round because ReadBuildInfoText stores the needed size here: a 10-character
    // text leaves 11, too small a capacity for a longer text after it.
    UINTN size = kBuildInfoCharacters;
    if (!EFI_ERROR(ReadBuildInfoText(static_cast<UINTN>(info.Kind), &size, text)))
      SetHiiString(Strings, info.StringId, text);
  }
}

}  // namespace

[[nodiscard]] EFI_STATUS RegisterBootLibStrings() {
  gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, gDriverCore.ImageHandle, kBootLibStringPackages);
  if (gHii.LibraryStrings == nullptr) return EFI_ABORTED;
  ApplyBuildInformation(gHii.LibraryStrings);
  return CreateProtocolNotification(BootManagerServicesProtocol::kGuid, OnBootManagerServicesInstalled,
                                    &gDriverCore.BootManagerServicesEvent);
}

[[nodiscard]] EFI_STATUS RegisterUtilityLibStrings() {
  gHii.UtilityStrings =
      AddHiiPackageList(&kUtilityLibPackageListGuid, gDriverCore.ImageHandle, kUtilityLibStringPackages);
  return gHii.UtilityStrings != nullptr ? EFI_SUCCESS : EFI_ABORTED;
}
