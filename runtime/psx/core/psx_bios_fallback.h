// BIOS code that a module's discovery missed: run in the interpreter until it reaches code the
// module has, so that an incomplete discovery is slower, never wrong.
#pragma once

#include "psx_bios_backend.h"
#include "psx_cpu_state.h"

#include <cstdint>

// Runs the BIOS code at target (ROM, or the kernel's RAM copy) for which the unit's table has no
// row, when the unit was built from a player's image (a bundled unit translates all of its code,
// and a miss there is a gap to report). Interprets from target until the guest reaches an address
// that the table runs, code outside the BIOS, the return address ret (0: none) or a redirection
// by an interrupt or a bail; ctx->pc then holds that address (0: none). 1 when it ran the target,
// 0 when the target is not such code or its first instruction cannot be interpreted.
int psx_bios_fallback_run(CPUState* ctx, uint32_t target, uint32_t ret,
                          const PsxBiosDispatchUnit* unit);
