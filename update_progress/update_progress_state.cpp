/*
 * Holds the one state object; resetting it also nulls ActiveScreen, which makes ReportProgress
 * return EFI_NOT_READY.
 */
#include "update_progress/update_progress_state.h"

constinit UpdateProgressState gUpdateProgress = {};

void ResetUpdateProgressState() { gUpdateProgress = {}; }
