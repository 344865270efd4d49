// The boot manager's boot of the load options seen from the platform: what a
// ready-to-boot notify function sees (BootCurrent is the option about to be tried,
// BootNext is already gone), the takeover of a loader that exited boot services on the
// host-linked build and on the PE image, options and order lists that are malformed,
// and the variables and ACPI tables the firmware publishes.
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "sim/boot_phase/load_option_boot.h"
#include "sim/boot_services/boot_services.h"
#include "sim/machine/machine_error.h"
#include "sim/platform/host_images.h"
#include "sim/platform/platform.h"
#include "sim/runtime/variable_store.h"
#include "tests/images/sample_apps/sample_apps.h"
#include "tests/scenario_support/command_run.h"
#include "tests/scenario_support/scenario_cases.h"
#include "uefi/acpi.h"
#include "uefi/protocols/loaded_image.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// 1 non-volatile + 2 boot service access + 4 runtime access, the attributes the UEFI specification
// asks of BootOrder, BootNext and the Boot#### options.
constexpr std::uint32_t kNvBsRt = 7;

fs::path BenchMachine() { return fs::path(SELVANE_SOURCE_DIR) / "tests/boot_phase/scenarios/machine.json"; }

// Each call builds a new platform from the bench machine, so variables set in one test or case do
// not reach the next. Without images_dir the platform runs the host-linked images.
std::unique_ptr<sim::Platform> MakeBench(bool pe_images) {
  sim::PlatformOptions options;
  if (pe_images) options.images_dir = scenario_support::EfiFolder();
  return std::make_unique<sim::Platform>(sim::LoadMachineFile(BenchMachine()), options);
}

// Writes 16-bit option numbers as the variable's bytes: {8, 2, 3, 1} becomes 8 bytes. An empty
// list would be a write of size 0, which deletes the variable. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void SetNumbers(sim::Platform& platform, const char16_t* name, std::vector<std::uint16_t> numbers) {
  ASSERT_EQ(platform.SystemTable()->RuntimeServices->SetVariable(name, &EFI_GLOBAL_VARIABLE, kNvBsRt,
                                                                 numbers.size() * 2, numbers.data()),
            EFI_SUCCESS);
}

// Takes raw bytes rather than numbers, so that a test can store an odd length or a broken option.
// The const_cast is there because SetVariable takes a non-const data pointer.
void SetBytes(sim::Platform& platform, const char16_t* name, const std::vector<std::uint8_t>& bytes) {
  ASSERT_EQ(platform.SystemTable()->RuntimeServices->SetVariable(name, &EFI_GLOBAL_VARIABLE, kNvBsRt, bytes.size(),
                                                                 const_cast<std::uint8_t*>(bytes.data())),
            EFI_SUCCESS);
}

// What each ready-to-boot notification saw.
struct ReadyToBootView {
  // Empty when BootCurrent could not be read, which keeps that case apart from the valid number 0
  // of Boot0000.
  std::optional<std::uint16_t> boot_current;
  bool boot_next_present;
};
// Global because the notify function is registered with a null context; a test clears it before it
// boots anything.
std::vector<ReadyToBootView> g_seen;

// Runs while the boot manager is at work, so it reaches the variables through the active platform
// and appends one view per notification. The checks come later, in the test body.
void EFIAPI RecordReadyToBoot(EFI_EVENT, void*) {
  EFI_RUNTIME_SERVICES* rt = sim::Platform::Active()->SystemTable()->RuntimeServices;
  ReadyToBootView view{std::nullopt, false};
  std::uint16_t current = 0;
  UINTN size = sizeof current;
  UINT32 attributes = 0;
  if (rt->GetVariable(u"BootCurrent", &EFI_GLOBAL_VARIABLE, &attributes, &size, &current) == EFI_SUCCESS)
    view.boot_current = current;
  // A size of 0 asks only whether the variable exists: a present one answers EFI_BUFFER_TOO_SMALL,
  // a missing one EFI_NOT_FOUND. Nothing is copied, so the null data pointer is fine.
  size = 0;
  view.boot_next_present = rt->GetVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr) != EFI_NOT_FOUND;
  g_seen.push_back(view);
}

TEST(LoadOptionBoot, EachAttemptIsAnnouncedWithItsBootCurrentAfterBootNextWasDeleted) {
  auto platform = MakeBench(false);
  EFI_EVENT event = nullptr;
  // The event belongs to the ready-to-boot group, so it is notified again whenever the group is
  // signalled; one registration covers the whole boot.
  ASSERT_EQ(platform->SystemTable()->BootServices->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordReadyToBoot,
                                                                 nullptr, &EFI_EVENT_GROUP_READY_TO_BOOT, &event),
            EFI_SUCCESS);
  g_seen.clear();
  SetNumbers(*platform, u"BootNext", {3});
  // With BootNext 3 the tries run 3, then 8, 2, 3, 1. Number 3 is tried a second time from
  // BootOrder, 8 is skipped without an announcement, and 1 boots, which leaves the four views 3,
  // 2, 3, 1.
  SetNumbers(*platform, u"BootOrder", {8, 2, 3, 1});
  const json boot = sim::BootLoadOptions(*platform);

  // Boot0008 is not active: it is not announced. The others are, in order.
  ASSERT_EQ(g_seen.size(), 4u) << boot.dump(1);
  const std::uint16_t expected[] = {3, 2, 3, 1};
  for (std::size_t i = 0; i < g_seen.size(); ++i) {
    SCOPED_TRACE(i);
    // An empty optional equals no number, so a notification that could not read BootCurrent fails
    // here too.
    EXPECT_EQ(g_seen[i].boot_current, expected[i]);
    EXPECT_FALSE(g_seen[i].boot_next_present) << "BootNext is deleted before its option is tried";
  }
  EXPECT_EQ(platform->Variables().Find(u"BootNext", EFI_GLOBAL_VARIABLE), nullptr);
  const sim::Variable* current = platform->Variables().Find(u"BootCurrent", EFI_GLOBAL_VARIABLE);
  ASSERT_NE(current, nullptr);
  // No non-volatile bit: BootCurrent describes this boot only.
  EXPECT_EQ(current->attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
  EXPECT_EQ(boot["boot_next"], "0003");
  EXPECT_EQ(boot["booted"]["option"], "Boot0001");
}

// The stand-in loader exits boot services, sends a POST code and calls Stall. The image's
// `out` is a privileged step the trap sees; the host-linked code's port write reaches the
// bus and its Stall is the step that ends the run.
class LoaderTakeover : public ::testing::TestWithParam<bool> {};

TEST_P(LoaderTakeover, EndsTheRunAtTheLoadersNextStepWithTheReportWritten) {
  auto platform = MakeBench(GetParam());
  SetNumbers(*platform, u"BootOrder", {1});
  const json boot = sim::BootLoadOptions(*platform);
  const json report = platform->Report();

  EXPECT_TRUE(report["exit_boot_services"]) << "the loader's own ExitBootServices counts";
  EXPECT_TRUE(report["faults"].empty()) << report["faults"];
  ASSERT_TRUE(platform->Takeover().has_value());
  ASSERT_TRUE(platform->Boot().LoaderExitRecord().has_value());
  // The key in the boot record has to be the one the loader passed when it exited boot services,
  // as the platform recorded it.
  EXPECT_EQ(boot["takeover"]["map_key"], platform->Boot().LoaderExitRecord()->map_key);
  EXPECT_TRUE(platform->Variables().AtRuntime()) << "variables follow runtime rules after the loader's exit";
  EXPECT_NE(report["console"]["transcript"].get<std::string>().find("Loading the operating system."),
            std::string::npos);
  bool post_code_sent = false;
  for (const json& code : report["post_codes"]) post_code_sent = post_code_sent || code["value"] == "0xeb";
  if (GetParam()) {
    // rfind with position 0 is a prefix test, so what follows "privileged instruction" in the
    // step's text is left open.
    EXPECT_EQ(platform->Takeover()->step.rfind("privileged instruction", 0), 0u) << platform->Takeover()->step;
    EXPECT_FALSE(post_code_sent) << "the run ended at the out instruction";
  } else {
    EXPECT_EQ(platform->Takeover()->step, "boot service Stall");
    EXPECT_TRUE(post_code_sent);
  }
  EXPECT_TRUE(platform->ResetRequested()) << "nothing runs after the takeover";
  // After a takeover the platform counts as reset, and a further Dispatch is refused instead of
  // running drivers on exited boot services.
  EXPECT_EQ(platform->Dispatch(), EFI_ABORTED);
}

INSTANTIATE_TEST_SUITE_P(Builds, LoaderTakeover, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "image" : "host"; });

// An application that resets the machine when it starts, placed on the bench's system
// partition as \EFI\Tools\reset.efi and booted as Boot000B.
EFI_STATUS EFIAPI ResetAtStart(EFI_HANDLE, EFI_SYSTEM_TABLE* st) {
  st->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}

TEST(LoadOptionBoot, AnImageThatEndsTheRunIsRecordedAsNotReturningAndNothingMoreIsTried) {
  // The machine description refers to the image by this name, so the registration comes before the
  // machine is parsed and booted.
  sim::RegisterHostImage("ResetAtStart", ResetAtStart, sim::ImageKind::Application);
  json machine = json::parse(scenario_support::ReadFile(BenchMachine()));
  // The indexes follow the layout of machine.json: its third device's first partition is the
  // system partition. Reordering the devices there would put the file on the wrong volume.
  machine["devices"][2]["partitions"][0]["volume"]["images"]["EFI/Tools/reset.efi"] = "ResetAtStart";
  machine["variables"].push_back(json::parse(R"({"name": "Boot000B", "data": {"load_option": {"attributes": 1,
      "description": "Reset", "device_path": [{"node": "file", "path": "\\EFI\\Tools\\reset.efi"}]}}})"));
  auto platform =
      std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "bench.json", BenchMachine().parent_path()));
  // Boot0001 would take over if it were tried, so the single attempt and the null takeover below
  // show that the reset stopped the boot manager.
  SetNumbers(*platform, u"BootOrder", {0x000B, 1});
  const json boot = sim::BootLoadOptions(*platform);
  // Unregistered before the first ASSERT, which could otherwise leave the test early with the name
  // still registered.
  sim::UnregisterHostImage("ResetAtStart");

  ASSERT_EQ(boot["attempts"].size(), 1u) << boot.dump(1);
  const json& target = boot["attempts"][0]["targets"].back();  // the stick is searched first
  EXPECT_EQ(target["file"], "\\EFI\\Tools\\reset.efi");
  // The default covers targets without a run_ended entry, which then count as not having ended the
  // run.
  EXPECT_TRUE(target.value("run_ended", false));
  EXPECT_EQ(platform->Resets().size(), 1u);
  EXPECT_TRUE(boot["takeover"].is_null());
  EXPECT_NE(sim::BootOutcomeText(boot).find("(the run ended inside the image)"), std::string::npos)
      << sim::BootOutcomeText(boot);
}

// An application that keeps the load options it was started with.
std::vector<std::uint8_t> g_load_options;
// Copies the bytes into g_load_options while the image is running, so the test need not rely on
// the loaded image protocol after the image has returned.
EFI_STATUS EFIAPI KeepLoadOptions(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  void* interface = nullptr;
  EFI_STATUS status = st->BootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(status)) return status;
  auto* loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(interface);
  const auto* bytes = static_cast<const std::uint8_t*>(loaded->LoadOptions);
  // With null LoadOptions both ends of the range are null and the result is empty, whatever
  // LoadOptionsSize says.
  g_load_options.assign(bytes, bytes + (bytes == nullptr ? 0 : loaded->LoadOptionsSize));
  return EFI_SUCCESS;
}

TEST(LoadOptionBoot, TheOptionsOptionalDataIsTheImagesLoadOptions) {
  sim::RegisterHostImage("KeepLoadOptions", KeepLoadOptions, sim::ImageKind::Application);
  json machine = json::parse(scenario_support::ReadFile(BenchMachine()));
  machine["devices"][2]["partitions"][0]["volume"]["images"]["EFI/Tools/keep.efi"] = "KeepLoadOptions";
  // Both options name the same file, and only the first carries optional_data, so one application
  // shows both outcomes.
  for (const char* option :
       {R"({"name": "Boot0010", "data": {"load_option": {"attributes": 1, "description": "With data",
      "device_path": [{"node": "file", "path": "\\EFI\\Tools\\keep.efi"}],
      "optional_data": {"utf16z": "root=/dev/sda2 quiet"}}}})",
        R"({"name": "Boot0011", "data": {"load_option": {"attributes": 1, "description": "Without",
      "device_path": [{"node": "file", "path": "\\EFI\\Tools\\keep.efi"}]}}})"})
    machine["variables"].push_back(json::parse(option));
  auto platform =
      std::make_unique<sim::Platform>(sim::ParseMachine(machine.dump(), "bench.json", BenchMachine().parent_path()));

  const std::u16string command_line = u"root=/dev/sda2 quiet";
  // The terminating NUL is part of the data: 20 characters and the NUL make 21 units, 42 bytes.
  std::vector<std::uint8_t> expected(reinterpret_cast<const std::uint8_t*>(command_line.c_str()),
                                     reinterpret_cast<const std::uint8_t*>(command_line.c_str() + command_line.size() +
                                                                           1));
  for (const auto& [number, wanted] :
       {std::pair{std::uint16_t{0x10}, expected}, {std::uint16_t{0x11}, std::vector<std::uint8_t>{}}}) {
    SCOPED_TRACE(number);
    // A marker that matches neither expected value. Without it the empty case would also pass if
    // the image had never started.
    g_load_options = {0xEE};
    // One platform serves both passes, since the application returns and boot services stay up;
    // each pass puts a single number in BootOrder.
    SetNumbers(*platform, u"BootOrder", {number});
    sim::BootLoadOptions(*platform);
    EXPECT_EQ(g_load_options, wanted);
  }
  sim::UnregisterHostImage("KeepLoadOptions");
}

// Each case stores a broken Boot000A and lists it ahead of the sound Boot0001. The broken one must
// yield its problem text, and the boot must still reach the second.
TEST(LoadOptionBoot, MalformedOptionsAndListsAreReportedAndPassedOver) {
  struct Case {
    const char* name;
    // Little-endian pairs: 0A 00 01 00 is the list 000A, 0001.
    std::vector<std::uint8_t> boot_order;   // bytes of BootOrder
    // The layout is 4 bytes of attributes, 2 bytes of path list length, the UTF-16 description
    // with its NUL, then the path list. In the first case the length says 255 while nothing
    // follows the description; in the empty path case the list is just the end node 7F FF 04 00.
    std::vector<std::uint8_t> option_000a;  // bytes of Boot000A
    std::string problem;
  };
  const Case cases[] = {
      {"path list runs past the variable",
       {0x0A, 0x00, 0x01, 0x00},
       {1, 0, 0, 0, 0xFF, 0x00, 'A', 0, 0, 0},
       "the option is malformed"},
      {"description without its NUL", {0x0A, 0x00, 0x01, 0x00}, {1, 0, 0, 0, 4, 0, 'A', 0}, "the option is malformed"},
      {"path list without an end node",
       {0x0A, 0x00, 0x01, 0x00},
       {1, 0, 0, 0, 4, 0, 0, 0, 4, 1, 4, 0},
       "the option is malformed"},
      {"empty path",
       {0x0A, 0x00, 0x01, 0x00},
       {1, 0, 0, 0, 4, 0, 0, 0, 0x7F, 0xFF, 4, 0},
       "the option's device path is empty"},
      {"odd BootOrder byte", {0x0A, 0x00, 0x01, 0x00, 0x07}, {1, 0, 0, 0, 4, 0, 0, 0}, "the option is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto platform = MakeBench(false);
    SetBytes(*platform, u"Boot000A", c.option_000a);
    SetBytes(*platform, u"BootOrder", c.boot_order);
    const json boot = sim::BootLoadOptions(*platform);
    // Two attempts in the odd-length case as well: the fifth byte, 07, is half a number and must
    // not turn into a try of Boot0007.
    ASSERT_EQ(boot["attempts"].size(), 2u) << boot.dump(1);
    EXPECT_EQ(boot["attempts"][0]["option"], "Boot000A");
    EXPECT_EQ(boot["attempts"][0]["problem"], c.problem);
    EXPECT_TRUE(boot["attempts"][1]["took_over"]) << "the next option still boots";
  }
}

TEST(FirmwareVariables, PublishedAsTheMachineSetsThemAndReadOnlyForCallers) {
  struct Case {
    const char* firmware;
    // Expected contents byte by byte, low byte first: one byte for each of the first two, eight
    // for os_indications_supported and four for boot_option_support, where 0x103 is 03 01 00 00.
    std::vector<std::uint8_t> secure_boot, setup_mode, os_indications_supported, boot_option_support;
  };
  // SetupMode is the reverse of SecureBoot in both cases: an empty firmware section gives 0 and 1,
  // secure_boot true gives 1 and 0.
  const Case cases[] = {
      {"{}", {0}, {1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}},
      {R"({"secure_boot": true, "os_indications_supported": 1, "boot_option_support": "0x103"})",
       {1},
       {0},
       {1, 0, 0, 0, 0, 0, 0, 0},
       {3, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    sim::Platform platform(sim::ParseMachine(std::string(R"({"firmware": )") + c.firmware + "}", "test.json"));
    EFI_RUNTIME_SERVICES* rt = platform.SystemTable()->RuntimeServices;
    for (const auto& [name, expected] : {std::pair{u"SecureBoot", c.secure_boot},
                                         {u"SetupMode", c.setup_mode},
                                         {u"OsIndicationsSupported", c.os_indications_supported},
                                         {u"BootOptionSupport", c.boot_option_support}}) {
      // The buffer is larger than the longest value, 8 bytes, and is cut to the returned size, so
      // the comparison also checks the variable's length.
      std::vector<std::uint8_t> data(16);
      UINTN size = data.size();
      UINT32 attributes = 0;
      ASSERT_EQ(rt->GetVariable(name, &EFI_GLOBAL_VARIABLE, &attributes, &size, data.data()), EFI_SUCCESS);
      data.resize(size);
      EXPECT_EQ(data, expected);
      EXPECT_EQ(attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS);
      std::uint8_t one = 1;
      // 6 is boot service plus runtime access, the attributes the variable already has, so the
      // refusal comes from write protection and not from an attribute mismatch.
      EXPECT_EQ(rt->SetVariable(name, &EFI_GLOBAL_VARIABLE, 6, 1, &one), EFI_WRITE_PROTECTED);
    }
  }
  // Secure boot cannot be on while the platform is in setup mode, so this pair is rejected when
  // the machine is parsed, before a platform exists.
  EXPECT_THROW(sim::ParseMachine(R"({"firmware": {"secure_boot": true, "setup_mode": true}})", "test.json"),
               sim::MachineError);
}

// Adds the bytes modulo 256. An ACPI table carries a checksum byte chosen so that the sum over the
// whole table is 0.
std::uint8_t Sum(const void* bytes, std::size_t length) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i)
    sum = static_cast<std::uint8_t>(sum + static_cast<const std::uint8_t*>(bytes)[i]);
  return sum;
}

// Follows the pointers as an operating system would: configuration table, RSDP, XSDT, FADT, DSDT.
// The addresses are used directly as host pointers, so the platform has to stay alive throughout.
TEST(AcpiTables, TheConfigurationTableLeadsToAFadtNamingThePmTimer) {
  sim::Platform platform(sim::ParseMachine("{}", "test.json"));
  const EFI_SYSTEM_TABLE* st = platform.SystemTable();
  const ACPI_RSDP* rsdp = nullptr;
  for (UINTN i = 0; i < st->NumberOfTableEntries; ++i)
    if (std::memcmp(&st->ConfigurationTable[i].VendorGuid, &EFI_ACPI_20_TABLE_GUID, sizeof(EFI_GUID)) == 0)
      rsdp = static_cast<const ACPI_RSDP*>(st->ConfigurationTable[i].VendorTable);
  ASSERT_NE(rsdp, nullptr);
  EXPECT_EQ(std::memcmp(rsdp->Signature, "RSD PTR ", 8), 0);
  EXPECT_EQ(rsdp->Revision, 2);
  // The RSDP has two checksums: one over the first 20 bytes, the ACPI 1.0 part, and one over the
  // full length.
  EXPECT_EQ(Sum(rsdp, 20), 0);
  EXPECT_EQ(Sum(rsdp, rsdp->Length), 0);

  const auto* xsdt = reinterpret_cast<const ACPI_TABLE_HEADER*>(rsdp->XsdtAddress);
  EXPECT_EQ(std::memcmp(xsdt->Signature, "XSDT", 4), 0);
  EXPECT_EQ(Sum(xsdt, xsdt->Length), 0);
  // Room for exactly one 8-byte entry after the 36-byte header, 44 bytes in all, so that entry
  // must be the FADT.
  ASSERT_EQ(xsdt->Length, sizeof(ACPI_TABLE_HEADER) + 8);
  std::uint64_t fadt_address = 0;
  // The entry begins 36 bytes into the table, which is not a multiple of 8, so it is copied out
  // and not read through a 64-bit pointer.
  std::memcpy(&fadt_address, reinterpret_cast<const std::uint8_t*>(xsdt) + sizeof(ACPI_TABLE_HEADER), 8);
  const auto* fadt = reinterpret_cast<const ACPI_FADT*>(fadt_address);
  EXPECT_EQ(std::memcmp(fadt->Header.Signature, "FACP", 4), 0);
  EXPECT_EQ(fadt->Header.Length, sizeof(ACPI_FADT));
  EXPECT_EQ(Sum(fadt, fadt->Header.Length), 0);
  // The timer's port appears twice, in this older 32-bit field and in the extended address
  // structure below, and both must name the same port.
  EXPECT_EQ(fadt->PmTmrBlk, 0x1808u);
  EXPECT_EQ(fadt->PmTmrLen, 4);
  EXPECT_EQ(fadt->Flags & (1u << 8), 0u) << "the PM timer counts 24 bits";
  EXPECT_EQ(fadt->XPmTmrBlk.AddressSpaceId, ACPI_ADDRESS_SPACE_SYSTEM_IO);
  const std::uint64_t timer_address = fadt->XPmTmrBlk.Address;  // a packed member, copied
  EXPECT_EQ(timer_address, 0x1808u);
  const auto* dsdt = reinterpret_cast<const ACPI_TABLE_HEADER*>(fadt->XDsdt);
  EXPECT_EQ(std::memcmp(dsdt->Signature, "DSDT", 4), 0);
  EXPECT_EQ(Sum(dsdt, dsdt->Length), 0);

  bool described = false;
  // The range is half open: a descriptor of one page covers 4096 bytes from PhysicalStart, and the
  // address just past them belongs to the next.
  for (const EFI_MEMORY_DESCRIPTOR& descriptor : platform.Boot().MemoryMap())
    described = described ||
                (descriptor.Type == EfiACPIReclaimMemory &&
                 descriptor.PhysicalStart <= reinterpret_cast<std::uintptr_t>(rsdp) &&
                 reinterpret_cast<std::uintptr_t>(rsdp) < descriptor.PhysicalStart + descriptor.NumberOfPages * 4096);
  EXPECT_TRUE(described) << "the tables' page is ACPI reclaim memory in the map";
}

}  // namespace
