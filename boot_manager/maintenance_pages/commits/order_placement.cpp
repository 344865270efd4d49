#include "boot_manager/maintenance_pages/commits/order_placement.h"

#include "support/memory/memory.h"

namespace {

UINT32 PageElement(const void* Page, UINTN Index) {
  UINT32 element = 0;
  CopyBytes(&element, static_cast<const UINT8*>(Page) + Index * sizeof(UINT32), sizeof(element));
  return element;
}

}  // namespace

void PlacePageOrder(UINT16* Order, UINTN Count, const void* Page, UINTN Positions) {
  for (UINTN i = 0; i < Positions && i < Count && PageElement(Page, i) != 0; ++i) {
    UINT16 number = static_cast<UINT16>((PageElement(Page, i) & 0xFFFF) - 1);
    UINTN j = i;
    while (j < Count && Order[j] != number) ++j;
    if (j == Count || j == i) continue;
    CopyBytes(&Order[i + 1], &Order[i], (j - i) * sizeof(UINT16));
    Order[i] = number;
  }
}
