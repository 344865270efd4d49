// The enumeration sequence: the start signal, the order lists cleaned, the change test
// on the handle set and the language, then either the short path (validation and the
// boot manager's list marked) or the full enumeration (clean-up, hand-over, validation,
// discovery, platform notification), and the end signal.
#include "boot_manager/enumeration/enumerate_all_boot_options.h"

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/library_init.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/core/signal_points.h"
#include "boot_manager/enumeration/discovery/file_system_options.h"
#include "boot_manager/enumeration/discovery/platform_passes.h"
#include "boot_manager/enumeration/grouped_order/group_options.h"
#include "boot_manager/enumeration/grouped_order/grouped_order_steps.h"
#include "boot_manager/enumeration/grouped_order/order_markers.h"
#include "boot_manager/enumeration/grouped_order/physical_order.h"
#include "boot_manager/enumeration/hand_over/boot_manager_check.h"
#include "boot_manager/enumeration/hand_over/hand_over_check.h"
#include "boot_manager/enumeration/hand_over/removable_candidates.h"
#include "boot_manager/enumeration/handle_set_change.h"
#include "boot_manager/enumeration/platform_services.h"
#include "boot_manager/enumeration/platform_setup.h"
#include "boot_manager/enumeration/validation/option_cleanup.h"
#include "boot_manager/enumeration/validation/validate_boot_order.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/platform_config/post_code.h"
#include "support/services.h"
#include "uefi/tables.h"

namespace {

constexpr UINT32 kEnumerationPostCode = 0x27;

void RaiseEnumerationSignal(const EFI_GUID& Point) {
  SignalPointContext context = {sizeof(SignalPointContext), 0};
  TriggerSignalPoint(&Point, &context);
}

void MarkEveryBootManagerOption() {
  MarkBootManagerOptions([](const BootManagerOptionEntry&) { return true; });
}

// An 8-bit language variable: its bytes and the length of its text (up to the first
// NUL or the end of the data).
struct LanguageText {
  PoolPtr<CHAR8> Bytes;
  UINTN Size = 0;
  UINTN Length = 0;
  bool Read(const CHAR16* Name, const EFI_GUID& Guid) {
    Bytes.Reset(static_cast<CHAR8*>(ReadVariableToBuffer(Name, &Guid, &Size)));
    if (!Bytes) return false;
    while (Length < Size && Bytes.Get()[Length] != 0) ++Length;
    return true;
  }
  bool SameText(const LanguageText& Other) const {
    return Length == Other.Length && CompareBytes(Bytes.Get(), Other.Bytes.Get(), Length) == 0;
  }
};

EFI_STATUS WriteLastEnumLang(const LanguageText& Language) {
  PoolPtr<CHAR8> text(static_cast<CHAR8*>(PoolAllocZeroed(Language.Length + 1)));
  if (!text) return EFI_OUT_OF_RESOURCES;
  CopyBytes(text.Get(), Language.Bytes.Get(), Language.Length);
  return gSupportServices.RuntimeServices->SetVariable(kLastEnumLangName, &kLastEnumLangGuid, kLastEnumLangAttributes,
                                                       Language.Length + 1, text.Get());
}

enum class Path { Short, Full, EndOnly };

// For the decision trace of a full run that the language did not cause: whether
// PlatformLang differs from the language of the last enumeration. Read into stack
// buffers, so that the trace costs no pool; a text that does not fit, or a missing one,
// tells nothing.
bool LanguageDiffersFromLastEnumeration() {
#if SELVANE_DECISION_TRACE
  constexpr UINTN kLanguageTextLimit = 64;
  CHAR8 platform[kLanguageTextLimit] = {};
  CHAR8 last[kLanguageTextLimit] = {};
  UINTN platformSize = sizeof(platform) - 1;
  UINTN lastSize = sizeof(last) - 1;
  EFI_RUNTIME_SERVICES* runtime = gSupportServices.RuntimeServices;
  if (EFI_ERROR(runtime->GetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE, nullptr, &platformSize, platform)) ||
      EFI_ERROR(runtime->GetVariable(kLastEnumLangName, &kLastEnumLangGuid, nullptr, &lastSize, last))) {
    return false;
  }
  UINTN length = 0;
  while (platform[length] != 0 && platform[length] == last[length]) ++length;
  return platform[length] != last[length];
#else
  return false;
#endif
}

// The change test and the language: which way the run goes.
Path ChoosePath(BootManagerSharedState* Shared) {
  HandleSetChange change = TestHandleSet(Shared);
  if (change != HandleSetChange::Unchanged || Shared->EnumeratedOnce == 0) {
    TraceRenamesAsLanguageChange(LanguageDiffersFromLastEnumeration());
    return Path::Full;
  }
  LanguageText platform;
  if (!platform.Read(u"PlatformLang", EFI_GLOBAL_VARIABLE)) return Path::EndOnly;
  LanguageText last;
  bool lastKnown = last.Read(kLastEnumLangName, kLastEnumLangGuid);
  if (lastKnown && last.SameText(platform)) return Path::Short;
  WriteLastEnumLang(platform);
  TraceRenamesAsLanguageChange(lastKnown);
  return Path::Full;
}

bool SetupCopyAllowsUsb(bool Read, const SetupVariableView& Setup) {
  return !Read || Setup.Read(setup_field::UsbBootRestriction) == 0;
}

[[nodiscard]] EFI_STATUS FullEnumeration(BootManagerSharedState* Shared) {
  RemoveLegacyBootOptions(TRUE);
  RemoveDuplicateWindowsBootManagers();
  RemoveDuplicateBootOptions();
  MaintainGroupOptions();
  bool physicalInStep = SyncPhysicalBootOrderWithBootOrder();

  if (Shared->HandOverPending != 0) Shared->HandOverPending = HandOverCheck() != FALSE ? 1 : 0;
  // The grouped form is presented only over a physical order in step with it; without
  // one this pass works on the stored list, and the next boot looks again.
  if (Shared->OrderStateChecked == 0 && physicalInStep) {
    CheckBootOrderForGroups();
    Shared->OrderStateChecked = 1;
  }
  if (Shared->HandOverPending != 0) {
    Shared->HandOverPending = 0;
    MarkTargetOptions();
    return EFI_SUCCESS;
  }

  BOOLEAN usbClassSeen = FALSE;
  ValidateBootOrderOptions(&usbClassSeen);
  ClearRemovableCandidates();
  UINT8 copy[kSetupCopySize] = {};
  bool copyRead = !EFI_ERROR(ReadSetupCopy(copy));
  SetupVariableView setup(std::span<const UINT8>(copy, copyRead ? kSetupCopySize : 0));
  UINTN candidates = 0;
  if (usbClassSeen && SetupCopyAllowsUsb(copyRead, setup) &&
      !EFI_ERROR(CollectRemovableDefaultCandidates(&candidates))) {
    PublishWindowsToGo(candidates);
  }

  copyRead = !EFI_ERROR(ReadSetupCopy(copy));
  setup = SetupVariableView(std::span<const UINT8>(copy, copyRead ? kSetupCopySize : 0));
  EnumerateFileSystemOptions(usbClassSeen, SetupCopyAllowsUsb(copyRead, setup));
  if (copyRead && setup.Read(setup_field::NetworkBoot) != 0) BuildNetworkBootOptions();
  BuildFirmwareVolumeApplicationOptions();

  EFI_STATUS result = NotifyPlatformEnumerationEnd();
  // Without the Setup copy the boot manager check does not run: its setting is unknown.
  if (copyRead && setup.Read(setup_field::WindowsBootManagerCheck) == 0) StoreTargetPartition();
  MarkEveryBootManagerOption();
  Shared->EnumeratedOnce = 1;
  if (VirtualMarkerPresent()) RebuildGroupedBootOrderStep();
  return result;
}

}  // namespace

EFI_STATUS EnumerateAllBootOptions() {
  VariablePassScope pass;
  PostCode(kEnumerationPostCode);
  RaiseEnumerationSignal(kEnumerationStartSignal);
  ValidateOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE);
  ValidateOrderVariable(u"PhysicalBootOrder", &kPlatformBootVariableGuid);

  // A record the entry could not allocate is made now; with no pool for it now either,
  // this run is a first one.
  CompleteSharedStateSetUp();
  BootManagerSharedState local = {};
  BootManagerSharedState* shared = gDriverCore.SharedState != nullptr ? gDriverCore.SharedState : &local;

  EFI_STATUS result = EFI_SUCCESS;
  switch (ChoosePath(shared)) {
    case Path::Short: {
      BOOLEAN usbClassSeen = FALSE;
      ValidateBootOrderOptions(&usbClassSeen);
      MarkEveryBootManagerOption();
      break;
    }
    case Path::Full: result = FullEnumeration(shared); break;
    case Path::EndOnly: break;
  }
  if (shared == &local) PoolFree(local.Handles);

  RaiseEnumerationSignal(kEnumerationEndSignal);
  if (!VirtualMarkerPresent()) UpdatePhysicalOrderAtEnd();
  return result;
}
