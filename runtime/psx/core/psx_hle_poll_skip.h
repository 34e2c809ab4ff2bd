// Event polls that cannot see a change, carried out at once.
//
// A game waiting for an event calls TestEvent in a tight loop. Whether the host carries out that
// call (the kernel-call tier) or the BIOS's own code does, a pass of the loop costs the guest a few
// dozen cycles, and from one pass to the next only guest time and a few counts move. Once a
// not-ready poll finds the CPU, memory and the devices exactly as the one before left them, and
// the pass between them touched no memory, no I/O and no observer, every following pass does the
// same until a device event it could observe comes due. The passes that fit before that event
// (past the deadline's caps, whose work a late device pass then does in one step) and before the
// maintenance polls' next turn are then made in one step: guest time moves on by whole passes, and
// the quiet checks, the dispatch tail, the dispatcher's counts, the segment-miss ledger and the
// call's ring record are moved on as those passes would have moved them; where the loop's own code
// is interpreted, so are the interpreter's counts, its per-PC entries, its block log and its entry
// polls (quiet checks of their own, every 64th entry). Nothing the guest, a save state or a
// debugger's rings and counts show differs from running them one by one; only the guest-cycle
// profile, whose sample points the step crosses, takes one sample standing for the periods it
// covers. PSX_HLE_POLL_SKIP=0 makes every pass, so that a run can be compared with one that does.
#pragma once

#include "psx/core/psx_bios_hle.h"
#include "psx_cpu_state.h"

#include <cstdint>

// The passes that fit: how many whole passes of `period` cycles, starting at `now`, end before
// `deadline` (0: none, a deadline of 0 is due), while their `checks_per_pass` quiet checks each
// stay short of the maintenance polls' turn after `quiet` quiet checks.
uint64_t psx_hle_poll_room(uint64_t now, uint64_t deadline, uint64_t period, uint64_t quiet,
                           uint64_t checks_per_pass);

// A pass longer than this is not a tight poll.
inline constexpr uint64_t kPsxPollMaxPassCycles = 0x4000;

// The counts and marks a pass of a poll loop may move, taken where a pass ends.
struct PsxPollMarks {
    uint64_t cycle;
    uint64_t deadline;
    uint64_t devices_synced;
    uint64_t stores;
    uint64_t mmio;
    uint64_t quiet_checks;
    uint64_t other_entries;
    uint64_t other_nothing_pending;
    uint64_t last_check_cycle;
    uint32_t last_check_pc;
    uint32_t code_gen;
    uint64_t tail_seq;
    uint64_t ring_seq;
    uint64_t misses;
    int32_t function_depth;
};
void psx_poll_marks_take(PsxPollMarks& m);
// Whether the pass from a to b took guest time (not too much) and left alone what every
// repeating pass leaves alone: the deadline, the devices' synced point, memory, the checks that
// were not quiet and where the last one latched, the code, the kernel-call ring and the depth of
// generated frames. The quiet checks, the I/O accesses, the dispatch tail and the segment misses
// are each skip's own to judge.
bool psx_poll_marks_unmoved(const PsxPollMarks& a, const PsxPollMarks& b);

// The switch: PSX_HLE_POLL_SKIP=0 makes every pass (of these polls and of wait loops).
bool psx_hle_poll_skip_on();
// Whether the guest time runs as the plain case: every charge adds to the count and compares it
// with the deadline, nothing rare waits at the block ends, nothing watches or records accesses.
bool psx_poll_plain_timing(const CPUState* ctx);

// After a TestEvent that the host carried out and that found its event not ready: `record` is the
// ring record the call merged into. May make the passes that fit.
void psx_hle_poll_after_test(const CPUState* ctx, PsxHleRingEntry& record);

// As a TestEvent that guest code carries out enters the kernel's B0 vector: `record` is the ring
// record the call merged into, or null when the kernel-call tier records nothing. May make the
// passes that fit, each from this entry to the next.
void psx_guest_poll_at_test(const CPUState* ctx, PsxHleRingEntry* record);

// Forgets the last poll and the last wait-loop passes (a state load, a reset, a change of the
// kernel-call tier).
void psx_hle_poll_forget();

// Steps made and passes they made, since start-up.
struct PsxHlePollStats {
    uint64_t steps;
    uint64_t passes;
};
PsxHlePollStats psx_hle_poll_stats();
