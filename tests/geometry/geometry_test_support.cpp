// What a geometry test binary needs from a program build: an (empty) list of built-in BIOS
// backends, which a real build gets from its generated registry unit.
#include <psx_bios_backend.h>

const PsxBiosBackend* const psx_bios_builtin_registry[] = {nullptr};
const uint32_t psx_bios_builtin_registry_count = 0;
