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
// otherwise fetched into Owned. Null when the string is not there, or (*OutOfResources
// set) when it is but could not be copied.
const CHAR16* RowText(UINTN Row, PoolPtr<CHAR16>* Owned, bool* OutOfResources = nullptr) {
  CHAR16* fetched = nullptr;
  if (ReleaseWithPass(ForgetPassNamingTexts) && gPassTexts.Fetched[Row]) return gPassTexts.Texts[Row];
  EFI_STATUS status = FetchHiiString(kDeviceNameTable[Row].StringId, nullptr, &fetched);
  if (OutOfResources != nullptr) *OutOfResources = status == EFI_OUT_OF_RESOURCES;
  if (ReleaseWithPass(ForgetPassNamingTexts)) {
    gPassTexts.Texts[Row] = fetched;
    gPassTexts.Fetched[Row] = fetched != nullptr;
    return fetched;
  }
  Owned->Reset(fetched);
  return fetched;
}

}  // namespace

bool NextDeviceName(UINT16 DeviceType, UINT32 MediaKind, CHAR16* Name, UINTN NameCharacters, bool* OutOfResources) {
  if (OutOfResources != nullptr) *OutOfResources = false;
  if (Name == nullptr || NameCharacters == 0) return false;
  ZeroBytes(Name, NameCharacters * sizeof(CHAR16));
  for (UINTN row = 0; row < kDeviceNameRowCount; ++row) {
    const DeviceNameRow& entry = kDeviceNameTable[row];
    if (entry.DeviceType != DeviceType || (MediaKind & entry.RemovableMask) != MediaKind) continue;
    PoolPtr<CHAR16> owned;
    bool outOfResources = false;
    const CHAR16* text = RowText(row, &owned, &outOfResources);
    if (outOfResources) {
      // The row's name is there but could not be had: a later row would give the
      // device another name than it has.
      if (OutOfResources != nullptr) *OutOfResources = true;
      return false;
    }
    if (text == nullptr) continue;
    UINT64& counter = gNaming.UseCounters[row];
    if (counter == 0)
      FormatToWideBuffer(Name, NameCharacters * sizeof(CHAR16), u"%s", text);
    else
      FormatToWideBuffer(Name, NameCharacters * sizeof(CHAR16), u"%s %d", text, counter);
    ++counter;
    return true;
  }
  return false;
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
    const CHAR16* text = RowText(row, &owned);
    if (text == nullptr) continue;
    if (BeginsWith(First, FirstBytes, text) && BeginsWith(Second, SecondBytes, text)) return true;
  }
  return false;
}
