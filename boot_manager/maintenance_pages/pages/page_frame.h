// The frame every dynamic page of MaintForms shares: a fresh StartOpcodes that begins
// with the page's start label, the back link of pages without a commit, the trailer of
// commit and discard actions, and the splice of the page into its form.
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"

// Replaces StartOpcodes by a new buffer holding only a start label numbered
// LabelNumber. False (StartOpcodes and StartLabel then null) when there is no pool.
bool RefreshStartOpcodes(UINT16 LabelNumber);

// Starts the page of form FormId; a page without a commit (PageHasCommit 0) begins with
// the goto back to the main page (question 0x1001, flags 0, "Go Back To Main Page").
void StartPage(MaintenanceContext* Context, EFI_FORM_ID FormId);

// Ends the page of form FormId: a page with a commit gets a blank subtitle and "Commit
// Changes and Exit" (0x110B); every page gets "Discard Changes and Exit" (0x110C). Then
// the page replaces the form's dynamic area.
void CompletePage(MaintenanceContext* Context, EFI_FORM_ID FormId);

// Empties the dynamic area of form FormId.
void CleanPage(MaintenanceContext* Context, EFI_FORM_ID FormId);
