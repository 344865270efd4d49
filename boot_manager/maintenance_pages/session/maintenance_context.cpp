#include "boot_manager/maintenance_pages/session/maintenance_context.h"

constinit MaintenanceContext* gMaintenanceContext = nullptr;

constinit FormsHandleDevicePath gMaintFormsDevicePath = {
    {HARDWARE_DEVICE_PATH, 0x04, {20, 0}},
    kMaintFormsGuid,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}},
};

constinit FormsHandleDevicePath gExplorerFormsDevicePath = {
    {HARDWARE_DEVICE_PATH, 0x04, {20, 0}},
    kExplorerFormsGuid,
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}},
};

void ResetMaintenanceContext() { gMaintenanceContext = nullptr; }
