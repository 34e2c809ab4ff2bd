// The end of a generated block: the cycle batch is flushed, then one inline test decides whether
// the interrupt check has anything to do. The test folds every rarely set condition into one
// word; only when it holds (or when the periodic maintenance polls are due) does the block call
// the full check. The runtime's own block-end check takes the same test, so both decide alike.
#pragma once

#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <cstdint>

// The attention word's bits: each names a rarely set condition. Whoever sets or clears one of
// them calls psx_block_end_attention_refresh(), so the word always says whether any holds.
enum PsxAttention : uint32_t {
    kPsxAttnException = 1u << 0,   // a guest exception handler runs
    kPsxAttnDeferSwitch = 1u << 1, // a thread switch waits for a later block end
    kPsxAttnSaveState = 1u << 2,   // a save or load waits for a safe point
    kPsxAttnNetplay = 1u << 3,     // netplay looks at every check
    kPsxAttnIdleSkip = 1u << 4,    // the idle-loop skip looks at every check (or is not read yet)
    kPsxAttnTimeFrozen = 1u << 5,  // guest time is frozen: the check does nothing
    kPsxAttnLsSuppress = 1u << 6,  // load/store recording is held back by pending checks
};

// The part of the interrupt check's state that the inline tests read and count. Owned by the
// interrupt check, reset with its delivery state.
struct PsxBlockEndGate {
    uint32_t attention = kPsxAttnIdleSkip; // the idle-loop skip's switch is unread at start
    uint8_t in_exception;                  // a guest exception handler runs
    uint8_t defer_switch;                  // a thread switch waits for a later block end
    // A quiet check is also a check made while guest time runs and one that found nothing
    // pending, so it is counted once, here; the other two counts keep what they hold beyond it.
    uint64_t quiet_checks;          // since the delivery state's reset; paces the polls
    uint64_t other_entries;         // checks made while guest time runs, less the quiet checks
    uint64_t other_nothing_pending; // checks that found nothing pending, less the quiet checks
    // Where and when the last check latched its resume address (UINT64_MAX: none yet).
    uint32_t last_check_pc;
    uint64_t last_check_cycle = UINT64_MAX;
};

extern PsxBlockEndGate g_psx_block_end;

// Recomputes the attention word from the conditions it folds.
void psx_block_end_attention_refresh();

extern uint32_t i_stat;
extern uint32_t i_mask;

// The maintenance polls run on every 16,384th quiet check.
inline constexpr uint64_t kPsxPollPeriodMask = 0x3FFF;
// Software interrupt bits, in both the cause and the status register.
inline constexpr uint32_t kPsxSoftInterruptBits = 0x300;

// Every condition that sends a block end to the full check, in one test: the attention word, a
// line pending (enabled or not) or a software interrupt raised. The last two are guest registers
// that guest stores write directly, so they are read as they stand.
[[gnu::always_inline]] inline uint32_t psx_block_end_rare(const CPUState* ctx) {
    return g_psx_block_end.attention | (i_stat & i_mask) |
           (ctx->cop0[PSX_COP0_CAUSE] & ctx->cop0[PSX_COP0_SR] & kPsxSoftInterruptBits);
}

// Guest time now: the flushed count, the batch and a compiled function's accumulator.
[[gnu::always_inline]] inline uint64_t psx_block_end_now() {
    const uint32_t* acc = g_psx_cyc_local_acc;
    return psx_cycle_count + g_psx_cyc_batch + (acc != nullptr ? *acc : 0);
}

// Whether this check is the maintenance polls' turn.
[[gnu::always_inline]] inline bool psx_block_end_polls_due() {
    return ((g_psx_block_end.quiet_checks + 1) & kPsxPollPeriodMask) == 0;
}

// The counts of a check that ends quietly.
[[gnu::always_inline]] inline void psx_block_end_count_quiet() {
    ++g_psx_block_end.quiet_checks;
}

// Checks made while guest time runs.
inline uint64_t psx_block_end_entries() {
    return g_psx_block_end.other_entries + g_psx_block_end.quiet_checks;
}

// Of them, the checks that found nothing pending.
inline uint64_t psx_block_end_nothing_pending() {
    return g_psx_block_end.other_nothing_pending + g_psx_block_end.quiet_checks;
}

// Moves the polls' pace to n quiet checks; the two counts above stay as they are.
inline void psx_block_end_set_quiet_checks(uint64_t n) {
    g_psx_block_end.other_entries += g_psx_block_end.quiet_checks - n;
    g_psx_block_end.other_nothing_pending += g_psx_block_end.quiet_checks - n;
    g_psx_block_end.quiet_checks = n;
}

// Starts the two counts above from zero; the polls' pace stays.
inline void psx_block_end_counts_clear() {
    g_psx_block_end.other_entries = 0 - g_psx_block_end.quiet_checks;
    g_psx_block_end.other_nothing_pending = 0 - g_psx_block_end.quiet_checks;
}

// The quiet test once nothing waits to be flushed: nothing rare holds and it is not the polls'
// turn. Then it counts the check as the full check would and returns true.
[[gnu::always_inline]] inline bool psx_block_end_quiet_now(const CPUState* ctx) {
    if (psx_block_end_rare(ctx) != 0 || psx_block_end_polls_due()) return false;
    psx_block_end_count_quiet();
    return true;
}

// Whether a charge waits to be flushed: the batch, or a compiled function's accumulator.
[[gnu::always_inline]] inline bool psx_block_end_charge_waits() {
    const uint32_t* acc = g_psx_cyc_local_acc;
    return g_psx_cyc_batch != 0 || (acc != nullptr && *acc != 0);
}

// The check's commonest outcome decided with one test: nothing rare holds, no charge waits and
// it is not the polls' turn. Then it counts the check as the full check would and returns true;
// false leaves everything to the full check, which reaches the same outcome where it should
// (held-back recording, for one, is let go by one level there).
[[gnu::always_inline]] inline bool psx_block_end_quiet(const CPUState* ctx) {
    if (psx_block_end_charge_waits()) return false;
    return psx_block_end_quiet_now(ctx);
}

// Out of line: flush the charge, then the interrupt check at next.
void psx_block_end_check(CPUState* ctx, uint32_t next);

// The commonest case of a generated block's end, inline: the batch is added to the count outside
// a service pass without reaching the device deadline, and the quiet test holds. True when it
// ended the block so; false leaves the block end to the out-of-line flush and check, for the
// inline part changes nothing the check would not change the same way.
[[gnu::always_inline]] inline bool psx_block_end_inline(const CPUState* ctx) {
    if (g_psx_cyc_local_acc == nullptr &&
        (g_event_step_conservative | g_ls_replay_active | psx_in_device_service) == 0) {
        const uint32_t b = g_psx_cyc_batch;
        const uint64_t count = psx_cycle_count + b;
        if (count < psx_next_service_cycle) { // a deadline of 0 is always due
            if (b != 0) {
                g_psx_cyc_batch = 0;
                g_psx_cyc_batch_limit = 0;
                psx_cycle_count = count;
            }
            return psx_block_end_quiet_now(ctx);
        }
    }
    return false;
}

// A generated block's end at the address that follows it: the inline case, else the out-of-line
// flush and check (which may not return when it delivers an exception).
[[gnu::always_inline]] inline void psx_block_end(CPUState* ctx, uint32_t next) {
    if (!psx_block_end_inline(ctx)) psx_block_end_check(ctx, next);
}

// The end of a block whose charge at its start found the quick case (psx_block_charge_quick) and
// whose body changes none of what the flush reads (no memory access, no call out, no extra
// cycles): the flush then has nothing to do and the count is still short of the deadline, so
// only the quiet test is left. Any other block ends as psx_block_end does.
[[gnu::always_inline]] inline void psx_block_end_after_quick(CPUState* ctx, uint32_t next,
                                                             bool quick) {
    if (!quick) {
        psx_block_end(ctx, next);
        return;
    }
    if (!psx_block_end_quiet_now(ctx)) psx_block_end_check(ctx, next);
}

// What a block of register work leaves its end to do, as its charge decided.
enum PsxBlockCharge : uint32_t {
    kPsxBlockPlain = 0,   // the charge took another path: the block ends as psx_block_end does
    kPsxBlockQuick = 1,   // the charge was quick, the check is not quiet: psx_block_end_after_quick
    kPsxBlockChecked = 2, // charged and checked quietly at its start: nothing is left for its end
    kPsxBlockCharged = 3, // charged within a run: its end counts its quiet check
};

// What a run of register-work blocks may still take while every check in it stays quiet: the
// cycles that keep the count short of the device deadline and the checks before the polls' turn.
// It lives in the generated function's frame and holds only while nothing but such blocks (and
// blocks of register work and loads whose loads kept to RAM) ran since it was taken; every other
// block clears it. Zero checks: no run.
struct PsxBlockRun {
    uint32_t cycles;
    uint32_t checks;
};

// Opens a run after a quiet check, with the count short of the deadline, no batch, no accumulator,
// scale 1 and neither conservative stepping, replay nor a service pass: what is left to the
// deadline and to the polls' turn.
[[gnu::always_inline]] inline void psx_block_run_open(PsxBlockRun& run) {
    const uint64_t room = psx_next_service_cycle - psx_cycle_count - 1;
    run.cycles = room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
    run.checks = static_cast<uint32_t>(kPsxPollPeriodMask -
                                       (g_psx_block_end.quiet_checks & kPsxPollPeriodMask));
}

// A block's place in the run: when the run has room for its n cycles and its check, the count
// moves on by them and true; otherwise the run ends.
[[gnu::always_inline]] inline bool psx_block_run_take(PsxBlockRun& run, uint32_t n) {
    if (run.checks != 0 && n <= run.cycles) {
        run.cycles -= n;
        --run.checks;
        psx_cycle_count += n;
        return true;
    }
    run.checks = 0;
    return false;
}

// The charge of a block of register work (no memory access, no call out, no extra cycles, no
// trap), which also decides its check. Within a run only the count and the quiet count move, by
// what the block's own charge and quiet check would add: nothing the run was taken on can change
// before its end, for such a block touches none of it, the deadline stays ahead and the polls'
// turn does not come. Otherwise the block charges as psx_block_charge_quick does; when that was
// quick and its check is quiet (which its body cannot change either), the check is counted here
// and a run starts from what is left to the deadline and to the polls' turn.
[[gnu::always_inline]] inline PsxBlockCharge psx_block_run_charge(PsxBlockRun& run,
                                                                  const CPUState* ctx, uint32_t n) {
    if (psx_block_run_take(run, n)) {
        psx_block_end_count_quiet();
        return kPsxBlockChecked;
    }
    if (!psx_block_charge_quick(n)) return kPsxBlockPlain;
    if (!psx_block_end_quiet_now(ctx)) return kPsxBlockQuick;
    psx_block_run_open(run); // a quick charge leaves the count short of the deadline
    return kPsxBlockChecked;
}

// The end of a block charged by psx_block_run_charge.
[[gnu::always_inline]] inline void psx_block_end_after_charge(CPUState* ctx, uint32_t next,
                                                              PsxBlockCharge charge) {
    if (charge != kPsxBlockChecked) psx_block_end_after_quick(ctx, next, charge == kPsxBlockQuick);
}

// The end of another block after which its function may go on with blocks of register work.
// When it ends inline at scale 1, the first of those would find exactly what its own quick charge
// and quiet check ask for (nothing runs in between that could change it), so the run it would open
// opens here and it can be the run's first block.
[[gnu::always_inline]] inline void psx_block_end_open_run(CPUState* ctx, uint32_t next,
                                                          PsxBlockRun& run) {
    if (!psx_block_end_inline(ctx)) {
        psx_block_end_check(ctx, next);
        return;
    }
    if (g_psx_gcs_recip_q16 == kPsxGcsScaleOne) psx_block_run_open(run);
}

// The charge of a block of register work and loads within a run: only the count moves, and the
// block's check is kept for its end, after its loads. Without a run the block charges as
// psx_block_charge_quick does and ends plainly.
[[gnu::always_inline]] inline PsxBlockCharge psx_block_run_charge_loads(PsxBlockRun& run,
                                                                        uint32_t n) {
    if (psx_block_run_take(run, n)) return kPsxBlockCharged;
    psx_block_charge_quick(n);
    return kPsxBlockPlain;
}

// Before a load of such a block: one that leaves RAM's fast path calls out, which may change what
// the run was taken on, so it ends the run and leaves the block its plain end. A load from RAM
// changes nothing.
[[gnu::always_inline]] inline void psx_block_run_load(PsxBlockRun& run, PsxBlockCharge& charge,
                                                      uint32_t address, uint32_t width) {
    if (psx_span_ram_offset(address, width) < 0) {
        run.checks = 0;
        charge = kPsxBlockPlain;
    }
}

// The last read of a device register that moved no device's event: what it read and when. The
// read arms it; the next load block's end that stays in its function takes it up (and disarms
// it): the block may close a wait loop on that register, whose passes the runtime can make at
// once (psx_wait_loop_at, runtime/psx/core/psx_wait_loop.h).
struct PsxWaitRead {
    uint32_t armed;
    uint32_t address; // physical
    uint32_t width;
    uint32_t value;
    uint64_t cycle;
    uint64_t mmio; // the I/O access count after it
};
extern PsxWaitRead g_psx_wait_read;
void psx_wait_loop_at(CPUState* ctx, uint32_t next, PsxBlockRun& run);

// The end of such a block: within the run its check is quiet, as it was when the run was taken
// (its loads kept to RAM); otherwise the plain end, which opens the run again when the function
// stays.
[[gnu::always_inline]] inline void psx_block_end_after_loads(CPUState* ctx, uint32_t next,
                                                             PsxBlockCharge charge,
                                                             PsxBlockRun& run, bool stays) {
    if (charge == kPsxBlockCharged) {
        psx_block_end_count_quiet();
    } else if (stays) {
        psx_block_end_open_run(ctx, next, run);
        if (g_psx_wait_read.armed != 0) psx_wait_loop_at(ctx, next, run);
    } else {
        psx_block_end(ctx, next);
    }
}
