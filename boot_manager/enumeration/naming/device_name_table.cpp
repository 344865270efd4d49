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
// otherwise fetched into Owned. Null when the string is not there.
const CHAR16* RowText(UINTN Row, PoolPtr<CHAR16>* Owned) {
  if (ReleaseWithPass(ForgetPassNamingTexts)) {
    if (!gPassTexts.Fetched[Row]) {
      gPassTexts.Texts[Row] = GetHiiString(kDeviceNameTable[Row].StringId, nullptr);
      gPassTexts.Fetched[Row] = gPassTexts.Texts[Row] != nullptr;
    }
    return gPassTexts.Texts[Row];
  }
  Owned->Reset(GetHiiString(kDeviceNameTable[Row].StringId, nullptr));
  return Owned->Get();
}

}  // namespace

bool NextDeviceName(UINT16 DeviceType, UINT32 MediaKind, CHAR16* Name, UINTN NameCharacters) {
  if (Name == nullptr || NameCharacters == 0) return false;
  ZeroBytes(Name, NameCharacters * sizeof(CHAR16));
  for (UINTN row = 0; row < kDeviceNameRowCount; ++row) {
    const DeviceNameRow& entry = kDeviceNameTable[row];
    if (entry.DeviceType != DeviceType || (MediaKind & entry.RemovableMask) != MediaKind) continue;
    PoolPtr<CHAR16> owned;
    const CHAR16* text = RowText(row, &owned);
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
