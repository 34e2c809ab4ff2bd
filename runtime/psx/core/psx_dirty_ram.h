// Dirty-RAM dispatch: running guest code whose compiled translation may be stale or that was
// never compiled. Every native route is tried first (unchanged compiled game text, overlays,
// mods); only then does the MIPS interpreter run the target, until control reaches code that can
// run natively, the caller's return address or the instruction guard.
#pragma once

#include "psx/core/psx_code_tracking.h"
#include "psx_cpu_state.h"

#include <array>
#include <cstdint>
#include <initializer_list>

// What the emulation thread is running, for diagnostics (a plain word the phase sampler reads
// from its own thread, shared with native shards). Every setter restores the previous value.
enum PsxExecPhase : int32_t {
    PSX_EXEC_PHASE_COMPILED = 0,
    PSX_EXEC_PHASE_INTERPRETING = 1,
    PSX_EXEC_PHASE_OVERLAY_SHARD = 2,
    PSX_EXEC_PHASE_NESTED_CALL = 3, // compiled or dispatched code called from interpreted code
    PSX_EXEC_PHASE_GPU_PORT = 4,
};
// How the last call run through the dispatcher for interpreted code ended. The values continue
// the call-return watch's outcome codes, which take them over unchanged.
enum PsxNonlocalExit : uint32_t {
    PSX_NL_EXIT_CALL_BAIL = 11,
    PSX_NL_EXIT_ESCAPED = 12, // returned with a nonzero pc
    PSX_NL_EXIT_RETURNED = 13,
};
// The first dispatch to PC 0: its return address, whether it came inside an exception and the
// dirty-RAM resume PC at that moment (all 0 before one happened).
struct PsxPcZeroRecord {
    uint64_t count;
    uint32_t addr;
    uint32_t ra;
    int32_t in_exception;
    uint32_t dirty_safe_resume_pc;
};
PsxPcZeroRecord psx_pczero_record();

// Which words were dispatched to, all segments together and per segment (KUSEG, KSEG0, KSEG1).
// A megabyte of zero-fill storage handed to the overlay capture by address: it stays out of the
// record, whose initialised fields would put it into every executable's data. Whoever clears a
// word's bit clears its segment bits with it (the dispatch skips marking a word whose bit is set
// again for the target it marked last).
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

// One distinct interpreted entry address.
struct DirtyRamPcEntry {
    uint32_t address; // physical; 0 = free slot
    uint64_t entries;
    uint64_t insns;
    uint64_t crc_samples;
    uint32_t crc;
    uint8_t crc_found;
    uint32_t ra;
};
// Forgets every entry of the per-PC table (diagnostics; part of psx_core_stats_clear()).
void dirty_ram_pc_table_clear();
const DirtyRamPcEntry* dirty_ram_pc_entry(uint32_t physical);
// The whole table, read-only, in index order; its size in *count.
const DirtyRamPcEntry* dirty_ram_pc_table(uint32_t* count);

// Calls per host frame at one guest address, with the last 32 finished frames.
struct DirtySiteFrame {
    uint32_t frame;
    uint32_t calls;
    uint64_t cycle; // guest cycle when the frame was closed
};
struct DirtySiteCounter {
    DirtySiteFrame history[32];
    uint64_t history_seq;
    uint32_t cur_count;
    uint32_t cur_frame; // 0xFFFFFFFF before the first call
    uint32_t max_per_frame;
};
void dirty_site_counter_note(DirtySiteCounter* counter);
// The three counters as JSON object members; the number of bytes written.
int dirty_ram_re954_json(char* buffer, int size);

// The interpreter instruction-log record a debug command reads, and its freeze trigger: the
// log freezes when the native-call route has been taken g_insn_freeze_nth times at
// g_insn_freeze_addr (physical).
struct DirtyInsnLogRecord {
    uint64_t seq;
    int32_t a;
    int32_t value;
    uint32_t frame;
    uint8_t b;
};
void dirty_ram_log_marker(int32_t a, int32_t value, int32_t b);

// The interpreter's block log: the record of the last block it entered (the target and the
// argument, temporary, stack and return registers at entry, with the host frame) and the number
// of records ever written; the record's sequence number is that number less one.
struct DirtyBlockLogRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t t0;
    uint32_t t1;
    uint32_t t2;
    uint32_t sp;
    uint32_t frame;
};
// Writes the record of a block entered at the target with the registers as they stand.
void dirty_ram_block_log_note(const CPUState* ctx, uint32_t target);
// The number of records ever written, and the latest one in *out when there is one.
uint64_t dirty_block_log_latest(DirtyBlockLogRecord* out);

// Outcome of the last failed span run.
struct DirtySpanFailure {
    uint32_t reason;
    uint32_t pc;
    uint32_t span_start;
    uint32_t span_end;
    uint32_t ra;
    uint32_t escaped_pc;
    uint64_t insns;
};

// Diagnostics that psx_core_stats_clear() forgets with the per-PC table.
struct DirtyRamStats {
    bool s_pc_table_claimed; // an entry was claimed since the last clear
    // The entry the last lookup found (null when none was found since the last clear): a wait
    // loop enters the same address every pass, and no entry moves or is freed but by a clear.
    DirtyRamPcEntry* s_last_entry;
};

struct PsxGameUnit;

// Targets lately found to have an answer that only the bound game unit's tables decide,
// direct-mapped by word address. A slot holds the complement of its target: the empty slot names
// 0xFFFFFFFF, which being misaligned is no target of any unit either.
struct DirtyUnitTargets {
    static constexpr uint32_t kSlots = 1024;
    const PsxGameUnit* unit; // the unit the slots were found for
    uint32_t complements[kSlots];
};

// Counters, logs and latches kept since start-up: no reset touches them.
struct DirtyRamProcess {
    uint64_t g_dirty_ram_blocks_run;
    uint64_t g_dirty_ram_insns_run;
    uint64_t g_dirty_window_dispatches;
    uint64_t g_dirty_ram_guard_yields;
    uint64_t g_dirty_ram_native_handoffs;
    uint64_t paths_replayed; // replays of a kept path that ran it whole, or to its end
    uint64_t g_dirty_pump_count;
    uint64_t g_dirty_pump_max_gap_insns;
    uint64_t g_dirty_ram_unsupported_midblock;
    uint64_t g_sentinel_reach_dirty;
    uint64_t g_async_rfe_fire_count;
    uint64_t g_pczero_count;
    // The first dispatch to PC 0 (see PsxPcZeroRecord).
    bool g_pczero_latched;
    uint32_t g_pczero_addr;
    uint32_t g_pczero_ra;
    int32_t g_pczero_in_exc;
    uint32_t g_pczero_dirty_safe;
    // The last entry the interpreter could not run.
    uint32_t g_dirty_ram_last_unsupported_entry;
    uint32_t g_dirty_ram_last_unsupported_entry_ra;
    uint32_t g_dirty_ram_last_unsupported_entry_sp;
    uint64_t g_dirty_ram_last_unsupported_insns;
    uint32_t g_dirty_ram_last_unsupported_pc;
    uint32_t g_dirty_ram_last_unsupported_insn;
    const char* g_dirty_ram_last_unsupported_reason = "";
    // Entries from interpreted code into compiled code at 0x8001A954, and dirty dispatches of
    // 0x8001A954 and 0x80046264.
    DirtySiteCounter g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
    DirtySiteCounter g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
    DirtySiteCounter g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};
    DirtyInsnLogRecord g_dirty_ram_insn_log;
    uint64_t g_dirty_ram_insn_log_seq;
    uint8_t g_insn_log_frozen;
    uint32_t g_insn_freeze_addr;
    uint32_t g_insn_freeze_count;
    uint32_t g_insn_freeze_nth;
    // The latest record and the one before it, by the parity of their numbers: a run whose first
    // instruction could not run takes its record back by its number alone.
    std::array<DirtyBlockLogRecord, 2> g_dirty_ram_block_log;
    uint64_t g_dirty_ram_block_log_seq;
    bool s_recursion_tripped; // the dispatch recursion guard halted once
    // What the interpreter learnt about jump targets of the bound game unit: the targets that are
    // no entry of it, and the dispatch targets whose segment-miss check records nothing.
    DirtyUnitTargets s_no_entry_targets;
    DirtyUnitTargets s_no_miss_targets;
};

// The entries of the per-PC table that the newest interpreter runs counted in (the newest
// DirtyRamTouched::kSlots of them), so that a wait loop's pass can tell whose counts it moved.
struct DirtyRamTouched {
    static constexpr uint32_t kSlots = 16;
    DirtyRamPcEntry* at[kSlots];
    uint64_t seq; // entries ever noted; the newest is at[(seq - 1) % kSlots]
};

// The dirty-RAM dispatch's record.
struct DirtyRamRecord {
    int32_t g_call_unit_depth;
    int32_t g_dirty_interp_active;
    int32_t g_exec_phase; // a PsxExecPhase
    int32_t g_mixed_depth;
    uint32_t g_nl_exit_code; // a PsxNonlocalExit (0 before the first call)
    uint32_t g_dirty_interp_chain_target;
    // Guest PC at which interpreted code or a dirty-RAM pump resumes after an interrupt check
    // (0 when none runs), and the site code of that pump.
    uint32_t g_dirty_safe_resume_pc;
    int32_t g_cosim_dirty_pump_site;
    // Guest address of the last block entered through the dirty-RAM dispatch (0 before the first).
    uint32_t g_psx_last_block;
    uint64_t s_last_dirty_irq_pump_insns; // interpreted instructions at the last interrupt pump
    uint32_t s_interp_entry_poll;
    // Interpreter entries at which the entry poll's check would not have ended quietly (a charge
    // waiting, or a rare condition holding), had it been its turn.
    uint64_t s_entry_polls_unquiet;
    DirtyRamTouched s_touched;
    uint32_t s_marked_target; // the target last marked in the dispatch bitmaps
    uint32_t s_span_lo;       // the span being run (physical; s_span_hi 0 when none)
    uint32_t s_span_hi;
    DirtySpanFailure s_span_failure;
    DirtyRamProcess process;
    DirtyRamStats stats;
};

extern DirtyRamRecord g_dirty_ram;

// Sets the phase for a scope and restores the previous one on every exit.
struct PsxExecPhaseScope {
    int32_t previous = g_dirty_ram.g_exec_phase;
    explicit PsxExecPhaseScope(PsxExecPhase phase) { g_dirty_ram.g_exec_phase = phase; }
    ~PsxExecPhaseScope() { g_dirty_ram.g_exec_phase = previous; }
    PsxExecPhaseScope(const PsxExecPhaseScope&) = delete;
    PsxExecPhaseScope& operator=(const PsxExecPhaseScope&) = delete;
};

// Nonzero when it ran the target (ctx->pc holds the next target, 0 = none).
int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t ret);
// Whether a dirty dispatch of the address would only run the compiled game function it enters or
// the interpreter (whose run DirtyRamPassMark follows): no site counted there, no span, overlay,
// native shard or mod route, not the exception sentinel.
bool dirty_ram_dispatch_is_plain(uint32_t address);

// What the interpreted part of a wait loop's pass moves, read where a pass ends (see
// psx_hle_poll_skip.h). A pass that repeats exactly moves the counts by the same amount every time
// and leaves everything kept as it found it; its per-PC entries are the newest ones noted.
struct DirtyRamPassEntry {
    DirtyRamPcEntry* at;
    uint64_t entries;
    uint64_t insns;
    uint64_t crc_samples;
    uint32_t crc;
    uint32_t ra;
    uint8_t crc_found;
};
struct DirtyRamPassMark {
    static constexpr uint32_t kCounts = 7;
    static constexpr uint32_t kKept = 22;
    uint64_t counts[kCounts];
    uint64_t kept[kKept];
    uint32_t entry_poll;
    uint64_t touched_seq;
    uint32_t touched; // entries noted since the mark before it (the newest `touched` of them)
    bool too_many;    // more entries noted since then than the list keeps
    DirtyRamPassEntry entries[DirtyRamTouched::kSlots];
};
// The mark now; `since` is the touched_seq of the mark before it.
void dirty_ram_pass_mark(DirtyRamPassMark* out, uint64_t since);
// Whether the interpreted part of the pass from a to b repeats: nothing kept moved, the same
// entries were counted in as in the pass before a, none of them took a new CRC or return address,
// the pump and the debug server's poll within a run cannot come due, and the entry poll would
// have ended quietly at every entry.
bool dirty_ram_pass_repeats(const DirtyRamPassMark& a, const DirtyRamPassMark& b);
// The interpreter entries from one entry poll (a quiet check when the pass repeats) to the next,
// counted by DirtyRamPassMark::entry_poll; 0 when the entry poll is off.
uint32_t dirty_ram_entry_poll_period();
// Moves on what `passes` more passes like the one from a to b move, from b.
void dirty_ram_pass_repeat(const DirtyRamPassMark& a, const DirtyRamPassMark& b, uint64_t passes);

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t* start, uint32_t* end);
void dirty_ram_span_set(uint32_t start, uint32_t end);
void dirty_ram_span_last_failure(DirtySpanFailure* out);
int dirty_ram_span_contains(uint32_t address);
int dirty_ram_interp_is_active();
int psx_exec_phase();

namespace dirty_ram_detail {
// The SPECIAL functions and primary opcodes the interpreter runs, one bit each.
constexpr uint64_t bits_of(std::initializer_list<uint32_t> codes) {
    uint64_t b = 0;
    for (const uint32_t c : codes)
        b |= uint64_t{1} << c;
    return b;
}
constexpr uint64_t kDecodableSpecial =
    bits_of({0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13,
             0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B});
constexpr uint64_t kDecodablePrimary =
    bits_of({0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
             0x0D, 0x0E, 0x0F, 0x10, 0x12, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
             0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E, 0x30, 0x32, 0x38, 0x3A});
} // namespace dirty_ram_detail

// Whether the word is plausible code (what an interpreted JAL asks of its target's first word).
// Inline, with the next: the call rules of every interpreted JAL ask both.
[[gnu::always_inline]] inline bool dirty_ram_word_looks_decodable(uint32_t word) {
    using namespace dirty_ram_detail;
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return false;
    const uint32_t op = word >> 26;
    if (op == 0) return (kDecodableSpecial >> (word & 63)) & 1;
    if (op == 1) {
        const uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (kDecodablePrimary >> op) & 1;
}

// The address whose entries from interpreted code into compiled code are counted (g_site_interp).
inline constexpr uint32_t kDirtyRamCountedEntry = 0x8001A954;

// Whether interp_enter_compiled refuses the target at once, counting nothing: the text guard
// passes no compiled game code and the target is not the counted entry.
inline bool interp_enter_compiled_refuses(uint32_t target) {
    return target != kDirtyRamCountedEntry && dirty_ram_text_guard_passes_none();
}

// Whether a call target is dirty code above the kernel's area (interpreted in place).
[[gnu::always_inline]] inline bool is_local_dirty_target(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFF;
    return (p < 0x800000 ? p & g_psx_ram_mask : p) > 0xFFFF && dirty_ram_is_dirty(address);
}
bool interp_enter_compiled(CPUState* ctx, uint32_t target);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next);
int psx_call_contract(CPUState* ctx, uint32_t expected_ra, uint32_t expected_sp);
int dirty_ram_finish_call_return(CPUState* ctx, uint32_t ret, uint32_t* next);

// A state load drops the interpreter's pending load delay and re-bases its interrupt pumps.
void dirty_ram_ld_delay_discard();
void dirty_ram_irq_ambient_resync_after_restore();

// Marks now as the last interrupt pump made on behalf of interpreted code.
void dirty_ram_note_pump_point();

// The per-word bitmaps of interpreted code: all of them, or one page's part after a CPU store.
void dirty_ram_interp_bitmaps_clear();
void dirty_ram_interp_page_clear(uint32_t page);
