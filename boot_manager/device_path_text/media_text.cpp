// Text of media, BBS and end-of-instance nodes.
#include "boot_manager/core/device_path.h"
#include "boot_manager/device_path_text/node_text_handlers.h"
#include "support/memory/pool.h"
#include "uefi/device_path_nodes.h"

namespace {

// Types without a case, such as 0 or 7, give a question mark, so the caller's %s always gets a
// text.
const CHAR16* BbsDeviceWord(UINT16 DeviceType) {
  switch (DeviceType) {
    case 1: return u"Floppy";
    case 2: return u"Harddrive";
    case 3: return u"CDROM";
    case 4: return u"PCMCIA";
    case 5: return u"Usb";
    case 6: return u"Net";
    case 0x80: return u"BEV";
    default: return u"?";
  }
}

}  // namespace

// The signature type at byte 41 decides how the signature field at offset 24 is read: its first 4
// bytes as a number for MBR, all 16 as a GUID for GUID. The partition's start and size are not
// shown.
void AppendHardDriveText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT32 partition = Node.U32(4);
  UINT8 mbrType = Node.U8(40);
  UINT8 signatureType = Node.U8(41);
  if (signatureType == SIGNATURE_TYPE_MBR) {
    AppendPathText(Buffer, u"HD(Part%d,Sig%08x)", partition, Node.U32(24));
  } else if (signatureType == SIGNATURE_TYPE_GUID) {
    EFI_GUID signature = Node.Guid(24);
    // The print engine takes the GUID by address, so the local copy has to live until the call
    // returns.
    AppendPathText(Buffer, u"HD(Part%d,Sig%g)", partition, &signature);
  } else {
    // With any other signature type the raw type bytes replace the signature: partition 1, MBR
    // type 1, signature type 0 gives HD(Part1,MBRType=01,SigType=00).
    AppendPathText(Buffer, u"HD(Part%d,MBRType=%02x,SigType=%02x)", partition, mbrType, signatureType);
  }
}

void AppendCdromText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"CDROM(Entry%x)", Node.U32(4));
}

void AppendFilePathText(PathTextBuffer* Buffer, const NodeView& Node) {
  // The name is copied out of the node so that the print engine stops at the node's end.
  FilePathName name(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.Bytes));
  if (name.Text() != nullptr) AppendPathText(Buffer, u"%s", name.Text());
}

void AppendMediaProtocolText(PathTextBuffer* Buffer, const NodeView& Node) {
  EFI_GUID protocol = Node.Guid(4);
  AppendPathText(Buffer, u"Media(%g)", &protocol);
}

void AppendFirmwareVolumeText(PathTextBuffer* Buffer, const NodeView& Node) {
  EFI_GUID volume = Node.Guid(4);
  AppendPathText(Buffer, u"Fv(%g)", &volume);
}

// The file's GUID stands bare, with no word or parentheses around it, unlike the volume's.
void AppendFirmwareFileText(PathTextBuffer* Buffer, const NodeView& Node) {
  EFI_GUID file = Node.Guid(4);
  AppendPathText(Buffer, u"%g", &file);
}

// The range starts at offset 8; the 4 bytes after the header are reserved and skipped.
void AppendOffsetRangeText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Offset(0x%lx,0x%lx)", Node.U64(8), Node.U64(16));
}

// Only the device type is shown, not the status flags or the description: type 2 gives
// Legacy-Harddrive.
void AppendBbsText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Legacy-%s", BbsDeviceWord(Node.U16(4)));
}

// The comma separates the instances of a multi-instance path.
void AppendEndInstanceText(PathTextBuffer* Buffer, const NodeView& Node) { AppendPathText(Buffer, u","); }

void AppendUnlistedNodeText(PathTextBuffer* Buffer, const NodeView& Node) { AppendPathText(Buffer, u"?"); }
