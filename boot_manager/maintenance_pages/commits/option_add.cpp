#include "boot_manager/maintenance_pages/commits/option_add.h"

#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/print/format.h"
#include "support/strings/strings.h"
#include "uefi/tables.h"

namespace {

inline constexpr UINT32 kLoadOptionForceReconnect = 0x00000002;

// An aligned, terminated pool copy of the text in a buffer of Size bytes (cut at the
// buffer's last character when it holds no terminator); *Length gets its characters.
CHAR16* CopyText(const void* Text, UINTN Size, UINTN* Length) {
  UINTN characters = Text != nullptr ? Size / sizeof(CHAR16) : 0;
  auto* copy = static_cast<CHAR16*>(PoolAllocZeroed((characters + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  if (characters != 0) CopyBytes(copy, Text, characters * sizeof(CHAR16));
  if (characters != 0) copy[characters - 1] = 0;
  *Length = WideLengthBounded(copy, characters + 1);
  return copy;
}

// Clears the first character of a caller's text buffer.
void ClearText(void* Text, UINTN Size) {
  if (Text != nullptr && Size >= sizeof(CHAR16)) ZeroBytes(Text, sizeof(CHAR16));
}

[[nodiscard]] EFI_STATUS AddOption(OptionKind Kind, UINT32 Attributes, MaintenanceContext* Context, void* Description,
                                   UINTN DescriptionSize, void* OptionalData, UINTN OptionalDataSize) {
  const LoadOptionContext* work = Context->WorkLoadContext;
  if (work == nullptr || work->FilePathList == nullptr || Description == nullptr || DescriptionSize < sizeof(CHAR16))
    return EFI_INVALID_PARAMETER;
  UINT16 number = 0;
  EFI_STATUS status = FindFreeOptionNumber(Kind, &number);
  if (EFI_ERROR(status)) return status;
  OptionVariableName name = MakeOptionVariableName(Kind, number);

  UINTN descriptionLength = 0;
  UINTN optionalLength = 0;
  PoolPtr<CHAR16> description(CopyText(Description, DescriptionSize, &descriptionLength));
  PoolPtr<CHAR16> optional(CopyText(OptionalData, OptionalDataSize, &optionalLength));
  if (!description || !optional) return EFI_OUT_OF_RESOURCES;
  // An empty description becomes the variable's name, within the caller's buffer size.
  if (descriptionLength == 0) FormatToWideBuffer(description.Get(), DescriptionSize, u"%s", name.Text);
  UINT32 optionalSize = optionalLength != 0 ? static_cast<UINT32>((optionalLength + 1) * sizeof(CHAR16)) : 0;

  // The extended order list is made before anything is written.
  UINT16* order = nullptr;
  UINTN count = 0;
  status = ReadOrderList(Kind, &order, &count);
  if (EFI_ERROR(status)) return status;
  PoolPtr<UINT16> oldOrder(order);
  PoolPtr<UINT16> newOrder(static_cast<UINT16*>(PoolAlloc((count + 1) * sizeof(UINT16))));
  if (!newOrder) return EFI_OUT_OF_RESOURCES;
  if (count != 0) CopyBytes(newOrder.Get(), order, count * sizeof(UINT16));
  newOrder.Get()[count] = number;

  status = WriteBootOption(name.Text, Attributes, work->FilePathList, description.Get(),
                           optionalSize != 0 ? optional.Get() : nullptr, optionalSize);
  if (EFI_ERROR(status)) return status;
  status =
      WriteOrderVariable(OrderVariableName(Kind), &EFI_GLOBAL_VARIABLE, newOrder.Get(), (count + 1) * sizeof(UINT16));
  if (EFI_ERROR(status)) {
    (void)DeleteGlobalVariable(name.Text);  // no option that no order names; the write's error is reported
    return status;
  }
  ClearText(Description, DescriptionSize);
  ClearText(OptionalData, OptionalDataSize);
  return EFI_SUCCESS;
}

}  // namespace

[[nodiscard]] EFI_STATUS AddBootOption(MaintenanceContext* Context, void* Description, UINTN DescriptionSize,
                                       void* OptionalData, UINTN OptionalDataSize) {
  return AddOption(OptionKind::Boot, LOAD_OPTION_ACTIVE, Context, Description, DescriptionSize, OptionalData,
                   OptionalDataSize);
}

[[nodiscard]] EFI_STATUS AddDriverOption(MaintenanceContext* Context, void* Description, UINTN DescriptionSize,
                                         void* OptionalData, UINTN OptionalDataSize, UINT8 Reconnect) {
  UINT32 attributes = LOAD_OPTION_ACTIVE | (Reconnect != 0 ? kLoadOptionForceReconnect : 0);
  return AddOption(OptionKind::Driver, attributes, Context, Description, DescriptionSize, OptionalData,
                   OptionalDataSize);
}
