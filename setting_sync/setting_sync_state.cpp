/*
 * Defines the shared driver state and its reset, which frees nothing.
 */
#include "setting_sync/setting_sync_state.h"

constinit SettingSyncState gSettingSync = {};

void ResetSettingSyncState() { gSettingSync = SettingSyncState{}; }
