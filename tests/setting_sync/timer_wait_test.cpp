// The start-up wait on the power-management timer, in the host-linked driver and in
// SettingSync.efi: it polls port 0x1808 until 363 ticks have passed (across a wrap of
// the 24-bit counter), with interrupts off, and turns interrupts back on only if they
// were on before. The skip HOB leaves the timer and the interrupt flag alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hw/host/bus.h"
#include "setting_sync/setting_sync_entry.h"
#include "setting_sync/setting_sync_state.h"
#include "sim/pe/pe_loader.h"
#include "uefi/hob.h"

namespace {

// A 24-bit timer that moves 5 ticks per read, starting just before it wraps.
class TimerBus : public RecordingBus {
 public:
  // The base class logs the access first, and the value is then written into that last entry.
  // Readings run 0xFFFFF5, 0xFFFFFA, 0xFFFFFF, 0x000004, so the wrap comes at the fourth. Other
  // ports read as all ones and do not move the timer.
  std::uint32_t PortRead(std::uint16_t port, unsigned width) override {
    RecordingBus::PortRead(port, width);
    if (port != 0x1808) return ~0u;
    ticks_ += 5;
    log.back().value = ticks_ & 0xFFFFFF;
    return ticks_ & 0xFFFFFF;
  }

 private:
  std::uint32_t ticks_ = 0xFFFFF0;
};

// Stands in for LocateProtocol. EFIAPI must stay, because the PE image calls it through the table
// with the firmware calling convention.
EFI_STATUS EFIAPI NothingInstalled(const EFI_GUID*, void*, void** Interface) {
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

constexpr EFI_GUID kSkipWaitHob = {0x3fca54f6, 0xe1a2, 0x4b20, {0xbe, 0x76, 0x92, 0x6b, 0x4b, 0x48, 0xbf, 0xaa}};

// A HOB list holding only the skip HOB.
struct SkipHobList {
  // The two members must stay adjacent: a walker steps by the HOB length, 24 bytes here, and has
  // to land on the end marker.
  EFI_HOB_GUID_TYPE skip{{EFI_HOB_TYPE_GUID_EXTENSION, sizeof(EFI_HOB_GUID_TYPE), 0}, kSkipWaitHob};
  EFI_HOB_GENERIC_HEADER end{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), 0};
};

enum class Build { HostLinked, PeImage };

std::unique_ptr<sim::MappedImage> LoadShippedImage() {
  const char* dir = std::getenv("SELVANE_EFI_DIR");
  std::filesystem::path file = std::filesystem::path(dir ? dir : SELVANE_EFI_DIR) / "SettingSync.efi";
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  sim::PeLoadResult loaded = sim::LoadPeImage(bytes, "SettingSync.efi");
  // EXPECT is used because ASSERT needs a function returning void. After a failed load the null
  // pointer goes back to the caller, whose own ASSERT ends the case.
  EXPECT_TRUE(loaded.image) << file << ": " << loaded.error;
  return std::move(loaded.image);
}

struct WaitCase {
  const char* name;
  Build build;
  bool interrupts_before;
  bool skip_hob;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class StartupTimerWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(StartupTimerWait, WaitsWithInterruptsOffAndRestoresThem) {
  const WaitCase& c = GetParam();
  TimerBus bus;
  bus.SetInterruptsEnabled(c.interrupts_before);
  // Drops whatever the setup logged, so that entry 0 is the first access of the driver.
  bus.log.clear();
  HwBus* previous = HwSetBus(&bus);

  EFI_BOOT_SERVICES boot_services{};
  // The rest of the table is zero, so a driver that called another boot service here would jump
  // through a null pointer.
  boot_services.LocateProtocol = NothingInstalled;
  SkipHobList hobs;
  EFI_CONFIGURATION_TABLE table{EFI_HOB_LIST_GUID, &hobs};
  EFI_SYSTEM_TABLE system_table{};
  system_table.BootServices = &boot_services;
  // Without the skip HOB the configuration table count stays 0, and the driver finds no HOB list.
  if (c.skip_hob) {
    system_table.NumberOfTableEntries = 1;
    system_table.ConfigurationTable = &table;
  }

  EFI_STATUS status = EFI_SUCCESS;
  if (c.build == Build::HostLinked) {
    // The linked driver keeps its state between cases in this process, whereas the image is mapped
    // anew for each case.
    ResetSettingSyncState();
    status = SettingSyncEntryPoint(nullptr, &system_table);
  } else {
    std::unique_ptr<sim::MappedImage> image = LoadShippedImage();
    ASSERT_TRUE(image);
    status = image->Entry()(nullptr, &system_table);
  }
  HwSetBus(previous);

  EXPECT_EQ(status, EFI_NOT_FOUND) << "without a gate the driver returns the failed lookup";
  EXPECT_EQ(bus.InterruptsEnabled(), c.interrupts_before);
  if (c.skip_hob) {
    EXPECT_TRUE(bus.log.empty()) << "the skip HOB leaves the timer and the interrupt flag alone";
    return;
  }
  // The shortest valid log is interrupts off followed by two readings.
  ASSERT_GE(bus.log.size(), 3u);
  EXPECT_EQ(bus.log.front().kind, HwAccess::Kind::InterruptsOff) << "interrupts go off before the first reading";
  std::vector<std::uint32_t> readings;
  // Entry 0 was checked above. From here on there may be port reads and, as the last entry, one
  // switch back on.
  for (std::size_t i = 1; i < bus.log.size(); ++i) {
    const HwAccess& a = bus.log[i];
    if (a.kind == HwAccess::Kind::PortRead) {
      EXPECT_EQ(a.address, 0x1808u);
      EXPECT_EQ(a.width, 4u);
      readings.push_back(static_cast<std::uint32_t>(a.value));
    } else {
      EXPECT_EQ(i, bus.log.size() - 1) << "only the final restore follows the readings";
      EXPECT_EQ(a.kind, HwAccess::Kind::InterruptsOn);
    }
  }
  EXPECT_EQ(bus.log.back().kind == HwAccess::Kind::InterruptsOn, c.interrupts_before);
  ASSERT_GE(readings.size(), 2u);
  // The mask makes the difference right across the wrap. From 0xFFFFF5, 73 more reads of 5 ticks
  // give 0x000162, which is 365 ticks later, while 72 reads give 360 and fall short of 363.
  const std::uint32_t waited = (readings.back() - readings.front()) & 0xFFFFFF;
  EXPECT_GE(waited, 363u);
  EXPECT_LE(waited, 363u + 5u) << "the wait ends at the first reading past the target";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupTimerWait,
                         ::testing::Values(WaitCase{"host_interrupts_on", Build::HostLinked, true, false},
                                           WaitCase{"host_interrupts_off", Build::HostLinked, false, false},
                                           WaitCase{"host_skip_hob", Build::HostLinked, true, true},
                                           WaitCase{"image_interrupts_on", Build::PeImage, true, false},
                                           WaitCase{"image_interrupts_off", Build::PeImage, false, false},
                                           WaitCase{"image_skip_hob", Build::PeImage, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
