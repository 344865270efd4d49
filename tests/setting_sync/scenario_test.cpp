// Every SettingSync scenario runs twice: against the driver linked into the test and
// against the shipped SettingSync.efi in the PE loader. Both must produce the outcome
// in the scenario's golden file.
#include "sim/pe/privileged_trap.h"
#include "tests/scenario_support/scenario_cases.h"

namespace {

using scenario_support::ScenarioCase;

class SettingSyncScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(SettingSyncScenario, MatchesItsGoldenOutcome) {
  const std::uint64_t traps_before = sim::PrivilegedTrapCounts().interrupt_flag;
  const nlohmann::json report = scenario_support::ExpectGoldenOutcome(GetParam(), "SettingSync.efi");
  if (GetParam().pe_images && report.contains("bus") && report["bus"]["interrupts"]["disabled"].get<int>() > 0) {
    EXPECT_GT(sim::PrivilegedTrapCounts().interrupt_flag, traps_before)
        << "the interrupt flag changed without a trapped instruction: the image did not run";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SettingSyncScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn("tests/setting_sync/scenarios")),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

}  // namespace
