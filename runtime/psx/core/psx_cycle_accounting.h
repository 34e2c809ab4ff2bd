// Cycle accounting and device deadlines: the device service pass, the deadline, special time
// modes (conservative stepping, frozen and uncharged spans) and the boot reset. The charging
// helpers themselves are in psx_cycles.h.
#pragma once

#include "psx_cycles.h"

#include <cstdint>

extern uint64_t s_devices_synced_cycle;
extern int32_t g_psx_guest_time_frozen;
extern int32_t g_psx_render_pass_active;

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

// Periodic sampling hook of the guest-cycle profiler (installed by the host frame loop).
extern uint32_t psx_cycle_sample_period;
extern PsxCycleSampleHook psx_cycle_sample_hook;
// Post-load probe: when the first is set, the second counts service passes and the next three
// the device advances those passes make (how many, their cycles, the largest, which the probe
// reads and clears every frame).
extern int32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
extern uint64_t g_plp_adv_count;
extern uint64_t g_plp_adv_cycles;
extern uint32_t g_plp_adv_max;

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
extern PsxKeptDistance g_psx_kept_distance;

inline void psx_devices_distance_forget() {
    g_psx_kept_distance.state = kPsxDistanceNone;
}
// Called after a read that moved no device's event, right after the pass its access ran.
inline void psx_devices_distance_keep_across_read() {
    g_psx_kept_distance.state =
        g_psx_kept_distance.state == kPsxDistanceStored ? kPsxDistanceKept : kPsxDistanceNone;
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
void psx_devices_mmio_sync();
// The sync before a read that moves no device's event (the drive's status or flag register, the
// serial port's status): no pass while every device's advance up to now would only count cycles
// (psx_devices_read_needs_no_pass), else the full sync.
void psx_devices_mmio_sync_for_quiet_read();
bool psx_devices_read_needs_no_pass();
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
