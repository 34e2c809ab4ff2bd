// The guest core's device state, one record per device: the interrupt controller with the
// interrupt check, the DMA controller, the root counters and the scheduler. Each record is defined
// by its device's source file. State that generated code, BIOS modules or native shards reach by
// symbol stays a namespace-scope global under its name (I_STAT and I_MASK in psx_memory.h,
// g_dma_exec_depth, ...); state code outside the core reads sits in records of the devices' own
// headers (the exception escapes in psx_interrupts.h, the running DMA transfer in psx_dma.h), and
// the scheduler's escape record is a field of its record here; each under a reference with its
// old name.
//
// dma_init and timers_init power their device on by one value-initialisation of its record plus
// what the device sets on top. interrupts_init and the resync after a state load are guest-visible
// resets and clear exactly the fields they name, no more. Diagnostic counters sit in a record's
// `stats` member, which no device reset touches; psx_core_stats_clear() (psx_scheduler.h) empties
// them for all devices at once, at the start of a session and in tests. Logs kept for the session
// (the DMA's CD read log, whose place and count the transfer record keeps as process state) are
// neither state nor counters: no reset touches them.
//
// Nothing outside runtime/psx/core and its tests includes this.
#pragma once

#include "psx/core/psx_dma.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_timers.h"

#include <cstdint>

struct PlatformFiber;

namespace psx_core_internal {

// ---- Root counters ----

struct RootCounterStats {
    uint64_t g_timer_irq_fired[3]; // enabled events per counter
};

struct RootCounters {
    PsxRootCounter timers[3];
    uint32_t timer_frac[3]; // guest cycles not yet turned into ticks
    // Cycles to the counters' next interrupt while it is known: an advance that reaches neither
    // a target nor a wrap shortens it by its cycles; a register write, a reached target or wrap,
    // a restored state or another line length makes it unknown until the next query.
    uint32_t irq_distance;
    uint32_t irq_distance_hblank; // the line length it holds for
    bool irq_distance_known;
    // Guest cycles that have passed but are not yet counted: while they reach no target and no
    // wrap they only move the counts on, so they are counted when something looks at a counter
    // or a target or wrap comes within reach.
    uint32_t lag;
    uint32_t lag_hblank;    // the line length they passed at
    uint32_t quiet_horizon; // cycles from the counted state to the first target or wrap
    bool quiet_horizon_known;
    RootCounterStats stats;
};

extern RootCounters g_timers;

// ---- DMA controller ----

inline constexpr uint32_t kDmaChannels = 7;
inline constexpr uint32_t kDpcrPowerOn = 0x07654321;

struct DmaAsyncRecord {
    uint8_t active;
    uint8_t started; // MDEC: started; CD-ROM: reserved
    uint32_t total;
    uint32_t remaining;
    uint32_t credit;
    uint32_t extra; // MDEC: reserved; CD-ROM: RAM start address
};

struct DmaDelayedComplete {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles;
};

struct DmaController {
    PsxDmaChannel channels[kDmaChannels];
    uint32_t dpcr = kDpcrPowerOn;
    uint32_t dicr;
    DmaAsyncRecord mdec_in;
    DmaAsyncRecord mdec_out;
    DmaAsyncRecord cdrom;
    DmaDelayedComplete delayed_complete[kDmaChannels];
    uint32_t s_dma_ch_initiator_pc[kDmaChannels];
};

extern DmaController g_dma;

// ---- Interrupt controller, interrupt check and exception delivery ----

inline constexpr int kIrqSources = 12; // eleven lines, then a delivery with none pending

// Diagnostic counters: nothing the guest can observe depends on them.
struct InterruptStats {
    // Deliveries, refused nested deliveries by reason, handler time, per-line deliveries and
    // handler cycles.
    uint64_t g_irq_deliver_count;
    uint64_t g_vblank_deliver_count;
    uint64_t g_cdrom_deliver_count;
    uint64_t g_nestgate_depth;
    uint64_t g_nestgate_rfepend;
    uint64_t g_nestgate_escreason;
    uint64_t g_nestgate_iec;
    uint64_t g_exc_cycles_total;
    uint64_t g_exc_exits_total;
    uint64_t g_exc_src_deliveries[kIrqSources];
    uint64_t g_exc_src_cycles[kIrqSources];
    // The delivery test's verdicts.
    uint64_t s_need_defer;
    uint64_t s_need_irq;
    uint64_t s_skip_none;
    uint64_t s_skip_sr;
    uint64_t s_skip_cooldown;
    uint64_t s_skip_nested;
    // Which way each check went (the entries and quiet ones are counted in PsxBlockEndGate).
    uint64_t s_irq_path_fast_sr;
    uint64_t s_irq_path_eval;
    uint64_t s_irq_path_polls; // checks that ran the safe-point polls
    uint64_t s_call_bail_anomalies;
    // SPU sample events: deadline queries and why they were refused, service passes, boundaries
    // seen in the raw (flushed) count and those the full guest time disagreed with, the pumps run.
    uint64_t g_spu_sample_deadline_queries;
    uint64_t g_spu_sample_mode_rejects;
    uint64_t g_spu_sample_pump_null_rejects;
    uint64_t g_spu_sample_ctrl_rejects;
    uint64_t g_spu_sample_enabled_queries;
    uint64_t g_spu_sample_service_checks;
    uint64_t g_spu_sample_enabled_services;
    uint64_t g_spu_sample_raw_boundaries;
    uint64_t g_spu_sample_deferred_mismatches;
    uint64_t g_spu_sample_service_pumps;
    uint32_t g_spu_sample_last_query_phase;
    uint32_t g_spu_sample_last_query_delta;
    uint32_t g_spu_sample_last_service_phase;
};

// What the host installed: the CAUSE word the controller mirrors IP2 into and the mid-frame audio
// pump the SPU sample events run. No reset touches them.
struct InterruptProcess {
    uint32_t* s_cause_ptr;
    void (*g_midframe_audio_pump)();
};

struct InterruptController {
    // The scheduled VBlank and the SIO exchange that may hold it back.
    uint32_t cycles_since_vblank;
    uint32_t last_sio_seq_seen;
    uint64_t last_sio_progress_cycle;
    // The interrupt check and the running delivery (what generated block ends read inline, the
    // handler flag, the deferred switch, the quiet count, the attention word and where and when
    // the last check latched, is PsxBlockEndGate).
    int32_t exception_nest_depth;
    uint32_t s_compiled_interrupt_resume_pc;
    uint64_t total_checks;
    uint64_t post_exception_cooldown_until;
    uint64_t exception_entries_total;
    uint64_t exception_reentry_blocks;
    uint32_t s_defer_switch_target;
    uint32_t s_defer_switch_from;
    uint32_t s_snapshot_host_call_depth;
    uint16_t s_last_outcome;    // the last outcome recorded, to record only changes
    uint32_t s_prev_eval_istat; // I_STAT at the last evaluation, to trace only changes
    InterruptStats stats;
    InterruptProcess process;
};

extern InterruptController g_irq;

// ---- Scheduler ----

inline constexpr uint32_t kSchedEscapeRing = 256;
inline constexpr uint32_t kBailLedgerSlots = 1024;

// One distinct wild bail target and how often it was seen.
struct BailSlot {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};

// Diagnostics: the idle-loop skips, the escape ring, the bail ledger with its first bail, and the
// return-address tripwire's first trip.
struct SchedulerStats {
    uint64_t g_idle_skip_count;
    uint64_t g_idle_skip_cycles;
    uint32_t g_idle_skip_last_pc;
    uint32_t g_idle_skip_last_quantum;
    PsxSchedRingRecord g_sched_escape_ring[kSchedEscapeRing];
    uint64_t g_sched_escape_seq;
    BailSlot s_bail_ledger[kBailLedgerSlots];
    uint32_t s_bail_unique;
    bool s_bail_first_latched;
    uint32_t g_bail_first_site_ra;
    uint32_t g_bail_first_wild_pc;
    uint32_t g_bail_first_site_sp;
    uint32_t g_bail_first_guest_sp;
    uint32_t g_bail_first_frame;
    int32_t g_bail_first_in_exc;
    uint8_t g_ra_tw_latched;
    uint32_t g_ra_tw_site;
    uint32_t g_ra_tw_pc;
    uint32_t g_ra_tw_prev_ra;
    uint32_t g_ra_tw_frame;
    int32_t g_ra_tw_in_exc;
    uint32_t g_ra_tw_sp;
};

// The escape record, the thread a switch returns to and the pending escape of a guest-thread
// fiber are shared with the system calls and the interrupt check under their own names.
struct Scheduler {
    uint8_t g_in_scheduler_run;
    uint8_t g_sched_restore_edge_check;
    int32_t g_sched_top_level_resume;
    uint8_t g_return_to_lobby_req;
    PsxSchedEscapeRecord g_sched_escape;
    uint32_t g_sched_return_tcb;
    // The thread the run was on at its first switch: when its code runs out the run ends, as it
    // does when the main fiber's does, whoever switched to it last.
    uint32_t g_sched_main_tcb;
    // Set by an escape raised on a guest-thread fiber; the main fiber throws when it resumes.
    int32_t g_pending_sched_escape;
    SchedulerStats stats;
};

extern Scheduler g_sched;

} // namespace psx_core_internal
