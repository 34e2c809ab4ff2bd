#include "psx/core/psx_cycle_accounting.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_scale.h"
#include "psx/core/psx_device_service.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_starvation.h"
#include "psx/core/psx_timers.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/sio/sio_port.h"
#include "psx_block_end.h"

#include <algorithm>
#include <iterator>

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int32_t g_psx_cyc_bb_defer = 0;
uint64_t g_psx_cycle_fast_limit = 0;
int32_t g_event_step_conservative = 0;
constinit CycleAccountingRecord g_cycle_accounting{};

namespace {

// Longest distance between two service passes, so a device that reports no event is still looked
// at regularly.
constexpr uint32_t kMaxDeadline = 0x4000;

// Guest time frozen or running; the interrupt check sees the change at once.
void set_time_frozen(int32_t on) {
    g_cycle_accounting.g_psx_guest_time_frozen = on;
    psx_block_end_attention_refresh();
}

uint32_t nonzero(uint32_t d) {
    return d == 0 ? 1 : d;
}

// The next device event: the quiet devices' distance, then the SPU sample distance.
uint32_t devices_next_event_distance(uint32_t quiet) {
    return nonzero(std::min(quiet, psx_core_internal::spu_sample_distance()));
}

// The drive caps a far event here; a capped distance is not counted down.
constexpr uint32_t kDriveDistanceCap = 0x7FFFFFFF;

// The drive's and the serial port's nearest event at the device time, and whether the drive only
// waits: the countdown while it holds, else asked (and kept when the drive only waits).
uint32_t countdown_distance(bool* drive_only_waits) {
    PsxCountdownDistance& c = g_cycle_accounting.g_psx_countdown_distance;
    const uint64_t passed = psx_cycle_count - c.cycle;
    if (c.known && c.frame == s_frame_count && passed < c.distance) {
        *drive_only_waits = true;
        return c.distance == UINT32_MAX ? UINT32_MAX : c.distance - static_cast<uint32_t>(passed);
    }
    const uint32_t d = std::min(cdrom_cycles_to_service(), sio_cycles_to_irq(0xFFFFFFFF));
    *drive_only_waits = cdrom_advance_only_waits() != 0;
    c = PsxCountdownDistance{*drive_only_waits && (d < kDriveDistanceCap || d == UINT32_MAX), d,
                             psx_cycle_count, s_frame_count};
    return d;
}

// The quiet devices' nearest event, the drive's and the serial port's being `drive_and_port` (asked
// before the DMA: while the drive feeds a DMA transfer, asking the DMA asks the drive's FIFO);
// `timed`: whether the DMA has timed work.
uint32_t quiet_distance_given(uint32_t drive_and_port, bool* timed) {
    using namespace psx_core_internal;
    uint32_t d = std::min({vblank_distance(), timers_irq_distance(), drive_and_port});
    *timed = dma_timed_work_pending();
    if (*timed) d = std::min(d, dma_timed_work_distance());
    return d;
}

// What psx_devices_quiet_distance answers at the device time, and whether every device's advance
// up to it only counts cycles (the drive only waits and the DMA has no timed work). While the
// drive feeds a DMA transfer asking the DMA asks the drive's FIFO, which counts: the devices are
// then asked afresh.
uint32_t pass_quiet_distance(bool* only_counting) {
    if (dma_cdrom_transfer_active()) {
        *only_counting = false; // the drive's transfer is the DMA's timed work
        return psx_devices_quiet_distance();
    }
    bool drive_only_waits, timed;
    const uint32_t d = quiet_distance_given(countdown_distance(&drive_only_waits), &timed);
    *only_counting = drive_only_waits && !timed;
    return d;
}

uint32_t pass_quiet_distance() {
    bool only_counting;
    return pass_quiet_distance(&only_counting);
}

// Whether the distance a pass or a deadline stored still holds: found at this device time and
// host frame, and nothing that can move it came since (each such change forgets it). Not while
// the drive feeds a DMA transfer: asking the DMA then asks the drive's FIFO, which counts.
bool stored_distance_holds() {
    const PsxKeptDistance& k = g_cycle_accounting.g_psx_kept_distance;
    return k.state != kPsxDistanceNone && k.cycle == psx_cycle_count && k.frame == s_frame_count &&
           !dma_cdrom_transfer_active();
}

// The first distance of a pass: the stored one while it holds. The pass then moves the devices
// on, so it holds no longer.
uint32_t pass_first_distance() {
    const bool holds = stored_distance_holds();
    g_cycle_accounting.g_psx_kept_distance.state = kPsxDistanceNone;
    return devices_next_event_distance(holds ? g_cycle_accounting.g_psx_kept_distance.distance
                                             : pass_quiet_distance());
}

// The devices an advance moves before the DMA controller: the serial port and the drive.
void advance_devices_before_dma(uint32_t k) {
    sio_advance(k);
    cdrom_advance(k);
}

// The devices an advance moves after the DMA controller: the root counters, the VBlank counter
// (which ends with the scheduled events' service) and the SPU sample event; true when that event
// ran the audio pump (which may have changed what the VBlank service saw).
bool advance_devices_after_dma(uint32_t k) {
    using namespace psx_core_internal;
    timers_advance_by(k);
    advance_vblank_counter(k);
    return spu_sample_service();
}

// Advances every device by k cycles, the VBlank service last but for the SPU sample event;
// true when that event ran the audio pump.
bool advance_all_devices(uint32_t k) {
    psx_cycle_count += k;
    advance_devices_before_dma(k);
    if (psx_core_internal::dma_timed_work_pending()) dma_advance(k);
    return advance_devices_after_dma(k);
}

// The post-load probe's count of one advance by step cycles.
void probe_advance(uint32_t step) {
    ++g_cycle_accounting.process.g_plp_adv_count;
    g_cycle_accounting.process.g_plp_adv_cycles += step;
    g_cycle_accounting.process.g_plp_adv_max =
        std::max(g_cycle_accounting.process.g_plp_adv_max, step);
}

// A frozen render pass that runs past its limit reports once; an uncharged span is thawed.
void span_limit_test() {
    if (g_cycle_accounting.s_freeze_limit == 0 ||
        psx_cycle_count - g_cycle_accounting.s_freeze_start <= g_cycle_accounting.s_freeze_limit)
        return;
    if (g_cycle_accounting.s_uncharged_active) {
        set_time_frozen(0);
        g_cycle_accounting.s_freeze_limit = 0;
        g_cycle_accounting.s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        return;
    }
    if (PsxFreezeOverrunFn cb = g_cycle_accounting.s_freeze_overrun) {
        g_cycle_accounting.s_freeze_overrun = nullptr;
        cb(g_cycle_accounting.s_freeze_limit);
    }
}

void frozen_push_deadline() {
    psx_next_service_cycle = psx_cycle_count + kMaxDeadline;
    g_psx_cycle_fast_limit = 0;
    span_limit_test();
}

void sample_hook(uint64_t target) {
    const uint32_t period = g_cycle_accounting.process.psx_cycle_sample_period;
    if (period == 0 || g_cycle_accounting.process.psx_cycle_sample_hook == nullptr) return;
    if (g_cycle_accounting.s_next_cycle_sample == 0 ||
        g_cycle_accounting.s_next_cycle_sample > target + period) {
        g_cycle_accounting.s_next_cycle_sample = target + period;
        return;
    }
    if (target < g_cycle_accounting.s_next_cycle_sample) return;
    const uint64_t k = (target - g_cycle_accounting.s_next_cycle_sample) / period + 1;
    g_cycle_accounting.s_next_cycle_sample += k * period;
    g_cycle_accounting.process.psx_cycle_sample_hook(
        target, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k));
}

void periodic_hooks(uint64_t target) {
    if (target >= g_cycle_accounting.s_next_watchdog) {
        g_cycle_accounting.s_next_watchdog = target + 65536;
        psx_cycles_watchdog_fire();
    }
    if (target >= g_cycle_accounting.s_next_pc_sample) {
        g_cycle_accounting.s_next_pc_sample = target + 1048576;
        psx_cycles_pc_sample_fire();
    }
}

// What a pass does once the devices stand at its target: the profile's sample, the deadline, and
// the periodic hooks.
void end_pass(uint64_t target) {
    sample_hook(target);
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;
    periodic_hooks(target);
}

// The cycles from now over which passes of one cycle each would do nothing but step the DMA
// controller's only timed work and count the other devices' cycles: short of the nearest other
// device event, SPU sample event, profile sample and periodic hook. 0 when a pass is needed first
// (the devices lag or have work due, cycles are batched), or when the time runs in a special mode
// that passes do not serve.
uint32_t dma_alone_room() {
    using namespace psx_core_internal;
    if (g_event_step_conservative || g_ls_replay_active ||
        g_cycle_accounting.g_psx_guest_time_frozen || psx_in_device_service ||
        g_psx_cyc_batch != 0 || g_cycle_accounting.s_devices_synced_cycle != psx_cycle_count ||
        !dma_timed_work_is_walk_alone() || scheduled_events_have_work())
        return 0;
    const uint64_t now = psx_cycle_count;
    bool drive_only_waits;
    const uint32_t event = std::min({vblank_distance(), timers_irq_distance(),
                                     countdown_distance(&drive_only_waits), spu_sample_distance()});
    uint64_t due = std::min(
        {now + event, g_cycle_accounting.s_next_watchdog, g_cycle_accounting.s_next_pc_sample});
    if (g_cycle_accounting.process.psx_cycle_sample_period != 0 &&
        g_cycle_accounting.process.psx_cycle_sample_hook != nullptr) {
        const uint64_t sample = g_cycle_accounting.s_next_cycle_sample;
        // A sample cycle a pass would first set afresh: that pass runs.
        if (sample == 0 || sample > now + 1 + g_cycle_accounting.process.psx_cycle_sample_period)
            return 0;
        due = std::min(due, sample);
    }
    return due > now + 1 ? static_cast<uint32_t>(std::min<uint64_t>(due - now - 1, UINT32_MAX)) : 0;
}

void save_snapshot(PsxCycleFreezeSnapshot* snap) {
    snap->cycle_count = psx_cycle_count;
    snap->next_service = psx_next_service_cycle;
    snap->fast_limit = g_psx_cycle_fast_limit;
    snap->batch = g_psx_cyc_batch;
    snap->batch_limit = g_psx_cyc_batch_limit;
    snap->local_acc = g_psx_cyc_local_acc;
    snap->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    snap->in_service = static_cast<uint32_t>(psx_in_device_service);
    snap->bb_defer = static_cast<uint32_t>(g_psx_cyc_bb_defer);
    snap->gcs_frac = static_cast<uint16_t>(g_psx_gcs_frac);
    snap->gcs_gate_open = psx_guest_cycle_scale_gate_is_open();
    snap->gcs_ram_open = psx_guest_cycle_scale_ram_gates_open();
}

void begin_span(PsxCycleFreezeSnapshot* snap, uint64_t limit) {
    psx_devices_distance_forget();
    save_snapshot(snap);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_in_device_service = 0;
    g_cycle_accounting.s_freeze_start = psx_cycle_count;
    g_cycle_accounting.s_freeze_limit = limit;
    set_time_frozen(1);
    psx_next_service_cycle = psx_cycle_count + kMaxDeadline;
    g_psx_cycle_fast_limit = 0;
}

void restore_batch_state(const PsxCycleFreezeSnapshot* snap) {
    g_psx_cyc_batch = snap->batch;
    g_psx_cyc_batch_limit = snap->batch_limit;
    g_psx_cyc_local_acc = snap->local_acc;
    if (snap->local_acc) *snap->local_acc = snap->local_acc_value;
    psx_in_device_service = static_cast<int32_t>(snap->in_service);
    g_psx_cyc_bb_defer = static_cast<int32_t>(snap->bb_defer);
}

} // namespace

uint64_t psx_get_cycle_count() {
    return psx_full_cycle_count();
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (g_cycle_accounting.s_cycle_replay_active)
            psx_cycle_count += n; // only the count moves during a load/store replay
        return;
    }
    if (n == 0) return;
    if (g_cycle_accounting.g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count < psx_next_service_cycle) return;
        frozen_push_deadline();
        return;
    }
    if (g_event_step_conservative) {
        interrupts_service_scheduled_events();
        for (uint32_t i = 0; i < n; ++i) {
            psx_cycle_count += 1;
            sio_advance(1);
            cdrom_advance(1);
            dma_advance(1);
            timers_advance(1);
            interrupts_advance_cycles(1);
            psx_spu_sample_event_service();
            interrupts_service_scheduled_events();
        }
        g_cycle_accounting.s_devices_synced_cycle = psx_cycle_count;
        psx_next_service_cycle = 0;
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service &&
        (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

void psx_devices_service_to_now() {
    if (g_cycle_accounting.g_psx_guest_time_frozen) {
        frozen_push_deadline();
        return;
    }
    if (psx_in_device_service) return;
    if (g_cycle_accounting.process.g_plp_cycle_diag) ++g_cycle_accounting.process.g_plp_svc_calls;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    const uint64_t target = psx_cycle_count;
    if (g_cycle_accounting.s_devices_synced_cycle < target) {
        psx_cycle_count = g_cycle_accounting.s_devices_synced_cycle;
        psx_core_internal::service_scheduled_events_if_work();
        bool first = true;
        while (psx_cycle_count < target) {
            const uint32_t d =
                first ? pass_first_distance() : devices_next_event_distance(pass_quiet_distance());
            first = false;
            uint32_t r = static_cast<uint32_t>(target - psx_cycle_count);
            uint32_t step = std::max<uint32_t>(std::min(d, r), 1);
            if (g_cycle_accounting.process.g_plp_cycle_diag) probe_advance(step);
            bool pumped;
            if (step >= 2 && step == d) {
                // The event always falls on a one-cycle advance.
                advance_all_devices(d - 1);
                pumped = advance_all_devices(1);
            } else {
                pumped = advance_all_devices(step);
            }
            // The advance ended with the VBlank service; only the audio pump after it can have
            // changed what the service reads (a pure function of the state and the cycle), or
            // the drive's and the port's countdown.
            if (pumped) {
                g_cycle_accounting.g_psx_countdown_distance.known = false;
                psx_core_internal::service_scheduled_events_if_work();
            }
        }
        g_cycle_accounting.s_devices_synced_cycle = target;
    }
    end_pass(target);
}

uint32_t psx_devices_quiet_distance() {
    bool timed;
    return quiet_distance_given(std::min(cdrom_cycles_to_service(), sio_cycles_to_irq(0xFFFFFFFF)),
                                &timed);
}

uint32_t psx_devices_recompute_deadline() {
    PsxKeptDistance& k = g_cycle_accounting.g_psx_kept_distance;
    if (stored_distance_holds()) {
        // Asked again at the device time it was found for (the pass just before, or a pass and
        // then an access that moved nothing): the devices would answer the same.
        k.state = kPsxDistanceStored;
    } else {
        // The serial port's wire time may run: short of its next event (which the deadline
        // includes) its advance only counts the byte and the acknowledge down.
        bool only_counting;
        const uint32_t quiet = pass_quiet_distance(&only_counting);
        k = PsxKeptDistance{kPsxDistanceStored, only_counting, quiet, psx_cycle_count,
                            s_frame_count};
    }
    const uint32_t quiet = k.distance;
    uint32_t d = std::min(devices_next_event_distance(quiet), kMaxDeadline);
    if (g_cycle_accounting.process.psx_cycle_sample_period &&
        g_cycle_accounting.s_next_cycle_sample > psx_cycle_count)
        d = static_cast<uint32_t>(
            std::min<uint64_t>(d, g_cycle_accounting.s_next_cycle_sample - psx_cycle_count));
    psx_next_service_cycle = psx_cycle_count + d;
    return d;
}

void psx_pass_cycles(uint32_t d) {
    if (g_psx_cyc_batch != 0) {
        const uint64_t sum = static_cast<uint64_t>(d) + g_psx_cyc_batch;
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (sum > 0xFFFFFFFFull) {
            psx_cycle_count += batch;
            if (!psx_in_device_service &&
                (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
                psx_devices_service_to_now();
        } else {
            d = static_cast<uint32_t>(sum);
        }
    }
    // The pass below services the devices up to the end, as a charge reaching the deadline would.
    if (g_event_step_conservative || g_ls_replay_active)
        psx_advance_cycles_slow(d);
    else
        psx_cycle_count += d;
    psx_devices_service_to_now();
}

uint32_t psx_pass_cycles_dma_alone(uint32_t (*run_dma)(const void* ctx, uint32_t room),
                                   const void* ctx) {
    const uint32_t room = dma_alone_room();
    if (room == 0) return 0;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    const uint32_t n = run_dma(ctx, room);
    if (g_cycle_accounting.process.g_plp_cycle_diag) {
        g_cycle_accounting.process.g_plp_svc_calls += n;
        g_cycle_accounting.process.g_plp_adv_count += n;
        g_cycle_accounting.process.g_plp_adv_cycles += n;
        g_cycle_accounting.process.g_plp_adv_max =
            std::max<uint32_t>(g_cycle_accounting.process.g_plp_adv_max, 1);
    }
    // Short of their events an advance of the others ends alike however it is split.
    advance_devices_before_dma(n);
    (void)advance_devices_after_dma(n); // no sample event lies within the run: no audio pump
    g_cycle_accounting.s_devices_synced_cycle = psx_cycle_count;
    end_pass(psx_cycle_count);
    return n;
}

void psx_devices_mmio_sync() {
    psx_cyc_batch_flush();
    if (g_cycle_accounting.g_psx_guest_time_frozen) {
        frozen_push_deadline();
        return;
    }
    if (g_cycle_accounting.s_devices_synced_cycle >= psx_cycle_count)
        psx_devices_recompute_deadline();
    else
        psx_devices_service_to_now();
}

uint64_t psx_devices_unobserved_until() {
    const PsxKeptDistance& k = g_cycle_accounting.g_psx_kept_distance;
    // The SPU's sample events run the audio pump only while its interrupt is enabled.
    using namespace psx_core_internal;
    const bool spu_events = spu_sample_events_on() &&
                            g_irq.process.g_midframe_audio_pump != nullptr &&
                            (spu_ctrl_read() & kSpuIrqEnable) != 0;
    if ((k.state != kPsxDistanceStored && k.state != kPsxDistanceKept) || !k.only_counting ||
        k.cycle != g_cycle_accounting.s_devices_synced_cycle || k.frame != s_frame_count ||
        spu_events || g_cycle_accounting.g_psx_guest_time_frozen || psx_in_device_service ||
        psx_next_service_cycle == 0)
        return psx_next_service_cycle;
    return std::max(psx_next_service_cycle, k.cycle + k.distance);
}

void psx_devices_mmio_sync_for_quiet_read() {
    psx_cyc_batch_flush();
    if (!psx_devices_read_needs_no_pass()) {
        psx_devices_mmio_sync();
        return;
    }
    // What a pass would leave: no fast limit, and the distance stored for the last pass.
    g_psx_cycle_fast_limit = 0;
    g_cycle_accounting.g_psx_kept_distance.state = kPsxDistanceStored;
}

uint32_t psx_idle_cycles_to_next_observable_event() {
    uint32_t d = interrupts_cycles_to_vblank();
    const uint32_t mask = i_mask;
    d = std::min(d, timers_cycles_to_irq(mask));
    d = std::min(d, cdrom_cycles_to_irq(mask));
    d = std::min(d, dma_cycles_to_deliverable_irq(mask));
    d = std::min(d, sio_cycles_to_irq(mask));
    if (mask & (1u << 9)) d = std::min(d, psx_spu_sample_event_cycles_to_next());
    return nonzero(d);
}

uint32_t devices_cycles_to_next_idle_event() {
    return psx_idle_cycles_to_next_observable_event();
}

int psx_cycle_freeze_begin(PsxCycleFreezeSnapshot* snap, uint64_t limit,
                           PsxFreezeOverrunFn overrun) {
    if (snap == nullptr || g_cycle_accounting.g_psx_guest_time_frozen) return 0;
    begin_span(snap, limit);
    g_cycle_accounting.s_freeze_overrun = overrun;
    g_cycle_accounting.g_psx_render_pass_active = 1;
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeSnapshot* snap) {
    psx_devices_distance_forget();
    g_cycle_accounting.g_psx_render_pass_active = 0;
    set_time_frozen(0);
    g_cycle_accounting.s_freeze_overrun = nullptr;
    g_cycle_accounting.s_freeze_limit = 0;
    if (snap == nullptr) return;
    psx_cycle_count = snap->cycle_count;
    psx_next_service_cycle = snap->next_service;
    g_psx_cycle_fast_limit = snap->fast_limit;
    restore_batch_state(snap);
    psx_guest_cycle_scale_restore_gates(snap->gcs_gate_open, snap->gcs_ram_open, snap->gcs_frac);
}

int psx_cycle_uncharged_begin(PsxCycleFreezeSnapshot* snap, uint64_t limit) {
    if (snap == nullptr || g_cycle_accounting.g_psx_guest_time_frozen) return 0;
    begin_span(snap, limit);
    g_cycle_accounting.s_uncharged_active = 1;
    g_cycle_accounting.s_uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted() {
    return g_cycle_accounting.s_uncharged_active
               ? psx_cycle_count + g_psx_cyc_batch - g_cycle_accounting.s_freeze_start
               : 0;
}

int psx_cycle_uncharged_end(PsxCycleFreezeSnapshot* snap) {
    psx_devices_distance_forget();
    const bool thawed = g_cycle_accounting.s_uncharged_thawed != 0;
    g_cycle_accounting.s_uncharged_active = 0;
    g_cycle_accounting.s_uncharged_thawed = 0;
    set_time_frozen(0);
    g_cycle_accounting.s_freeze_limit = 0;
    if (snap != nullptr) {
        if (!thawed) {
            psx_cycle_count = snap->cycle_count;
            psx_next_service_cycle = snap->next_service;
            g_psx_cycle_fast_limit = snap->fast_limit;
        }
        restore_batch_state(snap);
    }
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t start) {
    if (!g_ls_replay_active || g_cycle_accounting.s_cycle_replay_active) return 0;
    psx_devices_distance_forget();
    g_cycle_accounting.s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start;
    g_cycle_accounting.s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end() {
    psx_devices_distance_forget();
    const uint64_t reached = psx_cycle_count;
    if (g_cycle_accounting.s_cycle_replay_active) {
        psx_cycle_count = g_cycle_accounting.s_cycle_replay_live;
        g_cycle_accounting.s_cycle_replay_active = 0;
    }
    return reached;
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    g_cycle_accounting.s_devices_synced_cycle = psx_cycle_count;
    psx_devices_distance_forget();
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_idle_skip_resync_after_restore(psx_cycle_count);
    psx_hle_poll_forget();
    if (cpu && !g_boot_state_cpu_timing_restored) {
        cpu->muldiv_ready = psx_cycle_count;
        cpu->gte_ready = psx_cycle_count;
        std::fill(std::begin(cpu->ld_delay), std::end(cpu->ld_delay), uint8_t{0});
        cpu->ld_charge_reg = 0;
        cpu->ld_prev_reg = PSX_LD_NONE;
        cpu->ld_pending_reg = PSX_LD_NONE;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot() {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    g_cycle_accounting.s_devices_synced_cycle = 0;
    psx_devices_distance_forget();
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    g_cycle_accounting.s_next_watchdog = 0;
    g_cycle_accounting.s_next_pc_sample = 0;
    g_cycle_accounting.s_next_cycle_sample = 0;
}

void psx_cycles_watchdog_fire() {
    starvation_watchdog_check();
}
void psx_cycles_pc_sample_fire() {
    starvation_ring_pc_sample();
}

void psx_event_step_conservative_env_init() {
    g_event_step_conservative = fenwarp_switch::PSX_EVENT_STEP_CONSERVATIVE() ? 1 : 0;
}
