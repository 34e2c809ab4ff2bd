// Wait loops on a device register, made at once.
//
// A program waiting for a device often spins on its status register with a counter that gives up
// after a while: read the register, test a bit, count, branch back. Each pass reads the register
// (an I/O access, so the event-poll skip's exact repetition never holds) and moves the counter.
// While the register's value cannot change (the read moves no device's event and the device says
// how long its answer stands), every pass reads the same value, and the loop's own few register
// instructions decide the rest. Once two passes in a row ended at the same loop head having run
// exactly as the loop's code says (checked by running that code on the first state, which must
// give the next), the passes that still fit before the device deadline, the maintenance polls'
// turn and the moment the register's answer changes are made in one step, up to the pass that
// would leave the loop: where the loop's tests follow its counters by equality, the registers are
// worked out from two passes (they move by the same step each pass), else the loop's code is run
// on them pass by pass; guest time, the quiet checks, the I/O access count and the device's own
// record of the reads move on as those passes would have moved them. Nothing the guest, a save
// state or a debugger's rings show differs from running them one by one. PSX_HLE_POLL_SKIP=0 makes
// every pass.
#pragma once

#include "psx/core/psx_mmio.h"
#include "psx_block_end.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"

#include <cstdint>

// A read of a device register that moved no device's event arms the block end's take-up once it
// has been made (the access counted); inline, for programs poll.
inline void psx_wait_read_arm(uint32_t address, uint32_t width, uint32_t value) {
    g_psx_wait_read = {1, address, width, value, psx_cycle_count, g_mmio.g_mmio_access_count};
}

// Forgets the last loop passes seen (a state load, a reset).
void psx_wait_loop_forget();

// Steps made and passes they made, since start-up.
struct PsxWaitLoopStats {
    uint64_t steps;
    uint64_t passes;
};
PsxWaitLoopStats psx_wait_loop_stats();

// One pass of a wait loop's code, for the check against the passes that ran and for the step.
// The loop starts at `head`; `words` are its instructions from there (at most kPsxWaitLoopWords).
inline constexpr uint32_t kPsxWaitLoopWords = 16;
struct PsxWaitLoop {
    uint32_t head;
    uint32_t count;
    uint32_t words[kPsxWaitLoopWords];
    uint32_t peeked; // the words the decode read from the head (it stops at one it cannot read)
    // What the decode found each of the loop's words to be, so that the passes need not ask.
    uint8_t kinds[kPsxWaitLoopWords];
};
// Whether the words form a loop this skip can run: register work, forward branches out and
// branches back to the head, exactly one load on every pass back (from a register the loop does
// not write, with nothing reading its target right after it) and nothing else.
bool psx_wait_loop_decode(PsxWaitLoop& loop);
// Runs one pass from the head of a loop the decode took on `gpr`, its load answering `value` (at
// `address`, `width` bytes):
// true when the pass comes back to the head having read exactly there; false leaves `gpr` as
// the pass left it up to where it went elsewhere (or met another access).
bool psx_wait_loop_pass(const PsxWaitLoop& loop, uint32_t gpr[32], uint32_t address, uint32_t width,
                        uint32_t value);
// How many passes, from registers `start` whose next pass leaves `moved` (both passes having come
// back to the head), run as that pass did: each reads there and comes back, and the registers
// move by the same step each pass (0: not worked out, for a value the loop's tests follow in a
// way this does not cover). UINT64_MAX: no test follows a moving value.
uint64_t psx_wait_loop_passes_alike(const PsxWaitLoop& loop, const uint32_t start[32],
                                    const uint32_t moved[32], uint32_t address, uint32_t width,
                                    uint32_t value);
