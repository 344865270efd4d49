// Image code that faults anywhere ends the run with the fault recorded, never the
// process: code run from pages it allocated (executable only when they are of a code
// type), a notify function at ExitBootServices. A PE file loads without an images
// folder. Memory nothing owns reads all ones from host-linked code, recorded, or ends the
// run when the machine asks for it; code polling for a key after the script ran out
// ends the run as waiting for input; a run ended from outside the machine stays ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "hw/hw.h"
#include "sim/boot_services/boot_services.h"
#include "sim/buses/system_bus.h"
#include "sim/console/text_console.h"
#include "sim/pe/image_calls.h"
#include "sim/pe/pe_loader.h"
#include "sim/platform/platform.h"
#include "tests/hostile/fwsim_run.h"
#include "tests/pe_loader/synthetic_image.h"

namespace hostile_test {
namespace {

using Code = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

struct PagesCase {
  const char* name;
  EFI_MEMORY_TYPE type;
  bool runs;
};

void PrintTo(const PagesCase& c, std::ostream* os) { *os << c.name; }

class AllocatedPages : public ::testing::TestWithParam<PagesCase> {};

// cli; mov eax, 42; ret, copied into one page of the type and called as image code is.
TEST_P(AllocatedPages, RunCodeUnderTheTrapOnlyWhenOfACodeType) {
  const PagesCase& c = GetParam();
  sim::Platform platform(sim::ParseMachine("{}", "pages.json"));
  EFI_BOOT_SERVICES* bs = platform.Boot().Table();
  EFI_PHYSICAL_ADDRESS at = 0;
  ASSERT_EQ(bs->AllocatePages(AllocateAnyPages, c.type, 1, &at), EFI_SUCCESS);
  const Code code = {0xFA, 0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
  std::memcpy(reinterpret_cast<void*>(at), code.data(), code.size());
  auto* entry = reinterpret_cast<EFI_STATUS(EFIAPI*)()>(at);
  EFI_STATUS returned = 0;
  const EFI_STATUS run = platform.RunGuarded([&] {
    returned = sim::CallIntoImage([&] { return entry(); });
    return EFI_SUCCESS;
  });
  if (c.runs) {
    EXPECT_EQ(run, EFI_SUCCESS);
    EXPECT_EQ(returned, 42u);
    EXPECT_FALSE(platform.Bus().InterruptsEnabled()) << "cli reached the virtual flag";
    EXPECT_TRUE(platform.Faults().empty());
    EXPECT_EQ(bs->FreePages(at, 1), EFI_SUCCESS);
  } else {
    EXPECT_EQ(run, EFI_ABORTED);
    ASSERT_EQ(platform.Faults().size(), 1u);
    EXPECT_EQ(platform.Faults()[0].image, "code outside every image");
    EXPECT_EQ(platform.Faults()[0].offset, at);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, AllocatedPages,
                         ::testing::Values(PagesCase{"loader_code", EfiLoaderCode, true},
                                           PagesCase{"boot_services_code", EfiBootServicesCode, true},
                                           PagesCase{"runtime_services_code", EfiRuntimeServicesCode, true},
                                           PagesCase{"loader_data", EfiLoaderData, false},
                                           PagesCase{"boot_services_data", EfiBootServicesData, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A notify function of the exit-boot-services group in PE code that faults (ud2).
TEST(ContainedFault, InANotifyFunctionAtExitBootServices) {
  sim::Platform platform(sim::ParseMachine("{}", "notify.json"));
  const pe_test::SyntheticImage image = pe_test::BuildImage({0x0F, 0x0B});
  sim::PeLoadResult loaded = sim::LoadPeImage(image.bytes, "Notify.efi");
  ASSERT_TRUE(loaded.image) << loaded.error;
  EFI_BOOT_SERVICES* bs = platform.Boot().Table();
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                              reinterpret_cast<EFI_EVENT_NOTIFY>(loaded.image->Entry()), nullptr,
                              &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, &event),
            EFI_SUCCESS);
  EXPECT_EQ(platform.ExitBootServices(), EFI_ABORTED);
  ASSERT_EQ(platform.Faults().size(), 1u);
  EXPECT_EQ(platform.Faults()[0].image, "Notify.efi");
  EXPECT_THAT(platform.Faults()[0].kind, HasSubstr("invalid instruction"));
}

// The shape of a loader started by the file explorer: PE code calls a host member that
// nobody wrapped for image callers, and that member runs image code which faults (or
// ends the run otherwise). The ending cannot unwind through the caller's frames; it goes
// on from the outer image call and the fault is recorded.
const pe_test::SyntheticImage kFaultingImage = pe_test::BuildImage({0x0F, 0x0B});  // ud2
sim::MappedImage* g_faulting = nullptr;

EFI_STATUS EFIAPI UnwrappedMemberRunningImageCode() {
  return sim::CallIntoImage([] { return g_faulting->Entry()(nullptr, nullptr); });
}

EFI_STATUS EFIAPI UnwrappedMemberEndingTheRun() { throw sim::RunEnded{}; }

TEST(ContainedFault, BelowAHostMemberThatImageCodeCalled) {
  for (bool fault : {true, false}) {
    SCOPED_TRACE(fault ? "a fault in the inner image" : "an ending thrown in the member");
    sim::Platform platform(sim::ParseMachine("{}", "caller.json"));
    // sub rsp, 0x28; call rcx; add rsp, 0x28; ret
    const pe_test::SyntheticImage caller =
        pe_test::BuildImage({0x48, 0x83, 0xEC, 0x28, 0xFF, 0xD1, 0x48, 0x83, 0xC4, 0x28, 0xC3});
    sim::PeLoadResult outer = sim::LoadPeImage(caller.bytes, "Caller.efi");
    sim::PeLoadResult inner = sim::LoadPeImage(kFaultingImage.bytes, "Inner.efi");
    ASSERT_TRUE(outer.image && inner.image);
    g_faulting = inner.image.get();
    auto* member =
        reinterpret_cast<EFI_HANDLE>(fault ? &UnwrappedMemberRunningImageCode : &UnwrappedMemberEndingTheRun);
    bool went_on = false;
    const EFI_STATUS run = platform.RunGuarded([&] {
      sim::CallIntoImage([&] { return outer.image->Entry()(member, nullptr); });
      went_on = true;
      return EFI_SUCCESS;
    });
    EXPECT_EQ(run, EFI_ABORTED);
    EXPECT_FALSE(went_on);
    ASSERT_EQ(platform.Faults().size(), fault ? 1u : 0u);
    if (fault) EXPECT_EQ(platform.Faults()[0].image, "Inner.efi");
  }
}

// A run ended from outside the machine (a tool's quit key, thrown from a wait inside image
// code as an end of its own) stays ended as a reset does: nothing runs after it.
TEST(RunEndedFromOutside, NothingRunsAfterIt) {
  sim::Platform platform(sim::ParseMachine("{}", "plain.json"));
  struct QuitKey : sim::RunEnded {};
  EXPECT_EQ(platform.RunGuarded([]() -> EFI_STATUS { throw QuitKey{}; }), EFI_ABORTED);
  EXPECT_TRUE(platform.ResetRequested());
  EXPECT_TRUE(platform.Resets().empty());
  EXPECT_TRUE(platform.Faults().empty());
  bool ran = false;
  EXPECT_EQ(platform.RunGuarded([&] {
    ran = true;
    return EFI_SUCCESS;
  }),
            EFI_ABORTED);
  EXPECT_FALSE(ran);
}

// No images folder: a PE buffer still loads and starts as a PE image.
TEST(PeFile, LoadsAndStartsWithoutAnImagesFolder) {
  sim::Platform platform(sim::ParseMachine("{}", "plain.json"));
  const pe_test::SyntheticImage image = pe_test::BuildImage({0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 7
  EFI_BOOT_SERVICES* bs = platform.Boot().Table();
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, platform.FirmwareHandle(), nullptr, const_cast<std::uint8_t*>(image.bytes.data()),
                          image.bytes.size(), &handle),
            EFI_SUCCESS);
  EXPECT_EQ(bs->StartImage(handle, nullptr, nullptr), 7u);
}

// Host-linked code reads a register nobody decodes: all ones and an unmapped record, or
// the end of the run when the machine asks for it.
TEST(UnclaimedMemory, ReadsAllOnesOrEndsTheRunAsTheMachineSays) {
  constexpr std::uint64_t kNobodys = 0xFE1000E8;
  for (const char* option : {"all-ones", "end-run"}) {
    SCOPED_TRACE(option);
    sim::Platform platform(sim::ParseMachine(std::string(R"({"bus": {"unclaimed_memory": ")") + option + R"("}})",
                                             "bus.json"));
    std::uint32_t value = 0;
    const EFI_STATUS run = platform.RunGuarded([&] {
      value = MmioRead32(kNobodys);
      return EFI_SUCCESS;
    });
    ASSERT_EQ(platform.Bus().Unmapped().size(), 1u);
    EXPECT_EQ(platform.Bus().Unmapped()[0].address, kNobodys);
    if (std::string(option) == "all-ones") {
      EXPECT_EQ(run, EFI_SUCCESS);
      EXPECT_EQ(value, 0xFFFFFFFFu);
      EXPECT_TRUE(platform.Faults().empty());
    } else {
      EXPECT_EQ(run, EFI_ABORTED);
      ASSERT_EQ(platform.Faults().size(), 1u);
      EXPECT_THAT(platform.Faults()[0].kind, HasSubstr("0xfe1000e8 reached nothing"));
    }
  }
}

// The laptop without its SPI flash device: the driver reads the flash's addresses, which
// nothing claims now. Both builds read all ones there and record the same accesses.
TEST(UnclaimedMemory, TheLaptopWithoutItsFlashReadsAllOnesOnBothBuilds) {
  const fs::path laptop = fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines" / "laptop.json";
  const char* env = std::getenv("SELVANE_EFI_DIR");
  const std::string efi_dir = env ? env : SELVANE_EFI_DIR;
  std::vector<nlohmann::json> unmapped;
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "Selvane.efi" : "host-linked");
    const fs::path dir = FreshFolder(image ? "no_flash_image" : "no_flash_host");
    const FwsimRun run =
        Fwsim("boot '" + laptop.string() + "' --unplug spi-flash --state '" + (dir / "state").string() + "'" +
                  (image ? " --images '" + efi_dir + "'" : std::string()),
              dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("faulted")));
    const auto report = nlohmann::json::parse(Slurp(dir / "state" / "report.json"));
    EXPECT_TRUE(report["faults"].empty()) << report["faults"].dump();
    unmapped.push_back(report["bus"]["unmapped"]);
    EXPECT_GT(unmapped.back()["count"], 0);
    fs::remove_all(dir);
  }
  EXPECT_EQ(unmapped[0], unmapped[1]);
}

TEST(UnclaimedMemory, AnUnknownOptionIsRefused) {
  EXPECT_THROW(sim::ParseMachine(R"({"bus": {"unclaimed_memory": "zeros"}})", "bus.json"), sim::MachineError);
}

// The wait is counted from the last key: polls before a key do not count after it.
TEST(InputWait, EndsTheRunOnceNoKeyCameForTheMachinesWait) {
  sim::Platform platform(sim::ParseMachine(R"({"console": {"keys": ["a"], "input_wait_ms": 10}})", "keys.json"));
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = platform.SystemTable()->ConIn;
  constexpr int kPollsPerWait = 10'000'000 / sim::TextConsole::kPollPeriodNs;
  int polls = 0;
  const EFI_STATUS run = platform.RunGuarded([&] {
    EFI_INPUT_KEY key{};
    EXPECT_EQ(input->ReadKeyStroke(input, &key), EFI_SUCCESS);
    EXPECT_EQ(key.UnicodeChar, u'a');
    for (int i = 0; i < kPollsPerWait - 1; ++i) EXPECT_EQ(input->ReadKeyStroke(input, &key), EFI_NOT_READY);
    platform.Console().QueueKeys({'b'});
    EXPECT_EQ(input->ReadKeyStroke(input, &key), EFI_SUCCESS);
    for (;; ++polls) input->ReadKeyStroke(input, &key);
    return EFI_SUCCESS;
  });
  EXPECT_EQ(run, EFI_ABORTED);
  EXPECT_EQ(polls, kPollsPerWait) << "the first empty poll starts the wait, the one a whole wait later ends it";
  ASSERT_TRUE(platform.WaitingForInput().has_value());
  EXPECT_GE(platform.WaitingForInput()->ended_ns - platform.WaitingForInput()->since_ns, 10'000'000u);
  EXPECT_THAT(platform.Report()["waiting_for_input"].dump(), HasSubstr("since_ns"));
}

// Polls with time between them (a Stall) cost nothing more; an input wait of 0 never
// ends the run, however long code polls. (The board's per-call charge is off: only the
// stalls and the polls advance the clock here.)
TEST(InputWait, PollsApartCostNothingMoreAndAWaitOfZeroNeverEnds) {
  sim::Platform platform(sim::ParseMachine(R"({"console": {"input_wait_ms": 0}, "costs": {"boot_service_call_ns": 0}})",
                                           "keys.json"));
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* input = platform.SystemTable()->ConIn;
  EFI_BOOT_SERVICES* bs = platform.Boot().Table();
  const EFI_STATUS run = platform.RunGuarded([&] {
    EFI_INPUT_KEY key{};
    input->ReadKeyStroke(input, &key);
    const std::uint64_t start = platform.Clock().NowNanoseconds();
    for (int i = 0; i < 50; ++i) {
      bs->Stall(5000);
      EXPECT_EQ(input->ReadKeyStroke(input, &key), EFI_NOT_READY);
    }
    EXPECT_EQ(platform.Clock().NowNanoseconds() - start, 50u * 5'000'000);
    for (int i = 0; i < 2000; ++i) input->ReadKeyStroke(input, &key);
    EXPECT_GE(platform.Clock().NowNanoseconds() - start, 50u * 5'000'000 + 2000u * sim::TextConsole::kPollPeriodNs);
    return EFI_SUCCESS;
  });
  EXPECT_EQ(run, EFI_SUCCESS);
  EXPECT_FALSE(platform.WaitingForInput().has_value());
}

}  // namespace
}  // namespace hostile_test
