// The boot manager's scenarios: each machine's options booted on the host-linked sample
// images and on their PE images (a loader that takes over, applications that return or
// fail); the attempts and whether boot services were exited must be those of the golden
// file.
#include "tests/scenario_support/scenario_cases.h"

namespace {

using scenario_support::ScenarioCase;

class BootScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(BootScenario, BootsAsItsGoldenFileSays) {
  scenario_support::ExpectGoldenOutcome(GetParam(), "TakeoverLoader.efi");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BootScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn("tests/boot_phase/scenarios")),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

}  // namespace
