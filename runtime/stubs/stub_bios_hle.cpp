// Inert BIOS high-level emulation: configuring it installs no hook.
#include "psx/core/psx_bios_hle.h"

PsxDispatchHook g_psx_bios_hle_hook = nullptr;

void psx_bios_hle_configure(int, int) {
    g_psx_bios_hle_hook = nullptr;
}
