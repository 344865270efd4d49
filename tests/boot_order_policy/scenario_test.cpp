// The grouped boot order scenarios: each runs through the platform's boot manager phase
// on the host-linked driver and on the shipped Selvane.efi, on a platform that presents
// BootOrder by the markers; the grouped BootOrder, PhysicalBootOrder, VirtualBootOrder
// and the markers it leaves must be those of the scenario's golden file.
#include "tests/scenario_support/scenario_cases.h"

namespace {

using scenario_support::ScenarioCase;

class GroupedOrderScenario : public ::testing::TestWithParam<ScenarioCase> {};

TEST_P(GroupedOrderScenario, LeavesItsGoldenOrders) {
  scenario_support::ExpectGoldenOutcome(GetParam(), "Selvane.efi");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GroupedOrderScenario,
                         ::testing::ValuesIn(scenario_support::CasesIn("tests/boot_order_policy/scenarios")),
                         [](const auto& info) { return scenario_support::CaseName(info.param); });

}  // namespace
