// Text of hardware, messaging and media vendor nodes. Messaging vendor nodes with a
// well-known GUID have texts of their own.
#include "boot_manager/device_path_text/node_text_handlers.h"
#include "uefi/device_path_nodes.h"

namespace {

const CHAR16* KindWord(UINT8 Type) {
  switch (Type) {
    case HARDWARE_DEVICE_PATH: return u"Hw";
    case MESSAGING_DEVICE_PATH: return u"Msg";
    default: return u"Media";
  }
}

void AppendFlowControlText(PathTextBuffer* Buffer, const NodeView& Node) {
  switch (Node.U32(20) & 0x3) {
    case 0: AppendPathText(Buffer, u"UartFlowCtrl(%s)", u"None"); break;
    case 1: AppendPathText(Buffer, u"UartFlowCtrl(%s)", u"Hardware"); break;
    case 2: AppendPathText(Buffer, u"UartFlowCtrl(%s)", u"XonXoff"); break;
    default: break;  // the value 3 has no text at all
  }
}

void AppendSasText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT16 topology = Node.U16(40);
  AppendPathText(Buffer, u"SAS(%lx,%lx,%x,", Node.U64(24), Node.U64(32), Node.U16(42));
  UINT16 connection = topology & 0xF;
  if (connection == 0) {
    AppendPathText(Buffer, u"NoTopology,0,0,0,");
  } else if (connection == 1 || connection == 2) {
    AppendPathText(Buffer, u"%s,%s,%s,", (topology & (1u << 4)) != 0 ? u"SATA" : u"SAS",
                   (topology & (1u << 5)) != 0 ? u"External" : u"Internal",
                   (topology & (1u << 6)) != 0 ? u"Expanded" : u"Direct");
    if (connection == 1) {
      AppendPathText(Buffer, u"0,");
    } else {
      AppendPathText(Buffer, u"%x,", topology >> 8);
    }
  } else {
    AppendPathText(Buffer, u"0,0,0,0,");
  }
  AppendPathText(Buffer, u"%x)", Node.U32(20));
}

// The messaging vendor nodes with a text of their own; Handled is false for any other.
bool AppendWellKnownMessagingText(PathTextBuffer* Buffer, const NodeView& Node, const EFI_GUID& Guid) {
  struct FixedText {
    const EFI_GUID* Guid;
    const CHAR16* Text;
  };
  constexpr FixedText kFixedTexts[] = {
      {&EFI_PC_ANSI_GUID, u"VenPcAnsi()"},
      {&EFI_VT_100_GUID, u"VenVt100()"},
      {&EFI_VT_100_PLUS_GUID, u"VenVt100Plus()"},
      {&EFI_VT_UTF8_GUID, u"VenUft8()"},
  };
  for (const FixedText& fixed : kFixedTexts) {
    if (Guid == *fixed.Guid) {
      AppendPathText(Buffer, fixed.Text);
      return true;
    }
  }
  // The flow control and SAS texts read fields past the GUID; a node too short for
  // them is shown as a plain vendor node.
  if (Guid == DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL && Node.Length >= sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) {
    AppendFlowControlText(Buffer, Node);
    return true;
  }
  if (Guid == EFI_SAS_DEVICE_PATH_GUID && Node.Length >= sizeof(SAS_DEVICE_PATH)) {
    AppendSasText(Buffer, Node);
    return true;
  }
  if (Guid == EFI_DEBUGPORT_PROTOCOL_GUID) {
    AppendPathText(Buffer, u"DebugPort()");
    return true;
  }
  return false;
}

}  // namespace

void AppendVendorText(PathTextBuffer* Buffer, const NodeView& Node) {
  EFI_GUID guid = Node.Guid(4);
  if (Node.Type() == MESSAGING_DEVICE_PATH && AppendWellKnownMessagingText(Buffer, Node, guid)) return;
  AppendPathText(Buffer, u"Ven%s(%g", KindWord(Node.Type()), &guid);
  if (Node.Length != sizeof(VENDOR_DEVICE_PATH)) {
    AppendPathText(Buffer, u",");
    for (UINTN offset = sizeof(VENDOR_DEVICE_PATH); offset < Node.Length; ++offset) {
      AppendPathText(Buffer, u"%02x", Node.U8(offset));
    }
  }
  AppendPathText(Buffer, u")");
}
