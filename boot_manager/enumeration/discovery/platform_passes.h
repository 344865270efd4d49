// The passes of a full enumeration after the file systems: network boot options and the
// applications of the firmware volumes (answered by the naming code).
#pragma once

void BuildNetworkBootOptions();
void BuildFirmwareVolumeApplicationOptions();
