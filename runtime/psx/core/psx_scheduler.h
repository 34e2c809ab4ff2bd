// The scheduler run loop, its escapes and the services around it: return to the lobby, resume
// requests, the current guest thread record, the escape ring, the bail ledger and trap_crash.
//
// Escapes leave deeply nested host frames by throwing PsxSchedulerEscape, which only the run loop
// catches; the escape record says what to do next.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Thrown by the escape writers; caught by psx_scheduler_run alone. Never catch it elsewhere.
struct PsxSchedulerEscape {};

enum PsxSchedState : uint32_t {
    PSX_SCHED_NONE = 0,
    PSX_SCHED_THREAD_SWITCH = 1,
    PSX_SCHED_RESUME_AT = 2,
    PSX_SCHED_FINISHED = 3,
    PSX_SCHED_LOBBY = 4,
};

struct PsxSchedEscapeRecord {
    uint32_t state;
    uint32_t tcb;    // thread record a switch went to (diagnostics)
    uint32_t resume; // resume address
};

struct PsxSchedRingRecord {
    uint32_t seq;
    uint32_t frame;
    uint32_t kind; // 1 thread switch, 2 RFE resume
    uint32_t w1;
    uint32_t w2;
    uint32_t w3;
    uint32_t pc;
    uint32_t ra;
    uint32_t sp;
};

// The escape record, the thread a switch returns to and the pending escape of a guest-thread
// fiber are fields of the scheduler's record (psx_device_state.h).

void psx_scheduler_run(CPUState* ctx);
// Leaves for the run loop after the escape record was written. On a guest-thread fiber it first
// switches to the main fiber, which throws there.
[[noreturn]] void psx_scheduler_escape();
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_can_resume_at(uint32_t pc);
[[noreturn]] void psx_scheduler_rfe_resume(CPUState* ctx, uint32_t pc, uint32_t from);
int psx_is_dispatchable(uint32_t pc);
void psx_request_return_to_lobby();
int psx_return_to_lobby_requested();
void psx_clear_return_to_lobby();
int psx_scheduler_top_level_resume_active();
void psx_scheduler_top_level_resume_clear();
void psx_hle_scheduler_set_default(int flag);
int psx_hle_scheduler_enabled();
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb);
void sched_escape_ring_log(CPUState* ctx, uint32_t kind, uint32_t w1, uint32_t w2, uint32_t w3);

// The common fatal exit: the text and a newline to the crash report, then the fatal halt.
void trap_crash(const char* text);
// Writes the text and a newline to the crash report "psx_crash.txt" (created or truncated) in the
// crash folder.
void psx_crash_file_write(const char* text);
// Sets the folder both crash files go to (psx_crash.txt and the last-run report); null or empty
// means the working folder. Tests point it at their own temporary folder.
void psx_crash_file_set_folder(const char* folder);

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique);
void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site);

// The first bail and the return-address tripwire's first trip, as recorded (all 0 before one).
struct PsxBailFirst {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t frame;
    int32_t in_exc;
};
struct PsxRaTripwireTrip {
    uint8_t latched;
    uint32_t site;
    uint32_t pc;
    uint32_t prev_ra;
    uint32_t frame;
    int32_t in_exc;
    uint32_t sp;
};
PsxBailFirst psx_bail_first();
PsxRaTripwireTrip psx_ra_tripwire_trip();

// Empties the statistics of the interrupt controller, the root counters and the scheduler (with
// the idle-loop skips and the precise slices), the overlay lookup counters and the interpreter's
// per-PC table (see psx_device_state.h); the guest machine's state is untouched. Called at the
// start of a session and by tests.
void psx_core_stats_clear();
