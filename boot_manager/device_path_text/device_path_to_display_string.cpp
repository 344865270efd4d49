#include "boot_manager/device_path_text/device_path_to_display_string.h"

#include <limits>

#include "boot_manager/device_path_text/node_text_table.h"
#include "boot_manager/device_path_text/path_text_buffer.h"
#include "support/services.h"
#include "uefi/protocol_access.h"
#include "uefi/protocols/device_path_to_text.h"

namespace {

void AppendPathNodes(PathTextBuffer* Buffer, const EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINTN MaxSize) {
  const auto* bytes = reinterpret_cast<const UINT8*>(DevicePath);
  UINTN offset = 0;
  // The offset does not exceed MaxSize, so the subtraction cannot wrap.
  while (MaxSize - offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    const auto* node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes + offset);
    UINTN length = DevicePathNodeLength(node);
    if (IsDevicePathEndEntire(node)) return;
    // A length below the 4-byte header could keep the walk from advancing, and one beyond the
    // remaining size would reach outside the path. The text gathered so far is kept.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || length > MaxSize - offset) return;

    NodeTextHandler handler = FindNodeTextHandler(node->Type, node->SubType, length);
    // The slash separates nodes, so none is written while the buffer is empty or ahead of an
    // end-of-instance node.
    if (Buffer->Length != 0 && handler != AppendEndInstanceText) AppendPathText(Buffer, u"/");
    handler(Buffer, NodeView{bytes + offset, length});
    offset += length;
  }
}

}  // namespace

CHAR16* BuiltInDevicePathText(const EFI_DEVICE_PATH_PROTOCOL* DevicePath, UINTN MaxSize) {
  PathTextBuffer buffer = {};
  if (DevicePath != nullptr) AppendPathNodes(&buffer, DevicePath, MaxSize);
  return FinishPathText(&buffer);
}

CHAR16* DevicePathToDisplayString(const EFI_DEVICE_PATH_PROTOCOL* DevicePath) {
  if (DevicePath == nullptr) return BuiltInDevicePathText(nullptr, 0);
  // Looked up on every call: the protocol may come and go.
  auto* toText = LocateProtocol<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>(gSupportServices.BootServices).Interface;
  if (toText != nullptr) return toText->ConvertDevicePathToText(DevicePath, FALSE, TRUE);
  return BuiltInDevicePathText(DevicePath, std::numeric_limits<UINTN>::max());
}
