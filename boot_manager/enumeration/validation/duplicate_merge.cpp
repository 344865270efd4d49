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
#include "boot_manager/load_options/pass_variables.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/platform_config/cmos.h"

namespace {

// CMOS byte holding the low byte of the option number the platform booted last.
constexpr UINT8 kCmosLastBootOption = 0x5F;

struct Candidates {
  EFI_DEVICE_PATH_PROTOCOL** Paths = nullptr;
  UINTN Count = 0;
  ~Candidates() { FreeLoaderCandidates(Paths, Count); }
};

// A bit per option number: set when the option may be a firmware twin.
constexpr UINTN kTwinBitmapBytes = 0x10000 / 8;

struct TwinFilterState {
  UINTN Scopes;
  UINT8* Bits;  // pool of kTwinBitmapBytes while a scope is open; null until needed
  bool Built;
};

constinit TwinFilterState gTwins = {};

void ForgetTwins() { gTwins.Built = false; }

void MarkTwin(UINT16 Number) { gTwins.Bits[Number / 8] |= static_cast<UINT8>(1u << (Number % 8)); }
bool MayBeTwin(const UINT8* Bits, UINT16 Number) { return (Bits[Number / 8] & (1u << (Number % 8))) != 0; }

// What IsFirmwareTwin asks of the firmware option before it looks at paths and names.
bool TwinShaped(const BorrowedOptionRecord& Record) {
  return Record.WellFormed && IsFirmwareCreatedOption(Record.View) && IsHardDriveNode(Record.View.FilePathList);
}

// The filter for this walk, built from Order on first use; null (look at every entry)
// outside a scope or a pass, or without memory.
const UINT8* TwinFilter(const OrderVariable& Order) {
  if (gTwins.Scopes == 0 || !ReleaseWithPass(ForgetTwins)) return nullptr;
  if (gTwins.Built) return gTwins.Bits;
  if (gTwins.Bits == nullptr) gTwins.Bits = static_cast<UINT8*>(PoolAlloc(kTwinBitmapBytes));
  if (gTwins.Bits == nullptr) return nullptr;
  ZeroBytes(gTwins.Bits, kTwinBitmapBytes);
  for (UINTN j = 0; j < Order.Count(); ++j) {
    BorrowedOptionRecord record;
    if (!EFI_ERROR(LookAtBootOptionRecord(Order.Entries()[j], &record)) && TwinShaped(record))
      MarkTwin(Order.Entries()[j]);
  }
  gTwins.Built = true;
  return gTwins.Bits;
}

// A firmware-made option on the partition of DevicePath that names the same loader. A
// name that could not be compared for want of pool is no twin: nothing is deleted on a
// guess.
bool IsFirmwareTwin(const LoadOptionView& Firmware, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                    const Candidates& Loaders) {
  if (!IsFirmwareCreatedOption(Firmware)) return false;
  const EFI_DEVICE_PATH_PROTOCOL* path = Firmware.FilePathList;
  if (!IsHardDriveNode(path) || !MatchHardDriveNode(DevicePath, path)) return false;
  if (CompareFileNames(path, DevicePath) == FileNameMatch::Same) return true;
  for (UINTN i = 0; i < Loaders.Count; ++i) {
    if (CompareFileNames(Loaders.Paths[i], path) == FileNameMatch::Same) return true;
  }
  return false;
}

}  // namespace

TwinSearchScope::TwinSearchScope() {
  if (gTwins.Scopes++ == 0) gTwins.Built = false;
}

TwinSearchScope::~TwinSearchScope() {
  if (--gTwins.Scopes != 0) return;
  PoolFree(gTwins.Bits);
  gTwins = {};
}

void NoteOptionRewritten(UINT16 Number) {
  if (gTwins.Built) MarkTwin(Number);
}

bool MergeIntoFirmwareOption(OrderVariable* Order, UINTN Index, UINT16 Number,
                             const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const ValidationSettings& Settings) {
  Candidates loaders;
  // Without candidates (none listed, or none readable) no loader path is merged.
  if (UINTN token = FindLoaderToken(DevicePath); token != 0)
    (void)LoaderCandidates(nullptr, token, &loaders.Paths, &loaders.Count);
  const UINT8* twins = TwinFilter(*Order);
  for (UINTN j = 0; j < Order->Count(); ++j) {
    UINT16 firmwareNumber = Order->Entries()[j];
    if (j == Index || firmwareNumber == Number) continue;
    if (twins != nullptr && !MayBeTwin(twins, firmwareNumber)) continue;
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
