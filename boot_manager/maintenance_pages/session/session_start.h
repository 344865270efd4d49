// The first step of a boot maintenance session: every controller connected, once per
// boot, so that every device has its handles before the boot options are enumerated.
#pragma once

// Connects every handle's controllers recursively, then lets the DXE dispatcher start
// what became dispatchable, repeating while it does; only the first call does anything.
void ConnectAllControllersOnce();
