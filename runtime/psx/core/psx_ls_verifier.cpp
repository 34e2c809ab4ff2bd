/*
 * Checks native code against the interpreter by recording the guest accesses of a run and
 * replaying that code with the recorded loads fed back. The bus hooks append to one shared trace
 * in recording mode and match the interpreter's accesses against it in replay mode. Three users
 * take turns with that trace: the check around a compiled call, the check from one block leader to
 * the next, and an outside caller through the shadow functions. Each starts recording only while
 * the mode is 0, and a recording must be closed before its replay begins. The two built-in levels
 * keep their first divergence, which then stops further checks at that level until a reset, and
 * the JSON functions print it.
 */
#include "psx/core/psx_ls_verifier.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_text_out.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>

int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
constinit LsVerifierRecord g_ls_verifier{};

namespace {

constexpr uint32_t kKeptTrace = LsVerifierRecord::kKeptTrace;
// Step limits that end a replay whose interpreted path does not reach its stopping point, for
// instance because a divergence sent it into a loop.
constexpr uint32_t kFuncStepCap = 250000;
constexpr uint32_t kBlockStepCap = 512;

using LsRecord = LsVerifierRecord::LsRecord;
using Divergence = LsVerifierRecord::Divergence;

// Indexed by Divergence::kind at the function level. The numbers differ from the block table
// below: write-val is 5 here and 4 there, so a kind must be printed with the table of its own
// level.
constexpr char kFuncKinds[][16] = {"none",
                                   "gpr",
                                   "hi",
                                   "lo",
                                   "pc",
                                   "write-val",
                                   "read-addr",
                                   "write-addr",
                                   "trace-exhausted",
                                   "trace-leftover",
                                   "path-cap",
                                   "unsupported"};
constexpr char kBlockKinds[][20] = {"none",
                                    "reg",
                                    "hi",
                                    "lo",
                                    "write-val",
                                    "read-addr",
                                    "write-addr",
                                    "trace-exhausted",
                                    "compiled-extra-ops",
                                    "path-cap"};

// Keeps the first mismatch of a replay. Later ones may just follow from it, since a mismatched
// read hands the interpreter 0. Kind 1 is a read that does not fit the trace, 2 a write that does
// not fit, 3 a write with another value.
void mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
    if (g_ls_verifier.s_ls_mismatch) return;
    g_ls_verifier.s_ls_mismatch = true;
    g_ls_verifier.s_ls_m_kind = kind;
    g_ls_verifier.s_ls_m_pc = g_ls_verifier.s_ls_cur_pc;
    g_ls_verifier.s_ls_m_addr = address;
    g_ls_verifier.s_ls_m_exp = expected;
    g_ls_verifier.s_ls_m_act = actual;
}

void record(uint8_t kind, uint32_t address, uint32_t width, uint32_t value) {
    // A full trace drops the access and raises the overflow flag. With 65536 records stored, the
    // next access leaves the count at 65536, and the function and shadow levels then refuse to
    // compare the incomplete run.
    if (g_ls_verifier.s_ls_trace_n >= LsVerifierRecord::kTraceSize) {
        g_ls_verifier.s_ls_overflow = true;
        return;
    }
    g_ls_verifier.s_ls_trace[g_ls_verifier.s_ls_trace_n++] = {kind, static_cast<uint8_t>(width),
                                                              address, value};
}

// Prepares for a new recording. The old records stay in the array but are out of reach once the
// count is 0.
void clear_trace() {
    g_ls_verifier.s_ls_trace_n = 0;
    g_ls_verifier.s_ls_trace_idx = 0;
    g_ls_verifier.s_ls_overflow = g_ls_verifier.s_ls_unreplayable = g_ls_verifier.s_ls_mismatch =
        g_ls_verifier.s_ls_replay_done = false;
    g_ls_verifier.s_ls_m_kind = 0;
}

// Prepares for a replay of the trace just recorded. The count and the overflow and unreplayable
// flags are left alone, because they describe the recording.
void rewind() {
    g_ls_verifier.s_ls_trace_idx = 0;
    g_ls_verifier.s_ls_mismatch = g_ls_verifier.s_ls_replay_done = false;
    g_ls_verifier.s_ls_m_kind = 0;
}

// Drops the segment bits, so that 0x80012340, 0xA0012340 and 0x00012340 compare as one address.
// Program counters and leaders may come in any of these forms.
uint32_t physical(uint32_t a) {
    return a & 0x1FFFFFFF;
}

// The lowest 64 KB are left out: 0x80010000 is checked, 0x8000FFFC is not.
bool in_checked_ram(uint32_t a) {
    return physical(a) >= 0x10000 && physical(a) < g_memory_bus.g_psx_ram_size;
}

// What a replay must leave as it found: the interpreter's unsupported record and the debug pcs.
struct ReplayScope {
    // These initializers run before the constructor's body, so they hold the values from before
    // the replay.
    uint8_t seen = g_interp.g_unsupported_seen;
    uint32_t pc = g_interp.g_unsupported_pc, insn = g_interp.g_unsupported_insn;
    const char* reason = g_interp.g_unsupported_reason;
    uint32_t store_pc = g_debug_last_store_pc, func = g_dispatch.g_debug_current_func_addr;
    ReplayScope() {
        psx_ram_fast_set(g_ls_replay_active, 1);
        psx_ram_fast_set(g_ls_mode, 2);
    }
    // Switches the mode and the replay flag to 0 instead of restoring them, so a scope may be
    // opened only while both are 0. Both callers have ended their recording by then.
    ~ReplayScope() {
        psx_ram_fast_set(g_ls_mode, 0);
        psx_ram_fast_set(g_ls_replay_active, 0);
        g_interp.g_unsupported_seen = seen;
        g_interp.g_unsupported_pc = pc;
        g_interp.g_unsupported_insn = insn;
        g_interp.g_unsupported_reason = reason;
        g_debug_last_store_pc = store_pc;
        g_dispatch.g_debug_current_func_addr = func;
    }
};

// One interpreted step; false when the instruction is unsupported.
bool step(CPUState& r, uint32_t& pc, bool& transfer) {
    // Set before the instruction runs, so that a mismatch raised by a hook during it carries this
    // address.
    g_ls_verifier.s_ls_cur_pc = pc;
    // Cleared for each step, so that the test after execution speaks of this instruction alone.
    // ReplayScope puts the earlier value back.
    g_interp.g_unsupported_seen = 0;
    uint32_t next = pc + 4;
    transfer = exec_one_fetched(&r, pc, fetch_word(pc), &next) != 0;
    if (g_interp.g_unsupported_seen) return false;
    pc = transfer ? r.pc : next;
    return true;
}

// Keeps the first 48 records, not those around the divergence, so idx may lie beyond them: with
// 100 records and a stop at 60, records 0 to 47 are kept and idx is 60. An access that does not
// fit leaves idx on its record, while a differing write value leaves it one past.
void keep_trace(Divergence& d) {
    d.trace_n = std::min(g_ls_verifier.s_ls_trace_n, kKeptTrace);
    std::copy(g_ls_verifier.s_ls_trace, g_ls_verifier.s_ls_trace + d.trace_n, d.trace);
    d.idx = static_cast<int32_t>(g_ls_verifier.s_ls_trace_idx);
    d.trace_ops = g_ls_verifier.s_ls_trace_n;
    d.replay_ops = g_ls_verifier.s_ls_trace_idx;
}

// Replays the recorded block from its saved registers up to new_leader, the leader native code
// reached next. Accesses and stored values are compared here, not the registers at the end of the
// block.
void replay_block(uint32_t new_leader) {
    CPUState r = g_ls_verifier.s_ls_R0;
    // The replay runs at the cached-segment address: block 0x00012340 starts at 0x80012340.
    uint32_t pc = g_ls_verifier.s_ls_block | 0x80000000u;
    r.pc = pc;
    rewind();
    {
        ReplayScope scope;
        for (uint32_t n = 0; n < kBlockStepCap; ++n) {
            bool transfer = false;
            // An unsupported instruction or a control transfer ends the replay without being a
            // divergence itself. What was compared up to there decides the result.
            if (!step(r, pc, transfer) || transfer) break;
            if (physical(pc) == physical(new_leader) || g_ls_verifier.s_ls_mismatch ||
                g_ls_verifier.s_ls_replay_done)
                break;
        }
    }
    ++g_ls_verifier.s_ls_blocks_checked;
    if (!g_ls_verifier.s_ls_mismatch && !g_ls_verifier.s_ls_replay_done) return;
    Divergence& d = g_ls_verifier.s_ls_div;
    d.found = 1;
    // Turns the hook's mismatch kind into a kBlockKinds index: a misfit read, 1, becomes 5, a
    // misfit write, 2, becomes 6, and a differing value, 3, becomes 4. Without a mismatch, the
    // interpreter asked for more accesses than were recorded, which is 7.
    d.kind = !g_ls_verifier.s_ls_mismatch     ? 7
             : g_ls_verifier.s_ls_m_kind == 1 ? 5
             : g_ls_verifier.s_ls_m_kind == 2 ? 6
                                              : 4;
    d.frame = s_frame_count;
    d.entry = g_ls_verifier.s_ls_block;
    d.pc = g_ls_verifier.s_ls_mismatch ? g_ls_verifier.s_ls_m_pc : g_ls_verifier.s_ls_cur_pc;
    d.address = g_ls_verifier.s_ls_m_addr;
    d.interp = g_ls_verifier.s_ls_m_exp;
    d.compiled = g_ls_verifier.s_ls_m_act;
    keep_trace(d);
}

// Runs at each leader while no function check is armed. It first closes and checks the block
// recorded since the previous leader, then may start recording the one that begins here. An upper
// frame of 0 turns this level off.
void block_level(uint32_t block, const CPUState* cpu) {
    if (cpu == nullptr || g_ls_verifier.s_ls_frame_hi == 0 || g_ls_replay_active ||
        g_ls_verifier.s_ls_div.found)
        return;
    const uint32_t frame = s_frame_count;
    if (frame < g_ls_verifier.s_ls_frame_lo || frame > g_ls_verifier.s_ls_frame_hi) {
        // Outside the window a pending block is dropped unchecked. The mode is cleared only if
        // this level had armed it, since it may otherwise belong to a shadow run.
        if (g_ls_verifier.s_ls_prev_valid) psx_ram_fast_set(g_ls_mode, 0);
        g_ls_verifier.s_ls_prev_valid = false;
        return;
    }
    if (g_ls_verifier.s_ls_prev_valid) {
        // Recording must stop before the replay, or the interpreter's accesses would be appended
        // to the trace they are to be compared with.
        psx_ram_fast_set(g_ls_mode, 0);
        g_ls_verifier.s_ls_prev_valid = false;
        if (g_ls_verifier.s_ls_record_only)
            ++g_ls_verifier.s_ls_blocks_checked;
        else
            replay_block(block);
    }
    // The divergence is tested again because replay_block may just have found one, and a new
    // recording would overwrite the trace state. The mode and owner tests keep a shadow run's
    // trace intact.
    if (in_checked_ram(block) && !g_ls_verifier.g_ls_dirty_observe && g_ls_mode == 0 &&
        g_ls_verifier.s_ls_shadow_owner == 0 && !g_ls_verifier.s_ls_div.found) {
        // The registers are copied before recording starts, so that the snapshot and the first
        // record belong to the same point of the guest code.
        g_ls_verifier.s_ls_R0 = *cpu;
        g_ls_verifier.s_ls_block = block;
        clear_trace();
        g_ls_verifier.s_ls_prev_valid = true;
        psx_ram_fast_set(g_ls_mode, 1);
    }
}

// Finishes the object the caller left open, closing both the array and the outer brace. An entry
// takes at most 25 characters, and the room test before each one cuts the list short when the
// buffer is nearly full.
void trace_json(PsxTextOut& out, const Divergence& d) {
    out.add(",\"trace\":[");
    for (uint32_t i = 0; i < d.trace_n && out.room(48); ++i)
        out.add("%s\"%c%d:%08X=%08X\"", i ? "," : "", d.trace[i].kind ? 'W' : 'R', d.trace[i].width,
                d.trace[i].address, d.trace[i].value);
    out.add("]}");
}

} // namespace

// While recording, passes the loaded value through unchanged. While replaying, returns the
// recorded value, so the interpreter sees what native code saw even if memory or a device register
// has changed since.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        record(0, address, width, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    // The interpreter reads past the last record: the replay is flagged as done and gets 0, and
    // the replay loops stop after the current instruction.
    if (g_ls_verifier.s_ls_trace_idx >= g_ls_verifier.s_ls_trace_n) {
        g_ls_verifier.s_ls_replay_done = true;
        return 0;
    }
    const LsRecord& r = g_ls_verifier.s_ls_trace[g_ls_verifier.s_ls_trace_idx];
    if (r.kind == 0 && r.width == width && r.address == address) {
        ++g_ls_verifier.s_ls_trace_idx;
        return r.value;
    }
    // The expected value is the interpreter's address and the actual one the recorded address.
    // Both are equal when only the width or the direction differs, as with a word read at
    // 0x80020000 where a halfword read was recorded.
    mismatch(1, address, address, r.address);
    return 0;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        record(1, address, width, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (g_ls_verifier.s_ls_trace_idx >= g_ls_verifier.s_ls_trace_n) {
        g_ls_verifier.s_ls_replay_done = true;
        return;
    }
    const LsRecord& r = g_ls_verifier.s_ls_trace[g_ls_verifier.s_ls_trace_idx];
    if (r.kind == 1 && r.width == width && r.address == address) {
        // The record is consumed before the values are compared: the access itself matched, and a
        // differing value is reported with the index already past it.
        ++g_ls_verifier.s_ls_trace_idx;
        if (r.value != value) mismatch(3, address, value, r.value);
        return;
    }
    mismatch(2, address, address, r.address);
}

// Returns 1 if the shared trace was free and recording has started, or 0 with nothing changed. An
// armed function check blocks it even before that check has begun to record.
int ls_shadow_record_begin() {
    if (g_ls_verifier.s_ls_shadow_owner || g_ls_mode || g_ls_replay_active ||
        g_ls_verifier.s_lsf_active || g_ls_verifier.s_ls_prev_valid)
        return 0;
    clear_trace();
    g_ls_verifier.s_ls_shadow_saw_exception = false;
    g_ls_verifier.s_ls_shadow_owner = 1;
    psx_ram_fast_set(g_ls_mode, 1);
    return 1;
}

// Ends the recording in any case. The result is 1 only if the trace is complete and replayable; an
// exception seen meanwhile is reported separately and does not change the result. Either pointer
// may be null.
int ls_shadow_record_end(uint32_t* records, int* saw_exception) {
    if (g_ls_verifier.s_ls_shadow_owner != 1) return 0;
    psx_ram_fast_set(g_ls_mode, 0);
    g_ls_verifier.s_ls_shadow_owner = 0;
    if (records) *records = g_ls_verifier.s_ls_trace_n;
    if (saw_exception) *saw_exception = g_ls_verifier.s_ls_shadow_saw_exception ? 1 : 0;
    return !g_ls_verifier.s_ls_overflow && !g_ls_verifier.s_ls_unreplayable ? 1 : 0;
}

void ls_shadow_record_unreplayable() {
    if (g_ls_verifier.s_ls_shadow_owner == 1) g_ls_verifier.s_ls_unreplayable = true;
}

// Replays the trace left by the last recording, so no other recording may start between the end of
// that one and this call. Unlike ReplayScope, it does not save the interpreter's unsupported
// record or the debug pcs.
int ls_shadow_replay_begin() {
    if (g_ls_verifier.s_ls_shadow_owner || g_ls_mode || g_ls_replay_active ||
        g_ls_verifier.s_ls_overflow || g_ls_verifier.s_ls_unreplayable)
        return 0;
    rewind();
    g_ls_verifier.s_ls_shadow_owner = 2;
    psx_ram_fast_set(g_ls_mode, 2);
    psx_ram_fast_set(g_ls_replay_active, 1);
    return 1;
}

// Returns 1 only if the replay consumed the whole trace with no mismatch and no access beyond its
// end. A kind of 0 alone does not mean success: with 10 records and 8 replayed, kind is 0 and the
// result is 0.
int ls_shadow_replay_end(uint32_t* replayed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                         uint32_t* interp_value, uint32_t* recorded_value) {
    if (g_ls_verifier.s_ls_shadow_owner != 2) return 0;
    psx_ram_fast_set(g_ls_mode, 0);
    psx_ram_fast_set(g_ls_replay_active, 0);
    g_ls_verifier.s_ls_shadow_owner = 0;
    if (replayed) *replayed = g_ls_verifier.s_ls_trace_idx;
    if (kind) *kind = g_ls_verifier.s_ls_mismatch ? g_ls_verifier.s_ls_m_kind : 0;
    if (pc) *pc = g_ls_verifier.s_ls_m_pc;
    if (address) *address = g_ls_verifier.s_ls_m_addr;
    if (interp_value) *interp_value = g_ls_verifier.s_ls_m_exp;
    if (recorded_value) *recorded_value = g_ls_verifier.s_ls_m_act;
    return g_ls_verifier.s_ls_trace_idx == g_ls_verifier.s_ls_trace_n &&
                   !g_ls_verifier.s_ls_replay_done && !g_ls_verifier.s_ls_mismatch
               ? 1
               : 0;
}

// Ends a shadow recording or replay without a verdict. The trace and its flags stay until the next
// clear_trace.
void ls_shadow_abort() {
    psx_ram_fast_set(g_ls_mode, 0);
    psx_ram_fast_set(g_ls_replay_active, 0);
    g_ls_verifier.s_ls_shadow_owner = 0;
}

// Calls may nest: the count returns to 0 after as many ends as begins, and an end without a begin
// is ignored.
void ls_suppress_begin() {
    ++g_ls_verifier.g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

void ls_suppress_end() {
    if (g_ls_verifier.g_ls_suppress_record <= 0) return;
    --g_ls_verifier.g_ls_suppress_record;
    psx_block_end_attention_refresh();
}

// At the function level the exception makes ls_func_exit skip the comparison, because the
// handler's accesses may be mixed into the trace. A shadow recording only carries the flag to its
// end call.
void ls_note_exception_entry() {
    if (g_ls_verifier.s_lsf_active) g_ls_verifier.s_lsf_saw_irq = true;
    if (g_ls_verifier.s_ls_shadow_owner == 1) g_ls_verifier.s_ls_shadow_saw_exception = true;
}

// Both ends are inclusive, so 100 to 100 checks a single frame. An upper end of 0 turns the block
// level off.
void ls_set_window(uint32_t lo, uint32_t hi) {
    g_ls_verifier.s_ls_frame_lo = lo;
    g_ls_verifier.s_ls_frame_hi = hi;
}

void ls_set_record_only(int flag) {
    g_ls_verifier.s_ls_record_only = flag;
}

void ls_func_set_window(uint32_t lo, uint32_t hi) {
    g_ls_verifier.s_lsf_frame_lo = lo;
    g_ls_verifier.s_lsf_frame_hi = hi;
}

void ls_func_set_record_only(int flag) {
    g_ls_verifier.s_lsf_record_only = flag;
}

// Only arms the check; the registers are saved and recording starts at the first block leader
// reached afterwards. One check can be armed at a time, so a nested call is counted as a conflict.
// Targets outside the checked RAM are passed over without a count.
void ls_func_enter(uint32_t target, int has_context) {
    if (g_ls_verifier.s_lsf_frame_hi == 0 || g_ls_verifier.s_lsf_div.found || !has_context) return;
    if (g_ls_replay_active || g_ls_mode || g_ls_verifier.s_lsf_active) {
        ++g_ls_verifier.s_lsf_skip_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++g_ls_verifier.s_lsf_skip_irq;
        return;
    }
    const uint32_t frame = s_frame_count;
    if (frame < g_ls_verifier.s_lsf_frame_lo || frame > g_ls_verifier.s_lsf_frame_hi) {
        ++g_ls_verifier.s_lsf_skip_disabled;
        return;
    }
    if (!in_checked_ram(target)) return;
    g_ls_verifier.s_lsf_active = true;
    g_ls_verifier.s_lsf_entry = target;
    g_ls_verifier.s_lsf_dispatch_entry = target;
    g_ls_verifier.s_lsf_frame = frame;
    g_ls_verifier.s_lsf_saw_irq = false;
    g_ls_verifier.s_lsf_recording = false;
}

void ls_at_leader(uint32_t block, const CPUState* cpu) {
    if (!g_ls_verifier.s_lsf_active) {
        block_level(block, cpu);
        return;
    }
    // Leaders after the first one return here, so a single recording spans the call's later
    // blocks.
    if (cpu == nullptr || g_ls_verifier.s_lsf_recording || g_ls_verifier.s_lsf_div.found ||
        g_ls_mode != 0)
        return;
    g_ls_verifier.s_lsf_R0 = *cpu;
    // The replay has to start where the registers were saved, so the entry moves from the call
    // target to this leader. The target itself stays in s_lsf_dispatch_entry, which ls_func_exit
    // matches.
    g_ls_verifier.s_lsf_entry = block | 0x80000000u;
    clear_trace();
    g_ls_verifier.s_lsf_recording = true;
    psx_ram_fast_set(g_ls_mode, 1);
}

// Closes the armed check and either counts why it cannot be compared or replays it. The tests run
// in order and one counter is raised: a run with both an exception and an overflow counts as an
// exception.
void ls_func_exit(uint32_t target, CPUState* context, int handled) {
    if (!g_ls_verifier.s_lsf_active) return;
    g_ls_verifier.s_lsf_active = false;
    const bool recorded = g_ls_verifier.s_lsf_recording;
    g_ls_verifier.s_lsf_recording = false;
    psx_ram_fast_set(g_ls_mode, 0);
    // An exit for another target also ends the check. If A is armed and a nested B exits, A is
    // counted as a conflict and its own exit finds nothing armed.
    if (target != g_ls_verifier.s_lsf_dispatch_entry) {
        ++g_ls_verifier.s_lsf_skip_conflict;
    } else if (!recorded || !handled || context == nullptr || g_ls_verifier.s_ls_trace_n == 0) {
        ++g_ls_verifier.s_lsf_skip_unhandled;
    } else if (g_ls_verifier.s_lsf_saw_irq) {
        ++g_ls_verifier.s_lsf_skip_irq;
    } else if (g_ls_verifier.s_ls_overflow) {
        ++g_ls_verifier.s_lsf_skip_overflow;
    } else if (g_ls_verifier.s_lsf_record_only) {
        ++g_ls_verifier.s_lsf_checked;
    } else {
        lsf_replay_and_compare(context, g_ls_verifier.s_lsf_frame, g_ls_verifier.s_lsf_entry);
    }
}

// Replays the recorded call from the saved registers, then compares the final registers with
// after, the native state. It needs the trace still in place and the mode back at 0.
void lsf_replay_and_compare(const CPUState* after, uint32_t frame, uint32_t entry) {
    CPUState r = g_ls_verifier.s_lsf_R0;
    r.pc = entry;
    rewind();
    const uint32_t e = after->pc;
    uint32_t pc = entry, steps = 0, unsupported_word = 0;
    bool cap = false, unsupported = false;
    {
        ReplayScope scope;
        for (;;) {
            // With a nonzero exit pc, the replay must have used the whole trace and also stand at
            // that pc. Passing the pc earlier, as in a loop, does not end it, and instructions
            // after the last access still run. With an exit pc of 0, the used-up trace is enough.
            const bool consumed = g_ls_verifier.s_ls_trace_idx == g_ls_verifier.s_ls_trace_n;
            if (e != 0 ? consumed && physical(pc) == physical(e) : consumed) break;
            if (g_ls_verifier.s_ls_mismatch || g_ls_verifier.s_ls_replay_done) break;
            if (steps >= kFuncStepCap) {
                cap = true;
                break;
            }
            const uint32_t at = pc;
            bool transfer = false;
            ++steps;
            if (!step(r, pc, transfer)) {
                unsupported = true;
                unsupported_word = fetch_word(at);
                break;
            }
        }
    }
    ++g_ls_verifier.s_lsf_checked;
    Divergence d{};
    d.frame = frame;
    d.entry = entry;
    d.pc = g_ls_verifier.s_ls_cur_pc;
    // The reason the replay stopped comes before the register comparison, since registers mean
    // little after a replay that went astray. Mismatch kinds 1, 2 and 3 become 6, 7 and 5 of
    // kFuncKinds.
    if (g_ls_verifier.s_ls_mismatch) {
        d.kind = g_ls_verifier.s_ls_m_kind == 1 ? 6 : g_ls_verifier.s_ls_m_kind == 2 ? 7 : 5;
        d.pc = g_ls_verifier.s_ls_m_pc;
        d.address = g_ls_verifier.s_ls_m_addr;
        d.interp = g_ls_verifier.s_ls_m_exp;
        d.compiled = g_ls_verifier.s_ls_m_act;
    } else if (g_ls_verifier.s_ls_replay_done) {
        d.kind = 8;
    } else if (cap) {
        d.kind = 10;
    } else if (unsupported) {
        d.kind = 11;
        // For an unsupported instruction this field holds the instruction word, not a value from
        // native code.
        d.compiled = unsupported_word;
    } else if (g_ls_verifier.s_ls_trace_idx < g_ls_verifier.s_ls_trace_n) {
        d.kind = 9;
    } else if (e != 0 && physical(pc) != physical(e)) {
        d.kind = 4;
        d.interp = pc;
        d.compiled = e;
    } else {
        // Reports the first difference, in the order general registers, hi, lo. If registers 4 and
        // 9 both differ, reg is 4.
        for (uint32_t i = 0; i < 32 && d.kind == 0; ++i)
            if (r.gpr[i] != after->gpr[i]) {
                d.kind = 1;
                d.reg = i;
                d.interp = r.gpr[i];
                d.compiled = after->gpr[i];
            }
        if (d.kind == 0 && r.hi != after->hi) {
            d.kind = 2;
            d.interp = r.hi;
            d.compiled = after->hi;
        } else if (d.kind == 0 && r.lo != after->lo) {
            d.kind = 3;
            d.interp = r.lo;
            d.compiled = after->lo;
        }
    }
    // The kept divergence is written only when one was found, so a clean run leaves it as it was.
    if (d.kind == 0) return;
    d.found = 1;
    d.steps = steps;
    keep_trace(d);
    g_ls_verifier.s_lsf_div = d;
}

// Prints the block level's divergence and counts, also when none was found. A null or zero-sized
// buffer gives 0. The register is printed as 0 because this level compares none.
int ls_get_diverge_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const Divergence& d = g_ls_verifier.s_ls_div;
    PsxTextOut out(buffer, size);
    out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
            "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d",
            static_cast<int>(d.found), d.kind < 10 ? kBlockKinds[d.kind] : "none", d.frame, d.entry,
            d.pc, d.address, d.interp, d.compiled, 0,
            static_cast<unsigned long long>(g_ls_verifier.s_ls_blocks_checked),
            g_ls_verifier.s_ls_frame_lo, g_ls_verifier.s_ls_frame_hi, d.idx);
    trace_json(out, d);
    return out.length();
}

// Prints the function level in the same way and adds the skip counts, which tell a window with no
// divergence from one where few calls could be compared.
int ls_get_func_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const Divergence& d = g_ls_verifier.s_lsf_div;
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    PsxTextOut out(buffer, size);
    out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
            "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
            "\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,"
            "\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
            "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"steps\":%u,\"div_idx\":%d",
            static_cast<int>(d.found), d.kind < 12 ? kFuncKinds[d.kind] : "none", d.frame, d.entry,
            d.pc, d.address, d.interp, d.compiled, static_cast<int>(d.reg),
            u(g_ls_verifier.s_lsf_checked), u(g_ls_verifier.s_lsf_skip_irq),
            u(g_ls_verifier.s_lsf_skip_overflow), u(g_ls_verifier.s_lsf_skip_unhandled),
            u(g_ls_verifier.s_lsf_skip_conflict), u(g_ls_verifier.s_lsf_skip_disabled),
            g_ls_verifier.s_lsf_frame_lo, g_ls_verifier.s_lsf_frame_hi, d.trace_ops, d.replay_ops,
            d.steps, d.idx);
    trace_json(out, d);
    return out.length();
}

// Zeroing the upper frames turns both levels off, and clearing the found flags lets them check
// again once a window is set.
void ls_verifier_reset() {
    psx_ram_fast_set(g_ls_mode, 0);
    psx_ram_fast_set(g_ls_replay_active, 0);
    g_ls_verifier.g_ls_suppress_record = 0;
    psx_block_end_attention_refresh();
    g_ls_verifier.g_ls_dirty_observe = 0;
    g_ls_verifier.s_ls_trace_n = g_ls_verifier.s_ls_trace_idx = 0;
    g_ls_verifier.s_ls_overflow = g_ls_verifier.s_ls_unreplayable = g_ls_verifier.s_ls_mismatch =
        g_ls_verifier.s_ls_replay_done = false;
    g_ls_verifier.s_ls_m_kind = g_ls_verifier.s_ls_m_pc = g_ls_verifier.s_ls_m_addr =
        g_ls_verifier.s_ls_m_exp = g_ls_verifier.s_ls_m_act = 0;
    g_ls_verifier.s_ls_cur_pc = 0;
    g_ls_verifier.s_ls_shadow_owner = 0;
    g_ls_verifier.s_ls_shadow_saw_exception = false;
    g_ls_verifier.s_lsf_frame_lo = g_ls_verifier.s_lsf_frame_hi = 0;
    g_ls_verifier.s_lsf_record_only = 0;
    g_ls_verifier.s_lsf_active = g_ls_verifier.s_lsf_saw_irq = g_ls_verifier.s_lsf_recording =
        false;
    g_ls_verifier.s_lsf_dispatch_entry = g_ls_verifier.s_lsf_entry = g_ls_verifier.s_lsf_frame = 0;
    g_ls_verifier.s_lsf_R0 = CPUState{};
    g_ls_verifier.s_lsf_div = Divergence{};
    g_ls_verifier.s_lsf_checked = g_ls_verifier.s_lsf_skip_irq = g_ls_verifier.s_lsf_skip_overflow =
        g_ls_verifier.s_lsf_skip_unhandled = 0;
    g_ls_verifier.s_lsf_skip_conflict = g_ls_verifier.s_lsf_skip_disabled = 0;
    g_ls_verifier.s_ls_frame_lo = g_ls_verifier.s_ls_frame_hi = 0;
    g_ls_verifier.s_ls_record_only = 0;
    g_ls_verifier.s_ls_prev_valid = false;
    g_ls_verifier.s_ls_block = 0;
    g_ls_verifier.s_ls_R0 = CPUState{};
    g_ls_verifier.s_ls_div = Divergence{};
    g_ls_verifier.s_ls_blocks_checked = 0;
}
