/*
 * Turns a status into its UEFI name: the error bit picks one of two tables, and the remaining bits
 * are the index into it. A code that has no name is printed as the whole value in hexadecimal.
 */
#include "sim/core/status_names.h"

#include <array>
#include <cstdio>

namespace sim {
namespace {

// clang-format off
constexpr std::array<const char*, 34> kErrors = {
    "EFI_SUCCESS",          "EFI_LOAD_ERROR",         "EFI_INVALID_PARAMETER", "EFI_UNSUPPORTED",
    "EFI_BAD_BUFFER_SIZE",  "EFI_BUFFER_TOO_SMALL",   "EFI_NOT_READY",         "EFI_DEVICE_ERROR",
    "EFI_WRITE_PROTECTED",  "EFI_OUT_OF_RESOURCES",   "EFI_VOLUME_CORRUPTED",  "EFI_VOLUME_FULL",
    "EFI_NO_MEDIA",         "EFI_MEDIA_CHANGED",      "EFI_NOT_FOUND",         "EFI_ACCESS_DENIED",
    "EFI_NO_RESPONSE",      "EFI_NO_MAPPING",         "EFI_TIMEOUT",           "EFI_NOT_STARTED",
    "EFI_ALREADY_STARTED",  "EFI_ABORTED",            "EFI_ICMP_ERROR",        "EFI_TFTP_ERROR",
    "EFI_PROTOCOL_ERROR",   "EFI_INCOMPATIBLE_VERSION", "EFI_SECURITY_VIOLATION", "EFI_CRC_ERROR",
    "EFI_END_OF_MEDIA",     nullptr,                  nullptr,                 "EFI_END_OF_FILE",
    "EFI_INVALID_LANGUAGE", "EFI_COMPROMISED_DATA",
};

// An entry's position is its code, so order matters and a gap needs a nullptr, as at 29 and 30 in
// kErrors.
constexpr std::array<const char*, 6> kWarnings = {
    "EFI_SUCCESS",           "EFI_WARN_UNKNOWN_GLYPH", "EFI_WARN_DELETE_FAILURE",
    "EFI_WARN_WRITE_FAILURE", "EFI_WARN_BUFFER_TOO_SMALL", "EFI_WARN_STALE_DATA",
};
// clang-format on

}  // namespace

std::string StatusName(EFI_STATUS status) {
  // The error bit with 14 leaves 14, which kErrors names EFI_NOT_FOUND.
  UINTN code = status & ~EFI_ERROR_BIT;
  const char* name = nullptr;
  if (EFI_ERROR(status)) {
    // The error bit with code 0 is not success, so slot 0 is passed over and the value prints as
    // hex.
    if (code > 0 && code < kErrors.size()) name = kErrors[code];
  } else if (code < kWarnings.size()) {
    name = kWarnings[code];
  }
  if (name) return name;
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(status));
  return text;
}

}  // namespace sim
