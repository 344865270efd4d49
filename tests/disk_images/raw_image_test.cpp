// Raw disk images as a machine's media, made here as a user makes them (sgdisk, mkfs.fat,
// mcopy, xorriso): the partition table gives the partitions and their nodes, a FAT gets a
// volume with the image's files, an El Torito CD presents its EFI boot image, and hostile
// images build a machine that reads them as the bytes they are.
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "sim/machine/machine_error.h"
#include "tests/disk_images/disk_fixture.h"

namespace disk_test {
namespace {

constexpr std::uint64_t kStickBlocks = 131072;  // 64 MiB
constexpr std::uint64_t kEspStart = 2048;
constexpr std::uint64_t kEspBlocks = 81920;  // 40 MiB: a FAT32 with 512-byte clusters

class RawImage : public DiskFixture {
 protected:
  // A GPT stick with one FAT32 system partition holding \EFI\BOOT\BOOTX64.EFI.
  fs::path MakeStick() {
    fs::path image = base_ / "disks" / "usb.img";
    fs::create_directories(image.parent_path());
    fs::resize_file((std::ofstream(image), image), kStickBlocks * 512);
    Tool({"sgdisk", "-a", "1", "-n", "1:2048:" + std::to_string(kEspStart + kEspBlocks - 1), "-t", "1:EF00", "-u",
          "1:5E1E0A2B-27C4-4F6B-9C1D-3A4B5C6D7E8F", image.string()});
    Tool({"mkfs.fat", "-F", "32", "-s", "1", "-n", "STICK", "--offset", std::to_string(kEspStart), image.string(),
          std::to_string(kEspBlocks / 2)});
    WriteFile(base_ / "files" / "EFI" / "BOOT" / "BOOTX64.EFI", "the stick's loader");
    Tool({"mcopy", "-s", "-i", image.string() + "@@" + std::to_string(kEspStart * 512),
          (base_ / "files" / "EFI").string(), "::/"});
    return image;
  }

  json Stick(const std::string& image) {
    return {{"kind", "disk"}, {"name", "stick"},   {"controller", "ahci"},
            {"bus", "sata"},  {"removable", true}, {"image", image}};
  }
};

const std::string kStickPath = "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)";
const std::string kEspPath = kStickPath + "/HD(1,GPT,5E1E0A2B-27C4-4F6B-9C1D-3A4B5C6D7E8F,0x800,0x14000)";

TEST_F(RawImage, GptStickGivesItsPartitionAndItsFilesAndKeepsTheImageUnchanged) {
  fs::path image = MakeStick();
  struct stat before {};
  ASSERT_EQ(stat(image.c_str(), &before), 0);
  auto platform = Build({Stick("disks/usb.img")});
  EXPECT_EQ(PathsWith(*platform, EFI_BLOCK_IO_PROTOCOL_GUID), (std::vector<std::string>{kStickPath, kEspPath}));
  EXPECT_EQ(PathsWith(*platform, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), std::vector<std::string>{kEspPath});
  EXPECT_EQ(ReadThroughFileSystem(*platform, kEspPath, u"\\efi\\boot\\bootx64.efi"), "the stick's loader");
  EXPECT_EQ(platform->Report()["devices"]["stick"]["children"]["partition 1"]["volume"]["label"], "STICK");

  EFI_BLOCK_IO_PROTOCOL* whole = BlockIo(*platform, kStickPath);
  EXPECT_EQ(whole->Media->LastBlock, kStickBlocks - 1);
  std::vector<std::uint8_t> written(512, 0xA5);
  ASSERT_EQ(whole->WriteBlocks(whole, whole->Media->MediaId, 5, written.size(), written.data()), EFI_SUCCESS);
  EXPECT_EQ(ReadBlocks(whole, 5, 1), written);
  struct stat after {};
  ASSERT_EQ(stat(image.c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec) << "the run wrote the user's image";
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST_F(RawImage, MbrStickAndAWholeMediumFat) {
  fs::path mbr = base_ / "mbr.img";
  fs::resize_file((std::ofstream(mbr), mbr), 65536 * 512);
  sim::ToolLimits limits;
  limits.input = "label: dos\nlabel-id: 0xCAFE0001\nstart=2048, size=40000, type=c\n";
  ASSERT_TRUE(sim::RunTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", mbr.string()}, limits).Succeeded());
  Tool({"mkfs.fat", "--offset", "2048", mbr.string(), "20000"});
  WriteFile(base_ / "a.txt", "on the MBR stick");
  Tool({"mcopy", "-i", mbr.string() + "@@" + std::to_string(2048 * 512), (base_ / "a.txt").string(), "::/"});

  fs::path floppy = base_ / "floppy.img";
  Tool({"mkfs.fat", "-C", floppy.string(), "1440"});
  Tool({"mcopy", "-i", floppy.string(), (base_ / "a.txt").string(), "::/b.txt"});

  auto platform = Build({Stick("mbr.img"),
                         {{"kind", "disk"},
                          {"name", "floppy"},
                          {"controller", "ahci"},
                          {"bus", "sata"},
                          {"port", 1},
                          {"image", "floppy.img"}}});
  const std::string partition = kStickPath + "/HD(1,MBR,0xCAFE0001,0x800,0x9C40)";
  const std::string floppy_path = "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)";
  EXPECT_EQ(PathsWith(*platform, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID),
            (std::vector<std::string>{partition, floppy_path}));
  EXPECT_EQ(ReadThroughFileSystem(*platform, partition, u"A.TXT"), "on the MBR stick");
  EXPECT_EQ(ReadThroughFileSystem(*platform, floppy_path, u"b.txt"), "on the MBR stick");
}

TEST_F(RawImage, ElToritoCdPresentsItsEfiBootImage) {
  fs::path boot = base_ / "cd" / "efi.img";
  fs::create_directories(boot.parent_path());
  Tool({"mkfs.fat", "-C", boot.string(), "2880"});
  WriteFile(base_ / "files" / "EFI" / "BOOT" / "BOOTX64.EFI", "the CD's loader");
  Tool({"mcopy", "-s", "-i", boot.string(), (base_ / "files" / "EFI").string(), "::/"});
  WriteFile(base_ / "cd" / "README.TXT", "iso9660 side");
  Tool({"xorriso", "-as", "mkisofs", "-quiet", "-o", (base_ / "cd.iso").string(), "-e", "efi.img", "-no-emul-boot",
        (base_ / "cd").string()});

  auto platform = Build({{{"kind", "disk"},
                          {"name", "dvd"},
                          {"controller", "ahci"},
                          {"bus", "sata"},
                          {"media", "cdrom"},
                          {"image", "cd.iso"}}});
  std::vector<std::string> volumes = PathsWith(*platform, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
  ASSERT_EQ(volumes.size(), 1u);
  // The default entry (0) holds the image, 2880 KiB = 1440 CD blocks.
  EXPECT_EQ(volumes[0].rfind(kStickPath + "/CDROM(0x0,", 0), 0u) << volumes[0];
  EXPECT_NE(volumes[0].find(",0x5A0)"), std::string::npos) << volumes[0];
  EXPECT_EQ(ReadThroughFileSystem(*platform, volumes[0], u"\\EFI\\BOOT\\BOOTX64.EFI"), "the CD's loader");
  EFI_BLOCK_IO_PROTOCOL* image = BlockIo(*platform, volumes[0]);
  EXPECT_EQ(image->Media->BlockSize, 2048u);
  EXPECT_TRUE(image->Media->ReadOnly);
}

// Overwrites bytes of a file in place.
void Patch(const fs::path& file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Peek(const fs::path& file, std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

TEST_F(RawImage, HostileImagesBuildAMachineThatReadsTheirBytes) {
  const fs::path made = MakeStick();
  const fs::path image = base_ / "disks" / "hostile.img";
  constexpr std::uint64_t kEsp = kEspStart * 512;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::size_t volumes;  // at most
  } cases[] = {
      {"FAT chains that loop",
       [](const fs::path& file) {
         std::vector<std::uint8_t> reserved = Peek(file, kEsp + 14, 2);
         std::vector<std::uint8_t> loops;
         for (std::uint32_t cluster = 0; cluster < 16; ++cluster)
           for (int i = 0; i < 4; ++i) loops.push_back(static_cast<std::uint8_t>(cluster >> (8 * i)));
         Patch(file, kEsp + (reserved[0] | (reserved[1] << 8)) * 512 + 8, {loops.begin() + 8, loops.end()});
       },
       1},
      {"boot sector with zero sectors per cluster", [](const fs::path& file) { Patch(file, kEsp + 13, {0}); }, 0},
      {"boot sector claiming 4 GiB of sectors",
       [](const fs::path& file) {
         Patch(file, kEsp + 32, {0xFF, 0xFF, 0xFF, 0xFF});
       },
       1},
      {"both GPT headers gone",
       [](const fs::path& file) {
         Patch(file, 512, {0});
         Patch(file, (kStickBlocks - 1) * 512, {0});
       },
       0},
      {"all bytes 0xFF", [](const fs::path& file) { Patch(file, 0, std::vector<std::uint8_t>(1 << 20, 0xFF)); }, 0},
      {"cut after the primary table", [](const fs::path& file) { fs::resize_file(file, 40 * 512); }, 0},
  };
  for (const Case& c : cases) {
    fs::copy_file(made, image, fs::copy_options::overwrite_existing);
    c.damage(image);
    auto platform = Build({Stick("disks/hostile.img")});
    std::vector<std::string> volumes = PathsWith(*platform, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
    EXPECT_LE(volumes.size(), c.volumes) << c.name;
    EFI_BLOCK_IO_PROTOCOL* whole = BlockIo(*platform, kStickPath);
    EXPECT_EQ(ReadBlocks(whole, 0, 1), Peek(image, 0, 512)) << c.name;
  }
}

TEST_F(RawImage, ImageEntriesThatCannotBeUsedAreErrors) {
  MakeStick();
  ASSERT_EQ(mkfifo((base_ / "fifo.img").c_str(), 0600), 0);
  WriteFile(base_ / "tiny.img", "short");
  WriteFile(base_.parent_path() / ("outside_" + std::to_string(getpid()) + ".img"), std::string(4096, 0));
  struct Case {
    json extra;
    std::string image;
    std::string error;
  } cases[] = {
      {{{"blocks", 100}}, "disks/usb.img", "/devices/2/blocks: a medium with an \"image\" takes this from the image"},
      {{{"volume", {{"folder", "files"}}}}, "disks/usb.img", "/devices/2/volume: a medium with an \"image\""},
      {json::object(), "fifo.img", "is not a regular file"},
      {json::object(), "missing.img", "cannot be opened"},
      {json::object(), "tiny.img", "/devices/2/image: the image is smaller than one block"},
      {json::object(), "../outside_" + std::to_string(getpid()) + ".img", "leads outside the machine file's folder"},
  };
  for (const Case& c : cases) {
    json device = Stick(c.image);
    for (auto& [key, value] : c.extra.items()) device[key] = value;
    try {
      Build({device});
      ADD_FAILURE() << c.image << ": accepted";
    } catch (const sim::MachineError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
  fs::remove(base_.parent_path() / ("outside_" + std::to_string(getpid()) + ".img"));
}

}  // namespace
}  // namespace disk_test
