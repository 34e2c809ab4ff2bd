// The save-state service's status record, which the service fills and the console's table and the
// host frame hand on.
#pragma once

#include <cstdint>

// The service's status: generation (advanced when a request finishes), pending, last result,
// last operation a load (1) or a save (0), last slot.
struct SavestateStatus {
    uint32_t generation;
    uint32_t pending;
    uint32_t last_ok;
    uint32_t last_op_load;
    uint32_t last_slot;
};
