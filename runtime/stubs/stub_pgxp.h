// Stand-in declarations of PGXP precision tracking until it lands. The per-instruction hooks
// that generated code calls are declared in psx_guest_calls.h.
#pragma once

#include <cstdint>

void pgxp_invalidate_word(uint32_t physical);
