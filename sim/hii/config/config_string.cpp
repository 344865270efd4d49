/*
 * Reads configuration text into headers and elements, and turns elements into bytes and back. The
 * readers move an index through the text, measure a run of digits first and decode it afterwards,
 * so the decoding meets only valid digits. Both block conversions start with ParseBlockElements
 * and go on only when the entire text was accepted. Failures are described in the caller's
 * ConfigFault, and no state is kept between calls.
 */
#include "sim/hii/config/config_string.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The -1 for other characters is what ends a run in DigitRun. The decoding callers pass only
// characters that such a run has covered, so they shift the result without testing it.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `value` must be below 16: 7 gives "7", and 12 gives "a" plus 2, which is "c".
char16_t DigitOf(unsigned value) { return static_cast<char16_t>(value < 10 ? u'0' + value : u'a' + value - 10); }

// Length of the run of hexadecimal digits at `at`.
std::size_t DigitRun(std::u16string_view text, std::size_t at) {
  // A start at or past the end of the text gives a run of zero.
  std::size_t end = at;
  while (end < text.size() && HexDigit(text[end]) >= 0) ++end;
  return end - at;
}

bool StartsAt(std::u16string_view text, std::size_t at, std::u16string_view word) {
  // The size test comes first because substr throws when `at` lies past the end.
  return text.size() >= at && text.substr(at).starts_with(word);
}

bool Fail(ConfigFault* fault, EFI_STATUS status, std::size_t at, std::string error) {
  *fault = {status, at, std::move(error)};
  return false;
}

// A number of 1 to 16 significant digits (leading zeros allowed).
std::optional<std::uint64_t> Number(std::u16string_view digits) {
  // The last digit is kept even when it is a zero, so "000" is read as 0.
  std::size_t first = 0;
  while (first + 1 < digits.size() && digits[first] == u'0') ++first;
  // Sixteen digits of four bits fill the 64 bits exactly, so the shifts below lose nothing.
  if (digits.empty() || digits.size() - first > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = first; i < digits.size(); ++i) value = value << 4 | static_cast<unsigned>(HexDigit(digits[i]));
  return value;
}

void AppendByte(std::u16string& text, std::uint8_t byte) {
  text += DigitOf(byte >> 4);
  text += DigitOf(byte & 0xF);
}

}  // namespace

std::optional<ConfigHeader> ParseConfigHeader(std::u16string_view text, ConfigFault* fault) {
  // Header faults are reported at index 0, wherever in the header the parsing stopped. `fault` is
  // written only on failure.
  auto bad = [&](std::string why) {
    Fail(fault, EFI_INVALID_PARAMETER, 0, "configuration header: " + why);
    return std::nullopt;
  };
  ConfigHeader header;
  if (!StartsAt(text, 0, u"GUID=")) return bad("does not start with GUID=");
  std::size_t at = 5;
  // The run has to be exactly 32 long, so a 33rd digit is refused here, and the loop below stays
  // inside the text.
  if (DigitRun(text, at) != 32) return bad("GUID needs 32 hexadecimal digits");
  // The digits spell the GUID's bytes in memory order. On a little-endian machine a first field of
  // 0x12345678 is therefore written 78563412.
  auto* guid = reinterpret_cast<std::uint8_t*>(&header.guid);
  for (int i = 0; i < 16; ++i)
    guid[i] = static_cast<std::uint8_t>(HexDigit(text[at + 2 * i]) << 4 | HexDigit(text[at + 2 * i + 1]));
  at += 32;
  if (!StartsAt(text, at, u"&NAME=")) return bad("NAME= does not follow the GUID");
  at += 6;
  std::size_t run = DigitRun(text, at);
  // A run of zero passes, so a name may be empty; the same holds for the path below.
  if (run % 4 != 0) return bad("NAME needs four hexadecimal digits per character");
  for (std::size_t i = 0; i < run; i += 4) {
    // The first digit is the highest one: 0041 becomes the character "A".
    unsigned c = 0;
    for (std::size_t k = 0; k < 4; ++k) c = c << 4 | static_cast<unsigned>(HexDigit(text[at + i + k]));
    header.name += static_cast<char16_t>(c);
  }
  at += run;
  if (!StartsAt(text, at, u"&PATH=")) return bad("PATH= does not follow the NAME");
  at += 6;
  run = DigitRun(text, at);
  if (run % 2 != 0) return bad("PATH has an odd number of hexadecimal digits");
  for (std::size_t i = 0; i < run; i += 2)
    header.path.push_back(static_cast<std::uint8_t>(HexDigit(text[at + i]) << 4 | HexDigit(text[at + i + 1])));
  at += run;
  // The "&" after the path is not counted in the length, so ParseBlockElements resumes on it and
  // finds its separator.
  if (at != text.size() && text[at] != u'&') return bad("unexpected character after the PATH digits");
  header.length = at;
  return header;
}

// Writes what ParseConfigHeader reads: GUID bytes in memory order, and each name character with
// its high byte first, so "A" becomes 0041.
std::u16string BuildConfigHeaderText(const EFI_GUID& guid, std::u16string_view name,
                                     std::span<const std::uint8_t> path) {
  std::u16string text = u"GUID=";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guid);
  for (int i = 0; i < 16; ++i) AppendByte(text, bytes[i]);
  text += u"&NAME=";
  for (char16_t c : name) {
    AppendByte(text, static_cast<std::uint8_t>(c >> 8));
    AppendByte(text, static_cast<std::uint8_t>(c & 0xFF));
  }
  text += u"&PATH=";
  for (std::uint8_t byte : path) AppendByte(text, byte);
  return text;
}

// The "&" between two configurations belongs to neither. "GUID=1&GUID=2" gives (0, 6) and (7, 6).
// Empty text gives one empty part, which then fails as a header in Dispatch.
std::vector<std::pair<std::size_t, std::size_t>> SplitConfigurations(std::u16string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t next = text.find(u"&GUID=", start);
    if (next == std::u16string_view::npos) break;
    parts.emplace_back(start, next - start);
    start = next + 1;
  }
  parts.emplace_back(start, text.size() - start);
  return parts;
}

// The digit views in the result point into `text`, which must outlive them.
std::optional<BlockElements> ParseBlockElements(std::u16string_view text, bool with_values, ConfigFault* fault) {
  BlockElements result;
  std::size_t at = 0;
  if (StartsAt(text, 0, u"GUID=")) {
    auto header = ParseConfigHeader(text, fault);
    if (!header) return std::nullopt;
    result.header_length = at = header->length;
  }
  while (at < text.size()) {
    const std::size_t start = at;
    // Only the first element of a text without a header goes without the "&". `start` was taken
    // before stepping over it, so element faults point at the "&" itself.
    if (start != 0 || result.header_length != 0) {
      if (text[at] != u'&') {
        Fail(fault, EFI_INVALID_PARAMETER, start, "expected & between elements");
        return std::nullopt;
      }
      ++at;
    }
    // Reads one word and its digits and moves `at` past them; at least one digit is required. On
    // failure `at` may already have moved, but the callers then return at once and report `start`.
    auto field = [&](std::u16string_view word, bool leading_amp, std::u16string_view* digits) {
      if (leading_amp) {
        if (!StartsAt(text, at, u"&")) return false;
        ++at;
      }
      if (!StartsAt(text, at, word)) return false;
      at += word.size();
      std::size_t run = DigitRun(text, at);
      *digits = text.substr(at, run);
      at += run;
      return run > 0;
    };
    BlockElement element{start, 0, 0, {}, {}, std::nullopt};
    if (!field(u"OFFSET=", false, &element.offset_text)) {
      Fail(fault, EFI_INVALID_PARAMETER, start, "expected OFFSET=<hexadecimal number>");
      return std::nullopt;
    }
    if (!field(u"WIDTH=", true, &element.width_text)) {
      Fail(fault, EFI_INVALID_PARAMETER, start, "expected &WIDTH=<hexadecimal number> after the OFFSET");
      return std::nullopt;
    }
    auto offset = Number(element.offset_text);
    auto width = Number(element.width_text);
    if (!offset || !width) {
      Fail(fault, EFI_INVALID_PARAMETER, start, "OFFSET or WIDTH does not fit 64 bits");
      return std::nullopt;
    }
    // The sum has wrapped when it is smaller than the offset: FFFFFFFFFFFFFFFF plus 2 gives 1.
    // Refusing that here lets both conversions add the two without testing again.
    if (*width == 0 || *offset + *width < *offset) {
      Fail(fault, EFI_INVALID_PARAMETER, start, *width == 0 ? "WIDTH is zero" : "OFFSET + WIDTH overflows");
      return std::nullopt;
    }
    element.offset = *offset;
    element.width = *width;
    if (with_values) {
      std::u16string_view digits;
      if (!field(u"VALUE=", true, &digits)) {
        Fail(fault, EFI_INVALID_PARAMETER, start, "expected &VALUE=<hexadecimal digits> after the WIDTH");
        return std::nullopt;
      }
      if (digits.size() % 2 != 0) {
        Fail(fault, EFI_INVALID_PARAMETER, start, "VALUE has an odd number of hexadecimal digits");
        return std::nullopt;
      }
      if (digits.size() / 2 > element.width) {
        Fail(fault, EFI_INVALID_PARAMETER, start, "VALUE is longer than WIDTH bytes");
        return std::nullopt;
      }
      // Only the bytes the digits spell; the rest of the width is zero (written later,
      // once the width is known to fit the block: a hostile WIDTH allocates nothing).
      std::vector<std::uint8_t> bytes(digits.size() / 2, 0);
      // The last pair of digits is the first byte. VALUE=0102 has four digits: i = 0 reads at d =
      // 2 and stores 02, then i = 1 reads at d = 0 and stores 01.
      for (std::size_t i = 0; i < digits.size() / 2; ++i) {
        std::size_t d = digits.size() - 2 * (i + 1);
        bytes[i] = static_cast<std::uint8_t>(HexDigit(digits[d]) << 4 | HexDigit(digits[d + 1]));
      }
      element.value = std::move(bytes);
    }
    if (at < text.size() && text[at] != u'&') {
      Fail(fault, EFI_INVALID_PARAMETER, start, "unexpected character after the element");
      return std::nullopt;
    }
    // The next round would refuse this text as well, but at the "&VALUE"; testing here puts the
    // fault at the start of the element.
    if (!with_values && StartsAt(text, at, u"&VALUE=")) {
      Fail(fault, EFI_INVALID_PARAMETER, start, "a request element carries a VALUE");
      return std::nullopt;
    }
    result.elements.push_back(std::move(element));
  }
  *fault = {EFI_SUCCESS, text.size(), {}};
  return result;
}

// Offsets and widths are repeated with the digits of the request, so their case and leading zeros
// survive. For a block that starts with 34 12, OFFSET=0&WIDTH=2 becomes
// OFFSET=0&WIDTH=2&VALUE=1234. A request of only a header comes back as that header.
std::u16string BlockToConfigText(std::u16string_view request, std::span<const std::uint8_t> block, ConfigFault* fault) {
  auto parsed = ParseBlockElements(request, false, fault);
  if (!parsed) return {};
  std::u16string text(request.substr(0, parsed->header_length));
  for (const auto& element : parsed->elements) {
    if (element.offset + element.width > block.size()) {
      Fail(fault, EFI_DEVICE_ERROR, element.at,
           "element ends past the block of " + std::to_string(block.size()) + " bytes");
      return {};
    }
    if (!text.empty()) text += u'&';
    text += u"OFFSET=";
    text += element.offset_text;
    text += u"&WIDTH=";
    text += element.width_text;
    text += u"&VALUE=";
    // Testing before decrementing lets the unsigned index run down to 0 and stop there.
    for (std::uint64_t i = element.width; i-- > 0;) AppendByte(text, block[element.offset + i]);
  }
  *fault = {EFI_SUCCESS, request.size(), {}};
  return text;
}

void ConfigToBlockBytes(std::u16string_view response, std::span<std::uint8_t> block, std::size_t* needed,
                        ConfigFault* fault) {
  auto parsed = ParseBlockElements(response, true, fault);
  *needed = 0;
  if (!parsed) return;
  // The size needed is the highest end, not the sum of the widths: elements ending at 10 and at 4
  // need 10 bytes, in either order.
  for (const auto& element : parsed->elements)
    *needed = std::max<std::size_t>(*needed, static_cast<std::size_t>(element.offset + element.width));
  if (*needed > block.size()) {
    Fail(fault, EFI_BUFFER_TOO_SMALL, 0,
         "elements end at byte " + std::to_string(*needed) + ", past the block of " + std::to_string(block.size()));
    return;
  }
  // Elements are written in text order, so where two overlap the later one stands.
  // WIDTH=4&VALUE=0102 leaves 02 01 00 00, because the width is cleared before the shorter value
  // is copied in.
  for (const auto& element : parsed->elements) {
    std::uint8_t* target = block.data() + element.offset;
    std::fill(target, target + element.width, 0);
    if (!element.value->empty()) std::memcpy(target, element.value->data(), element.value->size());
  }
  *fault = {EFI_SUCCESS, response.size(), {}};
}

}  // namespace sim
