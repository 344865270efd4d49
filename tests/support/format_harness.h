// Runs the format engine on exact-size heap copies of the format and into an
// exact-size heap output buffer, so AddressSanitizer reports any read past the
// format's terminator or any write past BufferSize.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/print/format.h"

template <typename T>
UINT64 Slot(T value) {
  return format_detail::ToSlot(value);
}

template <typename Char>
struct FormatOutcome {
  std::basic_string<Char> Text;  // the output up to its terminator
  UINTN Returned;
  bool Terminated;  // a NUL was found inside the buffer
};

template <typename Char>
std::unique_ptr<Char[]> ExactCopy(std::basic_string_view<Char> text) {
  std::unique_ptr<Char[]> copy(new Char[text.size() + 1]);
  std::copy(text.begin(), text.end(), copy.get());
  copy[text.size()] = 0;
  return copy;
}

// OutputChar and FormatChar pick the engine flags: char16_t selects 16-bit.
template <typename OutputChar, typename FormatChar>
FormatOutcome<OutputChar> RunFormat(std::basic_string_view<FormatChar> format, const std::vector<UINT64>& slots,
                                    UINTN characters = 128) {
  const UINTN flags =
      (sizeof(OutputChar) == 2 ? kFormatWideOutput : 0) | (sizeof(FormatChar) == 2 ? kFormatWideFormat : 0);
  auto formatCopy = ExactCopy(format);
  std::unique_ptr<OutputChar[]> buffer(new OutputChar[characters]);
  std::fill_n(buffer.get(), characters, static_cast<OutputChar>('#'));
  FormatOutcome<OutputChar> outcome{};
  outcome.Returned =
      FormatCore(buffer.get(), characters, flags, formatCopy.get(), FormatArguments{slots.data(), slots.size()});
  for (UINTN i = 0; i < characters; ++i) {
    if (buffer[i] == 0) {
      outcome.Terminated = true;
      break;
    }
    outcome.Text.push_back(buffer[i]);
  }
  return outcome;
}

inline FormatOutcome<char16_t> RunWide(std::u16string_view format, const std::vector<UINT64>& slots = {},
                                       UINTN characters = 128) {
  return RunFormat<char16_t>(format, slots, characters);
}

inline FormatOutcome<char> RunNarrow(std::string_view format, const std::vector<UINT64>& slots = {},
                                     UINTN characters = 128) {
  return RunFormat<char>(format, slots, characters);
}

// One row of a table of 16-bit formats: the text and count expected in a buffer of
// Characters characters.
struct WideCase {
  std::u16string_view Format;
  std::vector<UINT64> Slots;
  std::u16string_view Expected;
  UINTN Characters = 128;
};

inline void ExpectWide(const std::vector<WideCase>& cases) {
  for (const WideCase& c : cases) {
    SCOPED_TRACE(std::string(c.Format.begin(), c.Format.end()));
    const auto outcome = RunWide(c.Format, c.Slots, c.Characters);
    EXPECT_TRUE(outcome.Terminated);
    EXPECT_EQ(outcome.Text, c.Expected);
    EXPECT_EQ(outcome.Returned, c.Expected.size());
  }
}
