// An 8-bit string inside a device path node: it ends at its NUL or at the node's end,
// whichever comes first.
#pragma once

#include "boot_manager/device_path_text/node_view.h"

struct AsciiField {
  const UINT8* Start;
  UINTN Length;  // characters before the NUL or the node's end
  UINTN Next;    // offset just past the NUL (the node's end when there is none)

  // A NUL-terminated pool copy for the print engine's %a; null when out of memory.
  CHAR8* Duplicate() const;
};

AsciiField AsciiFieldAt(const NodeView& Node, UINTN Offset);
