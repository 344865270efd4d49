// The naming code on a simulated platform: the device path fixture plus the HII
// database with the "BootLib" strings registered and a Setup variable, and small
// protocol instances of the test's own (firmware volumes, component name drivers,
// load-file handles) installed on handles with given device paths.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/load_file.h"

namespace naming_test {

using device_paths_test::Bytes;

// A firmware volume with files by GUID, answering ReadFile as PI volumes do.
struct TestVolume {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Protocol;  // first: the interface pointer is the record
  EFI_BOOT_SERVICES* Bs = nullptr;
  std::vector<std::pair<EFI_GUID, Bytes>> Files;
  bool RefuseContents = false;  // size queries answer, reads of the contents fail
  UINTN GrowBy = 0;             // the file grows by this between the size query and the read
};

// A component name driver: names by (controller, child); a null child asks for the
// controller itself.
struct TestNameDriver {
  EFI_COMPONENT_NAME2_PROTOCOL Protocol;  // first
  std::map<std::pair<EFI_HANDLE, EFI_HANDLE>, std::u16string> Names;
  std::u16string AnyName;  // when set, the answer to every question
  std::string Languages = "en-US";
};

// A Boot#### variable split into its fields.
struct Option {
  std::u16string Description;
  Bytes Path;
  Bytes Data;
  bool operator==(const Option&) const = default;
};
void PrintTo(const Option& option, std::ostream* out);  // non-ASCII characters as '?'

class NamingTest : public device_paths_test::FirmwareTest {
 protected:
  // The devices get the HII database added; Setup (when given) becomes the "Setup"
  // variable. PlatformLang is en-US unless the variables give one.
  void StartNaming(nlohmann::json devices = nlohmann::json::array(), const Bytes& Setup = {},
                   nlohmann::json variables = nlohmann::json::array());
  void TearDown() override;

  // A new handle with DevicePath and, when given, one more protocol.
  EFI_HANDLE AddHandle(const Bytes& DevicePath, const EFI_GUID* Protocol = nullptr, void* Interface = nullptr);
  EFI_HANDLE AddLoadFileHandle(const Bytes& DevicePath);
  TestVolume& AddVolume(const Bytes& DevicePath, std::vector<std::pair<EFI_GUID, Bytes>> Files,
                        EFI_HANDLE* Handle = nullptr);
  TestNameDriver& AddNameDriver(bool Version2 = true);
  // Installs platform services whose vendor device kind of a path is the kind of the
  // first entry whose bytes (without the end node) begin it, else 0.
  void AddPlatformServices(std::vector<std::pair<Bytes, UINT16>> VendorKinds);

  // Boot#### split into its fields; nullopt when absent.
  std::optional<Option> BootOption(UINT16 Number);
  std::vector<UINT16> BootOrder();
  // The descriptions of the options of BootOrder, in order.
  std::vector<std::u16string> Descriptions();
  std::uint64_t VariableWrites() { return Platform().Stats().variable_writes; }

 private:
  std::deque<Bytes> paths_;
  std::deque<TestVolume> volumes_;
  std::deque<TestNameDriver> drivers_;
  EFI_LOAD_FILE_PROTOCOL load_file_ = {};
};

// A 230-byte Setup copy with the given bytes set.
Bytes SetupBytes(std::initializer_list<std::pair<std::size_t, std::uint8_t>> Fields);

}  // namespace naming_test
