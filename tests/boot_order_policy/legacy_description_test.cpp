// Legacy device descriptions built from BBS table entries, description strings in
// real-mode memory and HDD information records, with and without the platform's
// feature data.
#include "boot_manager/enumeration/legacy/legacy_description.h"

#include <cstring>
#include <map>
#include <string>

#include "boot_manager/core/driver_state.h"
#include "hw/host/bus.h"
#include "support/hii/hii_services.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "tests/device_paths/firmware_fixture.h"

namespace {

// Serves the first megabyte (real-mode memory) from a byte map; everything else goes to
// the simulated platform's bus.
class LowMemoryBus : public HwBus {
 public:
  // The next bus is borrowed, not owned, and has to outlive this object.
  explicit LowMemoryBus(HwBus* next) : next_(next) {}
  std::uint32_t PortRead(std::uint16_t port, unsigned width) override { return next_->PortRead(port, width); }
  void PortWrite(std::uint16_t port, unsigned width, std::uint32_t value) override {
    next_->PortWrite(port, width, value);
  }
  // Puts the value together from single bytes, lowest address in the lowest bits: 34 12 read with
  // width 2 gives 0x1234. Addresses that were never filled read as zero. The start address alone
  // decides which bus serves the read.
  std::uint64_t MemoryRead(std::uint64_t address, unsigned width) override {
    if (address >= 0x100000) return next_->MemoryRead(address, width);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      auto found = bytes.find(address + i);
      value |= static_cast<std::uint64_t>(found == bytes.end() ? 0 : found->second) << (8 * i);
    }
    return value;
  }
  // Writes go to the next bus even below one megabyte, so they do not show up in later reads
  // there; PutText is the way to fill that memory.
  void MemoryWrite(std::uint64_t address, unsigned width, std::uint64_t value) override {
    next_->MemoryWrite(address, width, value);
  }
  bool InterruptsEnabled() override { return next_->InterruptsEnabled(); }
  void SetInterruptsEnabled(bool enabled) override { next_->SetInterruptsEnabled(enabled); }
  std::uint64_t ReadTimeStampCounter() override { return next_->ReadTimeStampCounter(); }

  // The loop runs one step past the text to store the terminating zero, so a shorter text put over
  // a longer one still ends in the right place.
  void PutText(std::uint64_t address, const std::string& text) {
    for (std::size_t i = 0; i <= text.size(); ++i) bytes[address + i] = i < text.size() ? text[i] : 0;
  }
  std::map<std::uint64_t, std::uint8_t> bytes;

 private:
  HwBus* next_;
};

constexpr UINT16 kTextSegment = 0xF000;
// Segment times 16 plus offset gives 0xF1234, which is below 0x100000 and so is served from the
// byte map.
constexpr UINT16 kTextOffset = 0x1234;

struct Entry {
  UINT16 type;
  const char* own = nullptr;  // description string, null for none
  UINT16 priority = 0;
};

class LegacyDescriptionTest : public device_paths_test::FirmwareTest {
 protected:
  // Starts the platform; a null feature list means no PlatformFeatureDataProtocol.
  void Begin(const std::map<std::string, int>* feature) {
    // The feature offsets are the JSON keys, as decimal strings. An empty map still creates the
    // feature device, which is a different case from passing null.
    nlohmann::json devices = nlohmann::json::array({{{"kind", "hii-database"}}});
    if (feature != nullptr) {
      nlohmann::json data = {{"kind", "platform-feature-data"}, {"bytes", nlohmann::json::object()}};
      for (const auto& [offset, value] : *feature) data["bytes"][offset] = value;
      devices.push_back(data);
    }
    nlohmann::json variables =
        nlohmann::json::array({{{"name", "PlatformLang"}, {"attributes", 7}, {"data", {{"asciiz", "en-US"}}}}});
    Start(devices, variables);
    gDriverCore.Variables.RuntimeServices = Rt();
    // The HII state is reset and located again for each platform, because a test may call Begin
    // several times and must not go on with the protocols of an earlier one.
    ResetHiiServices();
    LocateHiiProtocols();
    gHii.LibraryStrings = AddHiiPackageList(&kBootLibPackageListGuid, nullptr, kBootLibStringPackages);
    ASSERT_NE(gHii.LibraryStrings, nullptr);
    // The bus is wrapped after Start, so that the current bus is the one of the simulated
    // platform. The old pointer is kept for End to put back.
    bus_ = std::make_unique<LowMemoryBus>(&HwCurrentBus());
    previous_ = HwSetBus(bus_.get());
  }
  // Puts the old bus back before the wrapper is destroyed and the platform torn down, so that the
  // current bus never points at a dead object. Tests call this after each case and the framework
  // calls it again through TearDown; the check on bus_ keeps the second call from installing a
  // stale pointer.
  void End() {
    if (bus_) HwSetBus(previous_);
    bus_.reset();
    FirmwareTest::TearDown();
    ResetHiiServices();
  }
  void TearDown() override { End(); }

  // Needs Begin first, since the text is stored through bus_. Without an own text, the segment and
  // offset stay zero, which stands for no description.
  BbsTableEntry Make(const Entry& entry) {
    BbsTableEntry bbs = {};
    bbs.BootPriority = entry.priority;
    bbs.DeviceType = entry.type;
    if (entry.own != nullptr) {
      bbs.DescStringSegment = kTextSegment;
      bbs.DescStringOffset = kTextOffset;
      bus_->PutText(kTextSegment * 16ull + kTextOffset, entry.own);
    }
    return bbs;
  }

  std::u16string Describe(const Entry& entry, const HddInfoRecord* hdd, UINTN index) {
    BbsTableEntry bbs = Make(entry);
    CHAR16* text = LegacyDeviceDescription(&bbs, hdd, index);
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return u"(null)";
    // The constant is a size in bytes, so half of it is the number of characters; the last one
    // must be zero however long the text is.
    EXPECT_EQ(text[kLegacyDescriptionBytes / 2 - 1], 0);
    return TakeText(text);
  }

  std::unique_ptr<LowMemoryBus> bus_;
  HwBus* previous_ = nullptr;
};

// Cuts each character to one byte, which is enough for the ASCII texts compared here.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Eight HDD information records with the model text of IDE device Index (1 to 16)
// stored as the drive reports it: the two bytes of each word swapped.
std::vector<HddInfoRecord> HddInfo(std::map<int, std::string> models) {
  std::vector<HddInfoRecord> records(kHddInfoRecordCount);
  std::memset(records.data(), 0, records.size() * sizeof(HddInfoRecord));
  for (const auto& [index, model] : models) {
    // Two devices share a record, the odd index as master and the even one as slave: 3 and 4 both
    // fall in record 1, and 16 is the slave of record 7.
    HddInfoRecord& record = records[(index - 1) / 2];
    UINT8* block = (index & 1) != 0 ? record.Master : record.Slave;
    // Flipping the lowest bit of the position swaps each pair, so "ST" is stored as "TS". Text
    // beyond kAtaModelSize is cut, and bytes not written stay zero.
    for (std::size_t i = 0; i < model.size() && i < kAtaModelSize; ++i) block[kAtaModelOffset + (i ^ 1)] = model[i];
  }
  return records;
}

TEST_F(LegacyDescriptionTest, GenericNamesWithoutHddInfo) {
  struct Case {
    UINTN index;
    Entry entry;
    const char* expected;
  };
  // Index 6 gives "CDROM 1" and 16 gives "Harddisk 11", the index less 5; index 5 itself gets no
  // number, and neither does 17, which is past the last IDE device. With an own text, the number
  // still follows at index 9 ("ST500 4"), and the USB text is cut after 32 characters.
  const Case cases[] = {
      {1, {kBbsTypeHarddisk}, "Primary Master Harddisk"},
      {2, {kBbsTypeCdrom}, "Primary Slave CDROM"},
      {3, {kBbsTypeFloppy}, "Secondary Master Floppy"},
      {4, {kBbsTypeBev}, "Secondary Slave BEVe"},
      {0, {kBbsTypePcmcia}, "PCMCIAe"},
      {7, {kBbsTypeUsb}, "USB"},
      {8, {kBbsTypeEmbeddedNetwork}, "Network"},
      {1, {0x42}, "Primary Master Unknown"},
      // IDE devices past the first two channels are counted from index 5.
      {6, {kBbsTypeCdrom}, "CDROM 1"},
      {16, {kBbsTypeHarddisk}, "Harddisk 11"},
      {17, {kBbsTypeHarddisk}, "Harddisk"},
      {5, {kBbsTypeFloppy}, "Floppy"},
      // An own description replaces the word and the position.
      {1, {kBbsTypeHarddisk, "ST500"}, "ST500"},
      {9, {kBbsTypeHarddisk, "ST500"}, "ST500 4"},
      {2, {kBbsTypeUsb, "0123456789abcdef0123456789ABCDEF-cut"}, "0123456789abcdef0123456789ABCDEF"},
  };
  // Both feature bytes are set, yet no type name is added: without HDD information the generic
  // text is returned undecorated.
  const std::map<std::string, int> feature = {{"24", 2}, {"30", 2}};
  Begin(&feature);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Narrow(Describe(c.entry, nullptr, c.index)), c.expected);
  }
}

TEST_F(LegacyDescriptionTest, DecoratedByDeviceTypeAndFeatureBytes) {
  struct Case {
    std::map<std::string, int> feature;
    Entry entry;
    UINTN index;
    const char* expected;
  };
  // For a hard disk, byte 30 set to 2 gives type name and device text, while byte 24 set to 2
  // gives the type name alone, also when both are set for the CD drive. Trailing spaces are
  // trimmed before joining. The model text for index 16 ends after 40 characters, and index 17 has
  // no record, so it gets the placeholder.
  const Case cases[] = {
      {{{"30", 2}}, {kBbsTypeHarddisk, "ST500"}, 1, "Internal Hard Drive - ST500"},
      {{{"24", 2}}, {kBbsTypeHarddisk, "ST500"}, 1, "Internal Hard Drive"},
      {{}, {kBbsTypeFloppy, "Mitsumi  "}, 1, "USB Floppy - Mitsumi"},
      {{{"24", 2}, {"30", 2}}, {kBbsTypeCdrom, "HL-DT-ST"}, 2, "Internal CD/DVD ROM Drive"},
      // USB disks keep their own name unless the platform asks for the type name.
      {{}, {kBbsTypeUsbHarddisk, "SanDisk Cruzer   "}, 9, "SanDisk Cruzer"},
      {{{"24", 2}}, {kBbsTypeUsbHarddisk, "SanDisk"}, 9, "USB Hard Drive - SanDisk"},
      {{{"24", 2}}, {kBbsTypeUsbCdrom, "Plextor"}, 9, "USB CD/DVD ROM Drive - Plextor"},
      {{}, {kBbsTypeUsbCdrom, "Plextor"}, 9, "Plextor"},
      {{{"24", 2}}, {kBbsTypeBev, "iPXE"}, 9, "USB Network Adapter (IPv4 Legacy)"},
      {{{"30", 2}}, {kBbsTypeBev, "iPXE"}, 9, "USB Network Adapter"},
      // Types without a name, and entries to ignore, have an empty description.
      {{{"30", 2}}, {kBbsTypeUsb, "Stick"}, 9, ""},
      {{{"30", 2}}, {kBbsTypeHarddisk, "ST500", kBbsIgnoreEntry}, 1, ""},
      // Without an own description: the IDE model text, else a placeholder.
      {{{"30", 2}}, {kBbsTypeHarddisk}, 3, "Internal Hard Drive - WDC WD5000AAKX"},
      {{{"30", 2}}, {kBbsTypeHarddisk}, 4, "Internal Hard Drive - ST31000528AS"},
      {{{"30", 2}}, {kBbsTypeHarddisk}, 16, "Internal Hard Drive - FULL-MODEL-TEXT-OF-FORTY-CHARACTERS-ABCD"},
      {{{"30", 2}}, {kBbsTypeHarddisk}, 17, "Internal Hard Drive - Unknow Device"},
  };
  const auto hdd =
      HddInfo({{3, "WDC WD5000AAKX      "}, {4, "ST31000528AS"}, {16, "FULL-MODEL-TEXT-OF-FORTY-CHARACTERS-ABCDEFGH"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The feature bytes belong to the platform, so each case needs a new one.
    Begin(&c.feature);
    EXPECT_EQ(Narrow(Describe(c.entry, hdd.data(), c.index)), c.expected);
    End();
  }
}

TEST_F(LegacyDescriptionTest, BaseTextStaysWithoutFeatureData) {
  Begin(nullptr);
  const auto hdd = HddInfo({{1, "WDC WD5000AAKX  "}});
  // Without feature data the model text comes back as stored, with its trailing spaces; the
  // trimming belongs to the decoration.
  EXPECT_EQ(Narrow(Describe({kBbsTypeHarddisk}, hdd.data(), 1)), "WDC WD5000AAKX  ");
  // The slave block of the first record is all zero, so the model text is empty and no placeholder
  // takes its place.
  EXPECT_EQ(Narrow(Describe({kBbsTypeHarddisk}, hdd.data(), 2)), "");
  EXPECT_EQ(Narrow(Describe({kBbsTypeUsbHarddisk, "SanDisk"}, hdd.data(), 9)), "SanDisk");
  // Index 0 is no IDE device and gives "Floppy", whatever the device type says.
  EXPECT_EQ(Narrow(Describe({kBbsTypeHarddisk}, hdd.data(), 0)), "Floppy");
}

TEST_F(LegacyDescriptionTest, LocalizedTypeName) {
  const std::map<std::string, int> feature = {{"30", 2}};
  Begin(&feature);
  // Overwrites the en-US value that Begin stored, before any description is built.
  SetGlobal(u"PlatformLang", device_paths_test::Bytes{'f', 'r', '-', 'F', 'R', 0});
  // With null HDD information the own text is returned alone, so the language makes no difference;
  // the next call passes zeroed records, and their presence is enough to add the French type name.
  EXPECT_EQ(Describe({kBbsTypeHarddisk, "ST500"}, nullptr, 0), u"ST500");
  const auto hdd = HddInfo({});
  EXPECT_EQ(Describe({kBbsTypeHarddisk, "ST500"}, hdd.data(), 1), u"Disque dur interne - ST500");
}

}  // namespace
