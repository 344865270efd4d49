#include "boot_manager/maintenance_pages/commits/discards.h"

#include "support/memory/memory.h"

void DiscardDeleteMarks(MaintenanceContext* Context, UINTN EntryCount) {
  UINTN marks = EntryCount < kMaxMenuQuestions ? EntryCount : kMaxMenuQuestions;
  ZeroBytes(Context->BmmData.OptionDelete, marks);
}

void DiscardOptionOrder(MaintenanceContext* Context) {
  CopyBytes(Context->BmmData.OptionOrder, Context->BmmOldData.OptionOrder, sizeof(Context->BmmData.OptionOrder));
}

void DiscardBootNext(MaintenanceContext* Context) { Context->BmmData.BootNext = Context->BmmOldData.BootNext; }

void DiscardTimeout(MaintenanceContext* Context) { Context->BmmData.BootTimeOut = Context->BmmOldData.BootTimeOut; }

void DiscardDriverDescription(MaintenanceContext* Context) {
  Context->BmmData.DriverAddDescription[0] = 0;
  Context->BmmData.DriverAddOptionalData[0] = 0;
}
