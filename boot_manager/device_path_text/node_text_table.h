// The built-in converter's table of node kinds, in lookup order.
#pragma once

#include "boot_manager/device_path_text/node_text_handlers.h"

struct NodeTextRow {
  UINT8 Type;
  UINT8 SubType;
  // The shortest node the handler can print: the end of the last fixed field it reads.
  // A shorter node is malformed and printed as an unlisted one.
  UINT8 MinimumLength;
  NodeTextHandler Handler;  // null in the closing row
};

// The handler for a node: its row's, or the unlisted-node handler when no row matches,
// the row has no handler, or the node is shorter than the row allows.
NodeTextHandler FindNodeTextHandler(UINT8 Type, UINT8 SubType, UINTN NodeLength);
