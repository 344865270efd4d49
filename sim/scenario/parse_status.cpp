#include "sim/scenario/parse_status.h"

#include <charconv>

#include "sim/core/status_names.h"

namespace sim {

std::optional<EFI_STATUS> ParseStatusName(std::string_view text) {
  // Every named status is a small code, with or without the error bit.
  constexpr UINTN kLargestCode = 64;
  for (UINTN code = 0; code <= kLargestCode; ++code) {
    for (EFI_STATUS status : {code, EfiErrorCode(code)})
      if (StatusName(status) == text) return status;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    EFI_STATUS value = 0;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (error == std::errc{} && end == text.data() + text.size()) return value;
  }
  return std::nullopt;
}

}  // namespace sim
