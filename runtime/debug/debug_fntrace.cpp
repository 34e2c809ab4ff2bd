/*
 * Watches each dispatched guest address and keeps three rings: the newest dispatches, moves of the
 * stack pointer between areas, and function entries for the targets asked for. fntrace_record
 * first writes the tail and informs the other subsystems, then checks for the start of the game,
 * and decides last whether to record the entry. Each ring has a running count that is reduced
 * modulo the ring's size on writing, so the count gives the next slot as well as the number of
 * entries. The arm list and the record-all flag choose the targets and can be filled from an
 * environment variable.
 */
#include "debug/debug_fntrace.h"

#include "content/text_xlate.h"
#include "debug/debug_parity_trace.h"
#include "host/host_frame_count.h"
#include "mods/mod_core_hooks.h"
#include "platform/platform_env.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"
#include "savestate/boot_state.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

DispatchTailEntry g_disp_tail[FNTRACE_DISP_TAIL_SIZE];
uint64_t g_disp_tail_seq = 0;
SpDomEntry g_spdom_ring[FNTRACE_SPDOM_SIZE];
uint64_t g_spdom_seq = 0;
FnTraceEntry g_fntrace_ring[FNTRACE_RING_SIZE];
uint64_t g_fntrace_seq = 0;
int32_t g_fntrace_game_started = 0;
uint32_t g_fntrace_game_entry_phys = 0;

namespace {

// Drops the top three address bits, so that 0x80010000 and 0xA0010000 both compare as 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kStackAreaBits = 0xFFFF0000u;
constexpr uint32_t kBiosProcessPointer = 0x108;
constexpr uint32_t kLowJumpLimit = 0x40;
constexpr char kSeparators[] = " \t\r\n,;";

uint32_t s_arm_targets[FNTRACE_ARM_MAX];
uint32_t s_arm_count = 0;
uint8_t s_arm_record_all = 0;
// The stack pointer with which the current area was entered, not that of the previous dispatch:
// moves inside an area leave it alone. 0 means none has been seen yet.
uint32_t s_spdom_prev_sp = 0;
uint64_t s_bail_flattened_seen = 0;

bool record_everything_env() {
    static PlatformEnvCached<bool> cached;
    return cached.get([] {
        const char* v = std::getenv("PSX_FNTRACE_ALL");
        return v != nullptr && v[0] != '\0' && v[0] != '0';
    });
}

bool armed(uint32_t target) {
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return true;
    return false;
}

// The thread control block word: the word at the address held in guest word 0x108.
uint32_t current_tcb() {
    // A null pointer word gives 0 instead of a read through address 0.
    const uint32_t pcb = psx_read_word(kBiosProcessPointer);
    return pcb == 0 ? 0 : psx_read_word(pcb & kPhysMask);
}

// A stack pointer that entered another area; apart from the hook's test so that it stays short.
[[gnu::noinline]] void stack_moved(const CPUState* cpu, uint32_t target, uint32_t sp) {
    // The first stack pointer seen has no predecessor, so it is only remembered and makes no
    // record.
    if (s_spdom_prev_sp != 0) {
        SpDomEntry& e = g_spdom_ring[g_spdom_seq % FNTRACE_SPDOM_SIZE];
        e.seq = g_spdom_seq;
        e.cycle = psx_get_cycle_count();
        e.prev_sp = s_spdom_prev_sp;
        e.new_sp = sp;
        e.target = target;
        e.ra = cpu->gpr[PSX_REG_RA];
        e.tcb = current_tcb();
        e.frame = static_cast<uint32_t>(s_frame_count);
        ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
}

void note_stack_move(const CPUState* cpu, uint32_t target) {
    const uint32_t sp = cpu->gpr[PSX_REG_SP];
    // Compares the upper halves only: 0x801FFFF0 to 0x801F0010 is no move, while 0x801F0010 to
    // 0x801EFFF0 is one, although it is only 32 bytes.
    if (((sp ^ s_spdom_prev_sp) & kStackAreaBits) != 0) stack_moved(cpu, target, sp);
}

// One function-entry record; kept out of the dispatch hook, which makes one only when asked to.
[[gnu::noinline]] void record_entry(const CPUState* cpu, uint32_t target, uint32_t ra,
                                    uint32_t sp) {
    FnTraceEntry& e = g_fntrace_ring[g_fntrace_seq % FNTRACE_RING_SIZE];
    ++g_fntrace_seq;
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

void mark_started(CPUState* cpu) {
    // Set before the calls below, so that code asking during them finds the game started and a
    // nested check cannot mark it twice.
    g_fntrace_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(cpu);
}

} // namespace

void fntrace_record(CPUState* cpu, uint32_t target) {
    mod_runtime_on_dispatch(target);
    const uint32_t ra = cpu->gpr[PSX_REG_RA];
    const uint32_t sp = cpu->gpr[PSX_REG_SP];
    // Written on every dispatch, whatever is armed. With a count of 130 the entry goes to slot 2.
    DispatchTailEntry& tail = g_disp_tail[g_disp_tail_seq % FNTRACE_DISP_TAIL_SIZE];
    tail.target = target;
    tail.ra = ra;
    tail.sp = sp;
    tail.cycle = psx_get_cycle_count();
    ++g_disp_tail_seq;
    note_stack_move(cpu, target);
    text_xlate_on_dispatch(cpu, target);
    parity_trace_note_dispatch(cpu, target);
    // Only a change of the counter matters: several increments between two dispatches make one
    // ledger record.
    if (g_psx_bail_flattened != s_bail_flattened_seen) {
        s_bail_flattened_seen = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    fntrace_maybe_mark_game_started(cpu, target);
    // Taken before the next line can set the flag, so the dispatch that jumps below physical 0x40
    // can still be recorded itself; later ones are dropped for as long as the flag stays set.
    const uint8_t was_frozen = g_insn_log_frozen;
    if ((target & kPhysMask) < kLowJumpLimit) g_insn_log_frozen = 1;
    if (!record_everything_env() && !s_arm_record_all && !armed(target)) return;
    if (was_frozen) return;
    record_entry(cpu, target, ra, sp);
}

void fntrace_arm(int64_t target) {
    // The parameter is 64 bits wide to keep -1 apart from the address 0xFFFFFFFF, which arrives as
    // 4294967295 and is added like any other.
    if (target == -1) {
        s_arm_record_all = 1;
    } else if (target == 0) {
        fntrace_arm_clear();
    } else {
        const uint32_t t = static_cast<uint32_t>(target);
        // A new target is dropped silently once the list is full.
        if (!armed(t) && s_arm_count < FNTRACE_ARM_MAX) s_arm_targets[s_arm_count++] = t;
    }
}

void fntrace_arm_clear() {
    s_arm_count = 0;
    s_arm_record_all = 0;
}

uint32_t fntrace_arm_count() {
    return s_arm_count;
}

uint32_t fntrace_arm_get(unsigned index) {
    return index < s_arm_count ? s_arm_targets[index] : 0;
}

void fntrace_arm_from_env(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return;
    const char* p = text;
    while (*p) {
        // strchr would also match the terminating null, but the loop condition has already ruled
        // that out.
        if (std::strchr(kSeparators, *p)) {
            ++p;
            continue;
        }
        const size_t len = std::strcspn(p, kSeparators);
        if (len == 3 && std::tolower(static_cast<unsigned char>(p[0])) == 'a' &&
            std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
            std::tolower(static_cast<unsigned char>(p[2])) == 'l') {
            s_arm_record_all = 1;
        } else {
            char* end = nullptr;
            // Base 0 reads "0x10" as 16 and "010" as octal 8.
            const long long v = std::strtoll(p, &end, 0);
            // The whole token must be a number, so "12zz" is ignored. Tokens act in order: a 0 in
            // the middle clears what came before it and keeps what follows.
            if (end == p + len) fntrace_arm(v);
        }
        p += len;
    }
}

void fntrace_clear() {
    // The slots keep their old contents, so readers must go by the count.
    g_fntrace_seq = 0;
}

void fntrace_set_game_range(uint32_t entry, uint32_t) {
    g_fntrace_game_entry_phys = entry & kPhysMask;
    g_fntrace_game_started = 0;
}

void fntrace_restore_game_started(int started) {
    g_fntrace_game_started = started ? 1 : 0;
}

void fntrace_mark_game_started_if_qualifying(CPUState* cpu, uint32_t target) {
    // Repeats the inline wrapper's test for direct callers. An entry of 0 means that no game has
    // been set.
    if (g_fntrace_game_started || g_fntrace_game_entry_phys == 0) return;
    const uint32_t phys = target & kPhysMask;
    const bool entry = phys == g_fntrace_game_entry_phys;
    const bool game_function = dirty_ram_text_image_registered() &&
                               psx_game_address_in_text(phys) && psx_game_text_native_ok(target);
    if (entry || game_function) mark_started(cpu);
}
