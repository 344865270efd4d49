// The operating-system hand-over scenarios: each runs through the platform's boot manager
// phase on the host-linked driver and on the shipped Selvane.efi. When every condition
// holds (no BootNext, the platform's CMOS settings, the first option on the stored target
// partition) the enumeration only marks the boot manager's options on that partition;
// otherwise it runs in full. The marks and BootOrder must be those of the golden file.
#include "tests/scenario_support/scenario_cases.h"

namespace {

using scenario_support::ScenarioCase;

class HandOverScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(HandOverScenario, LeavesItsGoldenMarksAndOrder) {
  scenario_support::ExpectGoldenOutcome(GetParam(), "Selvane.efi");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HandOverScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn("tests/hand_over/scenarios")),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

}  // namespace
