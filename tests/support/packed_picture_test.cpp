// The packed picture expander: hand-made streams expand to the pixels they describe, and
// every malformed stream is refused without a byte written outside the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/pictures/packed_picture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Palette colours are four bytes; these two are easy to tell apart in a dump.
constexpr std::uint8_t kRed[] = {0, 0, 0xFF, 0};
constexpr std::uint8_t kBlue[] = {0xFF, 0, 0, 0};

Bytes Picture(std::uint16_t width, std::uint16_t height, std::initializer_list<std::uint8_t> stream,
              std::uint16_t colours = 2) {
  Bytes bytes = {static_cast<std::uint8_t>(width),   static_cast<std::uint8_t>(width >> 8),
                 static_cast<std::uint8_t>(height),  static_cast<std::uint8_t>(height >> 8),
                 static_cast<std::uint8_t>(colours), static_cast<std::uint8_t>(colours >> 8)};
  for (std::uint16_t i = 0; i < colours; ++i) {
    const std::uint8_t* colour = i == 0 ? kRed : kBlue;
    if (i < 2) bytes.insert(bytes.end(), colour, colour + 4);
    else bytes.insert(bytes.end(), {0, static_cast<std::uint8_t>(i), 0, 0});
  }
  bytes.insert(bytes.end(), stream);
  return bytes;
}

// Pixels as letters: R for the first colour, B for the second, ? for anything else.
std::string Letters(const Bytes& pixels) {
  std::string letters;
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    if (std::equal(kRed, kRed + 4, pixels.begin() + i)) letters += 'R';
    else if (std::equal(kBlue, kBlue + 4, pixels.begin() + i)) letters += 'B';
    else letters += '?';
  }
  return letters;
}

struct Expanded {
  EFI_STATUS status;
  std::string pixels;
  bool guards_intact;
};

// Expands into an output of exactly the declared size (or `pixels` pixels), framed by
// guard bytes that must come back untouched.
Expanded Expand(const Bytes& packed, std::size_t pixels) {
  constexpr std::size_t kGuard = 64;
  Bytes buffer(pixels * 4 + 2 * kGuard, 0xA5);
  std::span<std::uint8_t> out(buffer.data() + kGuard, pixels * 4);
  EFI_STATUS status = ExpandPackedPicture(packed, out);
  bool intact = true;
  for (std::size_t i = 0; i < kGuard; ++i)
    intact = intact && buffer[i] == 0xA5 && buffer[buffer.size() - 1 - i] == 0xA5;
  return {status, Letters(Bytes(out.begin(), out.end())), intact};
}

struct Case {
  const char* name;
  Bytes packed;
  std::size_t pixels;  // the output's size in pixels
  EFI_STATUS status;
  const char* expected;  // the pixels on success
};

class PackedPicture : public ::testing::TestWithParam<Case> {};

TEST_P(PackedPicture, ExpandsOrRefusesWithoutWritingOutside) {
  const Case& c = GetParam();
  Expanded result = Expand(c.packed, c.pixels);
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(result.guards_intact);
  if (c.status == EFI_SUCCESS) {
    EXPECT_EQ(result.pixels, c.expected);
  }
}

// Copy tokens: 0x80 | (length - 2), then the distance as its zigzagged difference from
// the width (width 4: 0 = the row above, 1 = three back, 2 = five back, 5 = one back,
// 7 = no distance at all).
INSTANTIATE_TEST_SUITE_P(
    Streams, PackedPicture,
    ::testing::Values(
        Case{"literal_run", Picture(4, 1, {0x03, 0, 1, 1, 0}), 4, EFI_SUCCESS, "RBBR"},
        Case{"copy_of_the_pixel_before_repeats_it", Picture(4, 2, {0x00, 1, 0x85, 5}), 8, EFI_SUCCESS, "BBBBBBBB"},
        Case{"copy_of_the_row_above", Picture(4, 2, {0x03, 0, 1, 0, 0, 0x82, 0}), 8, EFI_SUCCESS, "RBRRRBRR"},
        Case{"copy_from_five_back", Picture(4, 2, {0x04, 1, 0, 0, 0, 1, 0x81, 2}), 8, EFI_SUCCESS, "BRRRBBRR"},
        Case{"empty_picture", Picture(0, 0, {}), 0, EFI_SUCCESS, ""},
        Case{"palette_index_past_the_palette", Picture(2, 1, {0x01, 0, 2}), 2, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"copy_from_before_the_first_pixel", Picture(4, 1, {0x00, 0, 0x80, 2}), 4, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"copy_of_the_row_above_on_the_first_row", Picture(4, 1, {0x00, 0, 0x81, 0}), 4, EFI_VOLUME_CORRUPTED,
             nullptr},
        Case{"zero_distance", Picture(4, 1, {0x00, 0, 0x81, 7}), 4, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"copy_past_the_last_pixel", Picture(4, 1, {0x00, 0, 0x83, 5}), 4, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"literals_past_the_last_pixel", Picture(2, 1, {0x02, 0, 0, 0}), 2, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"stream_cut_short", Picture(4, 1, {0x03, 0, 1}), 4, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"distance_cut_short", Picture(4, 1, {0x00, 0, 0x81}), 4, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"endless_varint", Picture(4, 1, {0x00, 0, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 4,
             EFI_VOLUME_CORRUPTED, nullptr},
        Case{"bytes_after_the_last_pixel", Picture(1, 1, {0x00, 0, 0x00}), 1, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"no_palette", Picture(1, 1, {0x00, 0}, 0), 1, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"palette_of_257_colours", Picture(1, 1, {0x00, 0}, 257), 1, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"palette_cut_short", Bytes{1, 0, 1, 0, 2, 0, 0, 0, 0xFF}, 1, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"header_cut_short", Bytes{1, 0, 1}, 1, EFI_VOLUME_CORRUPTED, nullptr},
        Case{"output_of_another_size", Picture(4, 1, {0x03, 0, 1, 1, 0}), 3, EFI_BUFFER_TOO_SMALL, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackedPictureLongCopy, ExtraLengthAddsToTheLongestShortLength) {
  // 0xFF: 0x7F + 2 = 129 pixels, plus 70 from the varint: 199 copies of the pixel
  // before (one back in a 200-wide picture: -199 zigzagged is 397, varint 0x8D 0x03).
  Expanded result = Expand(Picture(200, 1, {0x00, 1, 0xFF, 70, 0x8D, 0x03}), 200);
  ASSERT_EQ(result.status, EFI_SUCCESS);
  EXPECT_EQ(result.pixels, std::string(200, 'B'));
}

TEST(PackedPictureSizeTest, ReadsTheDeclaredSize) {
  PackedPictureSize size{};
  ASSERT_TRUE(ReadPackedPictureSize(Picture(300, 150, {}), &size));
  EXPECT_EQ(size.Width, 300);
  EXPECT_EQ(size.Height, 150);
  EXPECT_EQ(size.PixelBytes(), 300u * 150 * 4);
  EXPECT_FALSE(ReadPackedPictureSize(Bytes{1, 0, 1, 0, 1}, &size));
}

}  // namespace
