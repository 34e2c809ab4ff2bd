// Cycle accounting and device deadlines: the device service pass, the deadline, special time
// modes (conservative stepping, frozen and uncharged spans) and the boot reset. The charging
// helpers themselves are in psx_cycles.h.
#pragma once

#include "host_base/host_frame_count.h"
#include "psx_cycles.h"

#include <cstdint>

// Caller-owned record of the time state saved by a frozen or uncharged span.
struct PsxCycleFreezeSnapshot {
    uint64_t cycle_count;
    uint64_t next_service;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    uint32_t in_service;
    uint32_t bb_defer;
    uint16_t gcs_frac;
    uint32_t gcs_gate_open;
    uint32_t gcs_ram_open;
};

using PsxFreezeOverrunFn = void (*)(uint64_t limit);
using PsxCycleSampleHook = void (*)(uint64_t now, uint32_t periods);

// The nearest event of the devices whose state moves only in a service pass or through an I/O
// access (VBlank, root counters, CD-ROM, DMA, SIO; the SPU sample boundary follows the full
// guest time and is asked each time). A pass stores it at its end; while the device time stays
// there it is the deadline's answer, and the next pass starts from it without asking those
// devices again. Every change that can move it forgets it: an access other than a read that moves
// no device's event (before and after its decode), a device's register write or power-on, a
// switch of the video standard, a VBlank raised outside a pass, a restore and every special time
// mode.
enum PsxKeptDistanceState : uint8_t {
    kPsxDistanceNone,   // ask the devices
    kPsxDistanceStored, // stored by a pass; not yet carried across a read
    kPsxDistanceKept,   // carried across one read that moved no event
};
struct PsxKeptDistance {
    uint8_t state;
    // No drive or DMA timed work was found with it: up to the deadline every device's advance
    // only counts cycles, the serial port's wire time included (psx_devices_read_needs_no_pass).
    bool only_counting;
    uint32_t distance;
    uint64_t cycle; // the device time it was found at
    uint64_t frame; // the host frame it was found in
};

// The drive's and the serial port's nearest event as a pass asked it, found while the drive only
// waited: up to that event both only count their delays down, so until something forgets it
// (every change that can move a device's event does), within the host frame, it is shorter by
// exactly the device cycles passed since. A pass beside a DMA transfer that holds the CPU takes it
// at every step instead of asking those two devices again.
struct PsxCountdownDistance {
    bool known;
    uint32_t distance; // UINT32_MAX: neither has an event
    uint64_t cycle;    // the device time it was found at
    uint64_t frame;    // the host frame it was found in
};

// Host-installed hooks and probe counters: no reset touches them.
struct CycleAccountingProcess {
    // Periodic sampling hook of the guest-cycle profiler (installed by the host frame loop).
    uint32_t psx_cycle_sample_period;
    PsxCycleSampleHook psx_cycle_sample_hook;
    // Post-load probe: when the first is set, the second counts service passes and the next three
    // the device advances those passes make (how many, their cycles, the largest, which the probe
    // reads and clears every frame).
    int32_t g_plp_cycle_diag;
    uint64_t g_plp_svc_calls;
    uint64_t g_plp_adv_count;
    uint64_t g_plp_adv_cycles;
    uint32_t g_plp_adv_max;
};

// The cycle accounting's record beside the charging words generated code reads by name
// (psx_cycles.h): the device time, the special time modes, the kept distance and the samplers'
// next due cycles.
struct CycleAccountingRecord {
    uint64_t s_devices_synced_cycle;
    int32_t g_psx_guest_time_frozen;
    int32_t g_psx_render_pass_active;
    PsxKeptDistance g_psx_kept_distance;
    PsxCountdownDistance g_psx_countdown_distance;
    // A frozen or uncharged span: where it began, its limit and who hears of an overrun.
    uint64_t s_freeze_start;
    uint64_t s_freeze_limit;
    PsxFreezeOverrunFn s_freeze_overrun;
    uint8_t s_uncharged_active;
    uint8_t s_uncharged_thawed;
    uint64_t s_next_watchdog;
    uint64_t s_next_pc_sample;
    uint64_t s_next_cycle_sample;
    uint8_t s_cycle_replay_active;
    uint64_t s_cycle_replay_live;
    CycleAccountingProcess process;
};

extern CycleAccountingRecord g_cycle_accounting;

inline void psx_devices_distance_forget() {
    g_cycle_accounting.g_psx_kept_distance.state = kPsxDistanceNone;
    g_cycle_accounting.g_psx_countdown_distance.known = false;
}
// Called after a read that moved no device's event, right after the pass its access ran.
inline void psx_devices_distance_keep_across_read() {
    g_cycle_accounting.g_psx_kept_distance.state =
        g_cycle_accounting.g_psx_kept_distance.state == kPsxDistanceStored ? kPsxDistanceKept
                                                                           : kPsxDistanceNone;
}
// The distance the devices report now, asked afresh (what a kept distance must equal).
uint32_t psx_devices_quiet_distance();

// The full guest time (psx_get_cycle_count), inline for the device service's own questions.
inline uint64_t psx_full_cycle_count() {
    uint64_t t = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) t += *g_psx_cyc_local_acc;
    return t;
}

uint32_t psx_devices_recompute_deadline();
// Lets d guest cycles pass the way a charge of generated code does, the devices serviced up to
// the end: time in which the CPU runs nothing (a transfer holding the bus).
void psx_pass_cycles(uint32_t d);
// Lets guest time pass one cycle at a time while the CPU is held by the DMA controller's only
// timed work (the GPU's linked-list walk), whose steps no other device sees: the devices end as
// psx_pass_cycles(1) at every cycle would leave them, with the DMA advanced at each cycle's time
// and the other devices advanced once over the run. run_dma(ctx, room) passes up to `room` cycles
// itself, one at a time: it moves psx_cycle_count on by one and then makes the DMA controller's
// advance of that cycle (what dma_advance(1) does while that work runs alone), and stops after
// the first cycle whose advance lets the CPU go; it returns the cycles it passed (at least one).
// The room ends short of the nearest other event (a device's, the SPU sample event, the
// profile's sample, a periodic hook). Returns the cycles passed: 0, with nothing done, when a
// pass has to run first (the devices lag or have work due, charges are batched, other timed work
// runs, the time runs in a special mode, or an event is due on the next cycle).
uint32_t psx_pass_cycles_dma_alone(uint32_t (*run_dma)(const void* ctx, uint32_t room),
                                   const void* ctx);
void psx_devices_mmio_sync();
// The sync before a read that moves no device's event (the drive's status or flag register, the
// serial port's status): no pass while every device's advance up to now would only count cycles
// (psx_devices_read_needs_no_pass), else the full sync.
void psx_devices_mmio_sync_for_quiet_read();

// Nothing moved any device's event since the last pass (its distance is still stored for that
// pass's cycle and host frame), that pass found neither the drive nor the DMA with timed work,
// and the time is short of the deadline (no device event, SPU sample boundary or profile sample
// is due) and of the periodic hooks: every device's advance up to now would only count cycles.
// The next pass advances the devices over both spans in one step, which ends as two steps would:
// an advance with no event inside ends alike wherever it is split. Inline: a program polling a
// status register asks at every read.
inline bool psx_devices_read_needs_no_pass() {
    const PsxKeptDistance& k = g_cycle_accounting.g_psx_kept_distance;
    const uint64_t now = psx_cycle_count;
    return (k.state == kPsxDistanceStored || k.state == kPsxDistanceKept) && k.only_counting &&
           k.cycle == g_cycle_accounting.s_devices_synced_cycle && k.frame == s_frame_count &&
           now > g_cycle_accounting.s_devices_synced_cycle && now < psx_next_service_cycle &&
           now < g_cycle_accounting.s_next_watchdog && now < g_cycle_accounting.s_next_pc_sample &&
           !g_cycle_accounting.g_psx_guest_time_frozen && !psx_in_device_service;
}

// The time up to which guest code that touches no device meets no device event it could observe:
// the quiet devices' next event as the last pass stored it, when up to there every device's
// advance only counts cycles and no SPU sample event is armed; else the deadline itself. Time run
// past the deadline (its longest gap between passes, the profile's next sample) is then advanced
// by the next pass in one step, which ends as the passes between would have left the devices.
uint64_t psx_devices_unobserved_until();
uint32_t psx_idle_cycles_to_next_observable_event();
uint32_t devices_cycles_to_next_idle_event();
int psx_cycle_freeze_begin(PsxCycleFreezeSnapshot* snap, uint64_t limit,
                           PsxFreezeOverrunFn overrun);
void psx_cycle_freeze_end(PsxCycleFreezeSnapshot* snap);
int psx_cycle_uncharged_begin(PsxCycleFreezeSnapshot* snap, uint64_t limit);
uint64_t psx_cycle_uncharged_counted();
int psx_cycle_uncharged_end(PsxCycleFreezeSnapshot* snap);
int psx_cycle_replay_begin(uint64_t start);
uint64_t psx_cycle_replay_end();
void psx_cycles_resync_after_restore(CPUState* cpu);
void psx_cycles_reset_for_boot();
void psx_cycles_watchdog_fire();
void psx_cycles_pc_sample_fire();
void psx_event_step_conservative_env_init();
