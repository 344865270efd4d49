#include "boot_manager/load_options/register_boot_option.h"

#include <utility>

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/enumeration/grouped_order.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/load_options/boot_order.h"
#include "boot_manager/load_options/decision_trace.h"
#include "boot_manager/load_options/load_option_record.h"
#include "boot_manager/load_options/option_variable_name.h"
#include "boot_manager/load_options/pass_variables.h"
#include "boot_manager/load_options/variable_buffer.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "support/strings/strings.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/boot_device_priority.h"
#include "uefi/protocols/boot_manager_services.h"
#include "uefi/protocols/device_path_utilities.h"

namespace {

// Owns one copy of an order list. Entries is null when there is no list, and Count is then 0
// because ReadBootOrder resets the size.
struct OrderList {
  PoolPtr<UINT16> Entries;
  UINTN SizeInBytes = 0;
  UINTN Count() const { return SizeInBytes / sizeof(UINT16); }
};

// An existing option of BootOrder: its number and its whole record.
struct ExistingOption {
  UINT16 Number = 0;
  PoolPtr<UINT8> Record;
  UINTN Size = 0;
  // Points into Record's buffer, so it is valid while Record holds that buffer. Moving the owner
  // keeps the buffer in place and the view usable.
  LoadOptionView View = {};
};

template <typename P>
P* LocateOptional() {
  return LocateProtocol<P>(gSupportServices.BootServices).Interface;
}

// Same when the option names DevicePath; Unknown when its file name could not be
// compared for want of pool.
FileNameMatch OptionNamesPath(const LoadOptionView& Option, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                              UINTN DevicePathSize) {
  const EFI_DEVICE_PATH_PROTOCOL* optionPath = Option.FilePathList;
  UINTN optionPathSize = ValidDevicePathSize(optionPath, Option.FilePathListLength);
  if (optionPathSize == 0) return FileNameMatch::Same;
  if (optionPathSize <= DevicePathSize && CompareBytes(optionPath, DevicePath, optionPathSize) == 0) {
    return FileNameMatch::Same;
  }
  if (!MatchHardDriveNode(DevicePath, optionPath)) return FileNameMatch::Different;
  return CompareFileNames(DevicePath, optionPath);
}

// Whether Boot#### exists although it could not be read (no pool, a device error).
bool OptionUnreadable(UINT16 Number) {
  UINTN size = 0;
  return gSupportServices.RuntimeServices->GetVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE, nullptr,
                                                       &size, nullptr) == EFI_BUFFER_TOO_SMALL;
}

// The first option of the list that names DevicePath (EFI_NOT_FOUND when none does).
// Options whose records are malformed name nothing: their bytes cannot be trusted to
// hold a path. An option that exists but cannot be read, or whose file name could not
// be compared, gives EFI_OUT_OF_RESOURCES: it may be the one, and a second option for
// the same path must not be made.
// The records are looked at where the pass holds them; only the one found is copied.
[[nodiscard]] EFI_STATUS FindExistingOption(const OrderList& Order, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                            ExistingOption* Found) {
  UINTN devicePathSize = gDriverCore.DevicePathUtilities->GetDevicePathSize(DevicePath);
  for (UINTN i = 0; i < Order.Count(); ++i) {
    UINT16 number = Order.Entries.Get()[i];
    UINTN size = 0;
    const UINT8* held = PeekPassVariable(BootOptionName(number).Text, &EFI_GLOBAL_VARIABLE, &size);
    LoadOptionView view = {};
    if (held == nullptr && OptionUnreadable(number)) return EFI_OUT_OF_RESOURCES;
    if (held == nullptr || !ReadLoadOption(held, size, &view)) continue;
    FileNameMatch names = OptionNamesPath(view, DevicePath, devicePathSize);
    if (names == FileNameMatch::Unknown) return EFI_OUT_OF_RESOURCES;
    if (names == FileNameMatch::Different) continue;
    PoolPtr<UINT8> record(static_cast<UINT8*>(PoolDuplicate(size, held)));
    if (!record) return EFI_OUT_OF_RESOURCES;
    ReadLoadOption(record.Get(), size, &view);
    Found->Number = number;
    Found->Record = std::move(record);
    Found->Size = size;
    Found->View = view;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Compares up to and including the terminator. If Description is the shorter one, its 0 differs
// from the stored character and the loop stops, so nothing past its end is read: stored "Boot A"
// against "Boot" ends at index 4.
bool SameDescription(const LoadOptionView& Option, const CHAR16* Description) {
  const auto* stored = reinterpret_cast<const UINT8*>(Option.Description);
  for (UINTN i = 0; i < Option.DescriptionBytes / sizeof(CHAR16); ++i) {
    // Reads through bytes because the stored text may not be aligned for 16-bit access.
    UINT16 character = ReadLe16(stored + i * sizeof(CHAR16));
    if (character != Description[i]) return false;
    if (character == 0) return true;
  }
  return false;
}

// The option the platform's boot manager is booting right now keeps its description.
bool IsCurrentBootOption(UINT16 Number) {
  BootManagerServicesProtocol* services = gDriverCore.BootManagerServices;
  if (services == nullptr || services->CurrentBootOption == nullptr) return false;
  return ReadLe16(static_cast<const UINT8*>(services->CurrentBootOption) + kBootManagerRecordOptionNumberOffset) ==
         Number;
}

// Rewrites an option with a new description, keeping its attributes, file path list and
// optional data.
[[nodiscard]] EFI_STATUS RenameOption(const ExistingOption& Option, const CHAR16* Description) {
  UINTN descriptionBytes = (WideLengthBounded(Description, kStringLimit) + 1) * sizeof(CHAR16);
  UINTN tailOffset = kLoadOptionDescriptionOffset + Option.View.DescriptionBytes;
  UINTN tailSize = Option.Size - tailOffset;
  UINTN size = kLoadOptionDescriptionOffset + descriptionBytes + tailSize;
  PoolPtr<UINT8> record(static_cast<UINT8*>(PoolAlloc(size)));
  if (!record) return EFI_OUT_OF_RESOURCES;
  CopyBytes(record.Get(), Option.Record.Get(), kLoadOptionDescriptionOffset);
  CopyBytes(record.Get() + kLoadOptionDescriptionOffset, Description, descriptionBytes);
  CopyBytes(record.Get() + kLoadOptionDescriptionOffset + descriptionBytes, Option.Record.Get() + tailOffset, tailSize);
  return gSupportServices.RuntimeServices->SetVariable(BootOptionName(Option.Number).Text, &EFI_GLOBAL_VARIABLE,
                                                       kBootVariableAttributes, size, record.Get());
}

[[nodiscard]] EFI_STATUS WriteNewOption(UINT16 Number, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                        const CHAR16* Description, const void* OptionalData, UINT32 OptionalDataSize) {
  void* record = nullptr;
  UINTN size = 0;
  EFI_STATUS status = BuildLoadOption(DevicePath, Description, OptionalData, OptionalDataSize, &record, &size);
  if (EFI_ERROR(status)) return status;
  PoolPtr<void> owner(record);
  return gSupportServices.RuntimeServices->SetVariable(BootOptionName(Number).Text, &EFI_GLOBAL_VARIABLE,
                                                       kBootVariableAttributes, size, record);
}

// Where the new option goes: with its group (WithGroup set), else where the platform's
// priority policy puts it, else first.
UINTN ChoosePosition(UINT16 Number, const OrderList& Order, const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                     bool* WithGroup) {
  UINTN count = Order.Count();
  UINTN position = 0;
  *WithGroup = false;
  if (GroupPresentInVirtualOrder(Number)) {
    *WithGroup = !EFI_ERROR(FindGroupInsertPosition(Number, Order.Entries.Get(), Order.SizeInBytes, &position));
    if (!*WithGroup) position = count;
  } else if (auto* priority = LocateOptional<BootDevicePriorityProtocol>()) {
    priority->FindInsertPosition(priority, const_cast<EFI_DEVICE_PATH_PROTOCOL*>(DevicePath), Order.Entries.Get(), 0,
                                 count, Number, &position);
  }
  return position > count ? count : position;
}

[[nodiscard]] EFI_STATUS InsertIntoBootOrder(UINT16 Number, const OrderList& Order, UINTN Position) {
  UINTN count = Order.Count();
  PoolPtr<UINT16> list(static_cast<UINT16*>(PoolAlloc((count + 1) * sizeof(UINT16))));
  if (!list) return EFI_OUT_OF_RESOURCES;
  const UINT16* old = Order.Entries.Get();
  if (Position != 0) CopyBytes(list.Get(), old, Position * sizeof(UINT16));
  list.Get()[Position] = Number;
  if (count > Position) CopyBytes(list.Get() + Position + 1, old + Position, (count - Position) * sizeof(UINT16));
  return WriteOrderVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, list.Get(), (count + 1) * sizeof(UINT16));
}

// BootOrder, empty when there is none. A BootOrder that exists but cannot be read is an
// error: going on would write a new BootOrder without its entries.
[[nodiscard]] EFI_STATUS ReadBootOrder(OrderList* Order) {
  Order->Entries.Reset(static_cast<UINT16*>(ReadVariableToBuffer(u"BootOrder", &EFI_GLOBAL_VARIABLE,
                                                                 &Order->SizeInBytes)));
  if (Order->Entries) return EFI_SUCCESS;
  Order->SizeInBytes = 0;
  UINTN size = 0;
  EFI_STATUS status =
      gSupportServices.RuntimeServices->GetVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr);
  return status == EFI_BUFFER_TOO_SMALL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

}  // namespace

[[nodiscard]] EFI_STATUS RegisterBootOption(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, const CHAR16* Description,
                                            const void* OptionalData, UINT32 OptionalDataSize) {
  if (DevicePath == nullptr || Description == nullptr) return EFI_INVALID_PARAMETER;
  if (gDriverCore.DevicePathUtilities == nullptr) return EFI_NOT_READY;
  VariablePassScope pass;

  OrderList order;
  EFI_STATUS status = ReadBootOrder(&order);
  if (EFI_ERROR(status)) return status;
  UINT16 number = FindFreeBootOptionNumber(true, order.Entries.Get(), order.Count());

  ExistingOption existing;
  status = FindExistingOption(order, DevicePath, &existing);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (status == EFI_SUCCESS) {
    if (SameDescription(existing.View, Description) || IsCurrentBootOption(existing.Number)) return EFI_SUCCESS;
    status = RenameOption(existing, Description);
    if (!EFI_ERROR(status)) TraceOptionDecision(existing.Number, Description, RenameRule());
    return status;
  }

  status = WriteNewOption(number, DevicePath, Description, OptionalData, OptionalDataSize);
  if (EFI_ERROR(status)) return status;
  bool withGroup = false;
  UINTN position = ChoosePosition(number, order, DevicePath, &withGroup);
  status = InsertIntoBootOrder(number, order, position);
  if (EFI_ERROR(status)) {
    // The new option stays only with the order that lists it: left unlisted it would keep
    // its number from the next registration of the same device, which would make a twin.
    gSupportServices.RuntimeServices->SetVariable(BootOptionName(number).Text, &EFI_GLOBAL_VARIABLE,
                                                  kBootVariableAttributes, 0, nullptr);
    return status;
  }
  TraceOptionDecision(number, Description,
                      withGroup ? "created: new device, placed at its group's place" : "created: new device");
  return EFI_SUCCESS;
}
