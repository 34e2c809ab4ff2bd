// The guest core that the GPU links against wants a built-in BIOS registry; these tests run no
// BIOS, so it is empty.
#include "psx_bios_backend.h"

const PsxBiosBackend* const psx_bios_builtin_registry[] = {nullptr};
const uint32_t psx_bios_builtin_registry_count = 0;
