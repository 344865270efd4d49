// Library initialisation steps on the simulated platform: the timer calibration wait,
// the flash map in recovery, the variable store's place in flash, the S3 boot script
// table and its lock, the CMOS image settled against CMOS, runtime registrations.
#include <vector>

#include "boot_manager/core/boot_script_table.h"
#include "boot_manager/core/cmos_backup.h"
#include "boot_manager/core/flash_map_setup.h"
#include "boot_manager/core/timer_calibration.h"
#include "boot_manager/core/variable_store_setup.h"
#include "boot_manager/entry/driver_entry.h"
#include "sim/buses/cmos.h"
#include "sim/buses/system_bus.h"
#include "sim/platform/host_images.h"
#include "sim/smm/smm_device.h"
#include "support/platform_config/cmos_image.h"
#include "support/platform_config/lock_box.h"
#include "support/platform_config/pcd_access.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::BuildFlashMap;
using spine::testing::HexOf;
using spine::testing::PlatformTest;

// ---- timer calibration ----

class TimerCalibration : public PlatformTest {};

// Runs the wait once with interrupts on and once with them off, on a fresh machine each time. The
// wait has to leave the flag as it found it, whichever state that was.
TEST_F(TimerCalibration, WaitsAbout363TicksAndRestoresTheInterruptFlag) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Use("{}");
    Platform().Bus().SetInterruptsEnabled(enabled);
    // The counter is read before the call because only the difference matters; starting the
    // machine may already have moved it.
    std::uint64_t disables = Platform().Bus().InterruptDisableCount();
    std::uint64_t start = Platform().Clock().NowNanoseconds();
    TimerCalibrationWait();
    // 363 ticks at 3,579,545 ticks a second are 101,409 ns after integer division, so the
    // simulated clock must advance by at least that much.
    EXPECT_GE(Platform().Clock().NowNanoseconds() - start, 363ull * 1'000'000'000 / 3'579'545);
    EXPECT_EQ(Platform().Bus().InterruptsEnabled(), enabled);
    // Interrupts that are already off must not be disabled a second time, so the count rises by
    // one only in the enabled pass.
    EXPECT_EQ(Platform().Bus().InterruptDisableCount(), disables + (enabled ? 1 : 0));
  }
}

// The HOB alone makes the wait return early. The 10,000 ns limit leaves room for the lookup but
// lies far below the 101,409 ns of a real wait, and the unchanged disable count shows that the
// interrupt flag was not touched.
TEST_F(TimerCalibration, SkippedWhenThePlatformAlreadyCalibrated) {
  Use(R"({"hobs": [{"guid": "3fca54f6-e1a2-4b20-be76-926b4b48bfaa"}]})");
  std::uint64_t start = Platform().Clock().NowNanoseconds();
  std::uint64_t disables = Platform().Bus().InterruptDisableCount();
  TimerCalibrationWait();
  EXPECT_LT(Platform().Clock().NowNanoseconds() - start, 10'000u);
  EXPECT_EQ(Platform().Bus().InterruptDisableCount(), disables);
}

// ---- flash map location ----

class FlashMapLocation : public PlatformTest {
 protected:
  // One region at offset 0x10 with size 0x20 in a flash that starts at 0xFF000000, so a successful
  // lookup must give 0xFF000010.
  std::vector<std::uint8_t> Map() { return BuildFlashMap(0xFF000000, {{kFlashRegionBuildInfo, {}, 0x10, 0x20}}); }
};

TEST_F(FlashMapLocation, RecoveryModeTakesTheRecoveryHobOrThePcd) {
  struct Case {
    const char* name;
    std::string extra;
    bool found;
  };
  const std::string window =
      R"("memory_windows": [{"name": "map", "base": "0xFFE00000", "read_only": true, "data": ")" + HexOf(Map()) +
      R"("}])";
  const Case cases[] = {
      {"recovery HOB", R"("hobs": [{"guid": "cfae18a2-35e1-4ff1-8f98-eb84cd70ffb0", "data": {"u64": "0xFFE00000"}}])",
       true},
      {"PCD", R"("pcds": [{"space": "c51f1883-df00-4f6a-08a0-369f6098fdaf", "token": "0x30000017", "type": "u64",
                  "value": "0xFFE00000"}])",
       true},
      {"recovery HOB wins over the PCD",
       R"("hobs": [{"guid": "cfae18a2-35e1-4ff1-8f98-eb84cd70ffb0", "data": {"u64": 0}}],
          "pcds": [{"space": "c51f1883-df00-4f6a-08a0-369f6098fdaf", "token": "0x30000017", "type": "u64",
                    "value": "0xFFE00000"}])",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(R"({"boot_mode": 32, )" + window + ", " + c.extra + "}");
    LocateFlashMap();
    UINT64 address = 0, size = 0;
    EXPECT_EQ(FlashMapGetRegion(&kFlashRegionBuildInfo, &address, &size), c.found ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ(address, c.found ? 0xFF000010u : 0u);
    if (c.found) {
      EXPECT_FALSE(gDriverCore.Flash.OnBus) << "lookups read the runtime pool copy";
      EXPECT_EQ(Platform().Boot().FindHandles(kFlashMapCopyProtocolGuid).size(), 1u);
    }
  }
}

// The PCD that serves as a source in recovery is set here too, yet no map, no exit event and no
// protocol handle may result, since the boot mode is not recovery and no HOB carries the map.
TEST_F(FlashMapLocation, NormalBootWithoutTheHobHasNoMap) {
  Use(R"({"pcds": [{"space": "c51f1883-df00-4f6a-08a0-369f6098fdaf", "token": "0x30000017", "type": "u64",
                    "value": "0xFFE00000"}]})");
  LocateFlashMap();
  EXPECT_EQ(gDriverCore.Flash.Map, nullptr);
  EXPECT_EQ(gDriverCore.Flash.ExitBootServicesEvent, nullptr);
  EXPECT_TRUE(Platform().Boot().FindHandles(kFlashMapCopyProtocolGuid).empty());
}

// The count must succeed before the exit, so that the later EFI_UNSUPPORTED can only come from
// exit-boot-services and not from a map that was never found. The event field is cleared as well,
// leaving no stale handle.
TEST_F(FlashMapLocation, ExitBootServicesClosesTheLookups) {
  Use(R"({"hobs": [{"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93", "data": ")" + HexOf(Map()) + R"("}]})");
  LocateFlashMap();
  UINTN count = 0;
  ASSERT_EQ(FlashMapCountVisible(&count), EFI_SUCCESS);
  ASSERT_EQ(Platform().ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(FlashMapCountVisible(&count), EFI_UNSUPPORTED);
  EXPECT_EQ(gDriverCore.Flash.ExitBootServicesEvent, nullptr);
}

// The size in the map's header and the size of the HOB data disagree. The copy is allocated by the
// header, filled from the 40 bytes that exist and left zero beyond them, so the region's entry is
// incomplete and the lookup finds no match instead of reading past the HOB.
TEST_F(FlashMapLocation, AHobShorterThanItsMapIsCopiedOnlyAsFarAsItGoes) {
  auto map = Map();
  auto cut = std::vector<std::uint8_t>(map.begin(), map.begin() + 40);  // header and part of the entry
  Use(R"({"hobs": [{"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93", "data": ")" + HexOf(cut) + R"("}]})");
  LocateFlashMap();
  ASSERT_NE(gDriverCore.Flash.Map, nullptr);
  EXPECT_EQ(gDriverCore.Flash.Extent, map.size()) << "the copy has the size the header gives";
  UINT64 address = 0, size = 0;
  EXPECT_EQ(FlashMapGetRegion(&kFlashRegionBuildInfo, &address, &size), EFI_NOT_FOUND)
      << "the missing bytes read as zero";
}

// ---- variable store access ----

class VariableStoreRegion : public PlatformTest {};

TEST_F(VariableStoreRegion, FindsTheStoreInsideItsFirmwareVolume) {
  std::vector<std::uint8_t> volume(0x40, 0);
  volume[0x30] = 0x48;
  auto map =
      BuildFlashMap(0xFF000000, {{kFlashRegionById, {}, 0x100, 0x10}, {kFlashRegionVariableStore, {}, 0x2000, 0x40}});
  Use(R"({"hobs": [{"guid": "77f7a464-7409-4a19-8aae-3f36a2028b93", "data": ")" + HexOf(map) +
      R"("}], "memory_windows": [{"name": "fv", "base": "0xFF002000", "read_only": true, "data": ")" + HexOf(volume) +
      R"("}]})");
  LocateFlashMap();
  EXPECT_EQ(SetUpVariableStoreAccess(), EFI_SUCCESS);
  EXPECT_EQ(gDriverCore.Variables.ZeroIdRegion, 0xFF000100u);
  EXPECT_EQ(gDriverCore.Variables.VariableStoreStart, 0xFF002048u);
  EXPECT_EQ(gDriverCore.Variables.RuntimeServices, Platform().SystemTable()->RuntimeServices);
}

// EFI_NOT_FOUND concerns only the store's address. The runtime services pointer and the exit event
// must be set up regardless, because variable reads and writes depend on them and on the flag that
// the event sets.
TEST_F(VariableStoreRegion, WithoutTheRegionTheAccessLayerStillWorks) {
  Use("{}");
  EXPECT_EQ(SetUpVariableStoreAccess(), EFI_NOT_FOUND);
  EXPECT_EQ(gDriverCore.Variables.RuntimeServices, Platform().SystemTable()->RuntimeServices);
  ASSERT_NE(gDriverCore.Variables.ExitBootServicesEvent, nullptr);
  ASSERT_EQ(Platform().ExitBootServices(), EFI_SUCCESS);
  EXPECT_TRUE(gDriverCore.Variables.AfterExitBootServices);
  EXPECT_EQ(gDriverCore.Variables.ExitBootServicesEvent, nullptr) << "the event closed itself";
}

// ---- S3 boot script table ----

constexpr char kBootScriptPcd[] =
    R"({"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": "0x30000", "type": "u64", "value": 0})";

class BootScriptTable : public PlatformTest {
 protected:
  // The argument is the inside of the JSON array, so an empty string gives a machine without the
  // PCD. The SMM device is always added, which LockBoxSeen relies on.
  void UseMachine(const char* pcds) {
    Use(std::string(R"({"pcds": [)") + pcds + R"(], "devices": [{"kind": "smm", "region_pages": 1}]})");
  }
  const sim::LockBox& LockBoxSeen() { return Platform().FirstDevice<sim::SmmDevice>()->LockBoxHandler(); }
  // Each call installs the protocol on a new handle, so a second call raises the notification
  // again; the test for saving only once needs that.
  void SignalReadyToLock() { Platform().Boot().InstallOnNewHandle(kDxeSmmReadyToLockProtocolGuid, nullptr); }
};

// A PCD value of 0 means that no record exists yet, so one is made. The limit is checked on
// address + 4096 because the whole page, not just its first byte, has to lie below 4 GiB.
TEST_F(BootScriptTable, CreatesTheRecordBelow4GiBAndPublishesItInThePcd) {
  UseMachine(kBootScriptPcd);
  SetUpBootScriptTable();
  BootScriptTableRecord* record = gDriverCore.BootScriptTable;
  ASSERT_NE(record, nullptr);
  auto address = reinterpret_cast<std::uintptr_t>(record);
  EXPECT_LE(address + 4096, 0x100000000u);
  EXPECT_EQ(address % 4096, 0u);
  EXPECT_EQ(PcdGet64(kBootScriptPcdTokenSpace, kBootScriptTablePcdToken), address);
  EXPECT_EQ(+record->TableBase, 0u);
  EXPECT_NE(gDriverCore.ReadyToLockEvent, nullptr);
  EXPECT_TRUE(LockBoxSeen().Messages().empty()) << "nothing is locked before ready-to-lock";
}

// Closing the table appends a 3-byte terminator, which must fit in the single 4096-byte page.
// Length 4093 is the largest that works, 4093 + 3 = 4096; length 4094 would need 4097 and is left
// without one. All three cases are still locked and saved.
TEST_F(BootScriptTable, ReadyToLockClosesTheTableAndSavesItOnce) {
  struct Case {
    UINT32 length;
    bool terminated;
  };
  for (const Case& c : {Case{10, true}, Case{4093, true}, Case{4094, false}}) {
    SCOPED_TRACE(c.length);
    UseMachine(kBootScriptPcd);
    SetUpBootScriptTable();
    EFI_PHYSICAL_ADDRESS table = 0;
    ASSERT_EQ(Boot()->AllocatePages(AllocateAnyPages, EfiReservedMemoryType, 1, &table), EFI_SUCCESS);
    auto* bytes = reinterpret_cast<UINT8*>(table);
    // A fill that differs from the terminator bytes makes any write, or the lack of one, visible.
    std::memset(bytes, 0xCC, 4096);
    BootScriptTableRecord* record = gDriverCore.BootScriptTable;
    record->TableBase = table;
    record->TableLength = c.length;
    record->TablePages = 1;

    SignalReadyToLock();
    EXPECT_EQ(record->Locked, 1);
    if (c.terminated) {
      EXPECT_EQ((std::vector<UINT8>(bytes + c.length, bytes + c.length + 3)), (std::vector<UINT8>{0xFF, 0x00, 0x03}));
      UINT32 stored = 0;
      // The total length sits at byte 5 of the table, which is not aligned for a 32-bit read, so
      // it is copied out. It counts the terminator too: 10 becomes 13 and 4093 becomes 4096.
      std::memcpy(&stored, bytes + 5, 4);
      EXPECT_EQ(stored, c.length + 3);
    } else {
      EXPECT_EQ(bytes[4095], 0xCC) << "a terminator that does not fit is not written past the table";
    }
    const auto& messages = LockBoxSeen().Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].command, kLockBoxSave);
    EXPECT_EQ(messages[0].entry, kBootScriptTableLockBoxGuid);
    EXPECT_EQ(messages[0].buffer_or_attributes, table);
    // The save covers whole pages, TablePages * 4096, and not just the bytes in use, so the length
    // is the same in all three cases.
    EXPECT_EQ(messages[0].length, 4096u);
    EXPECT_EQ(messages[1].command, kLockBoxSetAttributes);
    EXPECT_EQ(messages[1].buffer_or_attributes, kLockBoxRestoreInPlace);
    EXPECT_EQ(messages[2].entry, kBootScriptBaseLockBoxGuid);
    // The second save covers the TableBase field itself, 8 bytes inside the record, so that the
    // table's address is kept along with its contents.
    EXPECT_EQ(messages[2].buffer_or_attributes, reinterpret_cast<std::uintptr_t>(&record->TableBase));
    EXPECT_EQ(messages[2].length, 8u);
    EXPECT_EQ(messages[3].command, kLockBoxSetAttributes);
    for (const auto& m : messages) EXPECT_EQ(m.status, EFI_SUCCESS);

    SignalReadyToLock();
    EXPECT_EQ(LockBoxSeen().Messages().size(), 4u) << "a locked table is not saved again";
  }
}

TEST_F(BootScriptTable, AnExistingRecordIsKeptAndAMissingPcdFreesThePage) {
  UseMachine(
      R"({"space": "a1aff049-fdeb-442a-b320-13ab4cb72bbc", "token": "0x30000", "type": "u64", "value": "0x7000"})");
  SetUpBootScriptTable();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(gDriverCore.BootScriptTable), 0x7000u);
  EXPECT_EQ(gDriverCore.ReadyToLockEvent, nullptr);

  UseMachine("");
  UINT64 pages = Platform().Boot().Memory().pages_in_use;
  SetUpBootScriptTable();
  EXPECT_EQ(gDriverCore.BootScriptTable, nullptr);
  EXPECT_EQ(Platform().Boot().Memory().pages_in_use, pages);
  EXPECT_EQ(gDriverCore.ReadyToLockEvent, nullptr);
}

// ---- CMOS image settled against CMOS ----

constexpr char kImageHob[] = "e5e3f883-f2aa-4a64-8299-97c29a64fffc";
// Beside an image HOB, this one makes SettleCmosBackup write the image to CMOS.
constexpr char kRestoreHob[] = "deb1ce85-7c75-4d81-b955-2939ff947eb0";
// Added to the other two, this one stops the write.
constexpr char kSuppressHob[] = "c0424d3e-9a4d-4faa-99c6-d54e0d9dfe4c";

// An image with valid checksums whose settings differ from CMOS.
std::vector<std::uint8_t> ImageBytes() {
  CmosImage image{};
  image.Bank(CmosBank::Lower)[0x76] = 0x11;
  image.Bank(CmosBank::Upper)[0x79] = 0x22;
  // Checksums are computed from the bank's bytes, so they must be stored after the settings above;
  // a setting changed later would make the image invalid.
  CmosImageStoreChecksum(image, CmosBank::Lower, CmosImageChecksum(image, CmosBank::Lower));
  CmosImageStoreChecksum(image, CmosBank::Upper, CmosImageChecksum(image, CmosBank::Upper));
  return std::vector<std::uint8_t>(image.Bytes, image.Bytes + sizeof image.Bytes);
}

class CmosBackup : public PlatformTest {
 protected:
  // Builds the HOB list from GUIDs alone. Only the image HOB gets data, since the other two count
  // by being present. The cmos and windows arguments are pasted in as JSON text and must be valid
  // as they stand.
  void UseHobs(const std::vector<const char*>& hobs, const std::string& cmos, const std::string& windows = "[]") {
    std::string list;
    for (const char* guid : hobs) {
      list += list.empty() ? "" : ",";
      list += std::string(R"({"guid": ")") + guid + R"(")";
      if (std::string(guid) == kImageHob) list += R"(, "data": ")" + HexOf(ImageBytes()) + R"(")";
      list += "}";
    }
    Use(R"({"hobs": [)" + list + R"(], "cmos": )" + cmos + R"(, "memory_windows": )" + windows + "}");
  }
  sim::Cmos& Cmos() { return Platform().CmosBanks(); }
  // Reads the image in the HOB itself, so the tests see the changes SettleCmosBackup makes to it.
  CmosImage* Image() { return CmosImageFromHob(); }
};

// Three combinations: image and restore HOB write both banks, the suppress HOB cancels that, and a
// restore HOB without an image has nothing to write. CMOS starts out empty, so 0x11 and 0x22 can
// only have come from the image.
TEST_F(CmosBackup, RestoreHobWritesTheImageBackUnlessSuppressed) {
  struct Case {
    std::vector<const char*> hobs;
    bool written;
  };
  for (const Case& c : {Case{{kImageHob, kRestoreHob}, true}, Case{{kImageHob, kRestoreHob, kSuppressHob}, false},
                        Case{{kRestoreHob}, false}}) {
    SCOPED_TRACE(c.hobs.size());
    UseHobs(c.hobs, "{}");
    SettleCmosBackup();
    EXPECT_EQ(Cmos().Read(0, 0x76), c.written ? 0x11 : 0x00);
    EXPECT_EQ(Cmos().Read(1, 0x79), c.written ? 0x22 : 0x00);
  }
}

TEST_F(CmosBackup, ValidUpperBankRefreshesTheImage) {
  // Upper bank: 0x79 = 5 with its checksum 0x109 + 5 = 0x10E at 0x42/0x43.
  UseHobs({kImageHob}, R"({"bank1": {"0x79": 5, "0x42": "0x0E", "0x43": 1}})");
  SettleCmosBackup();
  // The image started with 0x22 here; the 5 shows that data went from CMOS into the image.
  EXPECT_EQ(Image()->Bank(CmosBank::Upper)[0x79], 5);
  EXPECT_EQ(CmosImageStoredChecksum(*Image(), CmosBank::Upper), 0x10E);
  // The image holds 0x11 at this index, so a write in the other direction would show up as a
  // nonzero value.
  EXPECT_EQ(Cmos().Read(0, 0x76), 0) << "nothing is written back";
}

// CMOS holds 0x79 = 9 but no stored checksum; 0x109 + 9 = 0x112 would be needed, so the bank
// counts as invalid. The backup's value 7 then has to reach both the image and CMOS.
TEST_F(CmosBackup, InvalidUpperBankLoadsTheFlashBackupAndWritesIt) {
  // A backup at the fallback address: bank 1 record 0x79 = 7 with a valid checksum.
  std::vector<std::uint8_t> backup(0x1000, 0xFF);
  const auto* signature = reinterpret_cast<const std::uint8_t*>(&kCmosBackupSignatureGuid);
  std::copy(signature, signature + 16, backup.begin());
  // Records are pairs of index and value, starting at 0x800 in the backup. The checksum is 0x109 +
  // 7 = 0x110, stored low byte first: 0x10 at 0x42 and 0x01 at 0x43.
  const std::uint8_t bank1[] = {0x79, 7, 0x42, 0x10, 0x43, 0x01};
  std::copy(std::begin(bank1), std::end(bank1), backup.begin() + 0x800);
  UseHobs({kImageHob}, R"({"bank1": {"0x79": 9}})",
          R"([{"name": "backup", "base": "0xFF686000", "read_only": true, "data": ")" + HexOf(backup) + R"("}])");
  SettleCmosBackup();
  EXPECT_EQ(Image()->Bank(CmosBank::Upper)[0x79], 7);
  EXPECT_EQ(Cmos().Read(1, 0x79), 7);
  EXPECT_EQ(Cmos().Read(1, 0x42), 0x10);
  EXPECT_EQ(Cmos().Read(1, 0x43), 0x01);
}

// ---- runtime address registration ----

TEST(RuntimeRegistration, OnlyARuntimeCodeImageRegistersItsVariables) {
  sim::RegisterHostImage("SelvaneAsRuntimeDriver", SelvaneEntryPoint, sim::ImageKind::RuntimeDriver);
  struct Case {
    const char* image;
    bool registers;
  };
  for (const Case& c : {Case{"Selvane", false}, Case{"SelvaneAsRuntimeDriver", true}}) {
    SCOPED_TRACE(c.image);
    auto platform = spine::testing::MakePlatform(
        R"({"devices": [{"kind": "hii-database"}, {"kind": "runtime-address-registration", "name": "rar"}]})");
    spine::testing::ResetFirmwareState();
    ASSERT_EQ(platform->StartImage(c.image), EFI_SUCCESS);
    auto registered = platform->Report()["devices"]["rar"]["registered"];
    if (!c.registers) {
      EXPECT_TRUE(registered.empty());
      continue;
    }
    auto has = [&](const void* variable) {
      char text[24];
      std::snprintf(text, sizeof text, "0x%llx",
                    static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(variable)));
      for (const auto& entry : registered)
        if (entry == text) return true;
      return false;
    };
    EXPECT_TRUE(has(&gDriverCore.AddressRegistration));
    EXPECT_TRUE(has(&gDriverCore.Flash.PartDescriptor));
    EXPECT_TRUE(has(&gDriverCore.Variables.RuntimeServices));
    EXPECT_TRUE(has(&gDriverCore.Spi.WindowBase));
    EXPECT_TRUE(has(&gDriverCore.Spi.RegisterBase));
    EXPECT_TRUE(has(&gDriverCore.Spi.SpiService));
    spine::testing::ResetFirmwareState();
  }
  sim::UnregisterHostImage("SelvaneAsRuntimeDriver");
}

}  // namespace
