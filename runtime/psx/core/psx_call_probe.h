// Call probe diagnostics: the cross-mode call probe (xprobe) watches calls routed through the
// dispatcher while interpreted and compiled frames are mixed on the host stack; the call-return
// watch records interpreted JALR calls from a watched range and how each was settled.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

struct XprobeSummary {
    uint32_t frame;
    uint32_t crossings;
    uint32_t a954;
    int32_t depth_max;
    uint32_t stack_kb_max;
    uint64_t cycles;
};

struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src;
    uint32_t tgt;
    uint32_t ds;
    uint32_t sp;
    uint32_t ra;
    uint32_t stack_kb;
    uint32_t istat;
    uint32_t imask;
    uint16_t depth;
    uint8_t op;
    uint8_t site;
};

constexpr uint32_t XPROBE_SUMMARY_RING = 512;
constexpr uint32_t XPROBE_DETAIL_RING = 16384;

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stack_kb, int32_t warmup);
// Replaces the watch list from a text (null: empty list).
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* address);
int dirty_ram_xprobe_watch_count();
// 1 when the 29-bit address is watched; reads PSX_XPROBE_WATCH on first use unless a list was set.
int g_xprobe_watch(uint32_t address);
// One note around a probed call (phase 0 before, 1 after); 1 when the target is watched.
int dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_address, int phase);
int dirty_ram_xprobe_json(char* buffer, size_t size);

// Call-return watch.
struct CallRetRecord {
    uint64_t cycle;
    uint32_t frame;
    uint32_t jalr_pc;
    uint32_t target;
    uint32_t sp, ra, s0, s3;
    uint32_t outcome;
    uint32_t end_pc, end_ra, end_sp, end_s0, end_s3, end_v0;
    uint32_t call_bail, rfe_escape_pending, exc_escape_reason, in_exception;
    uint32_t d_static_hits, d_blocks_run, d_deliveries;
    uint32_t func_addr;
    // Counter values at the call, for the deltas.
    uint64_t static_hits0, blocks_run0, deliveries0;
};
// How a watched call was settled (0 while open). Codes 11 to 13 are the dispatcher's exit codes
// (PsxNonlocalExit); CALLRET_REDIRECTED is added when the interrupt pump after a normal return
// redirected the guest.
enum CallRetOutcome : uint32_t {
    CALLRET_INTERPRETED = 1, // verifier replay, precise slice or inside the run span
    CALLRET_COMPILED_BAIL = 2,
    CALLRET_COMPILED_ESCAPED = 3,
    CALLRET_COMPILED_CONTRACT_BROKEN = 4,
    CALLRET_COMPILED_RETURNED = 5,
    CALLRET_OVERRIDE = 6, // the function override hook ran the call, however it ended
    CALLRET_SHARD_BAIL = 7,
    CALLRET_SHARD_ESCAPED = 8,
    CALLRET_SHARD_CONTRACT_BROKEN = 9,
    CALLRET_SHARD_RETURNED = 10,
    CALLRET_LOCAL_INTERPRETED = 14, // the callee is interpreted too
    CALLRET_REDIRECTED = 256,
};
constexpr uint32_t CALLRET_RING = 64;

// The probes' rings: the cross-mode probe's per-frame summaries and call details, and the
// call-return watch's range and records. Diagnostics, kept for the session.
struct CallProbeRecord {
    // Thresholds (0 or less: off) and the environment-read flag.
    int32_t g_xprobe_frame_trip;
    int32_t g_xprobe_stk_kb;
    int32_t g_xprobe_warmup;
    int32_t g_xprobe_env_done;
    XprobeSummary g_xsum[XPROBE_SUMMARY_RING];
    uint64_t g_xsum_seq;
    XprobeDetail g_xdet[XPROBE_DETAIL_RING];
    uint64_t g_xdet_seq;
    uint32_t g_callret_lo;
    uint32_t g_callret_hi;
    CallRetRecord g_callret_ring[CALLRET_RING];
    uint64_t g_callret_seq;
};

extern CallProbeRecord g_call_probe;

int callret_armed();
int callret_begin(CPUState* ctx, uint32_t jalr_pc, uint32_t target);
void callret_end(int slot, CPUState* ctx, uint32_t outcome);

// Back to the state at start-up: thresholds and watch list unread, rings and the open frame empty,
// the call-return watch disarmed.
void psx_call_probe_reset();
