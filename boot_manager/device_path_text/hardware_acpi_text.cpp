// Text of hardware and ACPI nodes.
#include "boot_manager/device_path_text/ascii_field.h"
#include "boot_manager/device_path_text/node_text_handlers.h"
#include "support/memory/pool.h"

namespace {

// Compared with the low 16 bits of an id; the high 16 bits then hold the product number, so
// 0x050141D0 is PNP0501.
constexpr UINT32 kPnpVendorId = 0x41D0;

bool IsPnpId(UINT32 Id) { return (Id & 0xFFFF) == kPnpVendorId; }

// One identifier of the extended ACPI node: "PNP%04x," for a PNP id, else "%08x,".
void AppendAcpiId(PathTextBuffer* Buffer, UINT32 Id) {
  if (IsPnpId(Id)) {
    AppendPathText(Buffer, u"PNP%04x,", Id >> 16);
  } else {
    AppendPathText(Buffer, u"%08x,", Id);
  }
}

// An ACPI string as "%a" followed by Suffix, or two double quotes when it is empty.
void AppendAcpiString(PathTextBuffer* Buffer, const AsciiField& Field, const CHAR16* TextFormat,
                      const CHAR16* EmptyText) {
  // A failed copy ends in the same branch as an empty field, so the text keeps its number of
  // arguments even when memory runs out.
  PoolPtr<CHAR8> text(Field.Duplicate());
  if (Field.Length != 0 && text) {
    AppendPathText(Buffer, TextFormat, text.Get());
  } else {
    AppendPathText(Buffer, EmptyText);
  }
}

}  // namespace

// The device number at byte 5 is printed before the function at byte 4, the reverse of their order
// in the node: device 3, function 2 gives Pci(3|2).
void AppendPciText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Pci(%x|%x)", Node.U8(5), Node.U8(4));
}

void AppendPcCardText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Pcmcia(Function%x)", Node.U8(4));
}

void AppendMemMapText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"MemMap(%d:%lx-%lx)", Node.U32(4), Node.U64(8), Node.U64(16));
}

void AppendControllerText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Ctrl(%d)", Node.U32(4));
}

// Hid 0x050141D0 with uid 1 gives Acpi(PNP0501,1); an id from another vendor is printed whole, as
// eight hex digits.
void AppendAcpiText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT32 hid = Node.U32(4);
  UINT32 uid = Node.U32(8);
  if (IsPnpId(hid)) {
    AppendPathText(Buffer, u"Acpi(PNP%04x,%x)", hid >> 16, uid);
  } else {
    AppendPathText(Buffer, u"Acpi(%08x,%x)", hid, uid);
  }
}

void AppendAcpiExtendedText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT32 hid = Node.U32(4);
  UINT32 uid = Node.U32(8);
  UINT32 cid = Node.U32(12);
  // The three strings follow each other from offset 16: HID, UID, CID.
  AsciiField hidText = AsciiFieldAt(Node, 16);
  // Each string starts where the one before it ended, so these calls must stay in this order.
  AsciiField uidText = AsciiFieldAt(Node, hidText.Next);
  AsciiField cidText = AsciiFieldAt(Node, uidText.Next);

  // The short form needs both the HID and CID strings empty and a zero numeric uid; it leaves all
  // three out and prints only the UID string after the two ids.
  if (hidText.Length == 0 && cidText.Length == 0 && uid == 0) {
    AppendPathText(Buffer, u"AcpiExp(");
    AppendAcpiId(Buffer, hid);
    AppendAcpiId(Buffer, cid);
    AppendAcpiString(Buffer, uidText, u"%a)", u"\"\")");
    return;
  }
  AppendPathText(Buffer, u"AcpiEx(");
  AppendAcpiId(Buffer, hid);
  AppendAcpiId(Buffer, cid);
  AppendPathText(Buffer, u"%x,", uid);
  // The text order is HID, CID, UID, although the node stores the UID string second.
  AppendAcpiString(Buffer, hidText, u"%a,", u"\"\",");
  AppendAcpiString(Buffer, cidText, u"%a,", u"\"\",");
  AppendAcpiString(Buffer, uidText, u"%a)", u"\"\")");
}

void AppendAcpiAdrText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"AcpiAdr(%x", Node.U32(4));
  // The table admits no node under 8 bytes, which keeps this subtraction from wrapping. A 20-byte
  // node has (20 - 8) / 4 = 3 further values; a remainder of fewer than 4 bytes is ignored.
  UINTN further = (Node.Length - 8) / 4;
  for (UINTN i = 0; i < further; ++i) AppendPathText(Buffer, u",%x", Node.U32(8 + 4 * i));
  AppendPathText(Buffer, u")");
}
