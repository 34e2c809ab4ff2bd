// What a device service pass asks the VBlank counter, the SPU sample boundary, the root counters
// and the DMA controller on every step, inline: each answer that needs no work is read straight
// from the device's record, and the device's own file is called only when there is work. The
// devices' public calls (psx_interrupts.h, psx_timers.h, psx_dma.h) answer through the same
// functions, so both give the same answers.
//
// Nothing outside runtime/psx/core and its tests includes this.
#pragma once

#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/gpu/gpu_dma.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/spu.h"
#include "psx_block_end.h"

#include <cstdint>

namespace psx_core_internal {

// ---- VBlank counter ----

// Where the VBlank counter raises: at a frame, or while a guest exception handler runs at two
// frames (the frame's VBlank waits for the handler's return, but at most one frame, so that a
// handler that never returns still sees video time move).
inline uint32_t vblank_due_cycles() {
    return g_psx_block_end.in_exception ? 2 * g_video_timing.g_psx_vblank_cycles
                                        : g_video_timing.g_psx_vblank_cycles;
}

inline uint32_t vblank_distance() {
    const uint32_t due = vblank_due_cycles();
    return g_irq.cycles_since_vblank >= due ? 0 : due - g_irq.cycles_since_vblank;
}

// The scheduled events' service does nothing unless a VBlank is due or the SIO made progress
// since it last looked (it stamps that progress with the cycle).
inline bool scheduled_events_have_work() {
    return g_irq.cycles_since_vblank >= vblank_due_cycles() ||
           sio_get_seq() != g_irq.last_sio_seq_seen;
}

inline void service_scheduled_events_if_work() {
    if (scheduled_events_have_work()) interrupts_service_scheduled_events();
}

inline void advance_vblank_counter(uint32_t cycles) {
    g_irq.cycles_since_vblank += cycles;
    service_scheduled_events_if_work();
}

// ---- SPU sample boundary ----

inline constexpr uint32_t kSpuSampleCycles = 768; // one 44.1 kHz output sample
inline constexpr uint32_t kSpuIrqEnable = 0x40;

inline bool spu_sample_events_on() {
    return fenwarp_switch::PSX_SPU_SAMPLE_EVENTS();
}

inline uint32_t spu_sample_distance() {
    InterruptStats& s = g_irq.stats;
    ++s.g_spu_sample_deadline_queries;
    if (!spu_sample_events_on()) {
        ++s.g_spu_sample_mode_rejects;
        return UINT32_MAX;
    }
    if (g_irq.process.g_midframe_audio_pump == nullptr) {
        ++s.g_spu_sample_pump_null_rejects;
        return UINT32_MAX;
    }
    if (!(spu_ctrl_read() & kSpuIrqEnable)) {
        ++s.g_spu_sample_ctrl_rejects;
        return UINT32_MAX;
    }
    ++s.g_spu_sample_enabled_queries;
    const uint32_t phase = static_cast<uint32_t>(psx_full_cycle_count() % kSpuSampleCycles);
    s.g_spu_sample_last_query_phase = phase;
    s.g_spu_sample_last_query_delta = kSpuSampleCycles - phase;
    return kSpuSampleCycles - phase;
}

inline bool spu_sample_service() {
    InterruptStats& s = g_irq.stats;
    ++s.g_spu_sample_service_checks;
    if (!spu_sample_events_on() || g_irq.process.g_midframe_audio_pump == nullptr) return false;
    const bool irq_enabled = (spu_ctrl_read() & kSpuIrqEnable) != 0;
    // The raw count lacks unflushed charges; a boundary seen there but not in the full guest
    // time shows the service running ahead of its deadline.
    const bool raw_boundary = psx_cycle_count % kSpuSampleCycles == 0;
    // Only an armed interrupt or a raw boundary reads the full guest time's phase.
    if (!irq_enabled && !raw_boundary) return false;
    const uint32_t phase = static_cast<uint32_t>(psx_full_cycle_count() % kSpuSampleCycles);
    if (irq_enabled) {
        ++s.g_spu_sample_enabled_services;
        s.g_spu_sample_last_service_phase = phase;
    }
    if (raw_boundary) {
        ++s.g_spu_sample_raw_boundaries;
        if (phase != 0) ++s.g_spu_sample_deferred_mismatches;
    }
    if (!irq_enabled || phase != 0) return false;
    ++s.g_spu_sample_service_pumps;
    g_irq.process.g_midframe_audio_pump();
    return true;
}

// ---- Root counters ----

// Everything an advance does beyond holding the cycles back within a known horizon.
void timers_advance_rest(uint32_t cycles);

// With no target or wrap reached, every counter's distance (ticks times divisor less the carried
// cycles) is shorter by exactly the cycles, so the nearest one is too; an interrupt due within
// them would have reached its target or wrap.
inline void timers_keep_irq_distance(bool quiet, uint32_t cycles) {
    if (!quiet || g_timers.irq_distance_hblank != g_video_timing.g_psx_hblank_cycles)
        g_timers.irq_distance_known = false;
    else if (g_timers.irq_distance != UINT32_MAX)
        g_timers.irq_distance -= cycles;
}

inline void timers_advance_by(uint32_t cycles) {
    if (cycles == 0) return;
    const uint64_t held = static_cast<uint64_t>(g_timers.lag) + cycles;
    if (g_timers.quiet_horizon_known && g_timers.lag_hblank == g_video_timing.g_psx_hblank_cycles &&
        held < g_timers.quiet_horizon) {
        g_timers.lag = static_cast<uint32_t>(held);
        timers_keep_irq_distance(true, cycles);
        return;
    }
    timers_advance_rest(cycles);
}

// The nearest interrupt of any counter: the kept distance while it holds, else worked out.
inline uint32_t timers_irq_distance() {
    if (g_timers.irq_distance_known &&
        g_timers.irq_distance_hblank == g_video_timing.g_psx_hblank_cycles)
        return g_timers.irq_distance;
    return timers_cycles_to_irq(UINT32_MAX);
}

// ---- DMA controller ----

// Whether any channel's completion is held back by its transfer's time.
inline bool dma_delayed_completion_pending() {
    uint32_t any = 0;
#pragma GCC unroll 8
    for (const DmaDelayedComplete& d : g_dma.delayed_complete)
        any |= d.pending; // no early exit: seven loads and no branches
    return any != 0;
}

// Whether any transfer or completion runs against guest time.
inline bool dma_timed_work_pending() {
    const uint32_t any = g_dma.mdec_in.active | g_dma.mdec_out.active | g_dma.cdrom.active |
                         g_gpu_dma.gpu_linked_list.active;
    return any != 0 || dma_delayed_completion_pending();
}

// Whether the GPU's linked-list walk is the only transfer running against guest time.
inline bool dma_timed_work_is_walk_alone() {
    const uint32_t others = g_dma.mdec_in.active | g_dma.mdec_out.active | g_dma.cdrom.active;
    return g_gpu_dma.gpu_linked_list.active && others == 0 && !dma_delayed_completion_pending();
}

} // namespace psx_core_internal
