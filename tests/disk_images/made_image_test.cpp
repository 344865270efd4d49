// The disk image made from a machine description: the partition table sfdisk and sgdisk
// read back is the description's, each volume's FAT holds the folder's files as mtools
// reads them, block I/O returns the image's bytes, and an unchanged machine reuses it.
#include <sys/stat.h>

#include "sim/devices/storage/fat_boot_sector.h"
#include "sim/machine/machine_error.h"
#include "tests/disk_images/disk_fixture.h"

namespace disk_test {
namespace {

// Written in lower case here, while the expected tool output and device paths carry the same GUIDs
// in upper case.
const std::string kEspGuid = "6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31";
const std::string kDataGuid = "0f3e8d52-7a6b-4c91-b2d4-5e6f7a8b9c0d";

// The folders are filled before a test calls Build, since the image is made from what they hold:
// "esp" becomes the SSD's first partition and "stick" the USB disk's only one.
class MadeImage : public DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    WriteFile(base_ / "esp" / "EFI" / "BOOT" / "BOOTX64.EFI", "boot loader bytes");
    WriteFile(base_ / "esp" / "EFI" / "debian" / "grub.cfg", "set default=0\n");
    WriteFile(base_ / "esp" / "Long File Name.txt", "long names survive");
    WriteFile(base_ / "stick" / "readme.txt", "on the stick");
  }

  // Two disks, one for each table format. The SSD skips partition number 2, so a table that merely
  // numbered its entries in sequence would fail, and its partition 3 has no volume. The second
  // disk starts its partition at block 63, so its offsets differ from the SSD's 2048.
  json Laptop() {
    return {{{"kind", "disk"},
             {"name", "ssd"},
             {"controller", "ahci"},
             {"bus", "sata"},
             {"blocks", 2000000},
             {"partitions",
              {{{"number", 1},
                {"start", 2048},
                {"size", 600000},
                {"signature", kEspGuid},
                {"volume", {{"folder", "esp"}, {"label", "System"}}}},
               {{"number", 3}, {"start", 602112}, {"size", 100000}, {"signature", kDataGuid}}}}},
            {{"kind", "disk"},
             {"name", "usb"},
             {"controller", "ahci"},
             {"bus", "sata"},
             {"port", 1},
             {"blocks", 40960},
             {"partitions",
              {{{"number", 1},
                {"start", 63},
                {"size", 40000},
                {"format", "mbr"},
                {"signature", "0x1A2B3C4D"},
                {"volume", {{"folder", "stick"}, {"label", "STICK"}}}}}}}};
  }

  // The image's file name is chosen by the simulator, so tests take it from the platform's report
  // and hand it to the outside tools.
  static std::string MadeImagePath(sim::Platform& platform, const std::string& device) {
    return platform.Report()["devices"][device]["medium"]["made_image"].get<std::string>();
  }
};

TEST_F(MadeImage, PartitionToolsReadTheDescriptionsPartitions) {
  auto platform = Build(Laptop());
  std::string ssd = MadeImagePath(*platform, "ssd");
  std::string gpt = Tool({"sfdisk", "-d", ssd});
  EXPECT_NE(gpt.find("label: gpt"), std::string::npos) << gpt;
  // The description gives no partition types. The partition with a volume is expected to have the
  // EFI system partition's type GUID, and partition 3, without one, the Linux data type.
  EXPECT_NE(
      gpt.find(
          "1 : start=        2048, size=      600000, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31"),
      std::string::npos)
      << gpt;
  EXPECT_NE(
      gpt.find(
          "3 : start=      602112, size=      100000, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=0F3E8D52-7A6B-4C91-B2D4-5E6F7A8B9C0D"),
      std::string::npos)
      << gpt;
  // sgdisk checks the protective MBR, both headers and the backup entries.
  std::string verify = Tool({"sgdisk", "-v", ssd});
  EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;

  std::string mbr = Tool({"sfdisk", "-d", MadeImagePath(*platform, "usb")});
  EXPECT_NE(mbr.find("label: dos"), std::string::npos) << mbr;
  // The description's signature 0x1A2B3C4D belongs to the whole MBR disk, so sfdisk shows it as
  // the label's identifier and not on the partition.
  EXPECT_NE(mbr.find("label-id: 0x1a2b3c4d"), std::string::npos) << mbr;
  EXPECT_NE(mbr.find("1 : start=          63, size=       40000, type=ef"), std::string::npos) << mbr;
}

TEST_F(MadeImage, MtoolsListAndReadTheFoldersFiles) {
  auto platform = Build(Laptop());
  // mtools takes the volume's place in an image as a byte offset after "@@": block 2048 times 512
  // is 1048576. The USB disk's partition at block 63 gives 32256 in the same way.
  std::string esp = MadeImagePath(*platform, "ssd") + "@@" + std::to_string(2048 * 512);
  std::string listing = Tool({"mdir", "-b", "-/", "-i", esp, "::/"});
  for (const char* name : {"::/EFI/BOOT/BOOTX64.EFI", "::/EFI/debian/grub.cfg", "::/Long File Name.txt"})
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  EXPECT_EQ(Tool({"mtype", "-i", esp, "::/EFI/debian/grub.cfg"}), "set default=0\n");
  EXPECT_EQ(Tool({"mtype", "-i", MadeImagePath(*platform, "usb") + "@@" + std::to_string(63 * 512), "::/readme.txt"}),
            "on the stick");
  std::string check = Tool({"minfo", "-i", esp, "::"});
  EXPECT_NE(check.find("SYSTEM"), std::string::npos) << "the label in upper case, as FAT keeps it\n" << check;
}

TEST_F(MadeImage, BlockIoReadsTheImageAndTheFileSystemTheSameFiles) {
  auto platform = Build(Laptop());
  const std::string disk = "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)";
  // The HD node holds start and size in hexadecimal: 0x800 is block 2048 and 0x927C0 is 600000
  // blocks.
  const std::string esp = disk + "/HD(1,GPT,6B2D4A1E-93C5-4F0E-8A7D-2C1E5B9F0A31,0x800,0x927C0)";
  std::vector<std::uint8_t> header = ReadBlocks(BlockIo(*platform, disk), 1, 1);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "EFI PART");
  // Blocks count from 0, so the last of 2000000 is 1999999, where GPT keeps its second header.
  std::vector<std::uint8_t> backup = ReadBlocks(BlockIo(*platform, disk), 1999999, 1);
  EXPECT_EQ(std::string(backup.begin(), backup.begin() + 8), "EFI PART") << "the backup header ends the disk";

  // Block I/O on the partition's handle counts from the partition's start, so block 0 here is
  // block 2048 of the disk, the FAT boot sector.
  std::optional<sim::FatGeometry> fat = sim::ReadFatBootSector(ReadBlocks(BlockIo(*platform, esp), 0, 1));
  ASSERT_TRUE(fat.has_value());
  EXPECT_EQ(fat->type, 32);
  EXPECT_EQ(fat->label, "SYSTEM");
  // The folder holds EFI/debian/grub.cfg, so this also checks that the lookup ignores case.
  EXPECT_EQ(ReadThroughFileSystem(*platform, esp, u"\\EFI\\DEBIAN\\GRUB.CFG"), "set default=0\n");

  // A block written stays in the run: the next machine reads the image as it was made.
  EFI_BLOCK_IO_PROTOCOL* io = BlockIo(*platform, esp);
  // One block of zeros wipes the boot sector. Reading it back through the same protocol must give
  // the zeros, while a second machine built from the same description must still find a valid boot
  // sector.
  std::vector<std::uint8_t> zeros(512, 0);
  ASSERT_EQ(io->WriteBlocks(io, io->Media->MediaId, 0, zeros.size(), zeros.data()), EFI_SUCCESS);
  EXPECT_EQ(ReadBlocks(io, 0, 1), zeros);
  auto again = Build(Laptop());
  EXPECT_TRUE(sim::ReadFatBootSector(ReadBlocks(BlockIo(*again, esp), 0, 1)).has_value());
}

TEST_F(MadeImage, ANameFatCannotHoldStaysOnTheVolumeAndIsNotedOffTheImage) {
  // The hex escape ends at "n", which is not a hex digit, so the name contains the single
  // character 0x01.
  WriteFile(base_ / "stick" / "EFI" / "bad\x01name.efi", "control character");
  WriteFile(base_ / "stick" / "EFI" / "good.efi", "plain");
  auto platform = Build(Laptop());
  // The MBR form of the HD node: 0x3F is start block 63 and 0x9C40 is 40000 blocks.
  const std::string stick = "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)/HD(1,MBR,0x1A2B3C4D,0x3F,0x9C40)";
  EXPECT_EQ(ReadThroughFileSystem(*platform, stick, u"\\EFI\\bad\x01name.efi"), "control character");
  std::string listing =
      Tool({"mdir", "-b", "-/", "-i", MadeImagePath(*platform, "usb") + "@@" + std::to_string(63 * 512), "::/"});
  EXPECT_NE(listing.find("::/EFI/good.efi"), std::string::npos) << listing;
  // Searching for the tail of the name also catches a copy whose control character was replaced by
  // another one.
  EXPECT_EQ(listing.find("name.efi"), std::string::npos) << listing;
  // Comparing the whole array proves that this file gave the only note, so good.efi and readme.txt
  // raised none.
  EXPECT_EQ(platform->Report()["devices"]["usb"]["medium"]["notes"],
            json::array({"partition 1: EFI/bad\x01name.efi is not on the disk image (FAT cannot hold its name)"}));
}

// FAT's type follows from its cluster count: FAT12 below 4085 clusters, FAT16 below 65525, FAT32
// from there on. The cases are 2 MiB, 32 MiB and about 98 MiB. At 200000 blocks, FAT32 needs
// clusters of one or two blocks, as four would give at most 50000 clusters.
TEST_F(MadeImage, FatTypeFollowsTheSize) {
  struct Case {
    std::uint64_t blocks;
    int type;
  } cases[] = {{4096, 12}, {65536, 16}, {200000, 32}};
  for (const Case& c : cases) {
    // The volume sits on the disk itself without partitions, so the boot sector is block 0 of the
    // disk and the path has no HD node.
    auto platform = Build({{{"kind", "disk"},
                            {"name", "card"},
                            {"controller", "ahci"},
                            {"bus", "sata"},
                            {"blocks", c.blocks},
                            {"volume", {{"folder", "stick"}}}}});
    auto* io = BlockIo(*platform, "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)");
    std::optional<sim::FatGeometry> fat = sim::ReadFatBootSector(ReadBlocks(io, 0, 1));
    ASSERT_TRUE(fat.has_value()) << c.blocks;
    EXPECT_EQ(fat->type, c.type) << c.blocks << " blocks";
    EXPECT_EQ(ReadThroughFileSystem(*platform, "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)", u"readme.txt"),
              "on the stick");
  }
}

TEST_F(MadeImage, AnUnchangedMachineReusesItsImageAndAChangedFileMakesANewOne) {
  // The platform is destroyed at the end of this statement, so the stat below also shows that the
  // image outlives the machine that made it.
  std::string first = MadeImagePath(*Build(Laptop()), "ssd");
  struct stat before {};
  ASSERT_EQ(stat(first.c_str(), &before), 0);
  std::string second = MadeImagePath(*Build(Laptop()), "ssd");
  struct stat after {};
  ASSERT_EQ(stat(second.c_str(), &after), 0);
  EXPECT_EQ(first, second);
  // Equal paths alone would not prove reuse, as a new file could have taken the old name; the
  // inode number tells the two apart.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the image was made again";

  // The new text is exactly as long as the old one, so a check of file sizes alone would miss the
  // change.
  WriteFile(base_ / "esp" / "EFI" / "debian" / "grub.cfg", "set default=1\n");
  auto changed = Build(Laptop());
  EXPECT_NE(MadeImagePath(*changed, "ssd"), first);
  EXPECT_EQ(Tool({"mtype", "-i", MadeImagePath(*changed, "ssd") + "@@" + std::to_string(2048 * 512),
                  "::/EFI/debian/grub.cfg"}),
            "set default=1\n");
}

TEST_F(MadeImage, LayoutsNoRealTableHoldsAndFilesThatDoNotFitAreErrors) {
  // 3 MiB of data, for the last case's partition of 4096 blocks, which is only 2 MiB.
  WriteFile(base_ / "big" / "big.bin", std::string(3 << 20, 'x'));
  struct Case {
    const char* name;
    json partitions;
    const char* error;
  } cases[] = {
      {"mixed formats",
       {{{"number", 1}, {"start", 2048}, {"size", 100}, {"signature", kEspGuid}},
        {{"number", 2}, {"start", 4096}, {"size", 100}, {"format", "mbr"}, {"signature", 1}}},
       "/devices/2/partitions/1/format: the partitions of a medium share one table"},
      {"two disk signatures",
       {{{"number", 1}, {"start", 2048}, {"size", 100}, {"format", "mbr"}, {"signature", 1}},
        {{"number", 2}, {"start", 4096}, {"size", 100}, {"format", "mbr"}, {"signature", 2}}},
       "/devices/2/partitions/1/signature: MBR partitions carry their disk's signature"},
      {"logical MBR number",
       {{{"number", 5}, {"start", 2048}, {"size", 100}, {"format", "mbr"}, {"signature", 1}}},
       "/devices/2/partitions/0/number: an MBR holds partitions 1 to 4"},
      {"inside the GPT",
       {{{"number", 1}, {"start", 20}, {"size", 100}, {"signature", kEspGuid}}},
       "/devices/2/partitions/0: the partition overlaps the GPT (usable blocks 34 to 99966)"},
      {"over the backup GPT",
       {{{"number", 1}, {"start", 99000}, {"size", 1000}, {"signature", kEspGuid}}},
       "/devices/2/partitions/0: the partition overlaps the GPT"},
      {"files too big",
       {{{"number", 1}, {"start", 2048}, {"size", 4096}, {"signature", kEspGuid}, {"volume", {{"folder", "big"}}}}},
       "/devices/2: partition 1: the files of"},
  };
  for (const Case& c : cases) {
    try {
      Build({{{"kind", "disk"},
              {"name", "disk"},
              {"controller", "ahci"},
              {"bus", "sata"},
              {"blocks", 100000},
              {"partitions", c.partitions}}});
      // Reached only if Build threw nothing, meaning the layout was accepted.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const sim::MachineError& error) {
      // Only the beginning is compared, so an expected text may stop before details such as a
      // folder's path.
      EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << c.name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace disk_test
