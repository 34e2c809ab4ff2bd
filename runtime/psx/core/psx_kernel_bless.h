// Kernel bless: whether compiled kernel code still matches the kernel copy in RAM.
#pragma once

#include <cstdint>

int psx_kernel_bless_dispatchable(uint32_t key);
void psx_kernel_bless_reset_for_boot();
