// The misbehaving load-file entries (see load_file_probe.h).
#include "tests/images/load_file_probe/load_file_probe.h"

#include "platform_records/load_file_entry_path.h"
#include "uefi/device_path_nodes.h"
#include "uefi/protocols/load_file.h"

namespace {

// Each entry point puts one of two load-file protocols on a new handle, beside the shared device
// path, and returns; the misbehaviour waits until something calls LoadFile. One LoadFile traps,
// the other resets through the runtime services pointer that InstallEntry saved. The path and
// protocols are static because the handle refers to them after the entry has returned.
constinit LoadFileEntryDevicePath gEntryPath = {
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID), 0}},
    kLoadFileEntryGuid,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}}};

EFI_RUNTIME_SERVICES* gRuntime = nullptr;

EFI_STATUS EFIAPI FaultingLoadFile(EFI_LOAD_FILE_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, UINTN*, void*) {
  __builtin_trap();
}

EFI_STATUS EFIAPI ResettingLoadFile(EFI_LOAD_FILE_PROTOCOL*, EFI_DEVICE_PATH_PROTOCOL*, BOOLEAN, UINTN*, void*) {
  // LoadFile is not given the system table, so this relies on InstallEntry having set gRuntime
  // before the protocol could be found.
  gRuntime->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  return EFI_NOT_FOUND;  // a reset does not come back
}

constinit EFI_LOAD_FILE_PROTOCOL gFaulting = {FaultingLoadFile};
constinit EFI_LOAD_FILE_PROTOCOL gResetting = {ResettingLoadFile};

EFI_STATUS InstallEntry(EFI_SYSTEM_TABLE* SystemTable, EFI_LOAD_FILE_PROTOCOL* LoadFile) {
  gRuntime = SystemTable->RuntimeServices;
  // A null handle asks for a new one; the final null ends the list of GUID and interface pairs.
  EFI_HANDLE handle = nullptr;
  return SystemTable->BootServices->InstallMultipleProtocolInterfaces(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                                      &gEntryPath, &EFI_LOAD_FILE_PROTOCOL_GUID,
                                                                      LoadFile, nullptr);
}

}  // namespace

EFI_STATUS EFIAPI FaultingLoadFileEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  return InstallEntry(SystemTable, &gFaulting);
}

EFI_STATUS EFIAPI ResettingLoadFileEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
  return InstallEntry(SystemTable, &gResetting);
}
