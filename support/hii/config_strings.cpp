#include "support/hii/config_strings.h"

#include "support/hii/hii_services.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/device_path.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

// Longest device path a header takes; a path without its end node in this many bytes is
// treated as missing.
constexpr UINTN kMaxHeaderPathBytes = 0x10000;

// Size of the path, end node included, or 0 when no end node comes in time.
UINTN PathSize(const EFI_DEVICE_PATH_PROTOCOL* Path) {
  const auto* bytes = reinterpret_cast<const UINT8*>(Path);
  for (UINTN at = 0; at + END_DEVICE_PATH_LENGTH <= kMaxHeaderPathBytes;) {
    const UINT8* node = bytes + at;
    UINTN length = static_cast<UINTN>(node[2] | node[3] << 8);
    if (node[0] == END_DEVICE_PATH_TYPE && node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE)
      return at + END_DEVICE_PATH_LENGTH;
    if (length < END_DEVICE_PATH_LENGTH) return 0;
    at += length;
  }
  return 0;
}

// Appends Value as Width hexadecimal digits; returns the new end.
CHAR16* PutDigits(CHAR16* At, UINT64 Value, UINTN Width) {
  // The buffer holds Width digits and the terminator: the conversion has room.
  (void)ValueToWideText(At, (Width + 1) * sizeof(CHAR16), kValueZeroPrefix | kValueHexadecimal,
                        static_cast<INT64>(Value), Width);
  return At + Width;
}

CHAR16* PutText(CHAR16* At, const CHAR16* Text) {
  while (*Text != 0) *At++ = *Text++;
  return At;
}

// The span of String between Open and the first Close after it.
struct Section {
  const CHAR16* Begin;
  UINTN Length;
  bool Found;
};

Section FindSection(const CHAR16* String, const CHAR16* Open, const CHAR16* Close) {
  const CHAR16* begin = WideFind(String, Open);
  if (begin == nullptr) return {};
  begin += WideLengthBounded(Open, kStringLimit);
  const CHAR16* end = WideFind(begin, Close);
  if (end == nullptr) return {};
  return {begin, static_cast<UINTN>(end - begin), true};
}

bool SameSection(const CHAR16* Left, const CHAR16* Right, const CHAR16* Open, const CHAR16* Close) {
  Section left = FindSection(Left, Open, Close);
  Section right = FindSection(Right, Open, Close);
  return left.Found && right.Found && left.Length == right.Length &&
         CompareBytes(left.Begin, right.Begin, left.Length * sizeof(CHAR16)) == 0;
}

EFI_FORM_BROWSER2_PROTOCOL* FormBrowser() {
  EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
  if (gHii.FormBrowser == nullptr && boot != nullptr) {
    const auto browser = LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>(boot);
    if (browser.Succeeded()) gHii.FormBrowser = browser.Interface;
  }
  return gHii.FormBrowser;
}

}  // namespace

CHAR16* BuildConfigHeader(const EFI_GUID* Guid, const CHAR16* Name, EFI_HANDLE DriverHandle) {
  const UINT8* path = nullptr;
  UINTN pathSize = 0;
  if (DriverHandle != nullptr) {
    EFI_BOOT_SERVICES* boot = gSupportServices.BootServices;
    if (boot == nullptr) return nullptr;
    const auto driverPath = HandleProtocol<EFI_DEVICE_PATH_PROTOCOL>(boot, DriverHandle);
    if (!driverPath.Found()) return nullptr;
    path = reinterpret_cast<const UINT8*>(driverPath.Interface);
    pathSize = PathSize(driverPath.Interface);
    if (pathSize == 0) return nullptr;
  }
  UINTN nameLength = Name != nullptr ? WideLengthBounded(Name, kStringLimit) : 0;
  auto* header = static_cast<CHAR16*>(PoolAllocZeroed((2 * pathSize + 4 * nameLength + 50) * sizeof(CHAR16)));
  if (header == nullptr) return nullptr;

  CHAR16* at = PutText(header, u"GUID=");
  if (Guid != nullptr)
    for (UINTN i = 0; i < sizeof(EFI_GUID); ++i) at = PutDigits(at, reinterpret_cast<const UINT8*>(Guid)[i], 2);
  at = PutText(at, u"&NAME=");
  for (UINTN i = 0; i < nameLength; ++i) at = PutDigits(at, Name[i], 4);
  at = PutText(at, u"&PATH=");
  for (UINTN i = 0; i < pathSize; ++i) at = PutDigits(at, path[i], 2);
  *at = 0;

  // Digits lower-case, from each "=" to the next "&"; the keywords stay as they are.
  bool inValue = false;
  for (CHAR16* c = header; *c != 0; ++c) {
    if (*c == u'=') inValue = true;
    else if (*c == u'&') inValue = false;
    else if (inValue && *c >= u'A' && *c <= u'F') *c = static_cast<CHAR16>(*c - u'A' + u'a');
  }
  return header;
}

bool ConfigHeaderMatches(const CHAR16* ConfigString, const EFI_GUID* Guid, const CHAR16* Name) {
  if (Guid == nullptr && Name == nullptr) return true;
  if (ConfigString == nullptr) return false;
  PoolPtr<CHAR16> header(BuildConfigHeader(Guid, Name, nullptr));
  if (!header) return false;
  if (Guid != nullptr && !SameSection(ConfigString, header.Get(), u"GUID=", u"&NAME=")) return false;
  if (Name != nullptr && !SameSection(ConfigString, header.Get(), u"&NAME=", u"&PATH=")) return false;
  return true;
}

CHAR16* BrowserData(const EFI_GUID* VariableGuid, const CHAR16* VariableName, const CHAR16* Data) {
  EFI_FORM_BROWSER2_PROTOCOL* browser = FormBrowser();
  if (browser == nullptr) return nullptr;
  if (Data != nullptr) {
    UINTN size = 0;
    EFI_STATUS status =
        browser->BrowserCallback(browser, &size, const_cast<CHAR16*>(Data), FALSE, VariableGuid, VariableName);
    return EFI_ERROR(status) ? nullptr : const_cast<CHAR16*>(Data);
  }
  CHAR16 probe[1] = {0};
  UINTN size = 0;
  EFI_STATUS status = browser->BrowserCallback(browser, &size, probe, TRUE, VariableGuid, VariableName);
  if (status == EFI_SUCCESS) return static_cast<CHAR16*>(PoolAllocZeroed(sizeof(CHAR16)));
  if (status != EFI_BUFFER_TOO_SMALL) return nullptr;
  // The size is in bytes; one more character keeps the text terminated whatever it holds.
  UINTN bytes = size;
  PoolPtr<CHAR16> text(static_cast<CHAR16*>(PoolAllocZeroed(bytes + sizeof(CHAR16))));
  if (!text) return nullptr;
  if (EFI_ERROR(browser->BrowserCallback(browser, &size, text.Get(), TRUE, VariableGuid, VariableName))) return nullptr;
  text.Get()[bytes / sizeof(CHAR16)] = 0;
  return text.Release();
}

bool GetBrowserDataBlock(const EFI_GUID* VariableGuid, const CHAR16* VariableName, UINTN BlockSize, UINT8* Block) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL* routing = gHii.ConfigRouting;
  if (routing == nullptr || Block == nullptr) return false;
  PoolPtr<CHAR16> text(BrowserData(VariableGuid, VariableName, nullptr));
  if (!text) return false;
  UINTN length =
      WideLengthBounded(kPlaceholderConfigHeader, kStringLimit) + 1 + WideLengthBounded(text.Get(), kStringLimit) + 1;
  PoolPtr<CHAR16> response(static_cast<CHAR16*>(PoolAllocZeroed(length * sizeof(CHAR16))));
  if (!response) return false;
  FormatToWideBuffer(response.Get(), length * sizeof(CHAR16), u"%s&%s", kPlaceholderConfigHeader, text.Get());
  UINTN size = BlockSize;
  CHAR16* progress = nullptr;
  return !EFI_ERROR(routing->ConfigToBlock(routing, response.Get(), Block, &size, &progress));
}
