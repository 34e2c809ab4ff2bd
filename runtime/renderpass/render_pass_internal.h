// State the render transaction shares with the mod interface: the statistics, the plan state, the
// netplay permission and the frame-trace sub-stages.
#pragma once

#include "renderpass/api/render_pass.h"

#include <cstdint>

constexpr uint32_t kTraceStages = 33;

struct RenderPassShared {
    RenderPassStats stats;
    uint64_t plan_serial; // kept across sessions
    uint32_t plan_period; // kept across sessions
    int open_generation;  // the next pass opens a new generation
    int netplay_allowed;  // passes allowed during netplay
    int sub_eye;          // -1: the running transaction samples no trace
    uint8_t sub_open[kTraceStages];
    uint64_t sub_start[kTraceStages];
};
extern RenderPassShared g_rp;

// Records a failure: reason and status into the attempt, then the attempt into last_failure.
void rp_fail(RenderPassAttempt* attempt, const char* reason, uint32_t status);
// The guest-cycle limit of a pass's callback (PSX_RENDER_PASS_WATCHDOG), read once.
uint64_t watchdog_cycles();
// Performance-counter ticks to microseconds.
uint64_t trace_ticks_to_us(uint64_t ticks);
// Performance-counter ticks to milliseconds.
double ticks_to_ms(uint64_t ticks);
// The next eye takes a full checkpoint.
void rp_baseline_clear();
