// The merge of an option an operating system made into the firmware-made option for the
// same loader on the same partition: the firmware option's variable goes, the
// operating system's option takes its place (or keeps its own under the grouped boot
// type), and the CMOS byte that remembers the last boot option follows.
#include "boot_manager/core/device_path.h"
#include "boot_manager/enumeration/discovery/loader_list.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/validation/validation_settings.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/decision_trace.h"
#include "support/platform_config/cmos.h"

namespace {

// CMOS byte holding the low byte of the option number the platform booted last.
constexpr UINT8 kCmosLastBootOption = 0x5F;

struct Candidates {
  EFI_DEVICE_PATH_PROTOCOL** Paths = nullptr;
  UINTN Count = 0;
  ~Candidates() { FreeLoaderCandidates(Paths, Count); }
};

// A firmware-made option on the partition of DevicePath that names the same loader.
bool IsFirmwareTwin(const LoadOptionView& Firmware, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                    const Candidates& Loaders) {
  if (!IsFirmwareCreatedOption(Firmware)) return false;
  const EFI_DEVICE_PATH_PROTOCOL* path = Firmware.FilePathList;
  if (!IsHardDriveNode(path) || !MatchHardDriveNode(DevicePath, path)) return false;
  if (SameFileName(path, DevicePath)) return true;
  for (UINTN i = 0; i < Loaders.Count; ++i) {
    if (SameFileName(Loaders.Paths[i], path)) return true;
  }
  return false;
}

}  // namespace

bool MergeIntoFirmwareOption(OrderVariable* Order, UINTN Index, UINT16 Number, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                             const ValidationSettings& Settings) {
  Candidates loaders;
  // Without candidates (none listed, or none readable) no loader path is merged.
  if (UINTN token = FindLoaderToken(DevicePath); token != 0)
    (void)LoaderCandidates(nullptr, token, &loaders.Paths, &loaders.Count);
  for (UINTN j = 0; j < Order->Count(); ++j) {
    UINT16 firmwareNumber = Order->Entries()[j];
    if (j == Index || firmwareNumber == Number) continue;
    BorrowedOptionRecord firmware;
    if (EFI_ERROR(LookAtBootOptionRecord(firmwareNumber, &firmware)) || !firmware.WellFormed) continue;
    if (!IsFirmwareTwin(firmware.View, DevicePath, loaders)) continue;

    TraceOptionDecision(firmwareNumber, firmware.View, "deleted: merged into operating-system option", Number);
    DeleteBootOption(firmwareNumber, nullptr, nullptr);
    if (Settings.Copy().Read(setup_field::BootType) != kSetupBootTypeGrouped) {
      Order->Entries()[j] = Number;
      Order->RemoveAt(Index);
    } else {
      Order->RemoveAt(j);
    }
    if (CmosRead(kCmosLastBootOption) == static_cast<UINT8>(firmwareNumber)) {
      CmosWrite(kCmosLastBootOption, static_cast<UINT8>(Number));
    }
    return true;
  }
  return false;
}
