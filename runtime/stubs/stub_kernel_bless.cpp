// Inert kernel bless: no compiled kernel body is ever blessed.
#include "psx/core/psx_kernel_bless.h"

int psx_kernel_bless_dispatchable(uint32_t) {
    return 0;
}
void psx_kernel_bless_reset_for_boot() {}
