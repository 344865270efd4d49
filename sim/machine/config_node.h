// Typed, path-aware reading of one value of a machine description. Every accessor checks
// the JSON type and range and throws MachineError naming the value's JSON pointer, so each
// device kind reports bad input the same way without writing its own checks.
//
//   ConfigNode device = ...;                      // path "/devices/2"
//   std::string label = device["label"].String(); // "/devices/2/label: expected a string"
//   auto size = device.Get("size").value_or(...)  // optional member
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine/machine_error.h"
#include "uefi/base_types.h"

namespace sim {

inline constexpr std::uint64_t kMaxByteValue = 64ull << 20;

class ConfigNode {
 public:
  // `value` must outlive the node (it points into the parsed document).
  ConfigNode(const nlohmann::json& value, std::string path);

  const nlohmann::json& Json() const { return *value_; }
  const std::string& Path() const { return path_; }  // "" for the document root

  bool IsObject() const { return value_->is_object(); }
  bool IsArray() const { return value_->is_array(); }
  bool Has(std::string_view key) const;

  // A required member of an object (missing: "<path>/<key>: missing").
  ConfigNode operator[](std::string_view key) const;
  // An optional member; nullopt when absent (null counts as absent).
  std::optional<ConfigNode> Get(std::string_view key) const;
  // The elements of an array (not an array: error).
  std::vector<ConfigNode> Items() const;
  // The members of an object in document order, as (key, node).
  std::vector<std::pair<std::string, ConfigNode>> Members() const;

  std::string String() const;
  bool Bool() const;
  // A non-negative integer: a JSON number or a string "0x1F" / "31"; above `max` is an error.
  std::uint64_t Unsigned(std::uint64_t max = UINT64_MAX) const;
  // "8be4df61-93ca-11d2-aa0d-00e098032b8c" (case-insensitive).
  EFI_GUID Guid() const;
  // Bytes in one of the forms the machine description documents: a hex string
  // ("de ad be ef", white space allowed), or an object {"hex"|"ascii"|"asciiz"|"utf16"|
  // "u8"|"u16"|"u32"|"u64"|"guid"|"file"|"concat": ...}.
  // No byte value (a file reference, a repeat, a whole concat) is longer than
  // kMaxByteValue; a "file" names a regular file inside the base folder's tree.
  std::vector<std::uint8_t> Bytes() const;
  // A UTF-8 string converted to UTF-16 (no terminator added).
  std::u16string Utf16() const;

  // Convenience for optional members with a default.
  std::string StringOr(std::string_view key, std::string fallback) const;
  std::uint64_t UnsignedOr(std::string_view key, std::uint64_t fallback, std::uint64_t max = UINT64_MAX) const;
  bool BoolOr(std::string_view key, bool fallback) const;

  // Fails when the object has a member not in `known` (catches misspelt keys).
  void AllowOnly(std::initializer_list<std::string_view> known) const;
  // Told every AllowOnly (the object's path and the members the reader takes), so a test
  // can hold the reader against the format's JSON Schema. Null (the default): nothing.
  using MemberObserver = void (*)(const std::string& path, const std::vector<std::string_view>& known);
  static void SetMemberObserver(MemberObserver observer);
  // Throws MachineError for this value.
  [[noreturn]] void Fail(const std::string& problem) const;

  // Folder that "file" references and volume folders are resolved against and must stay
  // inside (the machine file's folder); empty for descriptions built in code, whose
  // paths are taken as they are.
  static void SetBaseFolder(std::string folder);
  static const std::string& BaseFolder();

 private:
  std::vector<std::uint8_t> BytesWithin(std::uint64_t budget) const;

  const nlohmann::json* value_;
  std::string path_;
};

// "8be4df61-93ca-11d2-aa0d-00e098032b8c" <-> EFI_GUID.
std::optional<EFI_GUID> ParseGuid(std::string_view text);
std::string FormatGuid(const EFI_GUID& guid);  // lower case, as efivarfs names files
// UTF-8 <-> UTF-16 for names and descriptions (invalid sequences: nullopt).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::string HexString(const std::uint8_t* data, std::size_t size);  // lower case, no spaces

}  // namespace sim
