// A protocol notification: an event that runs Function at TPL_CALLBACK whenever the
// protocol is installed, signalled once right away so that an instance installed
// before the registration is seen too.
#pragma once

#include "uefi/tables.h"

[[nodiscard]] EFI_STATUS CreateProtocolNotification(const EFI_GUID& Protocol, EFI_EVENT_NOTIFY Function,
                                                    EFI_EVENT* Event);

// Closes an event the driver keeps and forgets it; nothing for a null event.
void CloseDriverEvent(EFI_EVENT* Event);
