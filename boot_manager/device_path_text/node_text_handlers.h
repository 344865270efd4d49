// Handlers of the built-in converter: each appends the text of one node kind. The node
// has been checked to be at least as long as its row's fixed fields.
#pragma once

#include "boot_manager/device_path_text/node_view.h"
#include "boot_manager/device_path_text/path_text_buffer.h"

using NodeTextHandler = void (*)(PathTextBuffer* Buffer, const NodeView& Node);

// Hardware and ACPI nodes.
void AppendPciText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendPcCardText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendMemMapText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendControllerText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendAcpiText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendAcpiExtendedText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendAcpiAdrText(PathTextBuffer* Buffer, const NodeView& Node);

// Messaging nodes.
void AppendAtapiText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendScsiText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendFibreChannelText(PathTextBuffer* Buffer, const NodeView& Node);
void Append1394Text(PathTextBuffer* Buffer, const NodeView& Node);
void AppendUsbText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendUsbWwidText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendLogicalUnitText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendUsbClassText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendSataText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendI2oText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendMacText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendIpv4Text(PathTextBuffer* Buffer, const NodeView& Node);
void AppendIpv6Text(PathTextBuffer* Buffer, const NodeView& Node);
void AppendInfinibandText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendUartText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendIscsiText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendVlanText(PathTextBuffer* Buffer, const NodeView& Node);

// Hardware, messaging and media vendor nodes.
void AppendVendorText(PathTextBuffer* Buffer, const NodeView& Node);

// Media, BBS and end nodes.
void AppendHardDriveText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendCdromText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendFilePathText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendMediaProtocolText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendFirmwareVolumeText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendFirmwareFileText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendOffsetRangeText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendBbsText(PathTextBuffer* Buffer, const NodeView& Node);
void AppendEndInstanceText(PathTextBuffer* Buffer, const NodeView& Node);

// A node kind missing from the table, or too short for its kind.
void AppendUnlistedNodeText(PathTextBuffer* Buffer, const NodeView& Node);
