// HandOverCheck with its seven conditions, and MarkTargetOptions.
#include "boot_manager/enumeration/hand_over/hand_over_check.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/pool.h"
#include "support/platform_config/cmos_settings.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

constexpr UINT32 kActive = 1;

struct VariableBytes {
  PoolPtr<UINT8> Bytes;
  UINTN Size = 0;
  bool Read(const CHAR16* Name, const EFI_GUID& Guid) {
    Bytes.Reset(static_cast<UINT8*>(ReadVariableToBuffer(Name, &Guid, &Size)));
    if (!Bytes) Size = 0;
    return static_cast<bool>(Bytes);
  }
  bool ByteIs(UINTN Offset, UINT8 Value) const { return Offset < Size && Bytes.Get()[Offset] == Value; }
};

// The stored target partition path; false unless it is a well-formed device path that
// ends exactly at its stored size.
bool ReadTargetPath(VariableBytes* Target) {
  return Target->Read(kTargetHddDevPathName, kPlatformBootVariableGuid) &&
         ValidDevicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Target->Bytes.Get()), Target->Size) ==
             Target->Size;
}

bool BootNextPending() {
  UINT16 next = 0;
  UINTN size = sizeof(next);
  if (!EFI_ERROR(gSupportServices.RuntimeServices->GetVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, nullptr, &size,
                                                               &next))) {
    return true;
  }
  VariableBytes any;
  return any.Read(u"BootNext", EFI_GLOBAL_VARIABLE);
}

// Condition 4: with the feature bit, K27SetupVariable byte 11 set to 1 together with
// Setup byte 281 blocks the hand-over.
bool K27BlocksHandOver() {
  if (!FeatureFlagSet(LocatePlatformFeatureData(), kFeatureHandOverConsultsK27)) return false;
  UINTN setupSize = 0;
  UINT8* setupBytes = nullptr;
  if (EFI_ERROR(ReadSetupVariable(&setupSize, &setupBytes))) return false;
  PoolPtr<UINT8> setupOwner{setupBytes};
  VariableBytes k27;
  if (!k27.Read(kK27SetupVariableName, kK27CmosToRomGuid)) return false;
  SetupVariableView setup(std::span<const UINT8>(setupBytes, setupSize));
  return k27.ByteIs(kK27SetupHandOverByte, 1) && setup.Read(setup_field::HandOverBlock) != 0;
}

// Condition 7: the first option is active, starts with a hard-drive node, and the
// stored target path holds that partition.
bool FirstOptionOnTarget() {
  OrderVariable order;
  if (!ReadBootOrderVariable(&order) || order.Count() == 0) return false;
  BootOptionRecord first;
  if (EFI_ERROR(ReadBootOptionRecord(order.Entries()[0], &first)) || !first.WellFormed) return false;
  if ((first.View.Attributes & kActive) == 0 || !IsHardDriveNode(first.View.FilePathList)) return false;
  VariableBytes target;
  if (!ReadTargetPath(&target)) return false;
  return MatchHardDriveNode(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(target.Bytes.Get()),
                            first.View.FilePathList);
}

}  // namespace

BOOLEAN HandOverCheck() {
  if (BootNextPending()) return FALSE;
  UINT8 copy[kSetupCopySize] = {};
  if (EFI_ERROR(ReadSetupCopy(copy))) return FALSE;
  SetupVariableView setup(std::span<const UINT8>(copy, kSetupCopySize));
  VariableBytes hebt;
  if (hebt.Read(kHebtName, kK27CmosToRomGuid) && !hebt.ByteIs(0, kHebtHandOver)) return FALSE;
  if (K27BlocksHandOver()) return FALSE;
  if (PlatformSettingB() != 0 || (PlatformSettingA() & kSettingAHandOverBlock) != 0) return FALSE;
  if (setup.Read(setup_field::WindowsBootManagerCheck) != 0 ||
      setup.Read(setup_field::BootType) != kSetupBootTypeGrouped) {
    return FALSE;
  }
  return FirstOptionOnTarget() ? TRUE : FALSE;
}

void MarkTargetOptions() {
  VariableBytes target;
  if (!ReadTargetPath(&target)) return;
  const auto* stored = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(target.Bytes.Get());
  MarkBootManagerOptions([stored](const BootManagerOptionEntry& Entry) {
    return Entry.DevicePath != nullptr && IsHardDriveNode(Entry.DevicePath) &&
           MatchHardDriveNode(stored, Entry.DevicePath);
  });
}
