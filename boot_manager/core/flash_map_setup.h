// Library initialisation steps that establish the flash map: where it is (HOB, or in
// recovery the recovery HOB or PCD), the exit-boot-services event that closes lookups,
// and the runtime pool copy shared with other drivers through FlashMapCopyProtocol.
#pragma once

#include "uefi/status.h"

void LocateFlashMap();
