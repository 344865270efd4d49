// Splicing the page being built into an installed form: the opcodes of StartOpcodes go
// between the form's start label (the one StartOpcodes begins with) and its end label
// (the one in EndOpcodes), replacing what was there, through an export and an update of
// the package list in the HII database.
#pragma once

#include "boot_manager/maintenance_pages/opcodes/opcode_buffer.h"

// Replaces the dynamic area of form FormId of formset FormSetGuid in the package list
// HiiHandle by the page in gPageOpcodes. EFI_NOT_FOUND when there is no page, or no
// forms package holds the form with the start label (the installed list is then left
// as it was); otherwise the export's or the update's status.
[[nodiscard]] EFI_STATUS UpdateFormArea(EFI_HII_HANDLE HiiHandle, const EFI_GUID* FormSetGuid, EFI_FORM_ID FormId);

// Writes the forms package Package with the splice into Out, which has room for
// OutCapacity bytes; FormSetGuid null matches every formset, End null inserts after the
// start label and keeps the old content. Returns the bytes written, or 0 (EFI_NOT_FOUND)
// when the labels are not found in that form, the package does not hold together, or
// the result does not fit.
UINTN UpdateFormPackage(const EFI_GUID* FormSetGuid, EFI_FORM_ID FormId, const UINT8* Package, UINTN PackageSize,
                        const OpcodeBuffer* Start, const OpcodeBuffer* End, UINT8* Out, UINTN OutCapacity);
