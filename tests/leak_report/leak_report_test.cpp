// The run report's leak list and loaded images: what the firmware still holds at the end of a run (through
// an installed protocol interface, its module data or a memory type the operating system
// keeps) is listed as kept with what holds it; what nothing holds is a leak, named by the
// function and line that asked the pool helper for it. A laptop boot leaks nothing, on
// the host-linked images and on the shipped .efi images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/boot_services/boot_services.h"
#include "sim/core/hex_text.h"
#include "sim/machine/machine.h"
#include "sim/pe/pe_file.h"
#include "sim/platform/allocation_reach.h"
#include "sim/platform/host_images.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "tests/sim_platform/platform_fixture.h"

namespace sim::testing {
namespace {

constexpr EFI_GUID kRecordProtocol = {0x5e1ea4e1, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

void* g_module_state = nullptr;
int g_lost_line = 0;

// Allocates one record of each kind: lost, published (with a record only it points to),
// module state and runtime data.
EFI_STATUS EFIAPI RecordKeeperEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* system_table) {
  EFI_BOOT_SERVICES* boot = system_table->BootServices;
  gSupportServices.BootServices = boot;
  g_lost_line = __LINE__ + 1;
  void* lost = PoolAlloc(24);
  (void)lost;
  auto** published = static_cast<void**>(PoolAlloc(sizeof(void*)));
  *published = PoolAlloc(48);
  EFI_HANDLE handle = nullptr;
  boot->InstallProtocolInterface(&handle, &kRecordProtocol, EFI_NATIVE_INTERFACE, published);
  g_module_state = PoolAlloc(64);
  void* runtime = nullptr;
  boot->AllocatePool(EfiRuntimeServicesData, 80, &runtime);
  return EFI_SUCCESS;
}
REGISTER_HOST_IMAGE("RecordKeeper", RecordKeeperEntry, ImageKind::BootServiceDriver);

TEST(LeakReport, TellsKeptRecordsFromLeaksAndNamesWhereALeakWasMade) {
  auto platform = MakePlatform(R"({"images": ["RecordKeeper"]})");
  platform->Dispatch();
  const nlohmann::json memory = platform->Report()["memory"];

  ASSERT_EQ(memory["leaks"].size(), 1u) << memory.dump(2);
  const nlohmann::json& leak = memory["leaks"][0];
  EXPECT_EQ(leak["bytes"], 24);
  EXPECT_EQ(leak["source"],
            "sim::testing::(anonymous namespace)::RecordKeeperEntry(void*, EFI_SYSTEM_TABLE*) "
            "(tests/leak_report/leak_report_test.cpp:" +
                std::to_string(g_lost_line) + ")");

  std::map<int, std::string> kept;  // bytes -> what holds it
  for (const auto& entry : memory["kept"]) kept[entry["bytes"].get<int>()] = entry["kept_by"];
  EXPECT_EQ(kept[8], "an installed protocol interface");
  EXPECT_EQ(kept[48], "an installed protocol interface") << "a record reached through a published one";
  EXPECT_EQ(kept[64], "the module data of a host-linked image");
  EXPECT_EQ(kept[80], "memory the operating system keeps (EfiRuntimeServicesData)");
  g_module_state = nullptr;
}

// Which aligned 8-byte values hold an allocation, on allocations laid out in one host
// buffer: any byte from its first to its last (a zero-size one by its address), also
// through another kept allocation; not one past its end, nor below the lowest or past
// the highest allocation.
TEST(KeptBy, AValueHoldsTheAllocationItPointsInto) {
  alignas(8) std::uint64_t arena[48] = {};
  auto at = [&](int word) { return reinterpret_cast<std::uint64_t>(&arena[word]); };
  auto allocation = [](std::uint64_t address, std::uint64_t bytes) {
    return Allocation{Allocation::Kind::Pool, address, bytes, EfiBootServicesData, {}, 0};
  };
  const std::vector<Allocation> allocations = {
      allocation(at(8), 32),   // held by its last byte
      allocation(at(16), 16),  // only one past its end is named
      allocation(at(24), 0),   // held by its address
      allocation(at(32), 32),  // held through the first one
      allocation(at(40), 16),  // only one past its end is named, past every allocation
  };
  arena[0] = at(8) + 31;
  arena[1] = at(18);
  arena[2] = at(24);
  arena[3] = at(8) - 1;
  arena[4] = at(42);
  arena[9] = at(32) + 1;
  const std::vector<MemoryRoot> roots = {{&arena[0], 5 * sizeof(std::uint64_t), "the root"}};
  EXPECT_EQ(KeptBy(allocations, roots, false), (std::vector<std::string>{"the root", "", "the root", "the root", ""}));
}

class LaptopLeaks : public ::testing::TestWithParam<bool> {};

TEST_P(LaptopLeaks, ABootLeaksNothingAndTheImagesRecordsNameTheirImage) {
  Machine machine = LoadMachineFile(std::string(SELVANE_SOURCE_DIR) + "/examples/machines/laptop.json");
  PlatformOptions options;
  if (GetParam()) options.images_dir = SELVANE_EFI_DIR;
  Platform platform(machine, options);
  platform.Dispatch();
  platform.ExitBootServices();
  const nlohmann::json report = platform.Report();

  EXPECT_EQ(report["memory"]["leaks"].size(), 0u) << report["memory"]["leaks"].dump(2);
  EXPECT_FALSE(report["memory"]["kept"].empty());
  nlohmann::json selvane;
  for (const auto& image : report["loaded_images"])
    if (image["name"] == (GetParam() ? "Selvane.efi" : "Selvane")) selvane = image;
  ASSERT_FALSE(selvane.is_null()) << report["loaded_images"].dump(2);
  EXPECT_EQ(selvane["pe_file"], GetParam());
  if (!GetParam()) return;
  const std::uint64_t size = selvane["size"];
  std::size_t from_image = 0;
  for (const auto& entry : report["memory"]["kept"]) {
    if (!entry.contains("image")) continue;
    ++from_image;
    EXPECT_EQ(entry["image"]["name"], "Selvane.efi");
    EXPECT_EQ(entry["image"]["load_address"], selvane["base"]);
    EXPECT_LT(std::stoull(entry["image"]["offset"].get<std::string>(), nullptr, 16), size);
  }
  EXPECT_GT(from_image, 0u);
}

// fwsim boot --images records, per loaded image, the gdb and lldb commands that load its
// symbol file at the address it ran at; gdb, given the command, puts the entry point
// where the image's entry point was.
TEST(DebuggerCommands, LoadEachImagesSymbolsAtItsAddress) {
  const std::filesystem::path state = FreshFolder("debugger") / "state";
  const std::string command = std::string(FWSIM_PATH) + " boot " + SELVANE_SOURCE_DIR +
                              "/examples/machines/laptop.json --state " + state.string() + " --images " +
                              SELVANE_EFI_DIR + " > " + (state.parent_path() / "out").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(state / "report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  nlohmann::json selvane;
  for (const auto& image : report["loaded_images"])
    if (image["name"] == "Selvane.efi") selvane = image;
  ASSERT_FALSE(selvane.is_null());
  const std::string symbols = std::string(SELVANE_EFI_DIR) + "/Selvane.debug";
  std::ifstream symbol_file(symbols, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(symbol_file)),
                                        std::istreambuf_iterator<char>());
  const PeParseResult parsed = ParsePeFile(bytes);
  ASSERT_TRUE(parsed.file) << parsed.error;
  const std::uint64_t base = std::stoull(selvane["base"].get<std::string>(), nullptr, 16);
  const std::string slide = Hex(base - parsed.file->optional_header.ImageBase);
  std::string gdb_command, lldb_command;
  for (const auto& line : report["debugger"]["gdb"])
    if (line.get<std::string>().find("Selvane.debug") != std::string::npos) gdb_command = line;
  for (const auto& line : report["debugger"]["lldb"])
    if (line.get<std::string>().find("Selvane.debug") != std::string::npos) lldb_command = line;
  EXPECT_EQ(gdb_command, "add-symbol-file " + symbols + " -o " + slide);
  EXPECT_EQ(lldb_command,
            "target modules add " + symbols + "; target modules load --file Selvane.debug --slide " + slide);

  if (std::system("command -v gdb >/dev/null") != 0) GTEST_SKIP() << "gdb is not installed";
  const std::filesystem::path answer = state.parent_path() / "gdb.txt";
  const std::string gdb =
      "gdb -batch -ex '" + gdb_command + "' -ex 'info address SelvaneEntryPoint' > " + answer.string() + " 2>&1";
  ASSERT_EQ(std::system(gdb.c_str()), 0);
  std::ifstream gdb_out(answer);
  const std::string said((std::istreambuf_iterator<char>(gdb_out)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("is a function at address " + Hex(base + parsed.file->EntryPointRva()) + "."), std::string::npos)
      << said;
}

INSTANTIATE_TEST_SUITE_P(Builds, LaptopLeaks, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "image" : "host"; });

}  // namespace
}  // namespace sim::testing
