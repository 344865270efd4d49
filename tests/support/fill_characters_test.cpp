/*
 * Runs FillCharacters over a table of small buffers and checks how far the position moves, which
 * bytes are written and that the bytes behind them stay untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/print/format.h"

namespace {

TEST(FillCharacters, WritesCountCharactersBeforeEnd) {
  const struct {
    const char* Name;
    UINTN Room;  // bytes between Position and End
    INTN Count;
    UINT16 Character;
    UINTN CharacterSize;
    std::vector<UINT8> Expected;  // the bytes written
  } cases[] = {
      {"8-bit", 8, 3, 'a', 1, {'a', 'a', 'a'}},
      {"8-bit keeps the low byte", 8, 2, 0x0141, 1, {0x41, 0x41}},
      {"16-bit low byte first", 8, 2, 0x0142, 2, {0x42, 0x01, 0x42, 0x01}},
      {"zero count", 8, 0, 'a', 1, {}},
      {"negative count", 8, -3, 'a', 1, {}},
      {"stops before end", 2, 5, 'a', 1, {'a', 'a'}},
      {"no half character", 3, 5, 0x0142, 2, {0x42, 0x01}},
      {"no room", 0, 5, 'a', 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // At least one byte, so that a Room of 0 still has a guard byte to check. 0xEE appears in no
    // expected result.
    std::vector<UINT8> buffer(c.Room ? c.Room : 1, 0xEE);
    UINT8* start = buffer.data();
    UINT8* next = FillCharacters(start, start + c.Room, c.Count, c.Character, c.CharacterSize);
    ASSERT_EQ(static_cast<std::size_t>(next - start), c.Expected.size());
    EXPECT_EQ(std::vector<UINT8>(start, next), c.Expected);
    // With 3 bytes of room and 2-byte characters, one character fits and the third byte must still
    // be 0xEE.
    for (UINT8* rest = next; rest < start + buffer.size(); ++rest) EXPECT_EQ(*rest, 0xEE);
  }
}

}  // namespace
