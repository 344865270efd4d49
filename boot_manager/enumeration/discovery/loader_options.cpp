#include "boot_manager/enumeration/discovery/loader_options.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/discovery/boot_device_type.h"
#include "boot_manager/enumeration/discovery/loader_list.h"
#include "boot_manager/enumeration/option_record.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/load_options/file_by_device_path.h"
#include "boot_manager/load_options/register_boot_option.h"
#include "support/platform_config/pcd_access.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/platform_services.h"

namespace {

constexpr UINT8 kFirmwareOptionData[2] = {'R', 'C'};

struct Candidates {
  EFI_DEVICE_PATH_PROTOCOL** Paths = nullptr;
  UINTN Count = 0;
  ~Candidates() { FreeLoaderCandidates(Paths, Count); }
};

// Whether a file can be opened; Unknown when pool ran short on the way, which tells
// nothing about the file.
enum class Presence { Present, Absent, Unknown };

Presence FilePresence(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  EFI_FILE_PROTOCOL* file = nullptr;
  EFI_STATUS status = OpenFileByDevicePath(Path, &file);
  if (status == EFI_OUT_OF_RESOURCES) return Presence::Unknown;
  if (EFI_ERROR(status)) return Presence::Absent;
  file->Close(file);
  return Presence::Present;
}

// A copy of Path from its hard-drive node on; null when it has none (or no memory).
EFI_DEVICE_PATH_PROTOCOL* ShortForm(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  const EFI_DEVICE_PATH_PROTOCOL* hardDrive = FindDevicePathNode(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  if (!IsHardDriveNode(hardDrive)) return nullptr;
  return gDriverCore.DevicePathUtilities->DuplicateDevicePath(hardDrive);
}

enum class Maker { Anyone, OperatingSystem };

bool VariableExists(const CHAR16* Name) {
  UINTN size = 0;
  return gSupportServices.RuntimeServices->GetVariable(const_cast<CHAR16*>(Name), &EFI_GLOBAL_VARIABLE, nullptr, &size,
                                                       nullptr) == EFI_BUFFER_TOO_SMALL;
}

// Whether BootOrder holds an option on the partition of Candidate that names its file
// (with Maker::OperatingSystem: one that the firmware did not make); Unknown when
// BootOrder or one of its options exists but could not be read.
Presence BootOrderHoldsLoader(const EFI_DEVICE_PATH_PROTOCOL* Candidate, Maker MadeBy = Maker::Anyone) {
  const EFI_DEVICE_PATH_PROTOCOL* hardDrive = FindDevicePathNode(Candidate, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  OrderVariable order;
  if (!ReadBootOrderVariable(&order)) return VariableExists(u"BootOrder") ? Presence::Unknown : Presence::Absent;
  Presence result = Presence::Absent;
  for (UINTN i = 0; i < order.Count(); ++i) {
    BorrowedOptionRecord record;
    EFI_STATUS status = LookAtBootOptionRecord(order.Entries()[i], &record);
    if (status == EFI_OUT_OF_RESOURCES) result = Presence::Unknown;
    if (EFI_ERROR(status) || !record.WellFormed) continue;
    if (MadeBy == Maker::OperatingSystem && IsFirmwareCreatedOption(record.View)) continue;
    if (!MatchHardDriveNode(record.View.FilePathList, hardDrive)) continue;
    FileNameMatch name = CompareFileNames(record.View.FilePathList, Candidate);
    if (name == FileNameMatch::Same) return Presence::Present;
    if (name == FileNameMatch::Unknown) result = Presence::Unknown;
  }
  return result;
}

// The path the option of Token points at: the first loader of the list found on the
// volume, or a later one that BootOrder already has an option for. Null too when pool
// ran short while looking: another candidate chosen for want of memory would make an
// option beside the one the operating system uses.
EFI_DEVICE_PATH_PROTOCOL* ChooseLoader(EFI_HANDLE Handle, UINTN Token) {
  Candidates candidates;
  if (EFI_ERROR(LoaderCandidates(Handle, Token, &candidates.Paths, &candidates.Count))) return nullptr;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> chosen;
  for (UINTN i = 0; i < candidates.Count; ++i) {
    const EFI_DEVICE_PATH_PROTOCOL* candidate = candidates.Paths[i];
    Presence file = FilePresence(candidate);
    if (file == Presence::Unknown) return nullptr;
    if (file == Presence::Absent) continue;
    if (!IsHardDriveNode(FindDevicePathNode(candidate, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP))) continue;
    // The candidate has a usable hard-drive node, so a null short form means no memory.
    if (!chosen) {
      chosen.Reset(ShortForm(candidate));
      if (!chosen) return nullptr;
      continue;
    }
    Presence listed = BootOrderHoldsLoader(candidate);
    if (listed == Presence::Unknown) return nullptr;
    if (listed == Presence::Present) {
      chosen.Reset(ShortForm(candidate));
      break;
    }
  }
  return chosen.Release();
}

// The descriptions the first pass registered on this volume.
class DescriptionList {
 public:
  explicit DescriptionList(UINTN Capacity)
      : texts_(static_cast<CHAR16**>(PoolAllocZeroed(Capacity * sizeof(CHAR16*)))), capacity_(Capacity) {}
  ~DescriptionList() {
    for (UINTN i = 0; i < count_; ++i) PoolFree(texts_[i]);
    PoolFree(texts_);
  }
  bool Usable() const { return texts_ != nullptr; }
  void Add(CHAR16* Text) {
    if (count_ < capacity_) texts_[count_++] = Text;
    else PoolFree(Text);
  }
  bool Contains(const CHAR16* Text) const {
    for (UINTN i = 0; i < count_; ++i) {
      if (WideCompare(texts_[i], Text) == 0) return true;
    }
    return false;
  }

 private:
  CHAR16** texts_;
  UINTN capacity_;
  UINTN count_ = 0;
};

UINTN CountTokens() {
  UINTN count = 0;
  for (UINTN token = PcdNextToken(kLoaderListTokenSpace, 0); token != 0;
       token = PcdNextToken(kLoaderListTokenSpace, token)) {
    ++count;
  }
  return count;
}

}  // namespace

bool LoaderExistsOnHandle(EFI_HANDLE Handle, bool UsbClassSeen) {
  DiskKind kind = GetDiskKind(Handle);
  if (kind == DiskKind::Other) return false;
  for (UINTN token = PcdNextToken(kLoaderListTokenSpace, 0); token != 0;
       token = PcdNextToken(kLoaderListTokenSpace, token)) {
    if (token == kLoaderTokenInternalDisk && kind == DiskKind::Usb && !UsbClassSeen) continue;
    Candidates candidates;
    if (EFI_ERROR(LoaderCandidates(Handle, token, &candidates.Paths, &candidates.Count))) continue;
    // A file that could not be looked at for want of pool counts as there: nothing is
    // deleted on a guess.
    for (UINTN i = 0; i < candidates.Count; ++i) {
      if (FilePresence(candidates.Paths[i]) != Presence::Absent) return true;
    }
  }
  return false;
}

EFI_STATUS CreateLoaderOptions(EFI_HANDLE Handle) {
  UINT8 bootMode = 0;
  bool toolsMode = !EFI_ERROR(PlatformBootMode(&bootMode)) && bootMode == kPlatformBootModeTools;
  UINTN tokens = CountTokens();
  if (tokens == 0) return EFI_SUCCESS;
  DescriptionList firstPass(tokens);
  if (!firstPass.Usable()) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS result = EFI_SUCCESS;
  for (LoaderEntryPass pass : {LoaderEntryPass::First, LoaderEntryPass::Second}) {
    for (UINTN token = PcdNextToken(kLoaderListTokenSpace, 0); token != 0;
         token = PcdNextToken(kLoaderListTokenSpace, token)) {
      if (EntryPass(token) != pass || (token == kLoaderTokenToolsMode && !toolsMode)) continue;
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> chosen(ChooseLoader(Handle, token));
      if (!chosen) continue;
      PoolPtr<CHAR16> description(LoaderDescription(token));
      if (!description) continue;
      if (token == kLoaderTokenInternalDisk && GetDiskKind(Handle) != DiskKind::Internal) continue;
      if (pass == LoaderEntryPass::Second && firstPass.Contains(description.Get())) continue;
      // An operating system's own option for this loader (often a full path, which the
      // registration's match does not see) is the one the validation keeps when it
      // merges the two; a firmware twin made beside it would be deleted by the next
      // validation and made again by the next discovery, on every boot.
      if (BootOrderHoldsLoader(chosen.Get(), Maker::OperatingSystem) == Presence::Absent) {
        EFI_STATUS status =
            RegisterBootOption(chosen.Get(), description.Get(), kFirmwareOptionData, sizeof(kFirmwareOptionData));
        if (EFI_ERROR(status)) result = status;
      }
      if (pass == LoaderEntryPass::First) firstPass.Add(description.Release());
    }
  }
  return result;
}
