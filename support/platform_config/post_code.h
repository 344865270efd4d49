// POST codes: kept in CMOS (bank 0 index 0x73, low byte), sent to port 0x80 and to the
// debug trace.
#pragma once

#include "uefi/base_types.h"

UINT32 PostCode(UINT32 Code);
