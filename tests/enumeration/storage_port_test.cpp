// The storage port test: SATA ports by number or mask, ATAPI channels through the
// platform's port map, and the answers without the platform's protocols.
#include <gtest/gtest.h>

#include "boot_manager/enumeration/validation/storage_port.h"
#include "tests/enumeration/enumeration_fixture.h"

namespace enumeration_test {

using namespace device_paths_test;
using namespace load_options_test;
namespace {

Bytes Atapi(std::uint8_t channel, std::uint8_t drive) {
  return Node(MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, Fields().U8(channel).U8(drive).U16(0));
}

class StoragePorts : public EnumerationTest {};

TEST_F(StoragePorts, StoragePortsFromSataNodesAndTheAtapiMap) {
  TestMachine layout;
  layout.feature_bytes = {{"0x2AE", "0x12"}, {"0x2AF", "0x11"}, {"0x2B3", "0x12"}};  // ports 2, 3 and 7
  layout.ports = {{{"device", 31}, {"function", 1}, {"channel", 0}, {"drive", 1}, {"port", 7}},
                  {{"device", 31}, {"function", 1}, {"channel", 1}, {"drive", 1}, {"port", 3}}};
  StartTestMachine(layout);
  struct Case {
    const char* name;
    Bytes path;
    EFI_STATUS status;
  } cases[] = {
      {"SATA port 2 behind a multiplier", Path({PciRoot(0), Pci(23, 0), Sata(2, 0, 0)}), EFI_SUCCESS},
      {"SATA port 3 not 0x12", Path({PciRoot(0), Pci(23, 0), Sata(3, 0, 0)}), EFI_NOT_FOUND},
      // Bit 15 of the multiplier number (also in the direct-connect value 0xFFFF): the HBA
      // port number is a mask whose highest bit counts.
      {"SATA mask, highest bit 7", Path({PciRoot(0), Pci(23, 0), Sata(0x0081, 0x8000, 0)}), EFI_SUCCESS},
      {"SATA direct, mask 0x4", Path({PciRoot(0), Pci(23, 0), Sata(0x0004, 0xFFFF, 0)}), EFI_SUCCESS},
      {"SATA direct, mask 0x2", Path({PciRoot(0), Pci(23, 0), Sata(0x0002, 0xFFFF, 0)}), EFI_NOT_FOUND},
      {"SATA empty mask", Path({PciRoot(0), Pci(23, 0), Sata(0, 0x8000, 0)}), EFI_NOT_FOUND},
      {"short form on a blocked port", Path({HardDrive(1, 2048, 4096, GptSignature(0x77)), File(u"\\x")}),
       EFI_NOT_FOUND},
      {"ATAPI without a map entry", Path({PciRoot(0), Pci(31, 1), Atapi(0, 0)}), EFI_NOT_FOUND},
      {"ATAPI mapped to port 7", Path({PciRoot(0), Pci(31, 1), Atapi(0, 1)}), EFI_SUCCESS},
      {"ATAPI mapped to port 3", Path({PciRoot(0), Pci(31, 1), Atapi(1, 1)}), EFI_NOT_FOUND},
      {"ATAPI on another controller", Path({PciRoot(0), Pci(31, 2), Atapi(0, 1)}), EFI_NOT_FOUND},
      {"no port node", Path({PciRoot(0), Pci(20, 0), Usb(2, 0)}), EFI_NOT_FOUND},
      {"SATA as first node", Path({Sata(2, 0xFFFF, 0)}), EFI_NOT_FOUND},
  };
  for (Case& c : cases) EXPECT_EQ(StoragePortBlocked(AsPath(c.path)), c.status) << c.name;
}

TEST_F(StoragePorts, WithoutPlatformServicesEveryPortIsBlocked) {
  TestMachine layout;
  layout.platform_services = false;
  StartTestMachine(layout);
  Bytes path = Path({PciRoot(0), Pci(20, 0), Usb(2, 0)});
  EXPECT_EQ(StoragePortBlocked(AsPath(path)), EFI_SUCCESS);
  TestMachine never;
  never.feature_bytes = {{"0x1E", "0x02"}, {"0x2AE", "0x12"}};
  TearDown();
  SetUp();
  StartTestMachine(never);
  Bytes sata = Path({PciRoot(0), Pci(23, 0), Sata(2, 0, 0)});
  EXPECT_EQ(StoragePortBlocked(AsPath(sata)), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace enumeration_test
