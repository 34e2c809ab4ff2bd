// The BIOS backend registry's host side (the registry itself is declared with the generated-code
// contract in psx_bios_backend.h).
#pragma once

// Back to the state before main: only the built-in backends registered, none active.
void psx_bios_registry_reset();
