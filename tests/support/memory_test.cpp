/*
 * Checks the copy, fill, zero and compare helpers for raw bytes on small buffers whose contents
 * are known in advance. The copy test works out its expected bytes by a separate route, and the
 * fill tests start from 0xEE bytes so that a write outside the requested range shows up. Each test
 * builds its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/memory/memory.h"

namespace {

std::vector<UINT8> Sequence(std::size_t size) {
  std::vector<UINT8> bytes(size);
  std::iota(bytes.begin(), bytes.end(), UINT8{0});
  return bytes;
}

TEST(CopyBytes, OverlappingAreasCopyAsIfThroughATemporary) {
  const struct {
    const char* Name;
    std::size_t To, From, Length;
  } cases[] = {
      {"disjoint", 8, 0, 4},   {"forward overlap", 2, 0, 6}, {"backward overlap", 0, 2, 6}, {"adjacent", 4, 0, 4},
      {"same place", 3, 3, 5}, {"nothing", 1, 0, 0},         {"one byte apart", 1, 0, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<UINT8> bytes = Sequence(12);
    std::vector<UINT8> expected = bytes;
    // The source range is saved before anything is written, so the expected bytes hold even when
    // the areas overlap: To 2, From 0, Length 6 gives 0 1 0 1 2 3 4 5 8 9 10 11.
    const std::vector<UINT8> moved(bytes.begin() + c.From, bytes.begin() + c.From + c.Length);
    std::copy(moved.begin(), moved.end(), expected.begin() + c.To);
    CopyBytes(bytes.data() + c.To, bytes.data() + c.From, c.Length);
    EXPECT_EQ(bytes, expected);
  }
}

TEST(FillAndZero, PatternsAreLittleEndianAndMayStartUnaligned) {
  std::vector<UINT8> bytes(20, 0xEE);
  Fill16(bytes.data() + 1, 2, 0x1122);
  EXPECT_EQ(std::vector<UINT8>(bytes.begin(), bytes.begin() + 6),
            (std::vector<UINT8>{0xEE, 0x22, 0x11, 0x22, 0x11, 0xEE}));

  bytes.assign(20, 0xEE);
  Fill32(bytes.data() + 1, 1, 0x11223344);
  EXPECT_EQ(std::vector<UINT8>(bytes.begin(), bytes.begin() + 6),
            (std::vector<UINT8>{0xEE, 0x44, 0x33, 0x22, 0x11, 0xEE}));

  bytes.assign(20, 0xEE);
  // The count is in patterns, not bytes: two of eight bytes starting at offset 3 cover offsets 3
  // to 18, so byte 19 must keep its 0xEE.
  Fill64(bytes.data() + 3, 2, 0x0102030405060708ull);
  EXPECT_EQ(bytes[3], 0x08);
  EXPECT_EQ(bytes[10], 0x01);
  EXPECT_EQ(bytes[11], 0x08);
  EXPECT_EQ(bytes[18], 0x01);
  EXPECT_EQ(bytes[19], 0xEE);

  bytes.assign(6, 0xEE);
  FillBytes(bytes.data() + 1, 3, 0x5A);
  EXPECT_EQ(bytes, (std::vector<UINT8>{0xEE, 0x5A, 0x5A, 0x5A, 0xEE, 0xEE}));
  ZeroBytes(bytes.data(), 2);
  EXPECT_EQ(bytes, (std::vector<UINT8>{0, 0, 0x5A, 0x5A, 0xEE, 0xEE}));
}

TEST(CompareBytes, ReturnsTheDifferenceOfTheFirstDifferingBytes) {
  const UINT8 a[] = {1, 2, 0xF0, 4};
  const UINT8 b[] = {1, 2, 0x10, 9};
  EXPECT_EQ(CompareBytes(a, b, 2), 0);
  EXPECT_EQ(CompareBytes(a, b, 3), 0xF0 - 0x10);  // bytes compare as unsigned values
  EXPECT_EQ(CompareBytes(b, a, 4), 0x10 - 0xF0);
  EXPECT_EQ(CompareBytes(a, b, 0), 0);
}

}  // namespace
