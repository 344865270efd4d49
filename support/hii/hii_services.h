// The HII protocols, located once at driver start, and the library string package
// lists the driver registered. Zero at load; tests reset it.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/status.h"

struct EFI_HII_STRING_PROTOCOL;
struct EFI_HII_DATABASE_PROTOCOL;
struct EFI_HII_CONFIG_ROUTING_PROTOCOL;
struct EFI_HII_FONT_PROTOCOL;
struct EFI_HII_IMAGE_PROTOCOL;
struct EFI_FORM_BROWSER2_PROTOCOL;

struct HiiServices {
  EFI_HII_STRING_PROTOCOL* String;
  EFI_HII_DATABASE_PROTOCOL* Database;
  EFI_HII_CONFIG_ROUTING_PROTOCOL* ConfigRouting;
  EFI_HII_FONT_PROTOCOL* Font;
  EFI_HII_IMAGE_PROTOCOL* Image;
  EFI_FORM_BROWSER2_PROTOCOL* FormBrowser;  // located on first use, kept once found
  EFI_HII_HANDLE LibraryStrings;            // the "BootLib" package list; GetHiiString reads it
  EFI_HII_HANDLE UtilityStrings;            // the "UtilityLib" package list
};

extern constinit HiiServices gHii;

// Locates each protocol; one that is missing stays null.
void LocateHiiProtocols();
void ResetHiiServices();
