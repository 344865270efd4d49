// POST codes and debug lines: CMOS, port 0x80, and MIPI SyS-T string messages on the
// trace channel, sent only when the platform enables tracing.
#include <string>

#include "sim/buses/cmos.h"
#include "sim/buses/post_code_port.h"
#include "sim/devices/trace_channel/trace_channel_device.h"
#include "support/platform_config/debug_trace.h"
#include "support/platform_config/post_code.h"
#include "tests/boot_manager_core/firmware_fixture.h"

namespace {

using spine::testing::PlatformTest;

class Trace : public PlatformTest {
 protected:
  // The trace channel is the machine's one listed device. Channel() dereferences the device it
  // looks up, so a test calls this first.
  void UseEnable(const char* enable) {
    Use(std::string(R"({"devices": [{"kind": "trace-channel", "enable": ")") + enable + R"("}]})");
  }
  sim::TraceChannelDevice& Channel() { return *Platform().FirstDevice<sim::TraceChannelDevice>(); }
};

TEST_F(Trace, PostCodeGoesToCmosThePortAndTheTrace) {
  UseEnable("0x05");
  // The code comes back unchanged and is then looked for in each place it should reach. The port
  // gets it 16 bits wide, while the trace text prints it with eight hex digits.
  EXPECT_EQ(PostCode(0x27), 0x27u);
  EXPECT_EQ(Platform().CmosBanks().Read(0, 0x73), 0x27);
  const auto& codes = Platform().PostCodes().Codes();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].value, 0x0027u);
  EXPECT_EQ(codes[0].width, 2u);
  ASSERT_EQ(Channel().Messages().size(), 1u);
  EXPECT_EQ(Channel().Messages()[0].text, "POSTCODE = <00000027>\r\n");
  EXPECT_EQ(Channel().Messages()[0].origin, kTraceOriginGuid);
  // The platform's own list of trace lines holds the same text without the line ending that the
  // channel message keeps.
  ASSERT_EQ(Platform().TraceLines().size(), 1u);
  EXPECT_EQ(Platform().TraceLines()[0], "POSTCODE = <00000027>");
}

TEST_F(Trace, NothingIsSentUnlessTheEnableByteAllowsIt) {
  struct Case {
    const char* enable;
    bool sent;
  };
  // Both bit 0 and bit 2 are needed: 0x01 and 0x04 have one each and send nothing, 0x05 and 0x07
  // have both. 0xFF has both bits too, yet must count as disabled, so a plain bit test would not
  // be enough.
  for (const Case& c :
       {Case{"0xFF", false}, Case{"0x04", false}, Case{"0x01", false}, Case{"0x05", true}, Case{"0x07", true}}) {
    SCOPED_TRACE(c.enable);
    UseEnable(c.enable);
    DebugLine("line %d\n", 1);
    EXPECT_EQ(Channel().Messages().size(), c.sent ? 1u : 0u);
    for (const auto& message : Channel().Messages()) EXPECT_EQ(message.problem, "");
  }
}

// Texts of every length modulo 8 reach the channel whole: 64-bit stores, then one
// 32-, 16- and 8-bit store for the rest.
TEST_F(Trace, EveryTextLengthIsSentWhole) {
  UseEnable("0x05");
  std::string text;
  // The text grows by one character a round, so message n has length n, and lengths 1 to 24 meet
  // each remainder modulo 8 three times. The letters run from 'b' to 'y' without repeating, so a
  // lost or swapped piece changes the text.
  for (int length = 1; length <= 24; ++length) {
    text.push_back(static_cast<char>('a' + length % 26));
    DebugLine("%a", text.c_str());
  }
  ASSERT_EQ(Channel().Messages().size(), 24u);
  std::string expected;
  // The expected text is rebuilt the same way, one character a round, and compared with the
  // message at index length - 1.
  for (int length = 1; length <= 24; ++length) {
    expected.push_back(static_cast<char>('a' + length % 26));
    const auto& message = Channel().Messages()[length - 1];
    EXPECT_EQ(message.header, kTraceStringMessageHeader);
    EXPECT_EQ(message.problem, "") << length;
    EXPECT_EQ(message.text, expected);
  }
}

TEST_F(Trace, EmptyLinesAndLongLines) {
  UseEnable("0x05");
  DebugLine("");
  EXPECT_TRUE(Channel().Messages().empty());
  std::string long_text(400, 'x');
  // 400 characters are well past the limit, so the line must arrive cut to its first 255, still as
  // a single message.
  DebugLine("%a", long_text.c_str());
  ASSERT_EQ(Channel().Messages().size(), 1u);
  EXPECT_EQ(Channel().Messages()[0].text, std::string(255, 'x')) << "a line keeps 255 characters and its NUL";
}

TEST_F(Trace, WithoutPoolForTheTraceHandleLinesAreDropped) {
  UseEnable("0x05");
  // The fault is set after the machine exists and before the first line is sent. Two lines follow
  // because the second must be dropped as well: a failed first attempt may not leave a state in
  // which a later line gets through.
  Platform().Boot().InjectAllocationFault({sim::Allocation::Kind::Pool, 1, false});
  DebugLine("first\n");
  DebugLine("second\n");
  EXPECT_TRUE(Channel().Messages().empty());
}

}  // namespace
