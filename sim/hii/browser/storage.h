// The browser's copy of one varstore of the formset being shown: the bytes as the
// driver last gave them (`saved`) and the uncommitted copy the questions edit (`edit`).
// Question values are read and written here, bounds-checked: a question whose storage
// lies past the varstore has no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/hii/browser/form_model.h"

namespace sim {

struct StorageCopy {
  Varstore store;
  std::u16string header;   // GUID=…&NAME=…&PATH=… of the driver handle
  bool available = false;  // loaded from the driver, or started from defaults
  std::vector<std::uint8_t> saved;
  std::vector<std::uint8_t> edit;

  bool Dirty() const { return edit != saved; }
  // `width` bytes at `offset` as a little-endian number (up to 8 bytes).
  std::optional<std::uint64_t> Number(std::size_t offset, unsigned width) const;
  bool SetNumber(std::size_t offset, unsigned width, std::uint64_t value);
  std::optional<std::vector<std::uint8_t>> Bytes(std::size_t offset, std::size_t width) const;
  bool SetBytes(std::size_t offset, const std::vector<std::uint8_t>& bytes);
};

// A NUL-terminated UTF-16 text stored in `bytes` (up to the first NUL or the end).
std::u16string StoredText(const std::vector<std::uint8_t>& bytes);
// `text` as `width` bytes of UTF-16, NUL-padded (cut to fit).
std::vector<std::uint8_t> TextBytes(std::u16string_view text, std::size_t width);

}  // namespace sim
