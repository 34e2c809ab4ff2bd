// A booted console with every device powered on, for the save-state tests.
#pragma once

#include "../core/core_test_support.h"

#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_timers.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/spu.h"

namespace savestate_test {

inline void boot_console(CPUState* cpu) {
    core_test::boot(cpu);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    spu_init();
    sio_init();
    mdec_init();
}

} // namespace savestate_test
