// ShowBootFailureDialog: the dialog that tells why a chosen boot option or file failed
// to start, laid out through the platform's dialog property service and shown by its
// dialog service.
#include "support/console/boot_failure_dialog.h"

#include "support/console/console_text_mode.h"
#include "support/hii/hii_strings.h"
#include "support/hii/library_strings.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/dialog.h"
#include "uefi/protocols/simple_text.h"

namespace {

template <typename P>
P* Locate() {
  return LocateProtocol<P>(gSupportServices.BootServices).Interface;
}

}  // namespace

void ShowBootFailureDialog(const void*, EFI_STATUS Status) {
  auto* display = Locate<DialogDisplayProtocol>();
  if (display == nullptr) return;
  const bool violation = Status == EFI_SECURITY_VIOLATION;
  PoolPtr<CHAR16> body(GetHiiString(violation ? boot_lib_string::InvalidSignature : boot_lib_string::BootDeviceFailed,
                                    nullptr));
  if (!body) return;
  PoolPtr<CHAR16> title(violation ? GetHiiString(boot_lib_string::SecureBootViolation, nullptr) : nullptr);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = gSupportServices.SystemTable->ConOut;
  SetTextModeForScreen();
  if (out != nullptr) out->ClearScreen(out);

  auto* properties = Locate<DialogPropertyProtocol>();
  if (properties == nullptr) return;
  PoolPtr<UINT8> list(static_cast<UINT8*>(PoolAllocZeroed(kDialogPropertyListBytes)));
  if (!list) return;

  if (title) {
    const CHAR16* titleText = title.Get();
    properties->SetProperty(list.Get(), kDialogTitleProperty, &titleText, sizeof(titleText));
  }
  DialogStyleTable style = {};
  style.Entries[0] = {u"DialogText", u"width", u"match_parent", 1};
  style.Entries[1] = {u"DialogText", u"text-align", u"center", 1};
  properties->SetProperty(list.Get(), kDialogStyleProperty, &style, sizeof(style));

  PoolPtr<CHAR16> information(GetHiiString(boot_lib_string::MoreInformation, nullptr));
  PoolPtr<CHAR16> address(GetHiiString(boot_lib_string::SupportAddress, nullptr));
  DialogInformation record = {};
  record.Text = information.Get();
  record.SupportAddress = address.Get();
  properties->SetProperty(list.Get(), kDialogInformationProperty, &record, sizeof(record));

  UINTN result = 0;
  display->Show(kBootFailureDialogType, violation ? 1 : 0, 0, list.Get(), &result, body.Get());

  properties->ReleaseList(list.Get());
  if (out != nullptr) out->SetCursorPosition(out, 0, 0);
}
