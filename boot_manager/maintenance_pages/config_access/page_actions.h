// What BmmCallback does for a question: the page tracking and the page a question opens
// (on EFI_BROWSER_ACTION_CHANGING), and the commit or discard of the page the user came
// from (on "Commit Changes and Exit" / "Discard Changes and Exit").
#pragma once

#include "boot_manager/maintenance_pages/session/maintenance_context.h"
#include "uefi/protocols/hii_config_access.h"

// The page a question leads to: 0x1010 for a driver handle (0x7000 range), 0x1001 for
// the commit and discard actions, 0x1018 for a serial terminal (0x5000 range), the id
// itself for the other ids from 1 to 0x10FE; 0 when the question leaves the page.
EFI_FORM_ID PageOfQuestion(EFI_QUESTION_ID QuestionId);

// Moves CurrentPageId to the question's page, remembering the page before.
void TrackPage(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId);

// The action for a changing question below 0x8000 (nothing for an unknown id).
void DispatchQuestion(MaintenanceContext* Context, EFI_QUESTION_ID QuestionId);

// The commit of page PageId; its status decides whether the browser leaves.
[[nodiscard]] EFI_STATUS CommitPage(MaintenanceContext* Context, EFI_FORM_ID PageId);
// The discard of page PageId: BmmData gets back the values the page started with.
void DiscardPage(MaintenanceContext* Context, EFI_FORM_ID PageId);

// The browser opening or closing a page of these forms (EFI_BROWSER_ACTION_FORM_OPEN or
// FORM_CLOSE for one of its callback questions). The main page closing without one of
// its gotos taken means the browser leaves the formset: a session the browser started
// is ended there, so that everything it allocated is freed when the user leaves.
void TrackBrowserForm(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId);
// A question changed on the page the browser shows.
void NoteQuestionChanging();
