// Legacy device descriptions: the entry's own description string read from real-mode
// memory, else the IDE model text of the HDD information records; with the platform's
// feature data, decorated with the localized name of the device type.
#include "boot_manager/enumeration/legacy/legacy_description.h"

#include "boot_manager/enumeration/platform_services.h"
#include "hw/hw.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/strings/strings.h"

namespace {

constexpr UINTN kDescriptionCharacters = kLegacyDescriptionBytes / sizeof(CHAR16);
// An entry's own description string is read up to this many characters.
constexpr UINTN kOwnDescriptionCharacters = 32;
// Indexes up to this one name IDE devices (two per channel).
constexpr UINTN kLastIdeIndex = 16;

struct LegacyTypeName {
  UINT16 DeviceType;
  EFI_STRING_ID StringId;
};

constexpr LegacyTypeName kLegacyTypeNameTable[] = {
    {kBbsTypeFloppy, boot_lib_string::UsbFloppy},    {kBbsTypeHarddisk, boot_lib_string::InternalHardDrive},
    {kBbsTypeCdrom, boot_lib_string::InternalCdDvd}, {kBbsTypeUsbHarddisk, boot_lib_string::UsbHardDrive},
    {kBbsTypeUsbCdrom, boot_lib_string::UsbCdDvd},   {kBbsTypeBev, boot_lib_string::UsbNetworkAdapter},
};

// Appends Source, cutting it where the buffer ends; the text stays terminated.
void AppendBounded(CHAR16* Buffer, const CHAR16* Source) {
  UINTN length = WideLengthBounded(Buffer, kDescriptionCharacters);
  while (*Source != 0 && length + 1 < kDescriptionCharacters) Buffer[length++] = *Source++;
  Buffer[length] = 0;
}

// The entry's own description string (at most 32 characters) into Text (33 characters);
// false when the entry has none.
bool OwnDescription(const BbsTableEntry& Entry, CHAR16* Text) {
  UINT64 address = static_cast<UINT64>(Entry.DescStringSegment) * 16 + Entry.DescStringOffset;
  if (address == 0) return false;
  UINTN length = 0;
  for (; length < kOwnDescriptionCharacters; ++length) {
    UINT8 character = MmioRead8(address + length);
    if (character == 0) break;
    Text[length] = character;
  }
  Text[length] = 0;
  return true;
}

const CHAR16* GenericPattern(UINTN Index) {
  switch (Index) {
    case 1: return u"Primary Master %s";
    case 2: return u"Primary Slave %s";
    case 3: return u"Secondary Master %s";
    case 4: return u"Secondary Slave %s";
    default: return u"%s";
  }
}

const CHAR16* GenericWord(UINT16 DeviceType) {
  switch (DeviceType) {
    case kBbsTypeFloppy: return u"Floppy";
    case kBbsTypeHarddisk: return u"Harddisk";
    case kBbsTypeCdrom: return u"CDROM";
    case kBbsTypePcmcia: return u"PCMCIAe";
    case kBbsTypeUsb: return u"USB";
    case kBbsTypeEmbeddedNetwork: return u"Network";
    case kBbsTypeBev: return u"BEVe";
    default: return u"Unknown";
  }
}

void GenericName(const BbsTableEntry& Entry, UINTN Index, CHAR16* Buffer) {
  CHAR16 own[kOwnDescriptionCharacters + 1];
  const CHAR16* word = GenericWord(Entry.DeviceType);
  const CHAR16* pattern = GenericPattern(Index);
  if (OwnDescription(Entry, own)) {
    word = own;
    pattern = u"%s";
  }
  if (Index >= 5 && Index <= kLastIdeIndex &&
      (Entry.DeviceType == kBbsTypeHarddisk || Entry.DeviceType == kBbsTypeCdrom)) {
    FormatToWideBuffer(Buffer, kLegacyDescriptionBytes, u"%s %d", word, static_cast<UINTN>(Index - 5));
  } else {
    FormatToWideBuffer(Buffer, kLegacyDescriptionBytes, pattern, word);
  }
}

// The model text of IDE device Index (1 to 16): odd indexes are the master of record
// (Index - 1) / 2, even ones its slave.
void IdeModelText(const HddInfoRecord* HddInfo, UINTN Index, CHAR16* Buffer) {
  const HddInfoRecord& record = HddInfo[(Index - 1) / 2];
  const UINT8* model = ((Index & 1) != 0 ? record.Master : record.Slave) + kAtaModelOffset;
  for (UINTN position = 0; position < kAtaModelSize; ++position) {
    UINT8 character = model[position ^ 1];
    if (character == 0) break;
    Buffer[position] = character;
  }
}

// Replaces the base text with the type's localized name, decorated by device type.
void Decorate(const BbsTableEntry& Entry, const PlatformFeatureData* Feature, CHAR16* Buffer) {
  CHAR16 base[kDescriptionCharacters];
  WideCopyChecked(base, kDescriptionCharacters, Buffer);
  UINTN length = WideLengthBounded(base, kDescriptionCharacters);
  while (length > 0 && base[length - 1] == u' ') base[--length] = 0;
  Buffer[0] = 0;

  const LegacyTypeName* type = nullptr;
  if (Entry.BootPriority != kBbsIgnoreEntry) {
    for (const LegacyTypeName& row : kLegacyTypeNameTable) {
      if (row.DeviceType == Entry.DeviceType) {
        type = &row;
        break;
      }
    }
  }
  if (type == nullptr) return;
  if (PoolPtr<CHAR16> name{GetHiiString(type->StringId, nullptr)}) AppendBounded(Buffer, name.Get());

  bool showName = false;
  switch (Entry.DeviceType) {
    case kBbsTypeFloppy: showName = true; break;
    case kBbsTypeHarddisk: showName = FeatureFlagSet(Feature, kFeaturePortsNeverBlocked); break;
    case kBbsTypeUsbHarddisk:
    case kBbsTypeUsbCdrom:
      showName = FeatureFlagSet(Feature, kFeatureVendorNaming);
      if (!showName) {
        Buffer[0] = 0;
        AppendBounded(Buffer, base);
        return;
      }
      break;
    case kBbsTypeBev:
      if (FeatureFlagSet(Feature, kFeatureVendorNaming)) {
        AppendBounded(Buffer, u" ");
        AppendBounded(Buffer, u"(IPv4 Legacy)");
      }
      return;
    default: return;
  }
  if (showName) {
    AppendBounded(Buffer, u" - ");
    AppendBounded(Buffer, base);
  }
}

}  // namespace

CHAR16* LegacyDeviceDescription(const BbsTableEntry* BbsEntry, const HddInfoRecord* HddInfo, UINTN Index) {
  auto* buffer = static_cast<CHAR16*>(PoolAllocZeroed(kLegacyDescriptionBytes));
  if (buffer == nullptr || BbsEntry == nullptr) return buffer;
  if (HddInfo == nullptr) {
    GenericName(*BbsEntry, Index, buffer);
    return buffer;
  }
  if (Index == 0) {
    FormatToWideBuffer(buffer, kLegacyDescriptionBytes, u"%s", u"Floppy");
    return buffer;
  }
  CHAR16 own[kOwnDescriptionCharacters + 1];
  if (OwnDescription(*BbsEntry, own)) {
    AppendBounded(buffer, own);
  } else if (Index > kLastIdeIndex) {
    AppendBounded(buffer, u"Unknow Device");
  } else {
    IdeModelText(HddInfo, Index, buffer);
  }
  const PlatformFeatureData* feature = LocatePlatformFeatureData();
  if (feature != nullptr) Decorate(*BbsEntry, feature, buffer);
  return buffer;
}
