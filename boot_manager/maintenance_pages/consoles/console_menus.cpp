// The terminal and console menus, and the terminal settings that the console variables
// carry.
#include "boot_manager/maintenance_pages/consoles/console_menus.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/core/device_path_nodes.h"
#include "boot_manager/core/driver_state.h"
#include "boot_manager/device_path_text/device_path_to_display_string.h"
#include "boot_manager/load_options/boot_option_variables.h"
#include "boot_manager/maintenance_pages/commits/option_variables.h"
#include "boot_manager/maintenance_pages/consoles/console_paths.h"
#include "boot_manager/maintenance_pages/forms/form_data.h"
#include "boot_manager/maintenance_pages/menus/menu_entries.h"
#include "support/memory/memory.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_utilities.h"
#include "uefi/protocols/serial_io.h"

namespace {

struct ConsoleMenuKind {
  const CHAR16* Active;     // ConIn, ConOut, ErrOut
  const CHAR16* DeviceSet;  // ConInDev, ConOutDev, ErrOutDev
  MenuList* Menu;
};

bool ConsoleMenuKindOf(UINTN Which, ConsoleMenuKind* Kind) {
  switch (Which) {
    case kConsoleInputMenuKind: *Kind = {u"ConIn", u"ConInDev", &gConsoleInputMenu}; return true;
    case kConsoleOutputMenuKind: *Kind = {u"ConOut", u"ConOutDev", &gConsoleOutputMenu}; return true;
    case kStandardErrorMenuKind: *Kind = {u"ErrOut", u"ErrOutDev", &gStandardErrorMenu}; return true;
    default: return false;
  }
}

TerminalContext* TerminalAt(UINTN Position) {
  MenuEntry* entry = MenuEntryAt(&gTerminalMenu, Position);
  return entry != nullptr ? static_cast<TerminalContext*>(entry->Context) : nullptr;
}

UartValues TerminalUartValues(const TerminalContext* Terminal) {
  return {Terminal->BaudRate, Terminal->DataBits, Terminal->Parity, Terminal->StopBits};
}

// *Path followed by a flow control node carrying Map; *Path replaced (the old one
// freed). False, *Path untouched, when memory runs out.
bool AppendFlowControlNode(EFI_DEVICE_PATH_PROTOCOL** Path, UINT32 Map) {
  UART_FLOW_CONTROL_DEVICE_PATH node;
  MakeFlowControlNode(Map, &node);
  EFI_DEVICE_PATH_PROTOCOL* appended = gDriverCore.DevicePathUtilities->AppendDeviceNode(*Path, &node.Header);
  if (appended == nullptr) return false;
  PoolFree(*Path);
  *Path = appended;
  return true;
}

// *Path with a flow control node carrying Map put directly after its node Uart; *Path
// replaced (the old one freed). False, *Path untouched, when memory runs out.
bool InsertFlowControlNode(EFI_DEVICE_PATH_PROTOCOL** Path, const EFI_DEVICE_PATH_PROTOCOL* Uart, UINT32 Map) {
  UART_FLOW_CONTROL_DEVICE_PATH node;
  MakeFlowControlNode(Map, &node);
  const auto* start = reinterpret_cast<const UINT8*>(*Path);
  const UINTN head = static_cast<UINTN>(reinterpret_cast<const UINT8*>(NextDevicePathNode(Uart)) - start);
  const UINTN size = gDriverCore.DevicePathUtilities->GetDevicePathSize(*Path);
  auto* inserted = static_cast<UINT8*>(PoolAlloc(size + sizeof(node)));
  if (inserted == nullptr) return false;
  CopyBytes(inserted, start, head);
  CopyBytes(inserted + head, &node, sizeof(node));
  CopyBytes(inserted + head + sizeof(node), start + head, size - head);
  PoolFree(*Path);
  *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(inserted);
  return true;
}

// The serial port UID of a handle's path, when it has one.
bool HandleUid(EFI_HANDLE Handle, UINT32* Uid) { return SerialPortOfPath(DevicePathFromHandle(Handle), Uid); }

// The selection sort of step 2: by UID, handles without one not moved by their own
// comparison.
void SortHandlesByUid(EFI_HANDLE* Handles, UINTN Count) {
  for (UINTN i = 0; i + 1 < Count; ++i) {
    UINT32 uid = 0;
    if (!HandleUid(Handles[i], &uid)) continue;
    UINTN smallest = Count;
    UINT32 smallestUid = 0;
    for (UINTN j = i + 1; j < Count; ++j) {
      UINT32 other = 0;
      if (HandleUid(Handles[j], &other) && (smallest == Count || other < smallestUid)) {
        smallest = j;
        smallestUid = other;
      }
    }
    if (smallest != Count && smallestUid < uid) {
      EFI_HANDLE swap = Handles[i];
      Handles[i] = Handles[smallest];
      Handles[smallest] = swap;
    }
  }
}

// A terminal entry for the serial port on Handle; null when memory runs out.
MenuEntry* CreateTerminalEntry(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL* Path, UINT32 Uid) {
  MenuEntry* entry = CreateMenuEntry(kTerminalContextKind);
  if (entry == nullptr) return nullptr;
  auto* terminal = static_cast<TerminalContext*>(entry->Context);
  entry->OptionNumber = Uid;
  terminal->DevicePath = gDriverCore.DevicePathUtilities->DuplicateDevicePath(Path);
  entry->DisplayString = DevicePathToDisplayString(Path);
  if (terminal->DevicePath == nullptr || entry->DisplayString == nullptr) {
    FreeMenuEntry(entry);
    return nullptr;
  }
  auto* serial = HandleProtocol<EFI_SERIAL_IO_PROTOCOL>(gSupportServices.BootServices, Handle).Interface;
  if (serial != nullptr) {
    if (serial->Mode != nullptr) {
      terminal->BaudRate = serial->Mode->BaudRate;
      terminal->DataBits = static_cast<UINT8>(serial->Mode->DataBits);
      terminal->Parity = static_cast<UINT8>(serial->Mode->Parity);
      terminal->StopBits = static_cast<UINT8>(serial->Mode->StopBits);
    }
    UINT32 control = 0;
    if (serial->GetControl != nullptr && !EFI_ERROR(serial->GetControl(serial, &control)))
      terminal->FlowControl = (control & EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE) != 0 ? 1 : 0;
  }
  return entry;
}

// Step 5: which console variables name the terminal, and with which terminal type.
void MarkTerminalConsoles(const EFI_DEVICE_PATH_PROTOCOL* ConOut, const EFI_DEVICE_PATH_PROTOCOL* ConIn,
                          const EFI_DEVICE_PATH_PROTOCOL* ErrOut) {
  for (ListEntry* link = gTerminalMenu.Head.ForwardLink; link != &gTerminalMenu.Head; link = link->ForwardLink) {
    auto* terminal = static_cast<TerminalContext*>(MenuEntryOfLink(link)->Context);
    terminal->IsConIn = terminal->IsConOut = terminal->IsStdErr = 0;
    terminal->TerminalType = 0;
    for (UINT8 k = 0; k < 4; ++k) {
      VENDOR_DEVICE_PATH node;
      MakeTerminalTypeNode(k, &node);
      PoolPtr<EFI_DEVICE_PATH_PROTOCOL> path(gDriverCore.DevicePathUtilities->AppendDeviceNode(terminal->DevicePath,
                                                                                               &node.Header));
      if (!path) continue;
      if (IsDevicePathInstanceOf(ConOut, path.Get())) {
        terminal->IsConOut = 1;
        terminal->TerminalType = k;
      }
      if (IsDevicePathInstanceOf(ConIn, path.Get())) {
        terminal->IsConIn = 1;
        terminal->TerminalType = k;
      }
      if (IsDevicePathInstanceOf(ErrOut, path.Get())) {
        terminal->IsStdErr = 1;
        terminal->TerminalType = k;
      }
    }
  }
}

// Replaces the console variable Name by Size bytes of Data (attributes NV + BS + RT). A
// variable stored with other attributes cannot be overwritten: it is deleted and
// written anew, and put back as it was should the new write fail.
[[nodiscard]] EFI_STATUS WriteConsoleVariable(const CHAR16* Name, UINTN Size, const void* Data) {
  EFI_RUNTIME_SERVICES* runtime = gSupportServices.RuntimeServices;
  EFI_STATUS status =
      runtime->SetVariable(Name, &EFI_GLOBAL_VARIABLE, kBootVariableAttributes, Size, const_cast<void*>(Data));
  if (status != EFI_INVALID_PARAMETER) return status;
  UINTN oldSize = 0;
  if (runtime->GetVariable(Name, &EFI_GLOBAL_VARIABLE, nullptr, &oldSize, nullptr) != EFI_BUFFER_TOO_SMALL)
    return status;  // not there: the value itself was refused
  PoolPtr<UINT8> old(static_cast<UINT8*>(PoolAlloc(oldSize)));
  UINT32 oldAttributes = 0;
  if (!old || EFI_ERROR(runtime->GetVariable(Name, &EFI_GLOBAL_VARIABLE, &oldAttributes, &oldSize, old.Get())))
    return status;  // the old value could not be kept: it is not deleted
  EFI_STATUS deleted = runtime->SetVariable(Name, &EFI_GLOBAL_VARIABLE, oldAttributes, 0, nullptr);
  if (EFI_ERROR(deleted)) return deleted;
  status = runtime->SetVariable(Name, &EFI_GLOBAL_VARIABLE, kBootVariableAttributes, Size, const_cast<void*>(Data));
  if (EFI_ERROR(status)) runtime->SetVariable(Name, &EFI_GLOBAL_VARIABLE, oldAttributes, oldSize, old.Get());
  return status;
}

}  // namespace

MenuList* ConsoleMenuOf(UINTN Which) {
  ConsoleMenuKind kind;
  return ConsoleMenuKindOf(Which, &kind) ? kind.Menu : nullptr;
}

UINT8* TerminalFlagOfPage(TerminalContext* Terminal, UINT16 Page) {
  switch (Page) {
    case maint_form::ConsoleInput: return &Terminal->IsConIn;
    case maint_form::ConsoleOutput: return &Terminal->IsConOut;
    case maint_form::ConsoleError: return &Terminal->IsStdErr;
    default: return nullptr;
  }
}

EFI_STATUS BuildTerminalMenu() {
  FreeMenu(&gTerminalMenu);
  const HandleBuffer handles = HandleBuffer::Carrying<EFI_SERIAL_IO_PROTOCOL>(gSupportServices.BootServices);
  if (handles.Empty()) return EFI_UNSUPPORTED;
  SortHandlesByUid(handles.begin(), handles.Count());

  for (EFI_HANDLE handle : handles) {
    EFI_DEVICE_PATH_PROTOCOL* path = DevicePathFromHandle(handle);
    UINT32 uid = 0;
    if (!SerialPortOfPath(path, &uid)) continue;
    MenuEntry* entry = CreateTerminalEntry(handle, path, uid);
    if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
    AppendMenuEntry(&gTerminalMenu, entry);
    ++gTerminalMenu.Count;
  }

  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> conOut(ReadConsoleVariable(u"ConOut"));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> conIn(ReadConsoleVariable(u"ConIn"));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> errOut(ReadConsoleVariable(u"ErrOut"));
  EFI_DEVICE_PATH_PROTOCOL* const variables[] = {conOut.Get(), conIn.Get(), errOut.Get()};
  for (EFI_DEVICE_PATH_PROTOCOL* variable : variables)
    if (variable != nullptr) ApplyConsoleUartSettings(variable);
  MarkTerminalConsoles(conOut.Get(), conIn.Get(), errOut.Get());
  return EFI_SUCCESS;
}

EFI_STATUS ApplyConsoleUartSettings(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr || IsDevicePathEndEntire(DevicePath) || !DevicePathNodeIsWalkable(DevicePath))
    return EFI_SUCCESS;
  UINT32 uid = 0;
  bool seen = false;  // a flow control node was met: terminals without one in their path get one
  for (const auto* node = NextDevicePathNode(DevicePath);
       !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node); node = NextDevicePathNode(node)) {
    if (IsSerialPortAcpiNode(node)) uid = SerialPortUid(node);
    if (!IsUartNode(node)) continue;
    TerminalContext* terminal = TerminalAt(uid);
    if (terminal == nullptr) return EFI_NOT_FOUND;
    UartValues values = ReadUartValues(node);
    terminal->BaudRate = values.BaudRate;
    terminal->DataBits = values.DataBits;
    terminal->Parity = values.Parity;
    terminal->StopBits = values.StopBits;
    const auto* next = NextDevicePathNode(node);
    if (IsUartFlowControlNode(next)) {
      terminal->FlowControl = static_cast<UINT8>(FlowControlMap(next));
      seen = true;
    } else {
      terminal->FlowControl = 0;
    }

    EFI_DEVICE_PATH_PROTOCOL* own = FindUartNode(terminal->DevicePath);
    if (own == nullptr) continue;
    WriteUartValues(own, values);
    EFI_DEVICE_PATH_PROTOCOL* ownNext = NextDevicePathNode(own);
    if (IsUartFlowControlNode(ownNext)) {
      SetFlowControlMap(ownNext, terminal->FlowControl);
    } else if (seen) {
      AppendFlowControlNode(&terminal->DevicePath, terminal->FlowControl);  // no pool: the path stays as it is
    }
  }
  return EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS BuildConsoleMenu(UINTN Which) {
  ConsoleMenuKind kind;
  if (!ConsoleMenuKindOf(Which, &kind)) return EFI_UNSUPPORTED;
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> active(ReadConsoleVariable(kind.Active));
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> deviceSet(ReadConsoleVariable(kind.DeviceSet));
  if (!deviceSet) return EFI_NOT_FOUND;

  FreeMenu(kind.Menu);
  EFI_DEVICE_PATH_PROTOCOL* remaining = deviceSet.Get();
  UINTN appended = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (remaining != nullptr) {
    UINTN size = 0;
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> instance(gDriverCore.DevicePathUtilities->GetNextDevicePathInstance(&remaining,
                                                                                                          &size));
    if (!instance) {
      if (remaining != nullptr) status = EFI_OUT_OF_RESOURCES;  // an instance that could not be copied
      break;
    }
    MenuEntry* entry = CreateMenuEntry(kConsoleContextKind);
    if (entry == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    auto* console = static_cast<ConsoleContext*>(entry->Context);
    entry->OptionNumber = appended;
    console->DevicePath = instance.Release();
    entry->DisplayString = DevicePathToDisplayString(console->DevicePath);
    if (entry->DisplayString == nullptr) {
      FreeMenuEntry(entry);
      status = EFI_OUT_OF_RESOURCES;
      break;
    }
    console->IsTerminal = IsTerminalDevicePath(console->DevicePath, nullptr, nullptr) ? 1 : 0;
    console->IsActive = IsDevicePathInstanceOf(active.Get(), console->DevicePath) ? 1 : 0;
    if (console->IsTerminal != 0) {
      FreeMenuEntry(entry);  // terminals are offered once each, from the terminal menu
      continue;
    }
    AppendMenuEntry(kind.Menu, entry);
    ++appended;
  }
  kind.Menu->Count = appended;
  return status;
}

[[nodiscard]] EFI_STATUS ApplyUartSettings(EFI_DEVICE_PATH_PROTOCOL** DevicePath, BOOLEAN AlsoOwnPath) {
  if (DevicePath == nullptr || *DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL* path = *DevicePath;
  if (IsDevicePathEndEntire(path) || !DevicePathNodeIsWalkable(path)) return EFI_SUCCESS;
  UINT32 uid = 0;
  for (EFI_DEVICE_PATH_PROTOCOL* node = NextDevicePathNode(path);
       !IsDevicePathEndEntire(node) && DevicePathNodeIsWalkable(node); node = NextDevicePathNode(node)) {
    if (IsSerialPortAcpiNode(node)) uid = SerialPortUid(node);
    if (!IsUartNode(node)) continue;
    TerminalContext* terminal = TerminalAt(uid);
    if (terminal == nullptr) return EFI_NOT_FOUND;
    UartValues values = TerminalUartValues(terminal);
    WriteUartValues(node, values);
    if (AlsoOwnPath && terminal->DevicePath != path) {
      EFI_DEVICE_PATH_PROTOCOL* own = FindUartNode(terminal->DevicePath);
      if (own != nullptr) WriteUartValues(own, values);
    }
    EFI_DEVICE_PATH_PROTOCOL* next = NextDevicePathNode(node);
    if (IsUartFlowControlNode(next)) {
      SetFlowControlMap(next, terminal->FlowControl);
    } else if (terminal->FlowControl != 0) {
      // Directly after the UART node, where the terminal's own path carries it: placed
      // after the terminal type node, the instance would no longer be recognised as
      // this terminal's, nor its flow control read back, in the next session.
      if (!InsertFlowControlNode(DevicePath, node, terminal->FlowControl)) return EFI_OUT_OF_RESOURCES;
    }
    return EFI_SUCCESS;  // only the first UART node
  }
  return EFI_SUCCESS;
}

EFI_STATUS UpdateConsoleVariable(const CHAR16* Name, MenuList* Menu, UINT16 Page) {
  EFI_DEVICE_PATH_UTILITIES_PROTOCOL* utilities = gDriverCore.DevicePathUtilities;
  // The whole new value first: a variable is rewritten whole or not at all.
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL> value;
  auto appendInstance = [&](const EFI_DEVICE_PATH_PROTOCOL* Instance) {
    EFI_DEVICE_PATH_PROTOCOL* appended = utilities->AppendDevicePathInstance(value.Get(), Instance);
    if (appended == nullptr) return false;
    value.Reset(appended);
    return true;
  };
  for (ListEntry* link = Menu->Head.ForwardLink; link != &Menu->Head; link = link->ForwardLink) {
    auto* console = static_cast<ConsoleContext*>(MenuEntryOfLink(link)->Context);
    if (console->IsActive == 0 || console->DevicePath == nullptr) continue;
    if (!appendInstance(console->DevicePath)) return EFI_OUT_OF_RESOURCES;
  }
  for (ListEntry* link = gTerminalMenu.Head.ForwardLink; link != &gTerminalMenu.Head; link = link->ForwardLink) {
    auto* terminal = static_cast<TerminalContext*>(MenuEntryOfLink(link)->Context);
    UINT8* flag = TerminalFlagOfPage(terminal, Page);
    if (flag == nullptr || *flag == 0) continue;
    VENDOR_DEVICE_PATH node;
    if (!MakeTerminalTypeNode(terminal->TerminalType, &node)) return EFI_INVALID_PARAMETER;
    EFI_DEVICE_PATH_PROTOCOL* path = utilities->AppendDeviceNode(terminal->DevicePath, &node.Header);
    if (path == nullptr) return EFI_OUT_OF_RESOURCES;
    EFI_STATUS status = ApplyUartSettings(&path, TRUE);
    PoolPtr<EFI_DEVICE_PATH_PROTOCOL> instance(path);
    if (EFI_ERROR(status)) return status;
    if (!appendInstance(instance.Get())) return EFI_OUT_OF_RESOURCES;
  }

  if (!value) {
    // Nothing chosen: the variable goes (one that is not there stays so).
    EFI_STATUS status = DeleteGlobalVariable(Name);
    return status == EFI_NOT_FOUND ? EFI_SUCCESS : status;
  }
  return WriteConsoleVariable(Name, utilities->GetDevicePathSize(value.Get()), value.Get());
}
