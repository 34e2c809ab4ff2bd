// The built-in BIOS list of a program that links no BIOS unit (tests and tools that drive devices
// directly). A program with BIOS units gets its list from the generated registry unit instead.
#include "psx_bios_backend.h"

const PsxBiosBackend* const psx_bios_builtin_registry[] = {nullptr};
const uint32_t psx_bios_builtin_registry_count = 0;
