// Every enumeration scenario runs twice: against the driver linked into the test and
// against the shipped Selvane.efi in the PE loader, each booted through the platform's
// boot manager phase (the boot maintenance option's LoadFile starts the enumeration).
// Both must give the boot menu of the scenario's golden file. The first scenario's
// state folder is also read back with efibootmgr -v, as an operating system would.
#include <unistd.h>

#include "tests/load_options/efibootmgr_listing.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

namespace fs = std::filesystem;
using scenario_support::ScenarioCase;

constexpr const char* kScenarioFolder = "tests/enumeration/scenarios";

class EnumerationScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(EnumerationScenario, MatchesItsGoldenBootMenu) { scenario_support::ExpectGoldenOutcome(GetParam(), "Selvane.efi"); }

INSTANTIATE_TEST_SUITE_P(Scenarios, EnumerationScenario, ::testing::ValuesIn(scenario_support::CasesIn(kScenarioFolder)),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

// The menu of the first boot as efibootmgr -v lists it from the state folder, on both
// builds.
TEST(EnumerationStateFolder, EfibootmgrListsTheMenu) {
  if (!efibootmgr_testing::EfibootmgrInstalled()) GTEST_SKIP() << "efibootmgr is not installed";
  for (bool pe_images : {false, true}) {
    fs::path state = fs::path(::testing::TempDir()) / ("enumeration_state_" + std::to_string(::getpid()));
    fs::remove_all(state);
    fs::create_directories(state);
    const sim::Scenario scenario =
        sim::LoadScenario(fs::path(SELVANE_SOURCE_DIR) / kScenarioFolder / "first_boot.json");
    sim::ScenarioOptions options;
    options.state_dir = state;
    if (pe_images) options.images_dir = scenario_support::EfiFolder();
    sim::RunScenario(scenario, options);
    const std::string listing = efibootmgr_testing::Efibootmgr(state);
    EXPECT_NE(listing.find("OS Loader\tHD(1,GPT,6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x1000)/File(\\EFI\\os\\boot.efi)"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("EFI USB Device\t"), std::string::npos) << listing;
    EXPECT_NE(listing.find("EFI USB Device 1\t"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Old loader"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("PXE"), std::string::npos) << listing;

    fs::remove_all(state);
  }
}

}  // namespace
