// Key scripts: names, repeats, typed text and comments read into keys; a line that
// cannot be read is named in the error.
#include <gtest/gtest.h>

#include "sim/console/key_script.h"

namespace {

TEST(KeyScript, ReadsNamesRepeatsTextAndComments) {
  std::string error;
  auto keys = sim::ParseKeyScript("# comment\ndown*3 enter  # trailing\n\"Ab\" + f10\n", &error);
  ASSERT_TRUE(keys) << error;
  EXPECT_EQ(*keys, (std::vector<std::uint32_t>{0x20000, 0x20000, 0x20000, u'\r', u'A', u'b', u'+', 0x140000}));
}

TEST(KeyScript, RefusesWhatItCannotRead) {
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"down\nbogus", "line 2: unknown key \"bogus\""},
           {"\"open", "line 1: a quoted text is not closed"},
           {"down*0", "line 1: a repeat count runs from 1 to 999"},
           {"down*1000", "line 1: a repeat count runs from 1 to 999"},
           {"down*x", "line 1: bad repeat count in \"down*x\""},
       }) {
    std::string error;
    EXPECT_FALSE(sim::ParseKeyScript(text, &error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

}  // namespace
