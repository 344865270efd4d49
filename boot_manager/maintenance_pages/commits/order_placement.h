// Placing the order a "Change ... Order" page chose into an order list. The page holds,
// per position, the option number + 1 (0 ends it); the list is only ever rotated, so
// every number it held survives, and numbers the page did not show (inactive options,
// later options of a run of same-type legacy options, dangling numbers, entries past
// the hundredth) keep their relative order behind the placed ones.
#pragma once

#include "uefi/base_types.h"

// Page is a little-endian UINT32 array at any alignment (BmmData is packed). For
// position i below Positions and Count while Page[i] is not 0: the first occurrence of
// (Page[i] & 0xFFFF) - 1 at or after i moves to i, the entries between shifting one
// place towards the end. A number the list does not hold there is passed over.
void PlacePageOrder(UINT16* Order, UINTN Count, const void* Page, UINTN Positions);
