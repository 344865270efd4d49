// Progress report protocol: lets any code report the percentage of a running device
// firmware update to the screen that shows it.
#pragma once

#include "uefi/protocols/update_provider.h"

struct ProgressReportProtocol {
  static constexpr EFI_GUID kGuid = {0x13a275c0, 0xc31c, 0x4664, {0xa9, 0xce, 0xb3, 0xd0, 0x3a, 0xd4, 0x76, 0x3a}};
  UPDATE_PROGRESS_CALLBACK ReportProgress;
};
static_assert(sizeof(ProgressReportProtocol) == 8);

inline constexpr EFI_GUID PROGRESS_REPORT_PROTOCOL_GUID = ProgressReportProtocol::kGuid;
