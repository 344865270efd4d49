// The naming scenarios: each runs through the platform's boot manager phase on the
// host-linked driver and on the shipped Selvane.efi, and the boot menu it leaves must be
// the one of the scenario's golden file.
#include "tests/scenario_support/scenario_cases.h"

namespace {

using scenario_support::ScenarioCase;

class NamingScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(NamingScenario, LeavesItsGoldenBootMenu) { scenario_support::ExpectGoldenOutcome(GetParam(), "Selvane.efi"); }

INSTANTIATE_TEST_SUITE_P(Scenarios, NamingScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn("tests/naming/scenarios")),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

}  // namespace
