// Inert precise slices: never requested, never run.
#include "psx_guest_calls.h"

int32_t g_psx_precise_slice = 0;

int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) {
    return 0;
}
