/*
 * Runs a chain of cases over the CMOS image in which the first match settles the matter and ends
 * the call.
 */
#include "boot_manager/core/cmos_backup.h"

#include "support/platform_config/cmos_image.h"
#include "support/platform_config/hob_list.h"

void SettleCmosBackup() {
  CmosImage* image = CmosImageFromHob();
  if (image == nullptr) return;
  if (FindGuidHob(kCmosRestoreHobGuid) != nullptr) {
    // A suppressed restore still returns, leaving CMOS and image untouched.
    if (FindGuidHob(kCmosRestoreSuppressedHobGuid) == nullptr) WriteImageToCmos(*image);
    return;
  }
  if (!UpperCmosPresent()) return;
  if (CmosChecksumValid(CmosBank::Upper)) {
    ReadCmosIntoImage(*image, CmosBank::Upper);
    return;
  }
  UINT8 noBackup = 0;
  LoadCmosBackup(*image, &noBackup);
  WriteImageToCmos(*image);
}
