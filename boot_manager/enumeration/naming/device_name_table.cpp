#include "boot_manager/enumeration/naming/device_name_table.h"

#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/load_options/pass_variables.h"
#include "support/hii/hii_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"

constinit NamingState gNaming = {};

void ClearDeviceNameCounters() { ZeroBytes(gNaming.UseCounters, sizeof(gNaming.UseCounters)); }

void ResetNamingState() { gNaming = {}; }

namespace {

// The rows' texts fetched for the current variable pass (null: not fetched or absent).
struct PassNamingTexts {
  CHAR16* Texts[kDeviceNameRowCount];
  bool Fetched[kDeviceNameRowCount];
};

constinit PassNamingTexts gPassTexts = {};

void ForgetPassNamingTexts() {
  for (CHAR16* text : gPassTexts.Texts) PoolFree(text);
  gPassTexts = {};
}

// The text of a row of the table: within a pass fetched once and borrowed from it,
// otherwise fetched into Owned. Null when the string is not there, or (Status
// EFI_OUT_OF_RESOURCES) could not be fetched for want of pool.
const CHAR16* RowText(UINTN Row, PoolPtr<CHAR16>* Owned, EFI_STATUS* Status) {
  CHAR16* text = nullptr;
  if (ReleaseWithPass(ForgetPassNamingTexts)) {
    *Status = EFI_SUCCESS;
    if (!gPassTexts.Fetched[Row]) {
      *Status = FetchHiiString(kDeviceNameTable[Row].StringId, nullptr, &text);
      gPassTexts.Texts[Row] = text;
      gPassTexts.Fetched[Row] = text != nullptr;
    }
    return gPassTexts.Texts[Row];
  }
  *Status = FetchHiiString(kDeviceNameTable[Row].StringId, nullptr, &text);
  Owned->Reset(text);
  return text;
}

}  // namespace

EFI_STATUS NextDeviceName(UINT16 DeviceType, UINT32 MediaKind, CHAR16* Name, UINTN NameCharacters) {
  if (Name == nullptr || NameCharacters == 0) return EFI_INVALID_PARAMETER;
  ZeroBytes(Name, NameCharacters * sizeof(CHAR16));
  for (UINTN row = 0; row < kDeviceNameRowCount; ++row) {
    const DeviceNameRow& entry = kDeviceNameTable[row];
    if (entry.DeviceType != DeviceType || (MediaKind & entry.RemovableMask) != MediaKind) continue;
    PoolPtr<CHAR16> owned;
    EFI_STATUS status = EFI_SUCCESS;
    const CHAR16* text = RowText(row, &owned, &status);
    if (status == EFI_OUT_OF_RESOURCES) return status;
    if (text == nullptr) continue;
    UINT64& counter = gNaming.UseCounters[row];
    if (counter == 0) FormatToWideBuffer(Name, NameCharacters * sizeof(CHAR16), u"%s", text);
    else FormatToWideBuffer(Name, NameCharacters * sizeof(CHAR16), u"%s %d", text, counter);
    ++counter;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

namespace {

// Whether the description (at most Bytes bytes, read byte-wise) begins with Prefix.
bool BeginsWith(const void* Description, UINTN Bytes, const CHAR16* Prefix) {
  const auto* bytes = static_cast<const UINT8*>(Description);
  for (UINTN i = 0; Prefix[i] != 0; ++i) {
    if ((i + 1) * sizeof(CHAR16) > Bytes) return false;
    if (ReadLe16(bytes + i * sizeof(CHAR16)) != Prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool DescriptionsShareDeviceName(const void* First, UINTN FirstBytes, const void* Second, UINTN SecondBytes) {
  if (First == nullptr || Second == nullptr) return false;
  for (UINTN row = 0; row < kDeviceNameRowCount; ++row) {
    PoolPtr<CHAR16> owned;
    EFI_STATUS status = EFI_SUCCESS;
    const CHAR16* text = RowText(row, &owned, &status);
    if (text == nullptr) continue;
    if (BeginsWith(First, FirstBytes, text) && BeginsWith(Second, SecondBytes, text)) return true;
  }
  return false;
}
