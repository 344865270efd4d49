// Whole-volume names from the device name table (use counters, media kinds, language),
// the shared-name test of duplicate descriptions, handle options, and disk model names
// from component name drivers.
#include <functional>

#include <gtest/gtest.h>

#include "boot_manager/enumeration/naming/controller_names.h"
#include "boot_manager/enumeration/naming/device_name_table.h"
#include "boot_manager/enumeration/naming/register_handle_option.h"
#include "sim/protocols/device_path_bytes.h"
#include "support/hii/hii_services.h"
#include "support/memory/pool.h"
#include "tests/naming/naming_fixture.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/pci_io.h"

namespace naming_test {
namespace {

using namespace device_paths_test;

using namespace load_options_test;

std::u16string NextName(UINT16 type, UINT32 kind) {
  CHAR16 name[128];
  if (NextDeviceName(type, kind, name, 128) != EFI_SUCCESS) return u"<none>";
  return name;
}

class DeviceNames : public NamingTest {};

TEST_F(DeviceNames, EachTypeAndMediaKindFindsItsRow) {
  StartNaming();
  struct Case {
    UINT16 type;
    UINT32 kind;
    const char16_t* name;
  } cases[] = {
      {0x201, kMediaKindRemovable, u"EFI Floppy"},
      {0x312, kMediaKindRemovable, u"EFI DVD/CDROM"},
      {0x301, kMediaKindNoBlockIo, u"EFI DVD/CDROM"},
      {0x402, kMediaKindRemovable, u"EFI DVD/CDROM"},
      {0x305, kMediaKindRemovable, u"EFI USB Device"},
      {0x302, kMediaKindFixed, u"EFI SCSI Device"},
      {0x313, kMediaKindFixed, u"EFI ISCSI Device"},
      {0x3FF, kMediaKindFixed, u"EFI Misc Device"},
      {0x401, kMediaKindFixed, u"EFI Hard Drive"},
      {0x105, kMediaKindFixed, u"EFI Embedded MMC Device"},
      {0x105, kMediaKindRemovable, u"EFI SD/MMC Card"},
      // Without block I/O every mask admits the handle: the first 0x105 row wins.
      {0x105, kMediaKindNoBlockIo, u"EFI Embedded MMC Device"},
      {0x30B, kMediaKindFixed, u"<none>"},
      {0xFFFF, kMediaKindFixed, u"<none>"},
  };
  for (const Case& c : cases) {
    ResetNamingState();
    EXPECT_EQ(NextName(c.type, c.kind), c.name) << std::hex << c.type << " kind " << c.kind;
  }
}

TEST_F(DeviceNames, CountersNumberLaterUsesPerRowUntilCleared) {
  StartNaming();
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"EFI USB Device");
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"EFI USB Device 1");
  // The CD rows share a text but count apart.
  EXPECT_EQ(NextName(0x312, kMediaKindRemovable), u"EFI DVD/CDROM");
  EXPECT_EQ(NextName(0x402, kMediaKindRemovable), u"EFI DVD/CDROM");
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"EFI USB Device 2");
  ClearDeviceNameCounters();
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"EFI USB Device");
}

TEST_F(DeviceNames, NamesComeInTheCurrentLanguage) {
  StartNaming({}, {}, {{{"name", "PlatformLang"}, {"attributes", 7}, {"data", {{"asciiz", "fr-FR"}}}}});
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"Périphérique USB EFI");
  EXPECT_EQ(NextName(0x305, kMediaKindRemovable), u"Périphérique USB EFI 1");
}

TEST_F(DeviceNames, WithoutTheStringsNoRowServes) {
  StartNaming();
  gHii.LibraryStrings = nullptr;
  CHAR16 name[8] = {u'x'};
  EXPECT_EQ(NextDeviceName(0x305, kMediaKindRemovable, name, 8), EFI_NOT_FOUND);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(gNaming.UseCounters[4], 0u);
}

// A failed allocation on the way to the name is no name: never the path's text, nor a
// name in another language, and no use is counted.
TEST_F(DeviceNames, AFailedAllocationGivesOutOfResourcesAndCountsNoUse) {
  const struct {
    const char* language;
    const char16_t* name;
  } cases[] = {{"en-US", u"EFI USB Device"}, {"fr-FR", u"Périphérique USB EFI"}};
  for (const auto& c : cases) {
    StartNaming({}, {}, {{{"name", "PlatformLang"}, {"attributes", 7}, {"data", {{"asciiz", c.language}}}}});
    int failed = 0;
    for (std::uint64_t nth = 1; nth <= 8; ++nth) {
      SCOPED_TRACE(std::string(c.language) + " allocation " + std::to_string(nth));
      ResetNamingState();
      sim::AllocationFault fault;
      fault.nth = nth;
      const std::uint64_t failures = Platform().Boot().Memory().injected_failures;
      Platform().Boot().InjectAllocationFault(fault);
      CHAR16 name[64];
      EFI_STATUS status = NextDeviceName(0x305, kMediaKindRemovable, name, 64);
      const bool injected = Platform().Boot().Memory().injected_failures != failures;
      Platform().Boot().ClearAllocationFaults();
      if (status == EFI_SUCCESS) {
        EXPECT_EQ(std::u16string(name), c.name);
        continue;
      }
      ++failed;
      EXPECT_TRUE(injected);
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      EXPECT_EQ(name[0], 0);
      EXPECT_EQ(gNaming.UseCounters[4], 0u);
    }
    EXPECT_GT(failed, 0) << c.language;
    TearDown();
  }
}

TEST_F(DeviceNames, NameIsCutToItsBuffer) {
  StartNaming();
  CHAR16 name[8];
  ASSERT_EQ(NextDeviceName(0x305, kMediaKindRemovable, name, 8), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"EFI USB");
}

TEST_F(DeviceNames, DescriptionsShareANameOfTheTable) {
  StartNaming();
  struct Case {
    std::u16string a, b;
    bool shared;
  } cases[] = {
      {u"EFI USB Device", u"EFI USB Device 1", true}, {u"EFI Hard Drive (Disk X)", u"EFI Hard Drive", true},
      {u"EFI USB Device", u"EFI Hard Drive", false},  {u"UEFI OS", u"UEFI OS", false},
      {u"EFI USB", u"EFI USB Device", false},
  };
  for (const Case& c : cases) {
    // As option records hold them: unaligned, the size bounding the text.
    Bytes a = Fields().U8(0).Utf16(c.a), b = Fields().U8(0).Utf16(c.b);
    EXPECT_EQ(DescriptionsShareDeviceName(a.data() + 1, a.size() - 1, b.data() + 1, b.size() - 1), c.shared)
        << std::string(c.a.begin(), c.a.end());
  }
  // A text cut before its terminator is judged on its bytes only.
  Bytes cut = Fields().Utf16(u"EFI USB Device", false);
  EXPECT_FALSE(DescriptionsShareDeviceName(cut.data(), cut.size() - 2, cut.data(), cut.size()));
}

const Bytes kStick = Path({PciRoot(0), Pci(0x14, 0), Usb(2, 0)});

TEST_F(DeviceNames, HandleOptionsCarryTheMarkAndFallBackToThePathText) {
  StartNaming();
  EFI_HANDLE named = AddHandle(kStick);
  EFI_HANDLE plain = AddHandle(Path({PciRoot(0), Pci(0x1F, 6)}));
  EFI_HANDLE pathless = nullptr;
  static EFI_LOAD_FILE_PROTOCOL loadFile = {};
  ASSERT_EQ(Bs()->InstallProtocolInterface(&pathless, &EFI_LOAD_FILE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &loadFile),
            EFI_SUCCESS);

  EXPECT_EQ(RegisterHandleOption(named, u"My Stick"), EFI_SUCCESS);
  EXPECT_EQ(RegisterHandleOption(plain, nullptr), EFI_SUCCESS);
  EXPECT_EQ(RegisterHandleOption(pathless, u"Nothing"), EFI_NOT_FOUND);

  EXPECT_EQ(BootOption(0), (Option{u"My Stick", kStick, kRc}));
  EXPECT_EQ(BootOption(1), (Option{u"Acpi(PNP0A03,0)/Pci(1F|6)", Path({PciRoot(0), Pci(0x1F, 6)}), kRc}));
  EXPECT_EQ(BootOrder(), (std::vector<UINT16>{1, 0}));
}

// ---- disk model names ----

const nlohmann::json kDisks = nlohmann::json::array({
    {{"kind", "pci-root-bridge"}, {"name", "pci0"}},
    {{"kind", "pci-device"}, {"name", "ahci"}, {"parent", "pci0"}, {"device", 0x17}, {"class", "0x010601"}},
    {{"kind", "disk"},
     {"name", "ssd"},
     {"controller", "ahci"},
     {"bus", "sata"},
     {"port", 0},
     {"blocks", 4096},
     {"partitions",
      {{{"number", 1},
        {"start", 34},
        {"size", 2000},
        {"format", "gpt"},
        {"signature", "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31"}}}}},
    {{"kind", "disk"}, {"name", "hdd"}, {"controller", "ahci"}, {"bus", "sata"}, {"port", 1}, {"blocks", 4096}},
});
const Bytes kSsd = Join({PciRoot(0), Pci(0x17, 0), Sata(0, 0xFFFF, 0)});
const Bytes kHdd = Join({PciRoot(0), Pci(0x17, 0), Sata(1, 0xFFFF, 0)});
constexpr EFI_GUID kSsdSignature = {0x6b2d4a1e, 0x93c5, 0x4f0e, {0x8a, 0x7d, 0x2c, 0x1e, 0x5b, 0x9f, 0x0a, 0x31}};
const Bytes kSsdPartition = HardDrive(1, 34, 2000, Fields().Guid(kSsdSignature));

class ControllerNames : public NamingTest {
 public:
  using NamingTest::AddNameDriver;
  EFI_HANDLE HandleWithPath(const EFI_GUID& protocol, const Bytes& path) {
    for (EFI_HANDLE handle : HandlesWith(protocol)) {
      auto* own =
          static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Platform().Boot().FindProtocol(handle, EFI_DEVICE_PATH_PROTOCOL_GUID));
      if (own != nullptr && sim::CopyPath(own) == path) return handle;
    }
    ADD_FAILURE() << "no handle with that path";
    return nullptr;
  }
  EFI_HANDLE Ahci() { return HandleWithPath(EFI_PCI_IO_PROTOCOL_GUID, Path({PciRoot(0), Pci(0x17, 0)})); }
  EFI_HANDLE Ssd() { return HandleWithPath(EFI_BLOCK_IO_PROTOCOL_GUID, Path({kSsd})); }
  EFI_HANDLE Hdd() { return HandleWithPath(EFI_BLOCK_IO_PROTOCOL_GUID, Path({kHdd})); }

  // The model name found for Path, or "<none>".
  std::u16string NameFor(const Bytes& path) {
    ControllerNameList list;
    (void)BuildControllerNameList(&list);  // the list is what is checked
    Bytes copy = path;
    const ControllerNameEntry* entry = FindControllerName(list, AsPath(copy));
    std::u16string name = entry != nullptr ? std::u16string(entry->Name) : u"<none>";
    FreeControllerNameList(&list);
    return name;
  }
};

TEST_F(ControllerNames, DriversNameDisksBelowTheirController) {
  StartNaming(kDisks);
  TestNameDriver& sata = AddNameDriver();
  sata.Names[{Ahci(), Ssd()}] = u"  Disk X  ";
  ControllerNameList list;
  ASSERT_EQ(BuildControllerNameList(&list), EFI_SUCCESS);
  ASSERT_EQ(list.Count, 1u);
  EXPECT_EQ(std::u16string(list.Entries[0].Name), u"Disk X");
  FreeControllerNameList(&list);

  // The disk itself, its partitions and their files match; the other disk does not.
  EXPECT_EQ(NameFor(Path({kSsd})), u"Disk X");
  EXPECT_EQ(NameFor(Path({kSsd, kSsdPartition, File(u"\\EFI\\BOOT\\BOOTX64.EFI")})), u"Disk X");
  EXPECT_EQ(NameFor(Path({kHdd})), u"<none>");
  EXPECT_EQ(NameFor(Path({PciRoot(0), Pci(0x17, 0)})), u"<none>");
}

TEST_F(ControllerNames, HardDriveShortFormsAreExpandedFirst) {
  StartNaming(kDisks);
  AddNameDriver().Names[{Ahci(), Ssd()}] = u"Disk X";
  EXPECT_EQ(NameFor(Path({kSsdPartition, File(u"\\EFI\\BOOT\\BOOTX64.EFI")})), u"Disk X");
}

TEST_F(ControllerNames, WhichDriverAnswerCounts) {
  struct Case {
    const char* name;
    std::function<void(ControllerNames&)> setup;
    std::u16string ssd;
  };
  const Case cases[] = {
      {"the disk names itself when its parent is not known",
       [](ControllerNames& t) {
         t.AddNameDriver().Names[{t.Ssd(), t.Ssd()}] = u"Self Named";
       },
       u"Self Named"},
      {"a driver that answers anything names nothing",
       [](ControllerNames& t) { t.AddNameDriver().AnyName = u"Generic"; }, u"<none>"},
      {"a driver that names the child alone with an empty text names nothing",
       [](ControllerNames& t) {
         TestNameDriver& d = t.AddNameDriver();
         d.Names[{t.Ahci(), t.Ssd()}] = u"Disk X";
         d.Names[{nullptr, t.Ssd()}] = u"";
         d.Names[{nullptr, nullptr}] = u"Controller";
       },
       u"<none>"},
      {"a driver that names the child alone differently is believed",
       [](ControllerNames& t) {
         TestNameDriver& d = t.AddNameDriver();
         d.Names[{t.Ahci(), t.Ssd()}] = u"Disk X";
         d.Names[{nullptr, t.Ssd()}] = u"Disk";
         d.Names[{nullptr, nullptr}] = u"Controller";
       },
       u"Disk X"},
      {"version 2 drivers are asked before version 1",
       [](ControllerNames& t) {
         t.AddNameDriver(false).Names[{t.Ahci(), t.Ssd()}] = u"Old";
         t.AddNameDriver(true).Names[{t.Ahci(), t.Ssd()}] = u"New";
       },
       u"New"},
      {"a version 1 driver answers when no version 2 driver does",
       [](ControllerNames& t) {
         t.AddNameDriver(false).Names[{t.Ahci(), t.Ssd()}] = u"Old";
       },
       u"Old"},
      {"the search climbs to the root bridge",
       [](ControllerNames& t) {
         EFI_HANDLE root = t.HandleWithPath(EFI_DEVICE_PATH_PROTOCOL_GUID, Path({PciRoot(0)}));
         t.AddNameDriver().Names[{root, t.Ssd()}] = u"From Root";
       },
       u"From Root"},
      {"each driver is asked in its own supported languages",
       [](ControllerNames& t) {
         TestNameDriver& d = t.AddNameDriver();
         d.Names[{t.Ahci(), t.Ssd()}] = u"Disk X";
         d.Languages = "fr-FR";
       },
       u"Disk X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartNaming(kDisks);
    c.setup(*this);
    EXPECT_EQ(NameFor(Path({kSsd})), c.ssd);
    TearDown();
  }
}

TEST_F(ControllerNames, ListGrowsPastTenDisks) {
  nlohmann::json devices = kDisks;
  for (int port = 2; port < 14; ++port)
    devices.push_back({{"kind", "disk"},
                       {"name", "d" + std::to_string(port)},
                       {"controller", "ahci"},
                       {"bus", "sata"},
                       {"port", port},
                       {"blocks", 64}});
  StartNaming(devices);
  TestNameDriver& driver = AddNameDriver();
  for (EFI_HANDLE disk : HandlesWith(EFI_BLOCK_IO_PROTOCOL_GUID)) driver.Names[{Ahci(), disk}] = u"Disk";
  ControllerNameList list;
  ASSERT_EQ(BuildControllerNameList(&list), EFI_SUCCESS);
  EXPECT_EQ(list.Count, 14u);  // every disk, no partition
  EXPECT_EQ(list.Capacity, 20u);
  FreeControllerNameList(&list);
}

}  // namespace
}  // namespace naming_test
