// The interrupt controller (I_STAT, I_MASK and the CAUSE mirror) and the scheduled events: the
// VBlank counter and the SPU sample boundaries.
#include "psx/core/psx_interrupts.h"

#include "platform/platform_env.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_device_service.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/gpu/gpu.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/spu.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx/trace/event_ring.h"
#include "psx_block_end.h"
#include "psx_cycles.h"

#include <algorithm>

namespace psx_core_internal {
// Interrupt requests collect as bits in i_stat, and their masked state is mirrored into one bit of
// a CAUSE word registered by pointer. The VBlank runs off a cycle counter in g_irq: the
// scheduled-event service takes a frame off it for each VBlank raised, unless a serial exchange
// holds the VBlank back. Code that moves the counter outside normal advancing first drops the
// cached device distance. The remaining functions report distances and counts, reset the state or
// hash it.
InterruptController g_irq;

} // namespace psx_core_internal
using psx_core_internal::g_irq;

namespace {

// Stamps the cycle at which a changed sequence number is noticed, not when it changed, so the
// stamp is only as fine as the calls to this function.
void note_sio_progress() {
    const uint32_t seq = sio_get_seq();
    if (seq != g_irq.last_sio_seq_seen) {
        g_irq.last_sio_seq_seen = seq;
        g_irq.last_sio_progress_cycle = psx_get_cycle_count();
    }
}

// A memory-card or pad exchange that still makes progress holds the VBlank back, for at most
// ten frames without progress.
bool sio_exchange_holds_vblank() {
    if (!sio_card_protocol_active()) return false;
    const uint64_t now = psx_get_cycle_count();
    // A stamp ahead of the current count gives an age of zero; a bare unsigned subtraction would
    // wrap to a huge age and end the hold.
    const uint64_t since =
        now >= g_irq.last_sio_progress_cycle ? now - g_irq.last_sio_progress_cycle : 0;
    return since < 10ull * g_video_timing.g_psx_vblank_cycles;
}

} // namespace

void psx_irq_raise(int line, uint32_t detail) {
    // The mask keeps the shift defined for any line number; 33, for instance, sets bit 1.
    i_stat |= 1u << (static_cast<uint32_t>(line) & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

uint32_t* psx_irq_refresh_cause_ip2() {
    if (g_irq.process.s_cause_ptr) {
        if (i_stat & i_mask & 0x7FF)
            *g_irq.process.s_cause_ptr |= 0x400;
        else
            *g_irq.process.s_cause_ptr &= ~0x400u;
    }
    return g_irq.process.s_cause_ptr;
}

// The pointer is kept, not copied from, so the word must outlive its registration; null turns the
// mirroring off.
void psx_irq_set_cause_ptr(uint32_t* cause) {
    g_irq.process.s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void interrupts_service_scheduled_events() {
    note_sio_progress();
    // Inside a handler only a VBlank a whole frame overdue is raised; the last one waits for
    // the handler's return (the gate's flag read inline: twice a service pass).
    while (g_irq.cycles_since_vblank >= psx_core_internal::vblank_due_cycles()) {
        // The counter is left as it is, so the overdue VBlank is tried again at the next service.
        if (sio_exchange_holds_vblank()) return;
        // Subtracting keeps the overshoot: with a frame of 1000 cycles, a count of 1030 leaves 30,
        // and later VBlanks do not drift.
        g_irq.cycles_since_vblank -= g_video_timing.g_psx_vblank_cycles;
        psx_devices_distance_forget(); // also raised from the interrupt check, outside a pass
        g_irq_check.dispatch_count = 0;
        const uint64_t now = psx_get_cycle_count();
        event_ring_record_aux(EVENT_DEQ, 16, static_cast<uint32_t>(now));
        event_ring_record_aux(EVENT_ENQ, 16,
                              static_cast<uint32_t>(now + g_video_timing.g_psx_vblank_cycles));
        i_stat |= 1;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        ++g_irq_check.process.g_vblank_raise_count;
        event_ring_record(EVENT_ISTAT_RAISE, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (g_irq.process.g_midframe_audio_pump) g_irq.process.g_midframe_audio_pump();
    }
}

void interrupts_advance_cycles(uint32_t cycles) {
    psx_core_internal::advance_vblank_counter(cycles);
}

uint64_t interrupts_vblank_deliver_count() {
    return g_irq.stats.g_vblank_deliver_count;
}

uint64_t interrupts_cdrom_deliver_count() {
    return g_irq.stats.g_cdrom_deliver_count;
}

uint32_t interrupts_cycles_to_vblank() {
    return psx_core_internal::vblank_distance();
}

uint32_t interrupts_get_cycles_since_vblank() {
    return g_irq.cycles_since_vblank;
}

// Raises nothing itself, even for a count already due; the next service does.
void interrupts_set_cycles_since_vblank(uint32_t cycles) {
    psx_devices_distance_forget(); // the VBlank moves
    g_irq.cycles_since_vblank = cycles;
}

void psx_set_midframe_audio_pump(void (*pump)()) {
    g_irq.process.g_midframe_audio_pump = pump;
}

uint32_t psx_spu_sample_event_cycles_to_next() {
    return psx_core_internal::spu_sample_distance();
}

bool psx_spu_sample_event_service() {
    return psx_core_internal::spu_sample_service();
}

uint32_t cycles_to_next_event() {
    const uint32_t mask = i_mask;
    // A masked VBlank yields the maximum, so it never shortens the minimum taken below.
    uint32_t d = (mask & 1) ? interrupts_cycles_to_vblank() : UINT32_MAX;
    d = std::min(d, timers_cycles_to_irq(mask));
    d = std::min(d, cdrom_cycles_to_irq(mask));
    d = std::min(d, dma_cycles_to_irq(mask));
    d = std::min(d, sio_cycles_to_irq(mask));
    return d;
}

void interrupts_reset_controller() {
    psx_devices_distance_forget(); // the VBlank moves
    i_stat = 0;
    i_mask = 0;
    g_irq.cycles_since_vblank = 0;
    g_irq_check.process.g_vblank_raise_count = 0;
    g_irq_check.dispatch_count = 0;
    note_sio_progress();
    // Stamped unconditionally, because note_sio_progress leaves the stamp alone when the sequence
    // number has not changed.
    g_irq.last_sio_progress_cycle = psx_get_cycle_count();
}

// Unlike the reset, this keeps i_stat, i_mask and the VBlank counter.
void interrupts_resync_controller() {
    g_irq_check.dispatch_count = 0;
    note_sio_progress();
    g_irq.last_sio_progress_cycle = psx_get_cycle_count();
}

namespace {

// Folds the low byte first whatever the host's byte order: 0x1234 over two bytes takes 0x34, then
// 0x12. At most eight bytes are valid, as a larger shift would be undefined.
uint64_t fnv_fold(uint64_t h, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ull;
    }
    return h;
}

} // namespace

// The order and widths of the folds shape the result, so hashes compare only between builds that
// share them.
uint64_t interrupts_cosim_hash(uint64_t h) {
    h = fnv_fold(h, g_irq.cycles_since_vblank, 4);
    h = fnv_fold(h, g_irq.last_sio_progress_cycle, 8);
    return fnv_fold(h, static_cast<uint8_t>(psx_get_in_exception()), 1);
}

void interrupts_cosim_dump(uint32_t* cycles_since_vblank_out, uint8_t* in_exception_out) {
    if (cycles_since_vblank_out) *cycles_since_vblank_out = g_irq.cycles_since_vblank;
    if (in_exception_out) *in_exception_out = static_cast<uint8_t>(psx_get_in_exception());
}
