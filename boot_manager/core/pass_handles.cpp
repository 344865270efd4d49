#include "boot_manager/core/pass_handles.h"

#include "boot_manager/core/device_path.h"
#include "boot_manager/load_options/pass_variables.h"
#include "support/memory/pool.h"
#include "support/services.h"
#include "uefi/handle_buffer.h"
#include "uefi/protocols/block_io.h"
#include "uefi/tables.h"

namespace {

constinit BlockIoHandleTable gBlockIo = {};
constinit bool gBlockIoBuilt = false;

bool BuildBlockIoTable() {
  HandleBuffer handles = HandleBuffer::Carrying<EFI_BLOCK_IO_PROTOCOL>(gSupportServices.BootServices);
  if (EFI_ERROR(handles.Status()) || handles.Data() == nullptr) return false;
  const UINTN count = handles.Count();
  PoolPtr<EFI_DEVICE_PATH_PROTOCOL*> paths(
      static_cast<EFI_DEVICE_PATH_PROTOCOL**>(PoolAllocZeroed(count * sizeof(EFI_DEVICE_PATH_PROTOCOL*))));
  if (!paths) return false;
  for (UINTN i = 0; i < count; ++i) paths.Get()[i] = DevicePathFromHandle(handles[i]);
  gBlockIo = {handles.Release(), paths.Release(), count};
  return true;
}

}  // namespace

const BlockIoHandleTable* PassBlockIoHandles() {
  if (!VariablePassOpen()) return nullptr;
  if (!gBlockIoBuilt) {
    if (!ReleaseWithPass(ForgetPassHandles) || !BuildBlockIoTable()) return nullptr;
    gBlockIoBuilt = true;
  }
  return &gBlockIo;
}

void ForgetPassHandles() {
  PoolFree(gBlockIo.Handles);
  PoolFree(gBlockIo.Paths);
  gBlockIo = {};
  gBlockIoBuilt = false;
}
