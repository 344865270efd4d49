/*
 * Turns a status code into a fixed text by splitting on the error bit and indexing one of two
 * constant tables, so nothing is allocated or formatted. A code past the end of its table gives
 * null, and so does an error whose remaining code is 0, because that slot holds null.
 */
#include "support/print/status_text.h"

#include <array>

#include "uefi/status.h"

namespace {

// Indexed by the status value (top bit clear).
constexpr std::array<const CHAR8*, 6> kWarningTexts = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// Indexed by the status value with the top bit removed; code 0 is not an error text.
constexpr std::array<const CHAR8*, 34> kErrorTexts = {
    nullptr,
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};

}  // namespace

const CHAR8* StatusText(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    // Only the low part counts as the index: an error with code 14 picks "Not Found".
    const EFI_STATUS code = Status & ~EFI_ERROR_BIT;
    // The bound is tested before the table is read.
    return code < kErrorTexts.size() ? kErrorTexts[code] : nullptr;
  }
  return Status < kWarningTexts.size() ? kWarningTexts[Status] : nullptr;
}
