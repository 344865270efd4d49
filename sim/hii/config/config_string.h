// Configuration strings of the HII configuration routing: the header
// (GUID=…&NAME=…&PATH=…), block elements (OFFSET=…&WIDTH=…[&VALUE=…]) and the
// conversions between a request or response and a binary block. Pure functions over
// UTF-16 text, so the routing protocol, the forms browser and the tests share them.
//
// Numbers are hexadecimal (either case on input, lower case on output). A VALUE is
// the element's bytes as one number: its last byte first, two digits per byte. Every
// fault carries the index of the character where the faulty part starts: the header
// start for a bad header, the "&" before a bad element (as the routing protocol's
// Progress pointer reports it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/status.h"

namespace sim {

struct ConfigFault {
  EFI_STATUS status = EFI_SUCCESS;
  std::size_t progress = 0;  // index of the fault, or of the end of the text on success
  std::string error;         // empty on success
};

struct ConfigHeader {
  EFI_GUID guid{};
  std::u16string name;
  std::vector<std::uint8_t> path;
  std::size_t length = 0;  // characters of the header in the text
};

// Parses the header at the start of `text`; nullopt with `fault` set when it is not
// GUID=<32 digits>&NAME=<4 digits per character>&PATH=<2 digits per byte>.
std::optional<ConfigHeader> ParseConfigHeader(std::u16string_view text, ConfigFault* fault);
std::u16string BuildConfigHeaderText(const EFI_GUID& guid, std::u16string_view name,
                                     std::span<const std::uint8_t> path);

// Splits a multi-configuration string at every "&GUID=" into its configurations
// (offset and length of each); text without a leading "GUID=" is one configuration.
std::vector<std::pair<std::size_t, std::size_t>> SplitConfigurations(std::u16string_view text);

struct BlockElement {
  std::size_t at;  // index of the element's "&" (or 0 without header)
  std::uint64_t offset;
  std::uint64_t width;
  std::u16string_view offset_text, width_text;
  std::optional<std::vector<std::uint8_t>> value;  // the VALUE's bytes (at most width; the rest is zero)
};
struct BlockElements {
  std::size_t header_length = 0;  // 0 when the text starts at an element
  std::vector<BlockElement> elements;
};
// Reads the elements after an optional header. `with_values` asks for responses
// (every element has a VALUE); requests must have none.
std::optional<BlockElements> ParseBlockElements(std::u16string_view text, bool with_values, ConfigFault* fault);

// BlockToConfig: the response for a request, values taken from `block`.
// EFI_INVALID_PARAMETER for a malformed request, EFI_DEVICE_ERROR for an element past
// the block.
std::u16string BlockToConfigText(std::u16string_view request, std::span<const std::uint8_t> block, ConfigFault* fault);
// ConfigToBlock: writes the response's values into `block`, only when the whole
// response is sound and fits (the block is left untouched otherwise).
// EFI_BUFFER_TOO_SMALL with `needed` set when an element ends past the block.
void ConfigToBlockBytes(std::u16string_view response, std::span<std::uint8_t> block, std::size_t* needed,
                        ConfigFault* fault);

}  // namespace sim
