// Every enumeration scenario runs twice: against the driver linked into the test and
// against the shipped Selvane.efi in the PE loader, each booted through the platform's
// boot manager phase (the boot maintenance option's LoadFile starts the enumeration).
// Both must give the boot menu of the scenario's golden file. The first scenario's
// state folder is also read back with efibootmgr -v, as an operating system would.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "tests/load_options/efibootmgr_listing.h"
#include "tests/policy_record/policy_machines.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

namespace fs = std::filesystem;
using scenario_support::ScenarioCase;

constexpr const char* kScenarioFolder = "tests/enumeration/scenarios";

class EnumerationScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(EnumerationScenario, MatchesItsGoldenBootMenu) {
  scenario_support::ExpectGoldenOutcome(GetParam(), "Selvane.efi");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EnumerationScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn(kScenarioFolder)),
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
    EXPECT_NE(listing.find(
                  "OS Loader\tHD(1,GPT,6b2d4a1e-93c5-4f0e-8a7d-2c1e5b9f0a31,0x800,0x1000)/File(\\EFI\\os\\boot.efi)"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("EFI USB Device\t"), std::string::npos) << listing;
    EXPECT_NE(listing.find("EFI USB Device 1\t"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Old loader"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("PXE"), std::string::npos) << listing;

    fs::remove_all(state);
  }
}

// The board-time model moves the clock and nothing else: the laptop and two enumeration
// scenarios leave the same variables, decisions, screen and boot options with every cost
// off as with the default figures, on both builds.
TEST(BoardTimeModel, ChangesNoDecision) {
  const fs::path source = SELVANE_SOURCE_DIR;
  std::vector<sim::Scenario> scenarios = {
      sim::LoadScenario(source / kScenarioFolder / "first_boot.json"),
      sim::LoadScenario(source / kScenarioFolder / "validation_deletion_rules.json")};
  sim::Scenario laptop;
  laptop.file = source / "examples" / "machines" / "laptop.json";
  laptop.name = "laptop";
  std::ifstream in(laptop.file);
  laptop.machine = nlohmann::json::parse(in);
  laptop.script = nlohmann::json::parse(R"([{"dispatch": true}, {"boot_manager": true}])");
  scenarios.push_back(laptop);
  auto outcome = [](const nlohmann::json& report) {
    nlohmann::json boot_manager = report["boot_manager"];
    for (auto& run : boot_manager["runs"]) run.erase("modelled_time");
    return nlohmann::json{{"variables", report["variables"]},
                          {"decisions", report["decisions"]},
                          {"screen", report["console"]["screen"]},
                          {"boot_manager", boot_manager},
                          {"script_results", report["script_results"]}};
  };
  for (const sim::Scenario& modelled : scenarios) {
    for (bool pe_images : {false, true}) {
      SCOPED_TRACE(modelled.name + (pe_images ? " (image)" : " (host)"));
      sim::ScenarioOptions options;
      if (pe_images) options.images_dir = scenario_support::EfiFolder();
      sim::Scenario free = modelled;
      free.machine["costs"] = {{"smi_round_trip_ns", 0},
                               {"flash_page_program_ns", 0},
                               {"flash_sector_erase_ns", 0},
                               {"boot_service_call_ns", 0}};
      const nlohmann::json with_model = sim::RunScenario(modelled, options);
      const nlohmann::json without = sim::RunScenario(free, options);
      EXPECT_EQ(outcome(with_model), outcome(without));
      EXPECT_GT(with_model["virtual_time_ns"].get<std::uint64_t>(), without["virtual_time_ns"].get<std::uint64_t>());
      EXPECT_EQ(without["modelled_time"]["smi_ns"], 0);
      EXPECT_GT(with_model["boot_manager"]["runs"][0]["modelled_time"]["smi_round_trips"].get<std::uint64_t>(), 0u);
    }
  }
}

// The benchmark's machines measure what they say only while the options they carry are
// valid: after a first boot every generated operating-system option is still there,
// listed in BootOrder and named as it was made, on both builds.
TEST(BenchmarkMachines, KeepEveryGeneratedOption) {
  using namespace policy_machines;
  const fs::path volume = DefaultBootVolume();
  struct Machine {
    const char* label;
    sim::Scenario scenario;
    int first, count;
  };
  auto as_scenario = [](const nlohmann::json& description, const fs::path& base_folder) {
    sim::Scenario scenario;
    scenario.file = base_folder / "machine.json";  // the folder the description's folders are relative to
    scenario.name = description["name"];
    scenario.machine = description;
    scenario.script = nlohmann::json::parse(R"([{"dispatch": true}, {"boot_manager": true}])");
    return scenario;
  };
  const MachineWithFolder laptop =
      LaptopWithOsOptions(fs::path(SELVANE_SOURCE_DIR) / "examples" / "machines" / "laptop.json", 20,
                          OsLoaders::OwnEach);
  const Machine machines[] = {
      {"volumes", as_scenario(VolumeMachine(10, volume, false, DecisionTrace::NotTold), volume), 0, 10},
      {"laptop", as_scenario(laptop.description, laptop.base_folder), kFirstOsOption, 20},
  };
  for (const Machine& machine : machines) {
    for (bool pe_images : {false, true}) {
      SCOPED_TRACE(std::string(machine.label) + (pe_images ? " (image)" : " (host)"));
      sim::ScenarioOptions options;
      if (pe_images) options.images_dir = scenario_support::EfiFolder();
      const nlohmann::json after = sim::RunScenario(machine.scenario, options)["boot_manager"]["runs"][0]["after"];
      std::map<std::string, std::string> descriptions;
      for (const auto& option : after["options"]) descriptions[option["number"]] = option.value("description", "");
      const std::set<std::string> order(after["order"].begin(), after["order"].end());
      for (int i = 0; i < machine.count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04X", machine.first + i);
        EXPECT_EQ(descriptions[number], "OS " + std::to_string(i)) << number;
        EXPECT_TRUE(order.count(number)) << number << " is not in BootOrder";
      }
    }
  }
  fs::remove_all(laptop.base_folder);
}

}  // namespace
