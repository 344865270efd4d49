// Models of the other boot sources and of the names of devices: network adapters with
// their load-file handles, firmware volumes read by file GUID, component name drivers
// answering controller names; and the errors of their machine description entries.
#include <cstring>

#include <gtest/gtest.h>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/driver_binding.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/pci_io.h"

#include "tests/scenario_support/machine_parts.h"

namespace {

using json = nlohmann::json;

// The description is turned into text and parsed, so a bad entry is reported with its place in the
// JSON, such as "/devices/2/mac". In the nested braces of this file, a list made up of pairs that
// begin with a string becomes an object, other lists become arrays.
std::unique_ptr<sim::Platform> Build(json devices) {
  json machine = {{"devices", devices}};
  return std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "sources-test.json"));
}

const json kRoot = {{"kind", "pci-root-bridge"}, {"name", "pci0"}};
// The device number is decimal here and hexadecimal in the path text: 31 becomes Pci(0x1F,0x0).
// The parent is fixed, so a machine that uses this has to list kRoot as well.
json Controller(const std::string& name, int device) {
  return {{"kind", "pci-device"}, {"name", name}, {"parent", "pci0"}, {"device", device}};
}

// Nothing checks that Protocol and guid belong together; a wrong pair compiles and reads the
// interface as another type. The result is null when the handle lacks the protocol.
template <typename Protocol>
Protocol* ProtocolOn(sim::Platform& platform, EFI_HANDLE handle, const EFI_GUID& guid) {
  return static_cast<Protocol*>(platform.Boot().FindProtocol(handle, guid));
}

// A handle without a device path gives a marker text, so a comparison fails with something
// readable and no null pointer is followed.
std::string PathText(sim::Platform& platform, EFI_HANDLE handle) {
  auto* path = ProtocolOn<EFI_DEVICE_PATH_PROTOCOL>(platform, handle, EFI_DEVICE_PATH_PROTOCOL_GUID);
  return path ? sim::UefiPathText(path, {}) : "<no path>";
}

TEST(NetworkAdapter, OneLoadFileHandlePerBootPathAsANetworkStackBuildsThem) {
  auto platform = Build({kRoot,
                         Controller("lan-pci", 31),
                         {{"kind", "network-adapter"},
                          {"name", "lan"},
                          {"controller", "lan-pci"},
                          {"mac", "3c5282a1b2c3"},
                          {"boot_paths",
                           {{{"ip", 4}},
                            {{"ip", 6}},
                            {{"ip", 4}, {"uri", "http://boot.example/a.efi"}},
                            {{"ip", 6}, {"uri", ""}},
                            {{"ip", 4}, {"vlan", 5}},
                            {{"ip", "none"}}}}}});
  std::vector<std::string> texts;
  // The handles are expected in the order of boot_paths; the indexes below rely on it.
  auto handles = platform->Boot().FindHandles(EFI_LOAD_FILE_PROTOCOL_GUID);
  for (EFI_HANDLE handle : handles) texts.push_back(PathText(*platform, handle));
  const std::string mac = "PciRoot(0x0)/Pci(0x1F,0x0)/MAC(3C5282A1B2C3,0x1)";
  ASSERT_EQ(texts.size(), 6u);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the address
  // details after the prefix are left open.
  EXPECT_EQ(texts[0].rfind(mac + "/IPv4(0.0.0.0", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind(mac + "/IPv6(", 0), 0u) << texts[1];
  EXPECT_NE(texts[2].find("/Uri(http://boot.example/a.efi)"), std::string::npos) << texts[2];
  EXPECT_NE(texts[3].find("/Uri()"), std::string::npos) << texts[3];
  EXPECT_EQ(texts[4].rfind(mac + "/Vlan(5)/IPv4(", 0), 0u) << texts[4];
  // "none" adds no node, so this load file sits on the path of the adapter itself. A second such
  // entry would claim the same place, which is the error case "TwoLoadFilesOnTheInterface".
  EXPECT_EQ(texts[5], mac);

  // PXE answers nothing to boot; a load without the boot policy is not supported.
  auto* load_file = ProtocolOn<EFI_LOAD_FILE_PROTOCOL>(*platform, handles[0], EFI_LOAD_FILE_PROTOCOL_GUID);
  // An end-of-path node: type 0x7F, subtype 0xFF, then the length 4 in little-endian. It asks for
  // nothing beyond the path of the handle itself.
  std::uint8_t end[] = {0x7F, 0xFF, 4, 0};
  UINTN size = 0;
  auto* end_node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(end);
  EXPECT_EQ(load_file->LoadFile(load_file, end_node, TRUE, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(load_file->LoadFile(load_file, end_node, FALSE, &size, nullptr), EFI_UNSUPPORTED);
  // The report lists calls under the device's name, the unsupported one included. boot_path 0 is
  // the entry behind handles[0], and "buffer" is false because a null buffer was passed.
  json calls = platform->Report()["devices"]["lan"]["load_file_calls"];
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0],
            json::parse(R"({"boot_path": 0, "boot_policy": true, "buffer": false, "status": "EFI_NOT_FOUND"})"));
}

// The same GUID twice, as text for the machine description and as a structure for the protocol
// calls; the two have to be changed together.
constexpr char kShellGuid[] = "7c04a583-9e3e-4f1c-ad65-e05268d0b4d1";
constexpr EFI_GUID kShell = {0x7c04a583, 0x9e3e, 0x4f1c, {0xad, 0x65, 0xe0, 0x52, 0x68, 0xd0, 0xb4, 0xd1}};
constexpr EFI_GUID kMissing = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

TEST(FirmwareVolume, ReadFileBySizeIntoCallerAndOwnBuffersAndWalkTheFiles) {
  // The blanks in the hex text do not count: "4d5a 9000 0300" is 6 bytes. The first file names no
  // type and is read back as 0x09 below, while "driver" gives 0x07.
  auto platform = Build({{{"kind", "firmware-volume"},
                          {"name", "fv"},
                          {"guid", "a881d567-6cb0-4eee-8435-2e72d33e45b5"},
                          {"files",
                           {{{"guid", kShellGuid}, {"data", "4d5a 9000 0300"}},
                            {{"guid", "22222222-0000-4000-8000-000000000002"}, {"type", "driver"}, {"data", "01"}}}}}});
  auto handles = platform->Boot().FindHandles(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(PathText(*platform, handles[0]), "Fv(A881D567-6CB0-4EEE-8435-2E72D33E45B5)");
  auto* fv = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(*platform, handles[0], EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID);

  EFI_FV_FILETYPE type = 0;
  EFI_FV_FILE_ATTRIBUTES attributes = 0;
  // Starts at 99 so that the 0 checked below proves the call wrote it.
  UINT32 authentication = 99;
  UINTN size = 0;
  // Size, type and attributes only.
  ASSERT_EQ(fv->ReadFile(fv, &kShell, nullptr, &size, &type, &attributes, &authentication), EFI_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, 0x09);
  EXPECT_EQ(authentication, 0u);
  // A caller buffer that is too small: filled as far as it goes, the whole size reported.
  UINT8 small[4] = {};
  // ReadFile takes the address of this pointer. If it points somewhere, the call fills that buffer
  // up to size bytes; if it is null, as further down, the volume allocates the buffer.
  void* buffer = small;
  size = sizeof small;
  ASSERT_EQ(fv->ReadFile(fv, &kShell, &buffer, &size, &type, &attributes, &authentication), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(small[0], 0x4D);
  EXPECT_EQ(small[3], 0x00);
  size = 0;
  ASSERT_EQ(fv->ReadFile(fv, &kShell, &buffer, &size, &type, &attributes, &authentication), EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6u);
  // The volume's own pool buffer.
  buffer = nullptr;
  ASSERT_EQ(fv->ReadFile(fv, &kShell, &buffer, &size, &type, &attributes, &authentication), EFI_SUCCESS);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(std::memcmp(buffer, "\x4d\x5a\x90\x00\x03\x00", 6), 0);
  // The buffer the volume allocated belongs to the caller, who returns it to the pool.
  platform->SystemTable()->BootServices->FreePool(buffer);
  EXPECT_EQ(fv->ReadFile(fv, &kMissing, nullptr, &size, &type, &attributes, &authentication), EFI_NOT_FOUND);
  EXPECT_EQ(fv->ReadFile(fv, &kShell, nullptr, nullptr, &type, &attributes, &authentication), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fv->ReadSection(fv, &kShell, 0x10, 0, &buffer, &size, &authentication), EFI_NOT_FOUND);
  EXPECT_EQ(fv->WriteFile(fv, 0, 0, nullptr), EFI_WRITE_PROTECTED);

  // GetNextFile: every file, then only drivers.
  std::vector<UINT8> key(fv->KeySize, 0);
  EFI_GUID name;
  std::vector<EFI_FV_FILETYPE> types;
  // type goes in as a filter and comes out as the type of the file found. It has to go back to 0,
  // any type, before each call, or the next one would look only for files like the last.
  for (type = 0; fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size) == EFI_SUCCESS; type = 0)
    types.push_back(type);
  EXPECT_EQ(types, (std::vector<EFI_FV_FILETYPE>{0x09, 0x07}));
  // Zeroing the key restarts the walk. With 0x07 only the driver matches, whose data "01" is 1
  // byte. type still holds 0x07 after that hit, so the second call filters the same way and runs
  // out of files.
  std::fill(key.begin(), key.end(), 0);
  type = 0x07;
  ASSERT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size), EFI_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(fv->GetNextFile(fv, key.data(), &type, &name, &attributes, &size), EFI_NOT_FOUND);
}

// An NVMe disk and a USB stick whose drivers name them; a careless driver that answers
// every question, null handles included.
json NamingMachine() {
  // "protocols" {2} publishes only the newer component name protocol and {1} only the older one,
  // so each lookup by GUID in the test finds a single driver. The blanks around the disk's name
  // have to come back unchanged.
  return {
      kRoot,
      Controller("nvme-controller", 29),
      {{"kind", "disk"}, {"name", "ssd"}, {"controller", "nvme-controller"}, {"bus", "nvme"}, {"blocks", 100}},
      Controller("xhci", 20),
      scenario_support::UsbStick({{"blocks", 100}}),
      {{"kind", "component-name-driver"},
       {"name", "nvme-driver"},
       {"languages", "en-US;fr-FR"},
       {"protocols", {2}},
       {"controllers",
        {{{"controller", "nvme-controller"},
          {"name", "NVMe Controller"},
          {"children", {{{"device", "ssd"}, {"name", " Samsung SSD 980 "}}}}}}}},
      {{"kind", "component-name-driver"}, {"name", "careless"}, {"protocols", {1}}, {"answers_everything", "Generic"}}};
}

EFI_HANDLE HandleWithPath(sim::Platform& platform, const EFI_GUID& protocol, const std::string& text) {
  for (EFI_HANDLE handle : platform.Boot().FindHandles(protocol))
    if (PathText(platform, handle) == text) return handle;
  return nullptr;
}

TEST(ComponentNameDriver, AnswersItsControllersAndChildrenInItsLanguagesOnly) {
  auto platform = Build(NamingMachine());
  auto handles = platform->Boot().FindHandles(EFI_COMPONENT_NAME2_PROTOCOL_GUID);
  ASSERT_EQ(handles.size(), 1u);
  auto* names = ProtocolOn<EFI_COMPONENT_NAME2_PROTOCOL>(*platform, handles[0], EFI_COMPONENT_NAME2_PROTOCOL_GUID);
  EXPECT_NE(platform->Boot().FindProtocol(handles[0], EFI_DRIVER_BINDING_PROTOCOL_GUID), nullptr);
  EXPECT_EQ(platform->Boot().FindProtocol(handles[0], EFI_COMPONENT_NAME_PROTOCOL_GUID), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(names->SupportedLanguages), "en-US;fr-FR");

  // Device 29 is 0x1D and device 20 is 0x14 in the paths. The stick is an existing handle below
  // another controller, so its case tests the parent-child relation and not an invalid handle.
  EFI_HANDLE controller = HandleWithPath(*platform, EFI_PCI_IO_PROTOCOL_GUID, "PciRoot(0x0)/Pci(0x1D,0x0)");
  EFI_HANDLE disk = HandleWithPath(*platform, EFI_BLOCK_IO_PROTOCOL_GUID,
                                   "PciRoot(0x0)/Pci(0x1D,0x0)/NVMe(0x1,00-00-00-00-00-00-00-00)");
  EFI_HANDLE stick = HandleWithPath(*platform, EFI_BLOCK_IO_PROTOCOL_GUID, "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x2,0x0)");
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(disk, nullptr);
  ASSERT_NE(stick, nullptr);
  CHAR8 english[] = "en-US";
  CHAR8 list[] = "fr-FR;en-US";
  CHAR8 german[] = "de-DE";
  CHAR16* name = nullptr;

  struct Ask {
    EFI_HANDLE controller, child;
    CHAR8* language;
    EFI_STATUS status;
    std::u16string name;
  } cases[] = {
      {controller, disk, english, EFI_SUCCESS, u" Samsung SSD 980 "},
      {controller, disk, list, EFI_SUCCESS, u" Samsung SSD 980 "},
      {controller, nullptr, english, EFI_SUCCESS, u"NVMe Controller"},
      {controller, disk, german, EFI_UNSUPPORTED, u""},
      {disk, disk, english, EFI_UNSUPPORTED, u""},         // not a controller of this driver
      {controller, stick, english, EFI_UNSUPPORTED, u""},  // not its child
      {nullptr, disk, english, EFI_INVALID_PARAMETER, u""},
      {controller, disk, nullptr, EFI_INVALID_PARAMETER, u""},
  };
  for (const Ask& ask : cases) {
    // Cleared so that a pointer left by the previous case cannot pass for an answer.
    name = nullptr;
    EXPECT_EQ(names->GetControllerName(names, ask.controller, ask.child, ask.language, &name), ask.status);
    if (ask.status == EFI_SUCCESS) {
      EXPECT_EQ(std::u16string(name), ask.name);
    }
  }

  auto careless = platform->Boot().FindHandles(EFI_COMPONENT_NAME_PROTOCOL_GUID);
  ASSERT_EQ(careless.size(), 1u);
  auto* old = ProtocolOn<EFI_COMPONENT_NAME_PROTOCOL>(*platform, careless[0], EFI_COMPONENT_NAME_PROTOCOL_GUID);
  // Two null handles get an answer here, while the other driver refuses a null controller with
  // EFI_INVALID_PARAMETER.
  ASSERT_EQ(old->GetControllerName(old, nullptr, nullptr, english, &name), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Generic");
}

struct ErrorCase {
  const char* name;
  json devices;
  std::string where;
};

class SourceDescriptionError : public ::testing::TestWithParam<ErrorCase> {};

// ADD_FAILURE is reached only when Build throws nothing. The test compares the place of the error
// and not its wording, so messages can change freely; an exception of another type escapes the
// catch and fails the test as well.
TEST_P(SourceDescriptionError, NamesTheBadValue) {
  try {
    Build(GetParam().devices);
    ADD_FAILURE() << "accepted";
  } catch (const sim::MachineError& error) {
    EXPECT_EQ(error.JsonPath(), GetParam().where) << error.what();
  }
}

json Nic(json extra) {
  json nic = {{"kind", "network-adapter"}, {"controller", "lan"}, {"mac", "3c5282a1b2c3"}};
  // Nic({}) passes a null value and not an empty object, and update() throws on null. Members of
  // extra replace the defaults of the same name.
  if (extra.is_object()) nic.update(extra);
  return nic;
}

// With kRoot as device 0 and the controller as device 1, the entry under test is device 2. 66 hex
// digits are 33 bytes, one more than EFI_MAC_ADDRESS holds. For a duplicate the second entry is
// blamed, and a missing value is reported under the path it would have. In "NicWithoutController"
// the name "lan" refers to no device. The case names become test names unchanged, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, SourceDescriptionError,
    ::testing::Values(
        ErrorCase{"MacTooLong", {kRoot, Controller("lan", 1), Nic({{"mac", std::string(66, 'a')}})}, "/devices/2/mac"},
        ErrorCase{"IpVersion",
                  {kRoot, Controller("lan", 1), Nic({{"boot_paths", {{{"ip", 5}}}}})},
                  "/devices/2/boot_paths/0/ip"},
        ErrorCase{"HttpWithoutIp",
                  {kRoot, Controller("lan", 1), Nic({{"boot_paths", {{{"ip", "none"}, {"uri", ""}}}}})},
                  "/devices/2/boot_paths/0/uri"},
        ErrorCase{"TwoLoadFilesOnTheInterface",
                  {kRoot, Controller("lan", 1), Nic({{"boot_paths", {{{"ip", "none"}}, {{"ip", "none"}}}}})},
                  "/devices/2/boot_paths/1"},
        ErrorCase{"UnknownStatus",
                  {kRoot, Controller("lan", 1), Nic({{"load_file_status", "EFI_MAYBE"}})},
                  "/devices/2/load_file_status"},
        ErrorCase{"NicWithoutController", {Nic({})}, "/devices/0/controller"},
        ErrorCase{"FileTwice",
                  {{{"kind", "firmware-volume"},
                    {"guid", kShellGuid},
                    {"files", {{{"guid", kShellGuid}, {"data", "00"}}, {{"guid", kShellGuid}, {"data", "00"}}}}}},
                  "/devices/0/files/1/guid"},
        ErrorCase{"FileWithoutData",
                  {{{"kind", "firmware-volume"}, {"guid", kShellGuid}, {"files", {{{"guid", kShellGuid}}}}}},
                  "/devices/0/files/0/data"},
        ErrorCase{
            "NamedChildUnknown",
            {kRoot,
             Controller("hba", 1),
             {{"kind", "component-name-driver"},
              {"controllers", {{{"controller", "hba"}, {"children", {{{"device", "nothing"}, {"name", "x"}}}}}}}}},
            "/devices/2/controllers/0/children/0/device"},
        ErrorCase{"ControllerWithoutHandle",
                  {{{"kind", "unicode-collation"}, {"name", "collation"}},
                   {{"kind", "component-name-driver"}, {"controllers", {{{"controller", "collation"}}}}}},
                  "/devices/1/controllers/0/controller"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
