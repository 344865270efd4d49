// The monitor's EDID: the preferred resolution from the first detailed timing or from a
// DisplayID Type I or VII timing in an extension block, reads that stay inside the
// blocks given, the identity and size class in the upper CMOS bank, and the test's own
// EDID blocks checked with edid-decode so that they are EDID a real monitor could send.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/console/console_text_mode.h"
#include "support/platform_config/cmos.h"
#include "tests/console_mode/console_fixture.h"
#include "tests/scenario_support/command_run.h"

namespace {

using console_testing::ConsoleMachine;
using console_testing::ConsoleTest;
using Bytes = std::vector<std::uint8_t>;

void Checksum(Bytes& block, std::size_t at, std::size_t end) {
  std::uint8_t sum = 0;
  for (std::size_t i = at; i < end; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  block[end] = static_cast<std::uint8_t>(0x100 - sum);
}

// A base block of a 1.4 monitor "SLV" model 0x1234; its first descriptor a 1920 x 1080
// detailed timing, or a product name when `timing` is false.
Bytes BaseBlock(bool timing = true, std::uint8_t size_byte = 0) {
  Bytes e(128, 0);
  const std::uint8_t header[] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::copy(std::begin(header), std::end(header), e.begin());
  const unsigned id = (19u << 10) | (12u << 5) | 22u;  // S L V
  e[8] = static_cast<std::uint8_t>(id >> 8);
  e[9] = static_cast<std::uint8_t>(id);
  e[10] = 0x34;
  e[11] = 0x12;
  e[16] = 1;
  e[17] = 34;  // 2024
  e[18] = 1;
  e[19] = 4;
  e[20] = 0xA5;
  e[21] = 34;
  e[22] = 19;
  e[23] = 120;
  e[24] = 0x06;
  const std::uint8_t colours[] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
  std::copy(std::begin(colours), std::end(colours), e.begin() + 25);
  for (int i = 38; i < 54; ++i) e[i] = 1;
  const std::uint8_t dtd[] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                              0x2C, 0x45, 0x00, 0x58, 0xC2, 0x10, 0x00, 0x00, 0x1E};
  const std::uint8_t name[] = {0, 0, 0, 0xFC, 0, 'S', 'e', 'l', 'v', 'a', 'n', 'e', ' ', 'T', 'e', 's', 't', '\n'};
  if (timing) std::copy(std::begin(dtd), std::end(dtd), e.begin() + 54);
  else std::copy(std::begin(name), std::end(name), e.begin() + 54);
  const std::uint8_t limits[] = {0, 0, 0, 0xFD, 0, 56, 76, 30, 83, 17, 0, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::copy(std::begin(limits), std::end(limits), e.begin() + 90);
  e[111] = 0x10;  // a dummy descriptor at 108; the size byte 0x76 lies inside it
  e[0x76] = size_byte;
  return e;
}

// A DisplayID 1.3 extension block with one timing data block (tag 0x03 Type I or 0x22
// Type VII) of 2560 x 1440; `length` overrides the section length.
Bytes DisplayIdBlock(std::uint8_t tag = 0x03, int length = -1) {
  Bytes b(128, 0);
  b[0] = 0x70;
  b[1] = 0x13;
  b[3] = 0x03;
  const std::uint8_t timing[] = {0x03, 0x00, 20,          // tag, revision, payload length
                                 0x55, 0x5E, 0x00, 0x84,  // pixel clock 241.5 MHz; preferred, 16:9
                                 0xFF, 0x09, 0x9F, 0x00, 0x2F, 0x80, 0x1F, 0x00,   // 2560 wide
                                 0x9F, 0x05, 0x28, 0x00, 0x02, 0x80, 0x04, 0x00};  // 1440 high
  std::copy(std::begin(timing), std::end(timing), b.begin() + 5);
  b[5] = tag;
  b[2] = length >= 0 ? static_cast<std::uint8_t>(length) : sizeof(timing);
  Checksum(b, 1, 5 + sizeof(timing));
  Checksum(b, 0, 127);
  return b;
}

Bytes Edid(Bytes base, const std::vector<Bytes>& extensions = {}) {
  base[126] = static_cast<std::uint8_t>(extensions.size());
  Checksum(base, 0, 127);
  for (const auto& block : extensions) base.insert(base.end(), block.begin(), block.end());
  return base;
}

class MonitorEdid : public ConsoleTest {
 protected:
  void SetUp() override { StartConsole({}); }
  EFI_STATUS Read(const Bytes& edid, UINT32* width, UINT32* height) {
    Bytes copy = edid;
    EFI_EDID_DISCOVERED_PROTOCOL discovered{static_cast<UINT32>(copy.size()), copy.empty() ? nullptr : copy.data()};
    return ReadMonitorResolution(&discovered, width, height);
  }
};

TEST_F(MonitorEdid, PreferredResolution) {
  struct EdidCase {
    const char* name;
    Bytes edid;
    UINT32 width, height;
  };
  Bytes noTiming = BaseBlock(false);
  Bytes lyingCount = Edid(noTiming, {DisplayIdBlock()});
  lyingCount[126] = 200;  // more extensions named than given: only those given are read
  const EdidCase cases[] = {
      {"detailed timing", Edid(BaseBlock()), 1920, 1080},
      {"detailed timing wins over DisplayID", Edid(BaseBlock(), {DisplayIdBlock()}), 1920, 1080},
      {"DisplayID Type I", Edid(noTiming, {DisplayIdBlock(0x03)}), 2560, 1440},
      {"DisplayID Type VII", Edid(noTiming, {DisplayIdBlock(0x22)}), 2560, 1440},
      // Without a timing the descriptor's bytes still give a height; the width of 0 tells
      // that the monitor named no size.
      {"no timing anywhere", Edid(noTiming), 0, 1619},
      {"section longer than its block", Edid(noTiming, {DisplayIdBlock(0x03, 124)}), 0, 1619},
      {"extension count past the data", lyingCount, 2560, 1440},
      {"base block only though an extension is named", Bytes(lyingCount.begin(), lyingCount.begin() + 128), 0, 1619},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UINT32 width = 7, height = 7;
    ASSERT_EQ(Read(c.edid, &width, &height), EFI_SUCCESS);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  UINT32 width = 0, height = 0;
  EXPECT_EQ(Read(Bytes(127, 0), &width, &height), EFI_INVALID_PARAMETER);
}

TEST_F(MonitorEdid, IdentityAndSizeClassInUpperCmos) {
  struct SizeCase {
    std::uint8_t byte;
    std::uint8_t size_class;
  };
  const SizeCase cases[] = {{0, 0},     {105, 0},   {106, 110}, {110, 110}, {114, 110}, {115, 0},   {121, 125},
                            {125, 125}, {129, 125}, {146, 150}, {154, 150}, {196, 200}, {204, 200}, {205, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    CmosUpperWrite(kCmosMonitorSizeClass, 0xEE);
    UINT32 width = 0, height = 0;
    ASSERT_EQ(Read(Edid(BaseBlock(true, c.byte)), &width, &height), EFI_SUCCESS);
    EXPECT_EQ(CmosUpperRead(kCmosMonitorSizeClass), c.size_class);
    EXPECT_EQ(CmosUpperRead(0x53), 0x4D);  // manufacturer "SLV"
    EXPECT_EQ(CmosUpperRead(0x54), 0x96);
    EXPECT_EQ(CmosUpperRead(0x55), 0x34);  // product 0x1234
    EXPECT_EQ(CmosUpperRead(0x56), 0x12);
  }
}

TEST_F(MonitorEdid, TheDisplaysEdidIsReadWhenTheResolutionIsSettled) {
  StartConsole({.modes = {"1024x768", "1920x1080"}, .edid = Edid(BaseBlock(true, 110))});
  UINT32 width = 0, height = 0;
  ASSERT_EQ(ResolveConsoleResolution(Platform().SystemTable()->ConsoleOutHandle, &width, &height), EFI_SUCCESS);
  EXPECT_EQ(width, 1024u);  // the console setting decides; the monitor's data goes to CMOS
  EXPECT_EQ(height, 768u);
  EXPECT_EQ(CmosUpperRead(kCmosMonitorSizeClass), 110);
  EXPECT_EQ(CmosUpperRead(0x55), 0x34);
}

TEST_F(MonitorEdid, TheTestsBlocksAreEdidToEdidDecode) {
  struct DecodeCase {
    const char* name;
    Bytes edid;
    std::vector<std::string> lines;
  };
  const DecodeCase cases[] = {
      {"base", Edid(BaseBlock(true, 110)), {"Manufacturer: SLV", "DTD 1:  1920x1080", "Display Range Limits"}},
      {"DisplayID Type I", Edid(BaseBlock(false), {DisplayIdBlock(0x03)}), {"DisplayID", "2560x1440"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("selvane-edid-" + std::to_string(getpid()) + ".bin");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.edid.data()), c.edid.size());
    const scenario_support::Outcome run = scenario_support::RunCommand("edid-decode " + file.string());
    const std::string& output = run.output;
    std::filesystem::remove(file);
    ASSERT_TRUE(run.status >= 0 && run.status != 127) << "edid-decode is missing (scripts/install-deps)";
    for (const auto& line : c.lines) EXPECT_THAT(output, testing::HasSubstr(line));
    EXPECT_THAT(output, testing::Not(testing::HasSubstr("should be")));  // no checksum complaint
  }
}

}  // namespace
