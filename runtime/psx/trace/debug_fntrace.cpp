/*
 * Keeps the dispatcher's history and decides when the game counts as started. The inline
 * fntrace_pass writes a tail entry on each pass and calls in here for the rarer work: a stack
 * move, a new bail, an armed target or a possible game start. All of it shares the g_fntrace
 * record, whose counts run on past the ring sizes and pick a slot by modulo. A run of repeated
 * passes is held as a model and written into the tail ring only when a later run replaces it.
 */
#include "psx/trace/debug_fntrace.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/trace/debug_fntrace_pass.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Constant-initialised, so the inline readers in other units find zeros even during static
// start-up.
constinit FntraceRecord g_fntrace{};

namespace {

// Drops the three segment bits: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kBiosProcessPointer = 0x108;
constexpr char kSeparators[] = " \t\r\n,;";

// Must follow every change to the arm list or to record-all: a pass tests this flag, not the list,
// so a stale 0 would leave new targets unrecorded.
void note_armed_any() {
    g_fntrace.process.g_fntrace_armed_any =
        g_fntrace.process.s_arm_count != 0 || g_fntrace.process.s_arm_record_all != 0 ? 1 : 0;
}

// Works beside the arm list and is not part of the armed flag, so fntrace_arm_clear does not turn
// it off.
bool record_everything_env() {
    return fenwarp_switch::PSX_FNTRACE_ALL();
}

// Compares all 32 bits: arming 0x80010000 does not catch a dispatch to 0xA0010000.
bool armed(uint32_t target) {
    for (uint32_t i = 0; i < g_fntrace.process.s_arm_count; ++i)
        if (g_fntrace.process.s_arm_targets[i] == target) return true;
    return false;
}

// The thread control block word: the word at the address held in guest word 0x108.
uint32_t current_tcb() {
    const uint32_t pcb = psx_read_word(kBiosProcessPointer);
    // A zero pointer gives 0 instead of whatever word lies at address 0.
    return pcb == 0 ? 0 : psx_read_word(pcb & kPhysMask);
}

// The side effects that belong to one game start. Callers test the mark first, so they run again
// only after the mark has been cleared.
void mark_started(CPUState* cpu) {
    g_fntrace.g_fntrace_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    savestate_hooks().boot_state_trigger_capture(cpu);
}

// A repetition beyond the tail's count was left by a count set back (only tests do that) and
// stands for nothing.
bool repeat_covers(uint64_t seq) {
    // The initial record has first and end both 0 and so covers nothing, which keeps its period of
    // 0 out of the modulo in repeated_entry.
    return seq >= g_fntrace.stats.s_repeat.first && seq < g_fntrace.stats.s_repeat.end &&
           g_fntrace.stats.s_repeat.end <= g_fntrace.stats.g_disp_tail_seq;
}

// Rebuilds an entry from the model. With first 10, period 2 and step 100, entry 13 has offset 3:
// it is model[1], moved on by (3 / 2 + 1) * 100 = 200 cycles.
DispatchTailEntry repeated_entry(uint64_t seq) {
    const uint64_t offset = seq - g_fntrace.stats.s_repeat.first;
    DispatchTailEntry e = g_fntrace.stats.s_repeat.model[offset % g_fntrace.stats.s_repeat.period];
    e.cycle += (offset / g_fntrace.stats.s_repeat.period + 1) * g_fntrace.stats.s_repeat.step;
    return e;
}

// Writes the kept repetition's entries from `from` on into their slots.
void write_out_repeat(uint64_t from) {
    const uint64_t start = std::max(from, g_fntrace.stats.s_repeat.first);
    // Also returns for the initial empty record, before its period of 0 is divided by.
    if (start >= g_fntrace.stats.s_repeat.end) return;
    const uint64_t offset = start - g_fntrace.stats.s_repeat.first;
    uint32_t index = static_cast<uint32_t>(offset % g_fntrace.stats.s_repeat.period);
    uint64_t cycles =
        (offset / g_fntrace.stats.s_repeat.period + 1) * g_fntrace.stats.s_repeat.step;
    for (uint64_t seq = start; seq < g_fntrace.stats.s_repeat.end; ++seq) {
        DispatchTailEntry e = g_fntrace.stats.s_repeat.model[index];
        e.cycle += cycles;
        g_fntrace.stats.g_disp_tail[seq % FNTRACE_DISP_TAIL_SIZE] = e;
        // Stepping the index and the cycle offset by hand gives what repeated_entry computes,
        // without a division for each entry.
        if (++index == g_fntrace.stats.s_repeat.period) {
            index = 0;
            cycles += g_fntrace.stats.s_repeat.step;
        }
    }
}

} // namespace

void fntrace_stack_moved(const CPUState* cpu, uint32_t target, uint32_t sp) {
    // A held value of 0 means no stack has been seen yet: the first one becomes the baseline and
    // is not recorded as a move.
    if (g_fntrace.g_fntrace_stack_sp != 0) {
        SpDomEntry& e =
            g_fntrace.stats.g_spdom_ring[g_fntrace.stats.g_spdom_seq % FNTRACE_SPDOM_SIZE];
        e.seq = g_fntrace.stats.g_spdom_seq;
        e.cycle = psx_get_cycle_count();
        e.prev_sp = g_fntrace.g_fntrace_stack_sp;
        e.new_sp = sp;
        e.target = target;
        e.ra = cpu->gpr[PSX_REG_RA];
        e.tcb = current_tcb();
        e.frame = static_cast<uint32_t>(s_frame_count);
        ++g_fntrace.stats.g_spdom_seq;
    }
    // Set only when the area changes, so the next move's prev_sp is the pointer with which this
    // area was entered, not the last one used in it.
    g_fntrace.g_fntrace_stack_sp = sp;
}

void fntrace_note_bail(uint32_t target, uint32_t ra, uint32_t sp) {
    // Takes over the whole count at once: several bails between two passes make one record, and
    // later passes stay quiet until the count changes again.
    g_fntrace.g_fntrace_bail_seen = g_dispatch.process.g_psx_bail_flattened;
    psx_bail_record(g_dispatch.g_debug_current_func_addr, sp, target, ra);
}

void fntrace_record_if_armed(const CPUState* cpu, uint32_t target, uint32_t ra, uint32_t sp) {
    if (!record_everything_env() && !g_fntrace.process.s_arm_record_all && !armed(target)) return;
    // The ring takes 4194304 entries of 36 bytes, 144 MiB, so it is not allocated before something
    // matches. If that fails, the count must stay as it is, because a count above 0 promises a
    // ring.
    if (!fntrace_ring_allocate()) return;
    FnTraceEntry& e =
        g_fntrace.process.g_fntrace_ring[g_fntrace.stats.g_fntrace_seq % FNTRACE_RING_SIZE];
    ++g_fntrace.stats.g_fntrace_seq;
    // Filled by position, so the order must follow FnTraceEntry's fields; registers 6, 7 and 19
    // are a2, a3 and s3.
    e = FnTraceEntry{static_cast<uint32_t>(s_frame_count),
                     target,
                     ra,
                     cpu->gpr[PSX_REG_A0],
                     cpu->gpr[PSX_REG_A1],
                     cpu->gpr[6],
                     cpu->gpr[7],
                     cpu->gpr[19],
                     sp};
}

DispatchTailEntry fntrace_tail_entry(uint64_t seq) {
    if (repeat_covers(seq)) return repeated_entry(seq);
    return g_fntrace.stats.g_disp_tail[seq % FNTRACE_DISP_TAIL_SIZE];
}

void fntrace_tail_repeat(uint32_t period, uint64_t times, uint64_t cycle_step) {
    // The repeated entries, read first: the repetitions may wrap over their slots.
    const uint64_t seq = g_fntrace.stats.g_disp_tail_seq;
    std::array<DispatchTailEntry, FNTRACE_DISP_TAIL_SIZE / 2> model;
    for (uint32_t j = 0; j < period; ++j)
        model[j] = fntrace_tail_entry(seq - period + j);
    // Example of what survives: at count 200, 10 repetitions of 4 entries give end 240, so entries
    // from 112 on stay readable. Older ones must not be written out, as their slots may already
    // hold newer entries.
    const uint64_t end = seq + times * period;
    // Of the repetition before, only what stays among the newest ring's worth can still be read.
    if (g_fntrace.stats.s_repeat.end <= seq)
        write_out_repeat(end > FNTRACE_DISP_TAIL_SIZE ? end - FNTRACE_DISP_TAIL_SIZE : 0);
    // The old model may be replaced only now, after the entries still needed from it have been
    // read or written out.
    std::copy_n(model.begin(), period, g_fntrace.stats.s_repeat.model);
    g_fntrace.stats.s_repeat.first = seq;
    g_fntrace.stats.s_repeat.end = end;
    g_fntrace.stats.s_repeat.step = cycle_step;
    g_fntrace.stats.s_repeat.period = period;
    g_fntrace.stats.g_disp_tail_seq = end;
}

// A failed allocation leaves the pointer null, so the next call tries again.
bool fntrace_ring_allocate() {
    if (g_fntrace.process.g_fntrace_ring == nullptr)
        g_fntrace.process.g_fntrace_ring =
            heap_table_new<FnTraceEntry>(FNTRACE_RING_SIZE, HeapTableKind::debug);
    return g_fntrace.process.g_fntrace_ring != nullptr;
}

void fntrace_record(CPUState* cpu, uint32_t target) {
    fntrace_pass(cpu, target);
}

void fntrace_arm(int64_t target) {
    // The 64-bit argument keeps -1 apart from 0xFFFFFFFF, which is an ordinary target.
    if (target == -1) {
        g_fntrace.process.s_arm_record_all = 1;
    } else if (target == 0) {
        fntrace_arm_clear();
    } else {
        const uint32_t t = static_cast<uint32_t>(target);
        if (!armed(t) && g_fntrace.process.s_arm_count < FNTRACE_ARM_MAX)
            g_fntrace.process.s_arm_targets[g_fntrace.process.s_arm_count++] = t;
    }
    note_armed_any();
}

void fntrace_arm_clear() {
    g_fntrace.process.s_arm_count = 0;
    g_fntrace.process.s_arm_record_all = 0;
    note_armed_any();
}

uint32_t fntrace_arm_count() {
    return g_fntrace.process.s_arm_count;
}

uint32_t fntrace_arm_get(unsigned index) {
    return index < g_fntrace.process.s_arm_count ? g_fntrace.process.s_arm_targets[index] : 0;
}

// Tokens take effect from left to right, so a 0 drops what stood before it:
// "0x80010000,0,0x80020000" leaves only the last target armed.
void fntrace_arm_from_text(const char* text) {
    if (text == nullptr) return;
    const char* p = text;
    while (*p) {
        // strchr would also match the terminating null, so the loop has to test for the end first.
        if (std::strchr(kSeparators, *p)) {
            ++p;
            continue;
        }
        const size_t len = std::strcspn(p, kSeparators);
        if (len == 3 && std::tolower(static_cast<unsigned char>(p[0])) == 'a' &&
            std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'l') {
            g_fntrace.process.s_arm_record_all = 1;
            note_armed_any();
        } else {
            char* end = nullptr;
            const long long v = std::strtoll(p, &end, 0);
            // A number counts only if it fills the whole token; "12x" is skipped. Base 0 reads
            // "0x10" as 16 and "010" as 8.
            if (end == p + len) fntrace_arm(v);
        }
        p += len;
    }
}

void fntrace_clear() {
    // The ring stays allocated and is filled again from slot 0.
    g_fntrace.stats.g_fntrace_seq = 0;
}

void fntrace_set_game_range(uint32_t entry, uint32_t) {
    g_fntrace.g_fntrace_game_entry_phys = entry & kPhysMask;
    g_fntrace.g_fntrace_game_started = 0;
}

void fntrace_mark_game_started(CPUState* cpu) {
    if (!g_fntrace.g_fntrace_game_started) mark_started(cpu);
}

void fntrace_restore_game_started(int started) {
    g_fntrace.g_fntrace_game_started = started ? 1 : 0;
}

void fntrace_mark_game_started_if_qualifying(CPUState* cpu, uint32_t target) {
    // An entry of 0 turns the search off, so no target can qualify before the game range is set.
    if (g_fntrace.g_fntrace_game_started || g_fntrace.g_fntrace_game_entry_phys == 0) return;
    const uint32_t phys = target & kPhysMask;
    const bool entry = phys == g_fntrace.g_fntrace_game_entry_phys;
    // The entry is compared by physical address, so any segment's view of it qualifies; the check
    // of the code in RAM gets the target as dispatched.
    const bool game_function = dirty_ram_text_image_registered() &&
                               psx_game_address_in_text(phys) && psx_game_text_native_ok(target);
    if (entry || game_function) mark_started(cpu);
}
