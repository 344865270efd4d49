// A small machine for the enumeration tests: an internal SATA disk with an EFI system
// partition, a USB stick and a plain data disk, each volume over a folder the test
// writes, with the platform's boot manager services, port map and feature data. The
// driver's signal point registry is set up so tests can register platform handlers.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "boot_manager/core/signal_points.h"
#include "tests/device_paths/firmware_fixture.h"
#include "tests/load_options/option_bytes.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;

struct TestMachine {
  bool platform_services = true;
  int boot_mode = 0;
  bool stick = true;
  bool option_rom_on_disk_controller = false;
  bool cdrom = false;
  std::string esp_label = "SYSTEM";
  std::string stick_label = "STICK";
  nlohmann::json pcds = nlohmann::json::array();
  nlohmann::json variables = nlohmann::json::array();
  std::map<std::string, std::string> feature_bytes;
  nlohmann::json ports = nlohmann::json::array();  // storage port map entries
  nlohmann::json manager_options;                  // the boot manager's option list (null: one PCI root option)
  bool presenter = false;                          // BootOrder presented by the grouped order's markers
  nlohmann::json hobs = nlohmann::json::array();   // machine description HOBs
};

class EnumerationTest : public FirmwareTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void StartTestMachine(const TestMachine& layout);

  // Files of the three volumes ("esp", "stick", "data"), relative paths with '/'.
  void WriteFile(const std::string& volume, const std::string& path, const std::string& content = "MZ");
  void RemoveFile(const std::string& volume, const std::string& path);

  // Device paths of the simulated devices.
  Bytes EspPartition() const;  // the partition node of the internal disk's ESP
  Bytes EspFull() const;       // full path of the ESP volume
  Bytes StickFull() const;     // full path of the stick's volume
  Bytes DataFull() const;      // full path of the data disk's volume

  // Setup variable with the given bytes set (size 300, the rest zero).
  void SetSetup(std::map<UINTN, UINT8> bytes);
  // A handler of the option removal signal point that answers status 2 and Keep.
  void AnswerRemovals(UINT8 keep);
  UINT64 RaiseCount(const EFI_GUID& point);
  std::vector<UINT16> BootOrder();
  std::optional<Bytes> Option(UINT16 number);

  std::filesystem::path root_;
  ListEntry signal_points_ = {};
  static UINT8 removal_keep_;
  friend UINT8 EnumerationTestKeep();
};

// A loader list entry as a machine description PCD.
nlohmann::json LoaderPcd(unsigned token, const std::string& text);
// The Keep byte the removal handler answers.
UINT8 EnumerationTestKeep();

}  // namespace enumeration_test
