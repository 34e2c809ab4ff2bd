// The present thread: the OpenGL renderer draws each finished frame into one of two to four slots
// and hands the slot over; a thread of its own presents the slots in hand-over order, so a swap
// that blocks for a display refresh does not hold up rendering. What a slot is and how it is
// presented belong to the renderer, which supplies them as callbacks.
#pragma once

#include <cstdint>

// Returns non-zero when the context could be made current (on = 1) or was released (on = 0).
using PtContextFn = int (*)(uint64_t ctx, int on);
// Presents slot `slot` carrying `value`; the result (0 for none) stays with the slot.
using PtPresentFn = uint64_t (*)(uint64_t ctx, int slot, uint64_t value);
using PtDisposeFn = void (*)(uint64_t ctx, uint64_t result);

struct PtStartConfig {
    int slots; // 2 to 4
    PtContextFn context;
    PtPresentFn present;
    PtDisposeFn dispose; // may be null
    uint64_t ctx;
};

struct PtStats {
    uint64_t submits;
    uint64_t presents;
    uint64_t waits;
    uint64_t wait_ns;
    uint64_t present_ns_total;
    uint64_t present_ns_max;
    uint32_t slots;
    int32_t queued_high;
};
static_assert(sizeof(PtStats) == 56);

int pt_start(const PtStartConfig* config);
void pt_stop();
int pt_submit(uint64_t value, uint64_t* out_result, uint64_t* out_wait_ns);
int pt_current();
int pt_running();
void pt_drain();
void pt_get_stats(PtStats* out);
