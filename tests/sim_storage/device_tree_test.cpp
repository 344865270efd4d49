// The storage, USB and PCI models: the device paths they publish, their block I/O, USB I/O
// and PCI I/O, and the errors of their machine description entries.
#include <gtest/gtest.h>

#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/platform.h"
#include "sim/protocols/uefi_path_text.h"
#include "tests/scenario_support/platform_paths.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/pci_io.h"
#include "uefi/protocols/usb_io.h"

namespace {

using json = nlohmann::json;

// The description is turned into text and parsed again, so tests go through the real parser and
// its error reporting. A bad entry makes this throw, which the DescriptionError cases rely on.
std::unique_ptr<sim::Platform> Build(json devices) {
  json machine = {{"devices", devices}};
  return std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "tree-test.json"));
}

// Stands first in the device lists because an entry can refer only to devices listed before it.
const json kRoot = {{"kind", "pci-root-bridge"}, {"name", "pci0"}};
// No function is given, so it defaults to 0: device 0x17 appears as Pci(0x17,0x0).
json Controller(const std::string& name, int device) {
  return {{"kind", "pci-device"}, {"name", name}, {"parent", "pci0"}, {"device", device}};
}

using scenario_support::PathsWith;

// The disk holds only the members specific to its bus. The test adds the kind, controller and
// block count that all buses share.
struct BusCase {
  const char* name;
  json disk;
  std::string path;
};

class DiskBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(DiskBus, NodeFollowsTheControllersPath) {
  // Copied because GetParam returns a const reference and members are added below.
  json disk = GetParam().disk;
  disk["kind"] = "disk";
  disk["controller"] = "hba";
  disk["blocks"] = 100;
  auto platform = Build({kRoot, Controller("hba", 0x17), disk});
  // Comparing with a one-element list also proves that a disk without partitions publishes a
  // single block I/O handle.
  EXPECT_EQ(PathsWith(*platform, EFI_BLOCK_IO_PROTOCOL_GUID), std::vector<std::string>{GetParam().path});
}

INSTANTIATE_TEST_SUITE_P(
    Buses, DiskBus,
    ::testing::Values(
        BusCase{"SataDirect", {{"bus", "sata"}, {"port", 2}}, "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x2,0xFFFF,0x0)"},
        BusCase{"SataMultiplier",
                {{"bus", "sata"}, {"port", 2}, {"multiplier", 1}, {"lun", 3}},
                "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x2,0x1,0x3)"},
        BusCase{"Nvme",
                {{"bus", "nvme"}, {"namespace", 1}, {"eui64", "00 25 38 8b 91 c3 a6 e1"}},
                "PciRoot(0x0)/Pci(0x17,0x0)/NVMe(0x1,00-25-38-8B-91-C3-A6-E1)"},
        BusCase{"Atapi",
                {{"bus", "atapi"}, {"channel", "secondary"}, {"drive", "master"}},
                "PciRoot(0x0)/Pci(0x17,0x0)/Ata(Secondary,Master,0x0)"},
        BusCase{"Scsi", {{"bus", "scsi"}, {"target", 4}, {"lun", 1}}, "PciRoot(0x0)/Pci(0x17,0x0)/Scsi(0x4,0x1)"},
        BusCase{"Sd", {{"bus", "sd"}, {"slot", 1}}, "PciRoot(0x0)/Pci(0x17,0x0)/SD(0x1)"},
        BusCase{"Emmc", {{"bus", "emmc"}}, "PciRoot(0x0)/Pci(0x17,0x0)/eMMC(0x0)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Partitions, EachGetsAHandleWithItsNodeAndBlockIo) {
  auto platform = Build(
      {kRoot,
       Controller("ahci", 0x17),
       {{"kind", "disk"},
        {"name", "disk"},
        {"controller", "ahci"},
        {"bus", "sata"},
        {"blocks", 100000},
        {"partitions",
         {{{"number", 1}, {"start", 2048}, {"size", 4096}, {"signature", "a1a1a1a1-0000-4000-8000-000000000001"}}}}},
       {{"kind", "disk"},
        {"name", "dvd"},
        {"controller", "ahci"},
        {"bus", "sata"},
        {"port", 1},
        {"media", "cdrom"},
        {"blocks", 5000},
        {"cdrom", {{"start", 27}, {"size", 2880}}}},
       {{"kind", "disk"},
        {"name", "old"},
        {"controller", "ahci"},
        {"bus", "sata"},
        {"port", 2},
        {"blocks", 100000},
        {"partitions",
         {{{"number", 2}, {"start", 8192}, {"size", 100}, {"format", "mbr"}, {"signature", "0x1A2B3C4D"}}}}}});
  EXPECT_EQ(
      PathsWith(*platform, EFI_BLOCK_IO_PROTOCOL_GUID),
      (std::vector<std::string>{
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)",
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,A1A1A1A1-0000-4000-8000-000000000001,0x800,0x1000)",
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)",
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)/CDROM(0x1,0x1B,0xB40)",
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x2,0xFFFF,0x0)",
          "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x2,0xFFFF,0x0)/HD(2,MBR,0x1A2B3C4D,0x2000,0x64)",
      }));
  auto blocks = platform->Boot().FindHandles(EFI_BLOCK_IO_PROTOCOL_GUID);
  auto block_io = [&](std::size_t i) {
    return static_cast<EFI_BLOCK_IO_PROTOCOL*>(platform->Boot().FindProtocol(blocks[i], EFI_BLOCK_IO_PROTOCOL_GUID));
  };
  EFI_BLOCK_IO_MEDIA* disk = block_io(0)->Media;
  EXPECT_FALSE(disk->RemovableMedia);
  EXPECT_FALSE(disk->LogicalPartition);
  EXPECT_EQ(disk->LastBlock, 99999u);
  EFI_BLOCK_IO_MEDIA* partition = block_io(1)->Media;
  EXPECT_TRUE(partition->LogicalPartition);
  EXPECT_EQ(partition->LastBlock, 4095u);
  EFI_BLOCK_IO_MEDIA* dvd = block_io(2)->Media;
  EXPECT_TRUE(dvd->RemovableMedia);
  EXPECT_TRUE(dvd->ReadOnly);
  EXPECT_EQ(dvd->BlockSize, 2048u);

  // A partition reads and writes its disk's blocks at its start.
  std::vector<std::uint8_t> block(512, 0x5A), back(512, 0);
  EFI_BLOCK_IO_PROTOCOL* part = block_io(1);
  ASSERT_EQ(part->WriteBlocks(part, part->Media->MediaId, 3, block.size(), block.data()), EFI_SUCCESS);
  EFI_BLOCK_IO_PROTOCOL* whole = block_io(0);
  ASSERT_EQ(whole->ReadBlocks(whole, whole->Media->MediaId, 2048 + 3, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, block);
  // Blocks neither the table nor a write touched read as zero.
  ASSERT_EQ(whole->ReadBlocks(whole, whole->Media->MediaId, 9000, back.size(), back.data()), EFI_SUCCESS);
  EXPECT_EQ(back, std::vector<std::uint8_t>(512, 0));

  struct Case {
    EFI_BLOCK_IO_PROTOCOL* io;
    UINT32 media_id;
    EFI_LBA lba;
    UINTN size;
    bool write;
    EFI_STATUS status;
  } cases[] = {
      {part, 1, 0, 100, false, EFI_BAD_BUFFER_SIZE},
      {part, 1, 4095, 1024, false, EFI_INVALID_PARAMETER},  // runs past the partition
      {part, 1, 4096, 512, false, EFI_INVALID_PARAMETER},
      {part, 2, 0, 512, false, EFI_MEDIA_CHANGED},
      {part, 1, 4095, 512, false, EFI_SUCCESS},
      {part, 1, 0, 0, false, EFI_SUCCESS},
      {block_io(2), 1, 0, 2048, true, EFI_WRITE_PROTECTED},
  };
  std::vector<std::uint8_t> buffer(4096);
  for (const Case& c : cases) {
    EFI_STATUS status = c.write ? c.io->WriteBlocks(c.io, c.media_id, c.lba, c.size, buffer.data())
                                : c.io->ReadBlocks(c.io, c.media_id, c.lba, c.size, buffer.data());
    EXPECT_EQ(status, c.status) << c.lba << " " << c.size;
  }
}

TEST(Partitions, AnEmptyDriveHasNoPartitionsAndNoMedia) {
  auto platform = Build({kRoot,
                         Controller("ahci", 0x17),
                         {{"kind", "disk"},
                          {"controller", "ahci"},
                          {"bus", "sata"},
                          {"media", "cdrom"},
                          {"media_present", false},
                          {"blocks", 5000},
                          {"cdrom", {{"start", 27}, {"size", 2880}}}}});
  auto blocks = platform->Boot().FindHandles(EFI_BLOCK_IO_PROTOCOL_GUID);
  ASSERT_EQ(blocks.size(), 1u);
  auto* io = static_cast<EFI_BLOCK_IO_PROTOCOL*>(platform->Boot().FindProtocol(blocks[0], EFI_BLOCK_IO_PROTOCOL_GUID));
  std::vector<std::uint8_t> buffer(2048);
  EXPECT_EQ(io->ReadBlocks(io, 1, 0, buffer.size(), buffer.data()), EFI_NO_MEDIA);
}

TEST(Usb, DevicesBehindHubsWithDescriptorsAndStrings) {
  auto platform = Build({kRoot,
                         Controller("xhci", 0x14),
                         {{"kind", "usb-device"},
                          {"name", "hub"},
                          {"controller", "xhci"},
                          {"port", 1},
                          {"vendor_id", "0x05E3"},
                          {"product_id", "0x0610"},
                          {"class", 9}},
                         {{"kind", "usb-device"},
                          {"name", "keyboard"},
                          {"controller", "hub"},
                          {"port", 3},
                          {"interface", 1},
                          {"vendor_id", "0x046D"},
                          {"product_id", "0xC31C"},
                          {"class", 3},
                          {"strings",
                           {{{"language", "0x0409"}, {"product", "Keyboard"}},
                            {{"language", "0x0407"}, {"product", "Tastatur"}, {"serial", "K-1"}}}}}});
  EXPECT_EQ(PathsWith(*platform, EFI_USB_IO_PROTOCOL_GUID),
            (std::vector<std::string>{"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)",
                                      "PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)/USB(0x3,0x1)"}));
  auto handles = platform->Boot().FindHandles(EFI_USB_IO_PROTOCOL_GUID);
  auto* hub = static_cast<EFI_USB_IO_PROTOCOL*>(platform->Boot().FindProtocol(handles[0], EFI_USB_IO_PROTOCOL_GUID));
  auto* keyboard =
      static_cast<EFI_USB_IO_PROTOCOL*>(platform->Boot().FindProtocol(handles[1], EFI_USB_IO_PROTOCOL_GUID));

  EFI_USB_DEVICE_DESCRIPTOR device{};
  ASSERT_EQ(keyboard->UsbGetDeviceDescriptor(keyboard, &device), EFI_SUCCESS);
  EXPECT_EQ(device.IdVendor, 0x046D);
  EXPECT_EQ(device.StrManufacturer, 0);
  EXPECT_EQ(device.StrProduct, 2);
  EXPECT_EQ(device.StrSerialNumber, 3);
  EFI_USB_INTERFACE_DESCRIPTOR interface {};
  ASSERT_EQ(keyboard->UsbGetInterfaceDescriptor(keyboard, &interface), EFI_SUCCESS);
  EXPECT_EQ(interface.InterfaceNumber, 1);
  EXPECT_EQ(interface.InterfaceClass, 3);

  UINT16* languages = nullptr;
  UINT16 table_bytes = 0;
  ASSERT_EQ(keyboard->UsbGetSupportedLanguages(keyboard, &languages, &table_bytes), EFI_SUCCESS);
  ASSERT_EQ(table_bytes, 4);
  EXPECT_EQ(languages[0], 0x0409);
  EXPECT_EQ(languages[1], 0x0407);
  CHAR16* text = nullptr;
  ASSERT_EQ(keyboard->UsbGetStringDescriptor(keyboard, 0x0407, 2, &text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"Tastatur");
  platform->SystemTable()->BootServices->FreePool(text);
  EXPECT_EQ(keyboard->UsbGetStringDescriptor(keyboard, 0x0409, 3, &text), EFI_NOT_FOUND);
  EXPECT_EQ(hub->UsbGetSupportedLanguages(hub, &languages, &table_bytes), EFI_UNSUPPORTED);
}

TEST(Pci, ConfigurationSpaceLocationAndRom) {
  auto platform =
      Build({kRoot,
             {{"kind", "pci-device"}, {"name", "bridge"}, {"parent", "pci0"}, {"device", 28}, {"class", "0x060400"}},
             {{"kind", "pci-device"},
              {"name", "nic"},
              {"parent", "bridge"},
              {"bus", 2},
              {"device", 0},
              {"function", 1},
              {"vendor_id", "0x8086"},
              {"device_id", "0x15BB"},
              {"class", "0x020000"},
              {"option_rom_size", 65536}}});
  EXPECT_EQ(PathsWith(*platform, EFI_PCI_IO_PROTOCOL_GUID),
            (std::vector<std::string>{"PciRoot(0x0)/Pci(0x1C,0x0)", "PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x1)"}));
  auto handles = platform->Boot().FindHandles(EFI_PCI_IO_PROTOCOL_GUID);
  auto* nic = static_cast<EFI_PCI_IO_PROTOCOL*>(platform->Boot().FindProtocol(handles[1], EFI_PCI_IO_PROTOCOL_GUID));
  UINT32 ids = 0;
  ASSERT_EQ(nic->Pci.Read(nic, EfiPciIoWidthUint32, PCI_VENDOR_ID_OFFSET, 1, &ids), EFI_SUCCESS);
  EXPECT_EQ(ids, 0x15BB8086u);
  UINT8 class_code[3] = {};
  ASSERT_EQ(nic->Pci.Read(nic, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, 3, class_code), EFI_SUCCESS);
  EXPECT_EQ(class_code[2], 0x02);
  EXPECT_EQ(nic->Pci.Read(nic, EfiPciIoWidthUint32, 0xFE, 1, &ids), EFI_UNSUPPORTED);
  UINTN segment, bus, device, function;
  ASSERT_EQ(nic->GetLocation(nic, &segment, &bus, &device, &function), EFI_SUCCESS);
  EXPECT_EQ(bus, 2u);
  EXPECT_EQ(function, 1u);
  EXPECT_EQ(nic->RomSize, 65536u);
  EXPECT_EQ(static_cast<UINT8*>(nic->RomImage)[0], 0x55);
}

// The expected location is a JSON pointer with indexes from zero. The root bridge is entry 0, so
// /devices/1 is the entry right after it.
struct ErrorCase {
  const char* name;
  json devices;
  std::string where;
};

class DescriptionError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DescriptionError, NamesTheBadValue) {
  // Reaching the line after Build means the bad entry was accepted, which has to count as a
  // failure, since without an exception no expectation would run.
  try {
    Build(GetParam().devices);
    ADD_FAILURE() << "accepted";
  } catch (const sim::MachineError& error) {
    EXPECT_EQ(error.JsonPath(), GetParam().where) << error.what();
  }
}

// Starts from a complete, valid disk so that a case needs to state only what is wrong. Members in
// extra replace those of the same name, such as the controller.
json Disk(json extra) {
  json disk = {{"kind", "disk"}, {"controller", "hba"}, {"bus", "sata"}, {"blocks", 100}};
  // Disk({}) passes a null value, not an empty object, and update would throw on it.
  if (extra.is_object()) disk.update(extra);
  return disk;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, DescriptionError,
    ::testing::Values(
        ErrorCase{"UnknownController", {kRoot, Disk({{"controller", "nothing"}})}, "/devices/1/controller"},
        ErrorCase{"ControllerListedLater", {kRoot, Disk({}), Controller("hba", 1)}, "/devices/1/controller"},
        ErrorCase{"UnknownBus", {kRoot, Controller("hba", 1), Disk({{"bus", "floppy"}})}, "/devices/2/bus"},
        ErrorCase{"PartitionOffTheDisk",
                  {kRoot, Controller("hba", 1),
                   Disk({{"partitions",
                          {{{"number", 1},
                            {"start", 90},
                            {"size", 20},
                            {"signature", "a1a1a1a1-0000-4000-8000-000000000001"}}}}})},
                  "/devices/2/partitions/0"},
        ErrorCase{"MissingFolder",
                  {kRoot, Controller("hba", 1), Disk({{"volume", {{"folder", "/nonexistent/folder"}}}})},
                  "/devices/2/volume/folder"},
        ErrorCase{
            "BadEui", {kRoot, Controller("hba", 1), Disk({{"bus", "nvme"}, {"eui64", "00 11"}})}, "/devices/2/eui64"},
        ErrorCase{
            "MisspeltMember", {kRoot, Controller("hba", 1), Disk({{"removeable", true}})}, "/devices/2/removeable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
