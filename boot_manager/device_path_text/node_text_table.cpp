/*
 * Maps a node's type, subtype and length to the function that prints it. The lookup walks a
 * constant table from the top and stops at the first row for the kind, then compares the node's
 * length with that row's minimum. A kind without a row and a node that is too short both get the
 * unlisted-node handler, so the caller always receives a handler it can call. The handlers lean on
 * the minimum: some subtract fixed sizes from the length without a check of their own.
 */
#include "boot_manager/device_path_text/node_text_table.h"

#include "uefi/device_path_nodes.h"

namespace {

// A minimum is the last fixed field's offset plus its width: the PCI handler reads byte 5, so 6;
// the memory map handler reads 8 bytes at 16, so 24. Variable tails are not counted, which is why
// a file path needs only its 4-byte header. New rows go above the closing one, whose null handler
// ends the walk.
constexpr NodeTextRow kNodeTextTable[] = {
    {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, AppendPciText},
    {HARDWARE_DEVICE_PATH, HW_PCCARD_DP, 5, AppendPcCardText},
    {HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, 24, AppendMemMapText},
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, AppendVendorText},
    {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, AppendControllerText},
    {ACPI_DEVICE_PATH, ACPI_DP, 12, AppendAcpiText},
    {ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, 16, AppendAcpiExtendedText},
    {ACPI_DEVICE_PATH, ACPI_ADR_DP, 8, AppendAcpiAdrText},
    {MESSAGING_DEVICE_PATH, MSG_ATAPI_DP, 6, AppendAtapiText},
    {MESSAGING_DEVICE_PATH, MSG_SCSI_DP, 8, AppendScsiText},
    {MESSAGING_DEVICE_PATH, MSG_FIBRECHANNEL_DP, 24, AppendFibreChannelText},
    {MESSAGING_DEVICE_PATH, MSG_1394_DP, 16, Append1394Text},
    {MESSAGING_DEVICE_PATH, MSG_USB_DP, 6, AppendUsbText},
    {MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP, 10, AppendUsbWwidText},
    {MESSAGING_DEVICE_PATH, MSG_DEVICE_LOGICAL_UNIT_DP, 5, AppendLogicalUnitText},
    {MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, 11, AppendUsbClassText},
    {MESSAGING_DEVICE_PATH, MSG_SATA_DP, 10, AppendSataText},
    {MESSAGING_DEVICE_PATH, MSG_I2O_DP, 8, AppendI2oText},
    {MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, 37, AppendMacText},
    {MESSAGING_DEVICE_PATH, MSG_IPv4_DP, 16, AppendIpv4Text},
    {MESSAGING_DEVICE_PATH, MSG_IPv6_DP, 36, AppendIpv6Text},
    {MESSAGING_DEVICE_PATH, MSG_INFINIBAND_DP, 48, AppendInfinibandText},
    {MESSAGING_DEVICE_PATH, MSG_UART_DP, 19, AppendUartText},
    {MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20, AppendVendorText},
    {MESSAGING_DEVICE_PATH, MSG_ISCSI_DP, 18, AppendIscsiText},
    {MESSAGING_DEVICE_PATH, MSG_VLAN_DP, 6, AppendVlanText},
    {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, 42, AppendHardDriveText},
    {MEDIA_DEVICE_PATH, MEDIA_CDROM_DP, 8, AppendCdromText},
    {MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, 20, AppendVendorText},
    {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, 4, AppendFilePathText},
    {MEDIA_DEVICE_PATH, MEDIA_PROTOCOL_DP, 20, AppendMediaProtocolText},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, 20, AppendFirmwareVolumeText},
    {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, 20, AppendFirmwareFileText},
    {MEDIA_DEVICE_PATH, MEDIA_RELATIVE_OFFSET_RANGE_DP, 24, AppendOffsetRangeText},
    {BBS_DEVICE_PATH, BBS_BBS_DP, 6, AppendBbsText},
    {END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, AppendEndInstanceText},
    {0, 0, 0, nullptr},
};

}  // namespace

NodeTextHandler FindNodeTextHandler(UINT8 Type, UINT8 SubType, UINTN NodeLength) {
  for (const NodeTextRow* row = kNodeTextTable; row->Handler != nullptr; ++row) {
    if (row->Type != Type || row->SubType != SubType) continue;
    // The first matching row settles the result; a short node does not go on to later rows. A PCI
    // node of 5 bytes is therefore printed as a question mark.
    return NodeLength >= row->MinimumLength ? row->Handler : AppendUnlistedNodeText;
  }
  return AppendUnlistedNodeText;
}
