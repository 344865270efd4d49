#include "tests/naming/naming_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "boot_manager/core/driver_state.h"
#include "boot_manager/core/platform_variables.h"
#include "boot_manager/enumeration/naming/device_name_table.h"
#include "sim/protocols/device_path_bytes.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "uefi/protocols/platform_services.h"

namespace naming_test {
namespace {

std::string GuidText(const EFI_GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

TestVolume* VolumeOf(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This) {
  return reinterpret_cast<TestVolume*>(const_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(This));
}

EFI_STATUS EFIAPI ReadFile(const EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, void** Buffer,
                           UINTN* BufferSize, EFI_FV_FILETYPE* FoundType, EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                           UINT32* AuthenticationStatus) {
  TestVolume* volume = VolumeOf(This);
  for (auto& [guid, contents] : volume->Files) {
    if (std::memcmp(&guid, NameGuid, sizeof guid) != 0) continue;
    *FoundType = 0x09;  // application
    *FileAttributes = 0;
    *AuthenticationStatus = 0;
    if (Buffer == nullptr) {
      *BufferSize = contents.size();
      return EFI_SUCCESS;
    }
    if (*Buffer == nullptr) {
      if (volume->Bs->AllocatePool(EfiBootServicesData, contents.size(), Buffer) != EFI_SUCCESS)
        return EFI_OUT_OF_RESOURCES;
      std::memcpy(*Buffer, contents.data(), contents.size());
      *BufferSize = contents.size();
      return EFI_SUCCESS;
    }
    if (*BufferSize != 0 && volume->RefuseContents) return EFI_DEVICE_ERROR;
    UINTN size = contents.size();
    if (*BufferSize != 0) size += volume->GrowBy;
    UINTN copied = std::min<UINTN>(*BufferSize, contents.size());
    std::memcpy(*Buffer, contents.data(), copied);
    bool fits = *BufferSize >= size;
    *BufferSize = size;
    return fits ? EFI_SUCCESS : EFI_WARN_BUFFER_TOO_SMALL;
  }
  return EFI_NOT_FOUND;
}

TestNameDriver* DriverOf(EFI_COMPONENT_NAME2_PROTOCOL* This) { return reinterpret_cast<TestNameDriver*>(This); }

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL*, CHAR8*, CHAR16**) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL* This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8* Language, CHAR16** Name) {
  TestNameDriver* driver = DriverOf(This);
  if (Language == nullptr || driver->Languages != Language) return EFI_UNSUPPORTED;
  if (!driver->AnyName.empty()) {
    *Name = driver->AnyName.data();
    return EFI_SUCCESS;
  }
  auto found = driver->Names.find({Controller, Child});
  if (found == driver->Names.end()) return EFI_UNSUPPORTED;
  *Name = found->second.data();
  return EFI_SUCCESS;
}

// The vendor kinds of the platform services the test installed (one per test).
std::vector<std::pair<Bytes, UINT16>> gVendorKinds;
PlatformServicesProtocol gPlatformServices = {};

UINT16 EFIAPI GetVendorDeviceKind(EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  Bytes path = sim::CopyPath(DevicePath);
  for (const auto& [prefix, kind] : gVendorKinds)
    if (path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin())) return kind;
  return 0;
}

EFI_STATUS EFIAPI LoadFile(EFI_LOAD_FILE_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, UINTN*, void*) {
  return EFI_NOT_FOUND;
}

}  // namespace

Bytes SetupBytes(std::initializer_list<std::pair<std::size_t, std::uint8_t>> Fields) {
  Bytes setup(kSetupCopySize, 0);
  for (auto [offset, value] : Fields) setup.at(offset) = value;
  return setup;
}

void NamingTest::StartNaming(nlohmann::json devices, const Bytes& Setup, nlohmann::json variables) {
  devices.push_back({{"kind", "hii-database"}});
  bool hasLang = false;
  for (const auto& variable : variables) hasLang |= variable.value("name", "") == "PlatformLang";
  if (!hasLang) variables.push_back({{"name", "PlatformLang"}, {"attributes", 7}, {"data", {{"asciiz", "en-US"}}}});
  if (!Setup.empty()) {
    std::string hex;
    for (std::uint8_t b : Setup) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    variables.push_back(
        {{"name", "Setup"}, {"guid", GuidText(kSetupVariableGuid)}, {"attributes", 7}, {"data", {{"hex", hex}}}});
  }
  Start(devices, variables);
  gDriverCore.Variables.RuntimeServices = Rt();
  ResetHiiServices();
  LocateHiiProtocols();
  gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, nullptr, kBootLibStringPackages);
  ASSERT_NE(gHii.LibraryStrings, nullptr);
  ResetNamingState();
}

void NamingTest::TearDown() {
  device_paths_test::FirmwareTest::TearDown();
  ResetHiiServices();
  ResetNamingState();
  paths_.clear();
  volumes_.clear();
  drivers_.clear();
}

EFI_HANDLE NamingTest::AddHandle(const Bytes& DevicePath, const EFI_GUID* Protocol, void* Interface) {
  Bytes& path = paths_.emplace_back(DevicePath);
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(Bs()->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, path.data()),
            EFI_SUCCESS);
  if (Protocol != nullptr) {
    EXPECT_EQ(Bs()->InstallProtocolInterface(&handle, Protocol, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
  }
  return handle;
}

EFI_HANDLE NamingTest::AddLoadFileHandle(const Bytes& DevicePath) {
  load_file_.LoadFile = LoadFile;
  return AddHandle(DevicePath, &EFI_LOAD_FILE_PROTOCOL_GUID, &load_file_);
}

TestVolume& NamingTest::AddVolume(const Bytes& DevicePath, std::vector<std::pair<EFI_GUID, Bytes>> Files,
                                  EFI_HANDLE* Handle) {
  TestVolume& volume = volumes_.emplace_back();
  volume.Protocol.ReadFile = ReadFile;
  volume.Bs = Bs();
  volume.Files = std::move(Files);
  EFI_HANDLE handle = AddHandle(DevicePath, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &volume.Protocol);
  if (Handle != nullptr) *Handle = handle;
  return volume;
}

TestNameDriver& NamingTest::AddNameDriver(bool Version2) {
  TestNameDriver& driver = drivers_.emplace_back();
  driver.Protocol.GetDriverName = GetDriverName;
  driver.Protocol.GetControllerName = GetControllerName;
  driver.Protocol.SupportedLanguages = driver.Languages.data();
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(Bs()->InstallProtocolInterface(
                &handle, Version2 ? &EFI_COMPONENT_NAME2_PROTOCOL_GUID : &EFI_COMPONENT_NAME_PROTOCOL_GUID,
                EFI_NATIVE_INTERFACE, &driver.Protocol),
            EFI_SUCCESS);
  return driver;
}

void NamingTest::AddPlatformServices(std::vector<std::pair<Bytes, UINT16>> VendorKinds) {
  for (auto& [prefix, kind] : VendorKinds) prefix.resize(prefix.size() - 4);  // the end node
  gVendorKinds = std::move(VendorKinds);
  gPlatformServices.GetVendorDeviceKind = GetVendorDeviceKind;
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(Bs()->InstallProtocolInterface(&handle, &kPlatformServicesProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &gPlatformServices),
            EFI_SUCCESS);
}

std::optional<Option> NamingTest::BootOption(UINT16 Number) {
  const char16_t* digits = u"0123456789ABCDEF";
  std::u16string text = u"Boot";
  for (int shift = 12; shift >= 0; shift -= 4) text.push_back(digits[(Number >> shift) & 15]);
  auto bytes = Global(text);
  if (!bytes || bytes->size() < 6) return std::nullopt;
  std::size_t listLength = (*bytes)[4] | ((*bytes)[5] << 8);
  Option option;
  std::size_t at = 6;
  while (at + 1 < bytes->size()) {
    char16_t c = static_cast<char16_t>((*bytes)[at] | ((*bytes)[at + 1] << 8));
    at += 2;
    if (c == 0) break;
    option.Description.push_back(c);
  }
  if (at + listLength > bytes->size()) return std::nullopt;
  option.Path.assign(bytes->begin() + at, bytes->begin() + at + listLength);
  option.Data.assign(bytes->begin() + at + listLength, bytes->end());
  return option;
}

void PrintTo(const Option& option, std::ostream* out) {
  *out << "{\"";
  for (char16_t c : option.Description) *out << (c < 0x80 ? static_cast<char>(c) : '?');
  *out << "\", path";
  for (std::uint8_t b : option.Path) *out << ' ' << std::hex << int(b);
  *out << ", data";
  for (std::uint8_t b : option.Data) *out << ' ' << std::hex << int(b);
  *out << std::dec << '}';
}

std::vector<UINT16> NamingTest::BootOrder() {
  std::vector<UINT16> order;
  if (auto bytes = Global(u"BootOrder")) {
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2) order.push_back((*bytes)[i] | ((*bytes)[i + 1] << 8));
  }
  return order;
}

std::vector<std::u16string> NamingTest::Descriptions() {
  std::vector<std::u16string> descriptions;
  for (UINT16 number : BootOrder()) {
    auto option = BootOption(number);
    descriptions.push_back(option ? option->Description : u"<missing>");
  }
  return descriptions;
}

}  // namespace naming_test
