// A UEFI HII string package as the simulated HII database keeps it: the language tag,
// the language name's string id and the texts by id. Parsed from the package format
// (every block type of the UEFI specification, bounds-checked) and written back in it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "uefi/hii/packages.h"

namespace sim {

struct StringPackage {
  std::string language;                             // RFC 4646 tag(s) as the header holds them
  EFI_STRING_ID language_name = 0;                  // string id of the language's own name
  std::map<EFI_STRING_ID, std::u16string> strings;  // ids with text in this language
  std::map<EFI_STRING_ID, std::uint8_t> fonts;      // font id of strings given with one

  EFI_STRING_ID HighestId() const { return strings.empty() ? 0 : strings.rbegin()->first; }
};

// Parses one package (header included). Nullopt, with the reason in `error`, for a
// package that does not hold together.
std::optional<StringPackage> ParseStringPackage(std::span<const std::uint8_t> package, std::string* error);
// The package in the UEFI format: UCS-2 string blocks, skip blocks for gaps, end block.
std::vector<std::uint8_t> SerializeStringPackage(const StringPackage& package);

}  // namespace sim
