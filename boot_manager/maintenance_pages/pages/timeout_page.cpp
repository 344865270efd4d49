#include "boot_manager/maintenance_pages/pages/timeout_page.h"

#include "boot_manager/load_options/variable_buffer.h"
#include "boot_manager/maintenance_pages/opcodes/page_opcodes.h"
#include "boot_manager/maintenance_pages/pages/page_frame.h"
#include "boot_manager/maintenance_pages/pages/page_strings.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/tables.h"

namespace {

// The time-out the platform stores; 0 (no wait) when there is none to read.
UINT16 StoredTimeout() {
  UINTN size = 0;
  PoolPtr<UINT8> data(static_cast<UINT8*>(ReadVariableToBuffer(u"Timeout", &EFI_GLOBAL_VARIABLE, &size)));
  if (!data || size != sizeof(UINT16)) return 0;
  UINT16 timeout = 0;
  CopyBytes(&timeout, data.Get(), sizeof(timeout));
  return timeout;
}

// A one-opcode buffer: the standard default of a 16-bit question.
OpcodeBuffer* DefaultOpcode(UINT16 Value) {
  OpcodeBuffer* buffer = AllocateOpcodeBuffer();
  EFI_IFR_DEFAULT defaultOp = {};
  defaultOp.DefaultId = EFI_HII_DEFAULT_CLASS_STANDARD;
  defaultOp.Type = EFI_IFR_TYPE_NUM_SIZE_16;
  defaultOp.Value.u16 = Value;
  AppendOpcode(buffer, &defaultOp, EFI_IFR_DEFAULT_OP, offsetof(EFI_IFR_DEFAULT, Value) + sizeof(UINT16), 0, false);
  return buffer;
}

}  // namespace

void BuildTimeoutPage(MaintenanceContext* Context) {
  Context->PageHasCommit = 1;
  StartPage(Context, maint_form::TimeOut);
  UINT16 timeout = StoredTimeout();

  OpcodeBuffer* defaults = DefaultOpcode(timeout);
  EFI_IFR_NUMERIC numeric = {};
  numeric.Question = StoredQuestionHeader(page_string::AutoBootTimeOut, page_string::TimeOutRange,
                                          maint_question::BootTimeOut, offsetof(BmmData, BootTimeOut), 0);
  numeric.Flags = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC;
  numeric.data.u16.MinValue = 0;
  numeric.data.u16.MaxValue = 0xFFFF;
  numeric.data.u16.Step = 0;
  constexpr UINTN kNumericSize = offsetof(EFI_IFR_NUMERIC, data) + 3 * sizeof(UINT16);
  static_assert(kNumericSize == 20);
  bool withDefault = defaults != nullptr && defaults->Position != 0;
  AppendOpcode(gPageOpcodes.StartOpcodes, &numeric, EFI_IFR_NUMERIC_OP, kNumericSize, 0, withDefault);
  if (withDefault) {
    AppendRawOpcodes(gPageOpcodes.StartOpcodes, defaults);
    AppendEndOpcode(gPageOpcodes.StartOpcodes);
  }
  FreeOpcodeBuffer(defaults);

  Context->BmmData.BootTimeOut = timeout;
  Context->BmmOldData.BootTimeOut = timeout;
  CompletePage(Context, maint_form::TimeOut);
}
