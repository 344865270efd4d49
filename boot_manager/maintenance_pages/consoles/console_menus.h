// The serial terminal menu and the three console menus of the boot maintenance pages,
// the terminal settings carried in the console variables, and the rewrite
// of a console variable from a menu's choices.
//
// ConIn, ConOut and ErrOut (EFI_GLOBAL_VARIABLE) are the active console device sets;
// ConInDev, ConOutDev and ErrOutDev the devices the console splitter found. A terminal's
// instance in them is its serial port's path followed by a terminal type node (and,
// in the active sets, possibly a UART flow control node).
#pragma once

#include "boot_manager/maintenance_pages/menus/menu_types.h"
#include "uefi/status.h"

// BuildConsoleMenu's argument.
inline constexpr UINTN kConsoleInputMenuKind = 6;
inline constexpr UINTN kConsoleOutputMenuKind = 7;
inline constexpr UINTN kStandardErrorMenuKind = 8;

// The terminal menu from every handle with EFI_SERIAL_IO_PROTOCOL whose path is a
// serial port's (PNP0501 ACPI node directly before its UART node), sorted by the
// port's UID; the settings of ConOut, ConIn and ErrOut applied; each terminal's
// IsConIn, IsConOut, IsStdErr and TerminalType from those variables. EFI_UNSUPPORTED
// without serial I/O handles; EFI_OUT_OF_RESOURCES when memory runs out (the entries
// built so far stay).
EFI_STATUS BuildTerminalMenu();

// The console input (6), output (7) or standard error (8) menu: one entry per instance
// of ConInDev, ConOutDev or ErrOutDev that is not a terminal, IsActive when it is an
// instance of ConIn, ConOut or ErrOut. EFI_NOT_FOUND without the device set variable
// (the menu is left as it was), EFI_UNSUPPORTED for another Which.
[[nodiscard]] EFI_STATUS BuildConsoleMenu(UINTN Which);

// The menu BuildConsoleMenu(Which) fills, or null for another Which.
MenuList* ConsoleMenuOf(UINTN Which);

// Takes the UART settings (and flow control) of every UART node in a console variable's
// path into the terminal at the position of the serial port's UID, and into that
// terminal's own device path. EFI_NOT_FOUND when a UID has no terminal at its position.
EFI_STATUS ApplyConsoleUartSettings(const EFI_DEVICE_PATH_PROTOCOL* DevicePath);

// Writes the settings of the terminal at the position of the path's serial port UID
// into the first UART node of *DevicePath; a flow control node after it gets the
// terminal's FlowControl, else a flow control node is appended at the end of the path
// when FlowControl is not 0 (*DevicePath is then replaced, the old path freed). With
// AlsoOwnPath the UART values go into the terminal's own device path too.
// EFI_NOT_FOUND without such a terminal, EFI_OUT_OF_RESOURCES when the append fails
// (*DevicePath then stays as it was, its UART values written).
[[nodiscard]] EFI_STATUS ApplyUartSettings(EFI_DEVICE_PATH_PROTOCOL** DevicePath, BOOLEAN AlsoOwnPath);

// Rewrites the console variable Name (ConIn, ConOut or ErrOut) from the active entries
// of Menu followed by the terminals whose flag for Page (0x1009 IsConIn, 0x100A
// IsConOut, 0x100B IsStdErr) is set. The new value is built whole before anything is
// written: when memory runs out the variable stays as it was (EFI_OUT_OF_RESOURCES).
// With nothing selected the variable is deleted. The write's status is returned.
EFI_STATUS UpdateConsoleVariable(const CHAR16* Name, MenuList* Menu, UINT16 Page);

// The terminal's flag for console page Page (0x1009, 0x100A, 0x100B); null for another page.
UINT8* TerminalFlagOfPage(TerminalContext* Terminal, UINT16 Page);
