// Boot option decision lines: what the driver sends for hostile descriptions, that no
// line costs a pool allocation, and how the simulator reads the lines back.
#include <string>

#include "boot_manager/load_options/decision_trace.h"
#include "sim/boot_services/boot_services.h"
#include "sim/platform/decision_trace.h"
#include "support/platform_config/debug_trace.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

class DecisionTrace : public PlatformTest {
 protected:
  void SetUp() override { Use(R"({"devices": [{"kind": "trace-channel", "enable": "0x05"}]})"); }
};

// Descriptions from variables are outside input: quotes, backslashes, control and
// non-ASCII characters become '?', long ones are cut, and the line still parses.
TEST_F(DecisionTrace, HostileDescriptionsKeepTheLineParseable) {
  struct Case {
    std::u16string description;
    std::string shown;
  };
  const std::u16string longName(100, u'x');
  for (const Case& c : {Case{u"EFI USB Device", "EFI USB Device"}, Case{u"a\"b\\c\nd", "a?b?c?d"},
                        Case{u"\u00e9t\u00e9\": deleted: forged", "?t??: deleted: forged"},
                        Case{longName, std::string(64, 'x')}, Case{u"", ""}}) {
    std::u16string text = c.description;
    TraceOptionDecision(0x1A, reinterpret_cast<const CHAR16*>(text.c_str()), "deleted: loader file missing");
    ASSERT_FALSE(Platform().TraceLines().empty());
    auto parsed = sim::ParseDecisionLine(Platform().TraceLines().back());
    ASSERT_TRUE(parsed.has_value()) << Platform().TraceLines().back();
    EXPECT_EQ(parsed->option, "001A");
    EXPECT_EQ(parsed->description, c.shown);
    EXPECT_EQ(parsed->decision, "deleted");
    EXPECT_EQ(parsed->rule, "loader file missing");
  }
}

// A record's description may be unaligned and unterminated: nothing is read past its bytes.
TEST_F(DecisionTrace, RecordDescriptionIsReadWithinItsBytes) {
  const UINT8 record[] = {0, 'O', 0, 'S', 0, 'X', 0};  // "OS" at an odd address, "X" outside
  TraceOptionDecision(2, record + 1, 4, "kept: volume present", 7);
  EXPECT_EQ(Platform().TraceLines().back(), "BootDecision: Boot0002 \"OS\": kept: volume present Boot0007");
}

TEST_F(DecisionTrace, NoLineCostsAPoolAllocation) {
  DebugLine("first line\n");  // the channel's own handle is allocated once
  UINT64 before = Platform().Boot().Memory().pool_allocations;
  for (UINT16 number = 0; number < 10; ++number) TraceOptionDecision(number, u"Disk", "created: new device");
  EXPECT_EQ(Platform().Boot().Memory().pool_allocations, before);
  EXPECT_EQ(Platform().TraceLines().size(), 11u);
}

TEST(DecisionLines, OnlyWellFormedLinesAreDecisions) {
  for (const char* line : {"POSTCODE = <00000027>", "BootDecision: Boot00 \"x\": kept: y",
                           "BootDecision: BootZZZZ \"x\": kept: y", "BootDecision: Boot0001 \"x\" kept: y",
                           "BootDecision: Boot0001 \"x\": kept", "BootDecision: Boot0001 \"x", ""}) {
    EXPECT_FALSE(sim::ParseDecisionLine(line).has_value()) << line;
  }
  const auto decisions = sim::DecisionsFromTrace(
      {"SPI: none", "BootDecision: Boot0003 \"EFI USB Device\": deleted: USB boot restricted by setup"});
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0]["option"], "0003");
  EXPECT_EQ(decisions[0]["rule"], "USB boot restricted by setup");
}

}  // namespace
