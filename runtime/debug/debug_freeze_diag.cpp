/*
 * Collects the interrupt check's and the SIO port's counters into one zero-initialised struct and
 * narrows 64-bit counts for int fields.
 */
#include "debug/debug_freeze_diag.h"

#include "psx/core/psx_interrupts.h"
#include "psx/sio/sio_port.h"

#include <climits>

FreezeDiag freeze_diag_now() {
    FreezeDiag d{};
    psx_get_freeze_diag(&d.total_checks, &d.checks_since_vblank, &d.in_exception, &d.cooldown_left,
                        &d.deliveries, &d.refused_nested);
    sio_get_freeze_diag(&d.sio_irq_pending, &d.sio_irq_countdown, &d.sio_stat, &d.sio_ctrl,
                        &d.sio_card_active);
    return d;
}

// 3000000000 comes back as 2147483647.
int freeze_diag_saturate_int(uint64_t value) {
    return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}
