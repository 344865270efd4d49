// Text of messaging nodes other than the vendor node.
#include "boot_manager/device_path_text/ascii_field.h"
#include "boot_manager/device_path_text/node_text_handlers.h"
#include "support/memory/pool.h"
#include "uefi/device_path_nodes.h"

namespace {

constexpr UINTN kShortMacBytes = 6;
// The whole address field, bytes 4 to 35, which ends just before the interface type at byte 36.
constexpr UINTN kFullMacBytes = 32;

const CHAR16* DigestText(bool Crc32c) { return Crc32c ? u"CRC32C" : u"None"; }

// Bit 11 is tested first and wins when both bits are set: 0x1800 gives None, 0x1000 gives
// CHAP_UNI, and neither bit gives CHAP_BI.
const CHAR16* AuthenticationText(UINT16 LoginOption) {
  if ((LoginOption & (1u << 11)) != 0) return u"None";
  if ((LoginOption & (1u << 12)) != 0) return u"CHAP_UNI";
  return u"CHAP_BI";
}

// Parity indexes the letters directly, so their order is fixed: 2 gives E. The bound follows the
// array's size, and values from 6 up give x.
CHAR16 ParityLetter(UINT8 Parity) {
  constexpr CHAR16 kLetters[] = {u'D', u'N', u'E', u'O', u'M', u'S'};
  return Parity < sizeof(kLetters) / sizeof(kLetters[0]) ? kLetters[Parity] : u'x';
}

// Each text brings the closing parenthesis of the Uart text, so it has to be appended last.
const CHAR16* StopBitsText(UINT8 StopBits) {
  switch (StopBits) {
    case 0: return u"D)";
    case 1: return u"1)";
    case 2: return u"1.5)";
    case 3: return u"2)";
    default: return u"x)";
  }
}

}  // namespace

// Any nonzero byte counts as secondary or slave, not just 1.
void AppendAtapiText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Ata(%s,%s)", Node.U8(4) != 0 ? u"Secondary" : u"Primary",
                 Node.U8(5) != 0 ? u"Slave" : u"Master");
}

void AppendScsiText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Scsi(Pun%x,Lun%x)", Node.U16(4), Node.U16(6));
}

void AppendFibreChannelText(PathTextBuffer* Buffer, const NodeView& Node) {
  // The 64-bit LUN goes to a %x directive, which prints its low 32 bits.
  AppendPathText(Buffer, u"Fibre(Wwn%lx,Lun%x)", Node.U64(8), Node.U64(16));
}

void Append1394Text(PathTextBuffer* Buffer, const NodeView& Node) { AppendPathText(Buffer, u"1394(%lx)", Node.U64(8)); }

void AppendUsbText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Usb(%x,%x)", Node.U8(4), Node.U8(5));
}

// The vendor and product ids at offsets 6 and 8 come first, then the interface number, which the
// node stores before them at offset 4.
void AppendUsbWwidText(PathTextBuffer* Buffer, const NodeView& Node) {
  // The serial number is not shown; the word WWID stands in its place.
  AppendPathText(Buffer, u"UsbWwid(%x,%x,%x,\"WWID\")", Node.U16(6), Node.U16(8), Node.U16(4));
}

void AppendLogicalUnitText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Unit(%x)", Node.U8(4));
}

void AppendUsbClassText(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"Usb Class(%x,%x,%x,%x,%x)", Node.U16(4), Node.U16(6), Node.U8(8), Node.U8(9), Node.U8(10));
}

void AppendSataText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT16 hbaPort = Node.U16(4);
  UINT16 multiplierPort = Node.U16(6);
  UINT16 lun = Node.U16(8);
  // The flag marks a device attached straight to the host port, so there is no multiplier port to
  // print. Port 2, LUN 0 gives Sata(2,0); behind multiplier port 1 it gives Sata(2,1,0).
  if ((multiplierPort & SATA_HBA_DIRECT_CONNECT_FLAG) != 0) {
    AppendPathText(Buffer, u"Sata(%x,%x)", hbaPort, lun);
  } else {
    AppendPathText(Buffer, u"Sata(%x,%x,%x)", hbaPort, multiplierPort, lun);
  }
}

void AppendI2oText(PathTextBuffer* Buffer, const NodeView& Node) { AppendPathText(Buffer, u"I2O(%x)", Node.U32(4)); }

void AppendMacText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT8 interfaceType = Node.U8(36);
  // Interface types 0 and 1 use 6-byte addresses; for every other type the full field is printed,
  // padding included, as 64 hex digits.
  UINTN bytes = interfaceType == 0 || interfaceType == 1 ? kShortMacBytes : kFullMacBytes;
  AppendPathText(Buffer, u"Mac(");
  for (UINTN i = 0; i < bytes; ++i) AppendPathText(Buffer, u"%02x", Node.U8(4 + i));
  AppendPathText(Buffer, u")");
}

// Shows the remote address (bytes 8 to 11) and the remote port (offset 14); the local address and
// port are left out.
void AppendIpv4Text(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"IPv4(%d.%d.%d.%d:%d)", Node.U8(8), Node.U8(9), Node.U8(10), Node.U8(11), Node.U16(14));
}

void AppendIpv6Text(PathTextBuffer* Buffer, const NodeView& Node) {
  AppendPathText(Buffer, u"IPv6(%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x)", Node.U8(20),
                 Node.U8(21), Node.U8(22), Node.U8(23), Node.U8(24), Node.U8(25), Node.U8(26), Node.U8(27), Node.U8(28),
                 Node.U8(29), Node.U8(30), Node.U8(31), Node.U8(32), Node.U8(33), Node.U8(34), Node.U8(35));
}

void AppendInfinibandText(PathTextBuffer* Buffer, const NodeView& Node) {
  EFI_GUID portGid = Node.Guid(8);
  AppendPathText(Buffer, u"Infiniband(%x,%g,%lx,%lx,%lx)", Node.U32(4), &portGid, Node.U64(24), Node.U64(32),
                 Node.U64(40));
}

// The text is built in pieces because zero baud rate and zero data bits mean the default and are
// printed as words. Rate 115200, parity 1, 8 data bits and stop bits 1 give Uart(115200,N,8,1);
// all zeros give Uart(DEFAULT,D,D,D).
void AppendUartText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT64 baudRate = Node.U64(8);
  UINT8 dataBits = Node.U8(16);
  CHAR16 parity = ParityLetter(Node.U8(17));
  if (baudRate == 0) {
    AppendPathText(Buffer, u"Uart(DEFAULT,%c,", parity);
  } else {
    AppendPathText(Buffer, u"Uart(%ld,%c,", baudRate, parity);
  }
  if (dataBits == 0) {
    AppendPathText(Buffer, u"D,");
  } else {
    AppendPathText(Buffer, u"%d,", dataBits);
  }
  // The text serves as the format itself, which works because none of the stop bits texts holds a
  // percent sign.
  AppendPathText(Buffer, StopBitsText(Node.U8(18)));
}

void AppendIscsiText(PathTextBuffer* Buffer, const NodeView& Node) {
  UINT16 protocol = Node.U16(4);
  UINT16 loginOption = Node.U16(6);
  // The target name runs to the node's end; it need not be terminated.
  AsciiField name = AsciiFieldAt(Node, sizeof(ISCSI_DEVICE_PATH));
  PoolPtr<CHAR8> nameText(name.Duplicate());
  // %a needs a string, so a missing copy is replaced by an empty one. The portal group tag at
  // offset 16 is printed before the LUN at offset 8.
  AppendPathText(Buffer, u"iSCSI(%a,%x,%lx,", nameText ? nameText.Get() : "", Node.U16(16), Node.U64(8));
  // Bit 1 selects the header digest and bit 3 the data digest. Login option 0x0802 gives
  // CRC32C,None,None: header digest on, data digest off, no authentication.
  AppendPathText(Buffer, u"%s,", DigestText((loginOption & (1u << 1)) != 0));
  AppendPathText(Buffer, u"%s,", DigestText((loginOption & (1u << 3)) != 0));
  AppendPathText(Buffer, u"%s,", AuthenticationText(loginOption));
  // Only protocol 0 is named; every other value is printed as reserved.
  AppendPathText(Buffer, u"%s)", protocol == 0 ? u"TCP" : u"reserved");
}

void AppendVlanText(PathTextBuffer* Buffer, const NodeView& Node) { AppendPathText(Buffer, u"Vlan(%d)", Node.U16(4)); }
