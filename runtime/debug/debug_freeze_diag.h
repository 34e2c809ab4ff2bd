// The interrupt check's and the SIO port's freeze diagnostics read together, as the freeze check,
// the heartbeat and the freeze dumps show them.
#pragma once

#include <cstdint>

struct FreezeDiag {
    uint64_t total_checks;
    int32_t checks_since_vblank;
    uint8_t in_exception;
    uint64_t cooldown_left; // cycles left of the post-exception cooldown
    uint64_t deliveries;
    uint64_t refused_nested;
    int sio_irq_pending;
    int32_t sio_irq_countdown;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    int sio_card_active;
};
FreezeDiag freeze_diag_now();

// A count for a "%d" field: saturated at the int range.
int freeze_diag_saturate_int(uint64_t value);
