/*
 * Converts EFI_STATUS values to text and back by scanning one constant table, by value in
 * StatusName and by name in ParseStatusName. What the table does not hold goes through
 * hexadecimal, so text made by StatusName parses back to the same value.
 */
#include "sim/scenario/status_names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace sim {
namespace {

// The # operator takes its argument unexpanded, so the text is the constant's own name even where
// that constant is a macro, and value and name come from one token.
#define SIM_STATUS(name) std::pair<EFI_STATUS, std::string_view>{name, #name}
constexpr std::array kStatuses = {
    SIM_STATUS(EFI_SUCCESS),           SIM_STATUS(EFI_WARN_UNKNOWN_GLYPH), SIM_STATUS(EFI_WARN_DELETE_FAILURE),
    SIM_STATUS(EFI_WARN_WRITE_FAILURE), SIM_STATUS(EFI_WARN_BUFFER_TOO_SMALL), SIM_STATUS(EFI_WARN_STALE_DATA),
    SIM_STATUS(EFI_LOAD_ERROR),        SIM_STATUS(EFI_INVALID_PARAMETER),  SIM_STATUS(EFI_UNSUPPORTED),
    SIM_STATUS(EFI_BAD_BUFFER_SIZE),   SIM_STATUS(EFI_BUFFER_TOO_SMALL),   SIM_STATUS(EFI_NOT_READY),
    SIM_STATUS(EFI_DEVICE_ERROR),      SIM_STATUS(EFI_WRITE_PROTECTED),    SIM_STATUS(EFI_OUT_OF_RESOURCES),
    SIM_STATUS(EFI_VOLUME_CORRUPTED),  SIM_STATUS(EFI_VOLUME_FULL),        SIM_STATUS(EFI_NO_MEDIA),
    SIM_STATUS(EFI_MEDIA_CHANGED),     SIM_STATUS(EFI_NOT_FOUND),          SIM_STATUS(EFI_ACCESS_DENIED),
    SIM_STATUS(EFI_NO_RESPONSE),       SIM_STATUS(EFI_NO_MAPPING),         SIM_STATUS(EFI_TIMEOUT),
    SIM_STATUS(EFI_NOT_STARTED),       SIM_STATUS(EFI_ALREADY_STARTED),    SIM_STATUS(EFI_ABORTED),
    SIM_STATUS(EFI_ICMP_ERROR),        SIM_STATUS(EFI_TFTP_ERROR),         SIM_STATUS(EFI_PROTOCOL_ERROR),
    SIM_STATUS(EFI_INCOMPATIBLE_VERSION), SIM_STATUS(EFI_SECURITY_VIOLATION), SIM_STATUS(EFI_CRC_ERROR),
    SIM_STATUS(EFI_END_OF_MEDIA),      SIM_STATUS(EFI_END_OF_FILE),        SIM_STATUS(EFI_INVALID_LANGUAGE),
    SIM_STATUS(EFI_COMPROMISED_DATA),
};
#undef SIM_STATUS

}  // namespace

std::string StatusName(EFI_STATUS status) {
  for (const auto& [value, name] : kStatuses)
    if (value == status) return std::string(name);
  // The prefix, sixteen digits and the terminator take 19 bytes, so the text is not cut.
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(status));
  return text;
}

std::optional<EFI_STATUS> ParseStatusName(std::string_view text) {
  for (const auto& [value, name] : kStatuses)
    if (name == text) return value;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    EFI_STATUS value = 0;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is not a hex digit and reports overflow through
    // error. "0x7g" yields 7 but ends before the "g", so the end check rejects it.
    if (error == std::errc{} && end == text.data() + text.size()) return value;
  }
  return std::nullopt;
}

}  // namespace sim
