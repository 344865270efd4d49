// Configuration strings: headers built and read, block requests turned into responses
// and responses into blocks, and malformed strings refused with the position of the
// fault (the "&" before a bad element, the start of a bad header).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hii/config/config_string.h"

namespace {

using sim::ConfigFault;

constexpr EFI_GUID kMaint = {0x642237c7, 0x35d4, 0x472d, {0x83, 0x65, 0x12, 0xe0, 0xcc, 0xf2, 0x7a, 0x22}};
const std::u16string kHeader = u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061&PATH=7fff0400";

TEST(ConfigString, HeaderRoundTrip) {
  EXPECT_EQ(sim::BuildConfigHeaderText(kMaint, u"BmmData", std::vector<std::uint8_t>{0x7f, 0xff, 0x04, 0x00}), kHeader);
  ConfigFault fault;
  auto header = sim::ParseConfigHeader(kHeader + u"&OFFSET=0&WIDTH=2", &fault);
  ASSERT_TRUE(header) << fault.error;
  EXPECT_TRUE(header->guid == kMaint);
  EXPECT_EQ(header->name, u"BmmData");
  EXPECT_EQ(header->path, (std::vector<std::uint8_t>{0x7f, 0xff, 0x04, 0x00}));
  EXPECT_EQ(header->length, kHeader.size());
}

TEST(ConfigString, BlockToConfigGivesValuesLastByteFirst) {
  const std::vector<std::uint8_t> block = {0x34, 0x12, 0xab, 0xcd, 0xef};
  ConfigFault fault;
  EXPECT_EQ(sim::BlockToConfigText(kHeader + u"&OFFSET=0&WIDTH=2&OFFSET=02&WIDTH=0003", block, &fault),
            kHeader + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=02&WIDTH=0003&VALUE=efcdab");
  EXPECT_EQ(fault.status, EFI_SUCCESS);
  EXPECT_EQ(sim::BlockToConfigText(u"OFFSET=4&WIDTH=1", block, &fault), u"OFFSET=4&WIDTH=1&VALUE=ef");
}

TEST(ConfigString, ConfigToBlockWritesEveryElement) {
  std::vector<std::uint8_t> block(6, 0xEE);
  ConfigFault fault;
  std::size_t needed = 0;
  sim::ConfigToBlockBytes(kHeader + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=4&WIDTH=2&VALUE=AB", block, &needed, &fault);
  EXPECT_EQ(fault.status, EFI_SUCCESS) << fault.error;
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0x34, 0x12, 0xEE, 0xEE, 0xAB, 0x00})) << "a short VALUE is zero-extended";
}

struct Malformed {
  const char* what;
  std::u16string text;
  EFI_STATUS status;
  std::size_t progress;
};

TEST(ConfigString, MalformedResponsesAreRefusedAtTheFaultAndWriteNothing) {
  const std::size_t h = kHeader.size();
  const std::vector<Malformed> cases = {
      {"odd VALUE digit count", kHeader + u"&OFFSET=0&WIDTH=2&VALUE=123", EFI_INVALID_PARAMETER, h},
      {"missing & before WIDTH", kHeader + u"&OFFSET=0WIDTH=2&VALUE=12", EFI_INVALID_PARAMETER, h},
      {"missing & between elements", u"OFFSET=0&WIDTH=1&VALUE=12OFFSET=1&WIDTH=1&VALUE=12", EFI_INVALID_PARAMETER, 0},
      {"second element bad", u"OFFSET=0&WIDTH=1&VALUE=12&OFFSET=1&WIDTH=1&VALUE=1", EFI_INVALID_PARAMETER, 25},
      {"VALUE longer than WIDTH", kHeader + u"&OFFSET=0&WIDTH=1&VALUE=1234", EFI_INVALID_PARAMETER, h},
      {"zero WIDTH", u"OFFSET=0&WIDTH=0&VALUE=", EFI_INVALID_PARAMETER, 0},
      {"OFFSET beyond 64 bits", u"OFFSET=10000000000000000&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER, 0},
      {"OFFSET + WIDTH overflows", u"OFFSET=ffffffffffffffff&WIDTH=2&VALUE=00", EFI_INVALID_PARAMETER, 0},
      {"not a hexadecimal digit", u"OFFSET=0&WIDTH=1&VALUE=zz", EFI_INVALID_PARAMETER, 0},
      {"no VALUE in a response", u"OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 0},
      {"unknown element", u"OFFSET=0&WIDTH=1&VALUE=00&FOO=1", EFI_INVALID_PARAMETER, 25},
      {"GUID of 31 digits", u"GUID=c7372264d4352d47836512e0ccf27a2&NAME=00&PATH=00", EFI_INVALID_PARAMETER, 0},
      {"NAME of 3 digits", u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=004&PATH=00", EFI_INVALID_PARAMETER, 0},
      {"PATH odd digits", u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=&PATH=7", EFI_INVALID_PARAMETER, 0},
      {"width past the block", u"OFFSET=3&WIDTH=2&VALUE=0000", EFI_BUFFER_TOO_SMALL, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> block(4, 0x5A);
    ConfigFault fault;
    std::size_t needed = 0;
    sim::ConfigToBlockBytes(c.text, block, &needed, &fault);
    EXPECT_EQ(fault.status, c.status) << c.what;
    EXPECT_EQ(fault.progress, c.progress) << c.what;
    EXPECT_FALSE(fault.error.empty()) << c.what;
    EXPECT_EQ(block, std::vector<std::uint8_t>(4, 0x5A)) << c.what << ": nothing may be written";
    if (c.status == EFI_BUFFER_TOO_SMALL) {
      EXPECT_EQ(needed, 5u) << c.what;
    }
  }
}

TEST(ConfigString, AHugeWidthIsMeasuredNotAllocated) {
  std::vector<std::uint8_t> block(4, 0x5A);
  ConfigFault fault;
  std::size_t needed = 0;
  sim::ConfigToBlockBytes(u"OFFSET=0&WIDTH=ffffffffffff&VALUE=00", block, &needed, &fault);
  EXPECT_EQ(fault.status, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 0xffffffffffffu);
  EXPECT_EQ(block, std::vector<std::uint8_t>(4, 0x5A));
}

TEST(ConfigString, MalformedRequestsAreRefused) {
  const std::vector<std::uint8_t> block(4, 0);
  const std::vector<Malformed> cases = {
      {"element past the block", u"OFFSET=0&WIDTH=1&OFFSET=3&WIDTH=2", EFI_DEVICE_ERROR, 16},
      {"request carrying a VALUE", u"OFFSET=0&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER, 0},
      {"WIDTH missing", kHeader + u"&OFFSET=0", EFI_INVALID_PARAMETER, kHeader.size()},
      {"garbage after the header", kHeader + u"x", EFI_INVALID_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    ConfigFault fault;
    EXPECT_EQ(sim::BlockToConfigText(c.text, block, &fault), u"") << c.what;
    EXPECT_EQ(fault.status, c.status) << c.what;
    EXPECT_EQ(fault.progress, c.progress) << c.what;
  }
}

TEST(ConfigString, SplitsConfigurationsAtEachHeader) {
  const std::u16string text = kHeader + u"&OFFSET=0&WIDTH=1&" + kHeader + u"&OFFSET=1&WIDTH=1";
  auto parts = sim::SplitConfigurations(text);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(text.substr(parts[0].first, parts[0].second), kHeader + u"&OFFSET=0&WIDTH=1");
  EXPECT_EQ(text.substr(parts[1].first, parts[1].second), kHeader + u"&OFFSET=1&WIDTH=1");
}

}  // namespace
