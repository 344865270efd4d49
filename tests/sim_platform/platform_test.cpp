// The platform as a whole: the dispatcher and its dependencies, ResetSystem ending the
// run, the text console, exit boot services, device kinds and the run report.
#include <tuple>

#include <gtest/gtest.h>

#include "hw/hw.h"
#include "sim/boot_services/boot_services.h"
#include "sim/buses/system_bus.h"
#include "sim/console/text_console.h"
#include "sim/platform/host_images.h"
#include "sim/runtime/variable_store.h"
#include "tests/sim_platform/platform_fixture.h"
#include "uefi/pi/dxe_services.h"

namespace sim::testing {
namespace {

// The test images depend on these two protocols: Provider installs X, while Y stays absent until a
// test installs it. The "depex" strings in the dispatcher test spell the same values as text, with
// the final bytes 1 to 8 written 0102-030405060708, so both places must change together.
constexpr EFI_GUID kProtocolX = {0xaaaa0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kProtocolY = {0xaaaa0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Entry points are plain functions without a context argument of their own, so they log their runs
// in this global. It outlives each platform; a test that reads it has to clear it first.
std::vector<std::string> g_ran;
// Starts at a value the dispatcher test rejects, so the check also fails if Nested never ran or
// did not find the services table.
EFI_STATUS g_nested_dispatch = EFI_SUCCESS;
// Only its address is used, as a non-null interface pointer.
int g_interface = 0;

// A null handle asks the boot service to create a new one. The status is passed on, so a failed
// installation shows as this image's own status in the run report.
EFI_STATUS EFIAPI ProviderEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  g_ran.push_back("Provider");
  EFI_HANDLE handle = nullptr;
  return st->BootServices->InstallProtocolInterface(&handle, &kProtocolX, EFI_NATIVE_INTERFACE, &g_interface);
}
// Does not look for the protocol itself: its position after Provider in g_ran is the evidence that
// the dependency was honoured.
EFI_STATUS EFIAPI ConsumerEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  g_ran.push_back("Consumer");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI NeverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
  g_ran.push_back("Never");
  return EFI_SUCCESS;
}
// Finds the DXE services by GUID in the configuration table, as a driver would, and calls Dispatch
// while the outer dispatch is still running. The result goes into the global rather than the
// return value, so the refusal does not count as a failure of this image.
EFI_STATUS EFIAPI NestedEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  g_ran.push_back("Nested");
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (st->ConfigurationTable[i].VendorGuid == DXE_SERVICES_TABLE_GUID)
      g_nested_dispatch = static_cast<EFI_DXE_SERVICES*>(st->ConfigurationTable[i].VendorTable)->Dispatch();
  return EFI_SUCCESS;
}
// sizeof counts the terminating zero, so 7 bytes of reset data are passed for "update". The second
// log entry would reveal a ResetSystem call that returned.
EFI_STATUS EFIAPI ResetEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  g_ran.push_back("Reset");
  const char reason[] = "update";
  st->RuntimeServices->ResetSystem(EfiResetWarm, EFI_SUCCESS, sizeof reason, reason);
  g_ran.push_back("after reset");  // never reached
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI ConsoleEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  st->ConOut->OutputString(st->ConOut, u"Hello\r\nSecond line");
  EFI_INPUT_KEY key{};
  // WaitForEvent must set this to 0, the position of the single event; 99 shows when it was left
  // untouched.
  UINTN index = 99;
  EFI_STATUS wait = st->BootServices->WaitForEvent(1, &st->ConIn->WaitForKey, &index);
  if (wait != EFI_SUCCESS || index != 0) return EFI_DEVICE_ERROR;
  // Collects keys until ReadKeyStroke stops succeeding. Keys with a scan code, such as Esc, become
  // '#', while Enter arrives as a carriage return. The script o, k, esc, enter thus gives "ok#"
  // and a carriage return, which only moves the cursor and leaves no mark on the screen.
  std::u16string typed;
  while (st->ConIn->ReadKeyStroke(st->ConIn, &key) == EFI_SUCCESS) typed += key.ScanCode ? u'#' : key.UnicodeChar;
  st->ConOut->OutputString(st->ConOut, (u"\r\nTyped: " + typed + u"\r\n").c_str());
  return EFI_SUCCESS;
}

// These names are what "images" in a description and StartImage refer to. Console is an
// application and is started by name in its test, not dispatched.
REGISTER_HOST_IMAGE("Provider", ProviderEntry, ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("Consumer", ConsumerEntry, ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("Never", NeverEntry, ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("Nested", NestedEntry, ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("Reset", ResetEntry, ImageKind::BootServiceDriver);
REGISTER_HOST_IMAGE("Console", ConsoleEntry, ImageKind::Application);

// Consumer is listed first but lacks protocol X, so Provider and Nested run before it gets its
// turn. Never is left pending, and a further Dispatch finds nothing until the test installs Y
// itself.
TEST(Dispatcher, RunsImagesAsTheirDependenciesAreMet) {
  g_ran.clear();
  auto platform = MakePlatform(R"({"images": [
    {"name": "Consumer", "depex": ["aaaa0001-1111-2222-0102-030405060708"]},
    "Provider",
    {"name": "Never", "depex": ["aaaa0002-1111-2222-0102-030405060708"]},
    "Nested"]})");
  EXPECT_EQ(platform->Dispatch(), EFI_SUCCESS);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"Provider", "Nested", "Consumer"}));
  EXPECT_EQ(g_nested_dispatch, EFI_ALREADY_STARTED) << "Dispatch from inside a dispatch";
  EXPECT_EQ(platform->PendingImages(), std::vector<std::string>{"Never"});
  EXPECT_EQ(platform->Dispatch(), EFI_NOT_FOUND) << "nothing new can run";

  EFI_HANDLE handle = nullptr;
  platform->Boot().InstallProtocol(&handle, kProtocolY, &g_interface);
  EXPECT_EQ(platform->Dispatch(), EFI_SUCCESS);
  EXPECT_EQ(g_ran.back(), "Never");
  EXPECT_TRUE(platform->PendingImages().empty());
}

// Reset comes first and has no dependency, so Consumer, equally free to run, shows whether
// dispatching really stopped.
TEST(Dispatcher, ResetSystemEndsTheRun) {
  g_ran.clear();
  auto platform = MakePlatform(R"({"images": ["Reset", "Consumer"]})");
  EXPECT_EQ(platform->Dispatch(), EFI_ABORTED);
  EXPECT_EQ(g_ran, std::vector<std::string>{"Reset"});
  ASSERT_EQ(platform->Resets().size(), 1u);
  EXPECT_EQ(platform->Resets()[0].type, EfiResetWarm);
  // The last byte is the string's terminating zero, which is cut off before comparing.
  EXPECT_EQ(std::string(platform->Resets()[0].data.begin(), platform->Resets()[0].data.end() - 1), "update");
  EXPECT_EQ(platform->StartImage("Consumer"), EFI_ABORTED) << "nothing runs after a reset";
  EXPECT_EQ(platform->ExitBootServices(), EFI_ABORTED);
  EXPECT_EQ(g_ran.size(), 1u);
}

TEST(TextConsole, CapturesOutputAndFeedsScriptedKeys) {
  auto platform = MakePlatform(R"({"console": {"keys": ["o", "k", "esc", "enter"]}})");
  EXPECT_EQ(platform->StartImage("Console"), EFI_SUCCESS);
  EXPECT_EQ(platform->Console().ScreenLines(), (std::vector<std::string>{"Hello", "Second line", "Typed: ok#"}));
  EXPECT_EQ(platform->Console().KeysLeft(), 0u);
}

TEST(TextConsole, WrapsAndScrolls) {
  auto platform = MakePlatform(R"({"console": {"columns": 10, "rows": 3}})");
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = platform->SystemTable()->ConOut;
  ASSERT_EQ(out->Mode->Mode, 2) << "a machine size other than 80 x 25 is mode 2";
  UINTN columns = 0, rows = 0;
  EXPECT_EQ(out->QueryMode(out, 1, &columns, &rows), EFI_UNSUPPORTED);
  // Ten columns take "0123456789", so "abc" wraps to the second row and line3 fills the third.
  // line4 then scrolls the screen up by one and the first row is lost.
  out->OutputString(out, u"0123456789abc\r\nline3\r\nline4");
  EXPECT_EQ(platform->Console().ScreenLines(), (std::vector<std::string>{"abc", "line3", "line4"}));
  // Columns count from 0, so in a width of 10 the last valid one is 9.
  EXPECT_EQ(out->SetCursorPosition(out, 10, 0), EFI_UNSUPPORTED);
  // Setting a mode clears the screen, even when the text was written before in another mode.
  ASSERT_EQ(out->SetMode(out, 0), EFI_SUCCESS);
  EXPECT_TRUE(platform->Console().ScreenLines().empty());
}

TEST(ExitBootServices, SwitchesVariablesToRuntimeRules) {
  auto platform = MakePlatform(R"({"variables": [{"name": "BootOnly", "attributes": ["BS"], "data": "01"}]})");
  ASSERT_EQ(platform->ExitBootServices(), EFI_SUCCESS);
  EXPECT_TRUE(platform->BootServicesExited());
  EFI_RUNTIME_SERVICES* rt = platform->SystemTable()->RuntimeServices;
  UINTN size = 8;
  std::uint8_t data[8];
  // The variable has boot service access only, so after the switch it is reported as not found,
  // though it exists in the description.
  EXPECT_EQ(rt->GetVariable(u"BootOnly", &EFI_GLOBAL_VARIABLE, nullptr, &size, data), EFI_NOT_FOUND);
  std::uint8_t value = 1;
  EXPECT_EQ(rt->SetVariable(u"Late", &EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &value),
            EFI_INVALID_PARAMETER);
}

// A device kind for the tests: claims the ports its entry names and reports its calls.
class PortCounter : public Device, public PortDevice {
 public:
  PortCounter(std::string name, std::uint16_t port) : Device("test-port-counter", std::move(name)), port_(port) {}
  // Claims a single port. A clash with another claim makes ClaimPorts throw, and a test below
  // expects that to surface as a MachineError for the device's entry.
  void Install(Platform& platform) override { platform.Bus().ClaimPorts(port_, 1, *this, Name()); }
  // Adds only the device's own figures; the "kind" member seen in the report is not written here.
  void Report(nlohmann::json& section) const override { section["reads"] = reads_; }
  // Increments before returning, so the first read gives 1. Port and width are ignored, and
  // reading changes the state.
  std::uint32_t PortRead(std::uint16_t, unsigned) override { return ++reads_; }
  void PortWrite(std::uint16_t, unsigned, std::uint32_t) override {}

 private:
  std::uint16_t port_;
  std::uint32_t reads_ = 0;
};

// Members outside the list are refused, which catches misspellings. The bound of 0xFFFF is checked
// before the cast, so 70000 is reported at its path instead of being cut to 4464. The name comes
// as a separate argument because an entry without one still gets a default.
std::unique_ptr<Device> MakePortCounter(const ConfigNode& config, const std::string& name) {
  config.AllowOnly({"kind", "name", "port"});
  return std::make_unique<PortCounter>(name, static_cast<std::uint16_t>(config["port"].Unsigned(0xFFFF)));
}
REGISTER_DEVICE_KIND("test-port-counter", MakePortCounter);

TEST(Devices, InstallAndReportThroughTheirKind) {
  auto platform = MakePlatform(R"({"devices": [{"kind": "test-port-counter", "name": "probe", "port": "0x600"},
                                               {"kind": "test-port-counter", "port": "0x601"}]})");
  EXPECT_EQ(IoRead8(0x600), 1);
  EXPECT_EQ(IoRead8(0x600), 2);
  ASSERT_NE(platform->FindDevice<PortCounter>("probe"), nullptr);
  ASSERT_NE(platform->FindDevice("test-port-counter1"), nullptr) << "default name: kind and index";
  nlohmann::json report = platform->Report();
  EXPECT_EQ(report["devices"]["probe"]["kind"], "test-port-counter");
  EXPECT_EQ(report["devices"]["probe"]["reads"], 2);
}

TEST(Devices, BadEntriesNameTheirPath) {
  struct Case {
    const char* json;
    const char* path;
    const char* problem;
  };
  // Port 0x70 is a valid number and fails only because CMOS already holds it, so the path names
  // the whole entry rather than its "port" member.
  const Case cases[] = {
      {R"({"devices": [{"kind": "test-port-counter", "port": 1}, {"kind": "no-such-kind"}]})", "/devices/1/kind",
       "unknown device kind \"no-such-kind\""},
      {R"({"devices": [{"kind": "test-port-counter", "port": "0x70"}]})", "/devices/0", "CMOS"},
      {R"({"devices": [{"kind": "test-port-counter", "port": 1, "colour": "red"}]})", "/devices/0/colour",
       "unknown member"},
      {R"({"devices": [{"kind": "test-port-counter", "port": 70000}]})", "/devices/0/port", "larger than"},
  };
  for (const auto& c : cases) {
    try {
      MakePlatform(c.json);
      ADD_FAILURE() << c.json;
    } catch (const MachineError& error) {
      EXPECT_EQ(error.JsonPath(), c.path) << c.json;
      EXPECT_NE(error.Problem().find(c.problem), std::string::npos) << error.what();
    }
    // Checked in each round, since the next case builds another platform in the same process.
    EXPECT_EQ(Platform::Active(), nullptr) << "a failed build leaves no platform active";
  }
}

TEST(RunReport, HoldsWhatARunLeaves) {
  auto platform = MakePlatform(R"({"name": "tiny", "variables": [{"name": "Timeout", "data": {"u16": 3}}],
                                   "images": ["Provider"]})");
  platform->Dispatch();
  IoWrite8(0x80, 0x42);
  IoRead8(0x1234);
  platform->AddTraceLine("hello from the trace channel");
  nlohmann::json report = platform->Report();
  EXPECT_EQ(report["machine"], "tiny");
  EXPECT_EQ(report["images"][0]["name"], "Provider");
  EXPECT_EQ(report["images"][0]["status"], "EFI_SUCCESS");
  EXPECT_EQ(report["post_codes"][0]["value"], "0x42");
  EXPECT_EQ(report["trace"][0], "hello from the trace channel");
  EXPECT_EQ(report["bus"]["unmapped"]["count"], 1);
  // The machine's one variable, then the four the firmware publishes about itself.
  ASSERT_EQ(report["variables"].size(), 5u);
  EXPECT_EQ(report["variables"][0]["name"], "Timeout");
  EXPECT_EQ(report["variables"][0]["guid"], "8be4df61-93ca-11d2-aa0d-00e098032b8c");
  EXPECT_EQ(report["variables"][0]["attributes"], "0x00000007");
  // The data is printed in memory order, so the 16-bit value 3 reads 0300. The attributes 7 are
  // the default for an entry that gives none.
  EXPECT_EQ(report["variables"][0]["data"], "0300");
  // A lower bound, since the platform may install protocols of its own besides Provider's.
  EXPECT_GE(report["counts"]["calls"]["BootServices.InstallProtocolInterface"], 1);
  EXPECT_TRUE(report["memory"].contains("leaks"));
  EXPECT_GT(report["virtual_time_ns"], 0);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

TEST(RuntimeServices, GetTimeRunsFromTheBaseTimeWithVirtualTime) {
  struct Case {
    const char* base;
    std::uint64_t seconds_later;
    struct {
      UINT16 Year;
      UINT8 Month, Day, Hour, Minute, Second;
    } expected;
  };
  const Case cases[] = {
      {"2024-05-06T08:30:00", 0, {2024, 5, 6, 8, 30, 0}},
      {"2024-02-28T23:59:30", 45, {2024, 2, 29, 0, 0, 15}},  // leap day
      {"2023-02-28T23:59:30", 45, {2023, 3, 1, 0, 0, 15}},   // no leap day
      {"1999-12-31T23:59:59", 1, {2000, 1, 1, 0, 0, 0}},
      {"2024-01-01T00:00:00", 86400 * 366, {2025, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto platform = MakePlatform(std::string(R"({"time": ")") + c.base + "\"}");
    // The extra 250 ns must come back unchanged in the Nanosecond field below, so time charged
    // before the clock is read would show. For the date, 23:59:30 plus 45 s gives 00:00:15 on the
    // next day, and 366 days from the start of the leap year 2024 reach the start of 2025.
    platform->Clock().AdvanceNanoseconds(c.seconds_later * 1'000'000'000ULL + 250);
    EFI_TIME now{};
    EFI_TIME_CAPABILITIES capabilities{};
    ASSERT_EQ(platform->SystemTable()->RuntimeServices->GetTime(&now, &capabilities), EFI_SUCCESS);
    // Compares the six fields as one tuple, leaving out the others in EFI_TIME.
    EXPECT_EQ(std::tie(now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second),
              std::tie(c.expected.Year, c.expected.Month, c.expected.Day, c.expected.Hour, c.expected.Minute,
                       c.expected.Second))
        << c.base << " + " << c.seconds_later << " s";
    EXPECT_EQ(now.Nanosecond, 250u);
    // 0x07FF is the UEFI value for an unspecified time zone.
    EXPECT_EQ(now.TimeZone, 0x07FF);
  }
  auto platform = MakePlatform("{}");
  EXPECT_EQ(platform->SystemTable()->RuntimeServices->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace sim::testing
