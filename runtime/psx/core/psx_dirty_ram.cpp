#include "psx/core/psx_dirty_ram.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_pages.h"
#include "platform/platform_stack.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cpu_exceptions.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interp_decode.h"
#include "psx/core/psx_interp_fast.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_unknown_dispatch.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/trace/debug_crash.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

constinit DirtyRamRecord g_dirty_ram{};
uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

namespace {
// The last register a block record keeps of those from a0 on, which the shared names leave out.
constexpr int kRegT2 = 10;

constexpr uint32_t kInstructionGuard = 1000000;
constexpr uint32_t kPumpGap = 4096;
constexpr uint32_t kDebugPollSteps = 4096; // run iterations from one debug-server poll to the next
constexpr uint32_t kHeldPaths = 256;       // the paths kept, by first word
constexpr uint32_t kHeldPathSteps = 12;    // the iterations a path keeps at most
constexpr uint32_t kWithSlot = 2;          // the cycles of a held transfer and its delay slot
constexpr uint32_t kEntryPollPeriod = 64;  // interpreter entries from one entry poll to the next
constexpr uint32_t kPcTableSize = 262144;
constexpr uint32_t kKernelArea = 0x10000;
constexpr uint32_t kSite954 = kDirtyRamCountedEntry;
constexpr uint32_t kSite264 = 0x80046264;

enum PumpSite : int32_t {
    kSiteTaken = 1,
    kSiteReturn = 2,
    kSiteBoundary = 3,
    kSiteGuard = 4,
    kSiteCallReturn = 5,
    kSiteExit = 6,
};

DirtyRamPcEntry* const g_dirty_ram_pc_table =
    heap_table_startup<DirtyRamPcEntry>(kPcTableSize, "interpreted code table");

uint32_t masked(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFF;
    return p < 0x800000 ? p & g_psx_ram_mask : p;
}

// Restores the run flag and phase a dirty dispatch found, on every exit.
struct PhaseScope {
    int32_t active = g_dirty_ram.g_dirty_interp_active;
    int32_t phase = g_dirty_ram.g_exec_phase;
    PhaseScope(int32_t a, PsxExecPhase p) {
        g_dirty_ram.g_dirty_interp_active = a;
        g_dirty_ram.g_exec_phase = p;
    }
    ~PhaseScope() {
        g_dirty_ram.g_dirty_interp_active = active;
        g_dirty_ram.g_exec_phase = phase;
    }
};

constexpr int64_t kRecursionLimitFloor = 32;
constexpr int64_t kMixedStackFloorKb = 64;

void recursion_guard() {
    // No limit is below the floor, so a shallow dispatch needs no look at the setting.
    if (g_dispatch.g_psx_dispatch_depth <= kRecursionLimitFloor) return;
    const int64_t limit = std::max(fenwarp_switch::PSX_RECURSION_LIMIT(), kRecursionLimitFloor);
    if (g_dispatch.g_psx_dispatch_depth > limit && !g_dirty_ram.process.s_recursion_tripped) {
        g_dirty_ram.process.s_recursion_tripped = true;
        psx_fatal_halt("dispatch recursion guard tripped \u2014 runaway self-call (see "
                       "dispatch_depth + dirty_block cycle for the recursing PC)");
    }
}

// The probe of pc_entry_slot.
[[gnu::noinline]] DirtyRamPcEntry* pc_entry_probe(uint32_t physical, bool claim) {
    uint32_t h = physical * 0x379B1u;
    for (uint32_t tried = 0; tried < 128; tried += 2, h += 2) {
        for (uint32_t k = 0; k < 2; ++k) {
            DirtyRamPcEntry& e = g_dirty_ram_pc_table[(h + k) & (kPcTableSize - 1)];
            if (e.address == physical) return &e;
            if (e.address == 0) {
                if (!claim) return nullptr;
                e.address = physical;
                g_dirty_ram.stats.s_pc_table_claimed = true;
                return &e;
            }
        }
    }
    return nullptr;
}

// The entry of the address (claimed for it when `claim` and free slots allow), else null. Inline
// where a wait loop's every pass asks it for the entry it asked the pass before.
[[gnu::always_inline]] inline DirtyRamPcEntry* pc_entry_slot(uint32_t physical, bool claim) {
    DirtyRamPcEntry*& last = g_dirty_ram.stats.s_last_entry;
    if (last != nullptr && last->address == physical) return last;
    DirtyRamPcEntry* e = pc_entry_probe(physical, claim);
    if (e != nullptr) last = e;
    return e;
}

void mark_dispatch_bitmaps(uint32_t target) {
    const uint32_t p = target & 0x1FFFFFFF;
    if (p >= g_memory_bus.g_psx_ram_size) return;
    const uint32_t word = p >> 7, bit = 1u << ((target >> 2) & 31);
    // The last target marked is marked still while its word's bit is: every clear takes the
    // segment bits of a word with its bit.
    uint32_t& last = g_dirty_ram.s_marked_target;
    if (target == last && (g_dirty_ram_dispatch_pc_bitmap[word] & bit) != 0) return;
    last = target;
    g_dirty_ram_dispatch_pc_bitmap[word] |= bit;
    const uint32_t seg = target >> 29;
    const int plane = seg == 0 ? 0 : seg == 4 ? 1 : seg == 5 ? 2 : -1;
    if (plane >= 0) g_dirty_ram_dispatch_seg_bitmap[plane][word] |= bit;
}

// Whether the entry poll's check would end at the block end's quiet test, but for the polls' turn:
// no charge waits to be flushed and nothing rare holds.
[[gnu::always_inline]] inline bool entry_poll_would_be_quiet(const CPUState* ctx) {
    return !psx_block_end_charge_waits() && psx_block_end_rare(ctx) == 0;
}

bool entry_poll_on() {
    return fenwarp_switch::PSX_DIRTY_ENTRY_POLL();
}

// The interrupt check of pump_check when it is not quiet.
[[gnu::noinline]] void pump_check_published(CPUState* ctx, uint32_t resume, int32_t site) {
    const uint32_t saved_pc = g_dirty_ram.g_dirty_safe_resume_pc;
    const int32_t saved_site = g_dirty_ram.g_cosim_dirty_pump_site;
    g_dirty_ram.g_dirty_safe_resume_pc = resume;
    g_dirty_ram.g_cosim_dirty_pump_site = site;
    psx_check_interrupts(ctx);
    g_dirty_ram.g_dirty_safe_resume_pc = saved_pc;
    g_dirty_ram.g_cosim_dirty_pump_site = saved_site;
}

// Interrupt check with a published resume pc and pump site; both are restored afterwards. The
// quiet outcome reads neither, so it needs no publishing (and stays inline). True when the block
// end's inline quiet test alone decided (nothing but the check's counts changed); in_hold: the
// fast steps' hold holds (the test is then the hold's own form).
[[gnu::always_inline]] inline bool pump_check(CPUState* ctx, uint32_t resume, int32_t site,
                                              bool in_hold = false) {
    if (in_hold ? psx_block_end_quiet_now(ctx) : psx_block_end_quiet(ctx)) return true;
    if (!psx_check_interrupts_quiet_rest(ctx)) pump_check_published(ctx, resume, site);
    return false;
}

// Where the pump leaves the run: a bail, or an exception entry that moved the pc, ends it.
[[gnu::always_inline]] inline int pump_outcome(CPUState* ctx, uint32_t pc) {
    if (g_dispatch.g_psx_call_bail) return 1;
    const uint32_t cur = ctx->pc;
    if (cur == 0 && pc != 0) {
        ctx->pc = pc;
        ++g_dirty_ram.process.g_async_rfe_fire_count;
        return 0;
    }
    if (cur != 0 && ((cur ^ pc) & 0x1FFFFFFF) != 0) return 1;
    ctx->pc = pc;
    return 0;
}

// Pumps interrupts at pc when the caller has found that no check ran there at this cycle;
// *quiet_test tells whether the inline quiet test alone decided.
[[gnu::always_inline]] inline int pump_unchecked_at(CPUState* ctx, uint32_t pc, int32_t site,
                                                    bool* quiet_test, bool in_hold = false) {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    ctx->pc = pc;
    *quiet_test = pump_check(ctx, pc, site, in_hold);
    return pump_outcome(ctx, pc);
}

// Pumps interrupts at pc; 0 to continue at pc, 1 when a bail or an exception entry redirected.
int pump_at(CPUState* ctx, uint32_t pc, int32_t site) {
    bool quiet_test = false;
    if (!psx_interrupts_checked_at_current_cycle(pc))
        return pump_unchecked_at(ctx, pc, site, &quiet_test);
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    ctx->pc = pc;
    return pump_outcome(ctx, pc);
}

bool mixed_stack_exhausted() {
    if (!fenwarp_switch::PSX_MIXED_OWNER()) return false;
    const int64_t stack_kb = std::max(fenwarp_switch::PSX_MIXED_STACK_KB(), kMixedStackFloorKb);
    return platform_stack_in_use() > static_cast<uintptr_t>(stack_kb) * 1024;
}

// Runs the compiled game code of the target's entry (the game tables found it runnable) with the
// mixed-frame depth raised. Nothing between that lookup and the run can change the text guard's
// answer, so the entry is not looked up again. Inline in the dirty dispatch, which runs it twice
// for each kernel call of a wait loop.
[[gnu::always_inline]] inline void run_game_compiled(CPUState* ctx, uint32_t target,
                                                     const PsxGameDispatchEntry* entry) {
    ++g_dirty_ram.g_mixed_depth;
    ls_func_enter(target, 1);
    {
        PsxExecPhaseScope phase(PSX_EXEC_PHASE_NESTED_CALL);
        psx_game_run_entry(ctx, target, entry);
    }
    ls_func_exit(target, ctx, 1);
    --g_dirty_ram.g_mixed_depth;
}

// The target's slot in the set, which forgets what it found for another unit.
uint32_t& unit_target_slot(DirtyUnitTargets& c, uint32_t target) {
    if (c.unit != g_game_tables.g_psx_game_unit) {
        c = DirtyUnitTargets{};
        c.unit = g_game_tables.g_psx_game_unit;
    }
    return c.complements[(target >> 2) % DirtyUnitTargets::kSlots];
}

// Whether the target is no entry of the bound game unit, looked up once per target and unit.
bool no_game_entry_at(uint32_t target) {
    uint32_t& slot = unit_target_slot(g_dirty_ram.process.s_no_entry_targets, target);
    if (slot == ~target) return true;
    if (psx_game_is_function_entry(target) != 0) return false;
    slot = ~target;
    return true;
}

// Whether a lookup of compiled game code at the target may find any: what the interpreter asks
// before every lookup it makes at a jump target or the next address (the answer no is the lookup's
// own answer, which it gives without any effect).
[[gnu::always_inline]] inline bool game_entry_possible(uint32_t target) {
    return !dirty_ram_text_guard_passes_none() && !no_game_entry_at(target);
}

// The compiled game code the interpreter may enter at the target (psx_game_native_entry).
inline const PsxGameDispatchEntry* interp_native_entry(uint32_t target) {
    return game_entry_possible(target) ? psx_game_native_entry(target) : nullptr;
}

void note_unsupported(uint32_t entry, uint32_t entry_ra, uint32_t entry_sp, uint64_t insns) {
    g_dirty_ram.process.g_dirty_ram_last_unsupported_entry = entry;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_ra = entry_ra;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_sp = entry_sp;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_insns = insns;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_pc = g_interp.g_unsupported_pc;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_insn = g_interp.g_unsupported_insn;
    g_dirty_ram.process.g_dirty_ram_last_unsupported_reason = g_interp.g_unsupported_reason;
}

// Tries the native routes for a still-dirty address reached by a taken transfer.
bool native_handoff(CPUState* ctx, uint32_t pc, bool may_hand_off) {
    if (psx_overlay_static_can_dispatch(pc)) return true;
    if (overlay_loader_is_candidate(pc & 0x1FFFFFFF) && g_overlay_loader_table.dispatch(ctx, pc))
        return true;
    // interp_enter_compiled notes the site counter's target before it looks up anything.
    if (may_hand_off && (pc == kSite954 || game_entry_possible(pc)) &&
        interp_enter_compiled(ctx, pc))
        return true;
    if (g_psx_mod_function_entry_hooks && mod_hooks().function_entry(ctx, pc)) return true;
    return g_psx_mod_function_replacements != 0 &&
           mod_hooks().try_function_replacement(ctx, pc) != 0;
}

// Whether native_handoff's refusal of pc stands as long as nothing but fast steps runs, its overlay
// probe counting one address miss each time: no hand-off into compiled game code is tried (or it
// is refused at once: no compiled game code can be found at pc, which no fast step changes), no mod
// entry hook or function replacement is set, no overlay entry can be at pc and pc is no overlay
// loader candidate.
bool handoff_refusal_repeats(uint32_t pc, bool may_hand_off) {
    return (!may_hand_off || (pc != kSite954 && !game_entry_possible(pc))) &&
           (g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements) == 0 &&
           psx_overlay_static_outside_span(pc) && !overlay_loader_is_candidate(pc & 0x1FFFFFFF);
}

// The targets a hold found to continue the run: a loop's transfers (a forward branch and the jump
// back, say) each have one; the oldest gives way to a new one. 0 is none (a target of 0 ends the
// run).
struct ContinueTargets {
    uint32_t pcs[2] = {};
    uint32_t next = 0;
    bool has(uint32_t pc) const { return pcs[0] == pc || pcs[1] == pc; }
    void add(uint32_t pc) {
        pcs[next] = pc;
        next ^= 1;
    }
};

enum class RunEnd { kDone, kUnsupportedFirst };

// What the run's held steps see of the run that hands them on.
struct HeldRunBounds {
    uint32_t ret;       // the return address that ends the run (0: none)
    bool stop_at_taken; // every taken transfer ends the run
    bool may_hand_off;  // a taken transfer may go to compiled game code
    bool sequential;    // a sequential step cannot go to compiled game code
    bool backdrop_live; // the back-drop hook's switch as the hold found it
    // Compared as one word: the key compares the bounds on every replay.
    bool operator==(const HeldRunBounds& o) const {
        static_assert(sizeof(HeldRunBounds) == sizeof(uint64_t) &&
                      std::has_unique_object_representations_v<HeldRunBounds>);
        return std::memcmp(this, &o, sizeof o) == 0;
    }
};

// Where the held steps left the run: at pc, with the step there still to run (the general loop
// runs it), or ended by the step of iteration i with ctx->pc set.
struct HeldRunEnd {
    uint32_t pc;
    uint64_t i;
    uint32_t dirty_page;
    InterpDecoded* following;
    bool done;
    bool hold_lost; // the last step was a read after which the hold did not stand
    bool at_rest;   // the load-delay model was found at rest (else it may or may not be)
    bool at_head;   // the steps closed their path: pc is its first word, the loop's head again
};

// Everything outside the run that the held steps' tests of a word read, but for the word, its
// cache line, its coverage epoch and the dirty pages: the run's bounds, whether a widescreen count
// sends words of a form to the general step, the site tables, what makes a call leave its target
// to a route of its own, and what the refusal of a hand-off depends on. While it is equal, a word
// the tests passed passes them again with the same outcome.
struct HeldPathKey {
    HeldRunBounds bounds;
    uint32_t site_tables_gen;
    uint32_t routes; // HeldRoute bits
    bool guard_passes_none;
    uint32_t span_lo, span_hi;
    uint32_t overlay_lo, overlay_hi;
    const PsxGameUnit* unit;
    uint32_t ram_mask; // the steps' word addresses depend on it
    PsxDispatchHookFn override_hook;
};

// What sends words or calls to routes of their own, one bit each: the widescreen counts that
// are not zero, a verifier replay or precise slice, mod entry hooks or replacements. All are
// clear in a plain session, which one test tells.
enum HeldRoute : uint32_t {
    kHeldRouteSxyCull = 1u << 0,
    kHeldRouteSignedXBound = 1u << 1,
    kHeldRouteAngle = 1u << 2,
    kHeldRouteViewportWidth = 1u << 3,
    kHeldRouteMaskedReject = 1u << 4,
    kHeldRouteReplayOrPrecise = 1u << 5,
    kHeldRouteModEntry = 1u << 6,
};

[[gnu::always_inline]] inline uint32_t held_routes() {
    const int32_t cull = g_ws_sites.process.g_psx_ws_sxy_cull_n,
                  bound = g_ws_sites.process.ws_signed_x_bound_n,
                  angle = g_ws_cone.process.ws_angle_n,
                  width = g_ws_config.process.ws_local_viewport_width_site_count,
                  reject = g_ws_sites.process.ws_masked_reject_n,
                  replay = g_ls_replay_active | g_precise_slices.g_precise_mode,
                  mods = g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements;
    if ((cull | bound | angle | width | reject | replay | mods) == 0) return 0;
    return (cull != 0 ? kHeldRouteSxyCull : 0u) | (bound != 0 ? kHeldRouteSignedXBound : 0u) |
           (angle != 0 ? kHeldRouteAngle : 0u) | (width != 0 ? kHeldRouteViewportWidth : 0u) |
           (reject != 0 ? kHeldRouteMaskedReject : 0u) |
           (replay != 0 ? kHeldRouteReplayOrPrecise : 0u) | (mods != 0 ? kHeldRouteModEntry : 0u);
}

HeldPathKey held_path_key(const HeldRunBounds& b) {
    return {b,
            g_ws_sites.process.g_ws_site_tables_gen,
            held_routes(),
            dirty_ram_text_guard_passes_none(),
            g_dirty_ram.s_span_lo,
            g_dirty_ram.s_span_hi,
            psx_overlay_detail::g_overlay_tables.g_entry_lo,
            psx_overlay_detail::g_overlay_tables.g_entry_hi,
            g_game_tables.g_psx_game_unit,
            g_psx_ram_mask,
            g_psx_func_override_hook};
}

// Whether the key is the one held_path_key would make now, read field by field. Bounds that may
// hand off hold the text guard's answer as found in the same hold (sequential), so equal bounds
// of that kind answer the guard's field too.
[[gnu::always_inline]] inline bool held_path_key_holds(const HeldPathKey& k,
                                                       const HeldRunBounds& b) {
    return k.site_tables_gen == g_ws_sites.process.g_ws_site_tables_gen && k.bounds == b &&
           k.ram_mask == g_psx_ram_mask && k.unit == g_game_tables.g_psx_game_unit &&
           k.span_hi == g_dirty_ram.s_span_hi && k.span_lo == g_dirty_ram.s_span_lo &&
           k.overlay_lo == psx_overlay_detail::g_overlay_tables.g_entry_lo &&
           k.overlay_hi == psx_overlay_detail::g_overlay_tables.g_entry_hi &&
           k.override_hook == g_psx_func_override_hook && k.routes == held_routes() &&
           (b.may_hand_off || k.guard_passes_none == dirty_ram_text_guard_passes_none());
}

// What a kept transfer's target depends on: nothing (a jump or call), the register a JR reads,
// or whether the two registers a branch compares are equal, or unequal, as they were.
enum class HeldTest : uint8_t { kNone, kJr, kEqual, kUnequal };

// One iteration of the held steps as it ran: a sequential word, or a transfer or call with its
// delay slot (slot is then set) and the target it went to.
struct HeldPathStep {
    uint32_t pc;
    uint32_t word;
    const uint8_t* source; // where the word is fetched (fetch_address)
    InterpDecoded* d;
    InterpDecoded* slot;
    const uint8_t* slot_source;
    uint32_t slot_word;
    uint32_t target;
    uint32_t line;        // the index of pc's cache tag
    uint32_t slot_line;   // the same of the delay slot
    uint32_t target_page; // the target's page (the key holds the RAM mask it depends on)
    InterpFastKind kind;
    InterpFastKind slot_kind;
    HeldTest test;
    uint8_t rs, rt; // the registers the test reads
    bool ends;      // the transfer ended the run
    // Whether the end depends on the dirty pages: the target leaves the step's page, and the run
    // ends unless the target's page is dirty (else the end depends only on the key).
    bool dirty_test;
    // Whether a read (a step of kind kLoad) came before on the path: the load-delay model may have
    // left its rest, and the step's cycles are its steps of the model.
    bool after_load;
    uint32_t rest_cycles; // of a read: the cycles of the steps after it
};

// The iterations the held steps ran from a first word, with the key and the dirty page they ran
// under: a wait loop's pass runs the same ones every time. A path runs again word by word with
// only the tests whose answers can differ (the words, the cache lines, the registers a branch or
// JR reads, the coverage, the interrupt check's latch, the dirty pages); every other test is the
// key's and the bounds' to answer, made once. Decoded entries live as long as the program.
struct HeldPath {
    HeldPathKey key;
    uint32_t dirty_page;
    uint32_t n;         // iterations (0: none kept)
    uint32_t cycles;    // their guest cycles
    uint32_t transfers; // of them, transfers and calls
    bool loads;         // a step is a quiet read (kLoad)
    bool closed;        // the last step goes back to the first: the path is a loop's iteration
    // The coverage epoch (and its restarts) in which every step recorded its coverage: a replay
    // in it records none (a word's coverage bits are cleared only when the epoch moves on).
    uint32_t covered_epoch, covered_restarts;
    HeldPathStep steps[kHeldPathSteps];
};

HeldPath* const g_held_paths = heap_table_startup<HeldPath>(kHeldPaths, "interpreter paths");

// The kept step of a sequential word at pc of fast kind kind (arithmetic, or a quiet read).
HeldPathStep held_sequential_step(uint32_t pc, uint32_t word, InterpDecoded* d, InterpFastKind kind,
                                  bool after_load) {
    return {pc,
            word,
            fetch_address(pc),
            d,
            nullptr,
            nullptr,
            0,
            0,
            psx_icache_word(pc),
            0,
            0,
            kind,
            InterpFastKind::kNone,
            HeldTest::kNone,
            0,
            0,
            false,
            false,
            after_load,
            0};
}

// The held step of the load word at pc when it reads quietly: false, nothing having run, when it
// does not (or is misaligned). Its charge is its own, so guest time and the instruction count go
// through their counters around it; whether the hold stands after it is the caller's to ask
// (interp_fast_load_kept_hold).
[[gnu::always_inline]] inline bool held_read(CPUState* ctx, uint32_t pc, uint32_t word,
                                             InterpDecoded& d, uint64_t& now, uint64_t& insns) {
    const uint32_t address = interp_fast_load_address(ctx, word);
    if (!interp_fast_load_reads_quietly(address, word)) return false;
    psx_cycle_count = now;
    g_dirty_ram.process.g_dirty_ram_insns_run = insns;
    if (!interp_fast_load(ctx, pc, word, address, d)) return false; // misaligned
    now = psx_cycle_count;
    ++insns;
    return true;
}

// A held step's cycle: only the cycle while the load-delay model is at rest, else the model's
// step of the word (an overlap cycle used up or the cycle charged, the operands' overlap ended,
// the pending load resolved), as the general loop's fast step takes it.
[[gnu::always_inline]] inline void held_cycle(CPUState* ctx, const InterpDecoded& d, uint64_t& now,
                                              bool at_rest) {
    if (at_rest)
        ++now;
    else
        interp_step::load_delay_step(ctx, d, [&now] { ++now; });
}

// The step of a sequential word whose tests passed: its cycle and its arithmetic. cover: the
// word's coverage may be unrecorded in this epoch; at_rest: the load-delay model is at rest.
[[gnu::always_inline]] inline void held_arithmetic(CPUState* ctx, uint32_t pc, uint32_t word,
                                                   InterpDecoded& d, InterpFastKind kind,
                                                   uint64_t& now, uint64_t& insns,
                                                   bool cover = true, bool at_rest = true) {
    if (cover && (d.flags & kInterpCovered)) interp_step::record_coverage(pc, d);
    held_cycle(ctx, d, now, at_rest);
    interp_fast_arithmetic(ctx, word, d, kind);
    ++insns;
}

// The step of a transfer or call with its delay slot whose tests passed (its tail ends the
// quiet way): the transfer's cycle, a call's return address, the slot, the taken pc and the
// interrupt check's quiet count when no check latched the target at the new guest time.
[[gnu::always_inline]] inline void held_transfer(CPUState* ctx, uint32_t pc, InterpDecoded& d,
                                                 InterpDecoded& s, uint32_t slot_word,
                                                 InterpFastKind slot_kind, bool call,
                                                 uint32_t target, uint64_t& now, uint64_t& insns,
                                                 bool cover = true, bool at_rest = true) {
    if (cover && (d.flags & kInterpCovered)) interp_step::record_coverage(pc, d);
    held_cycle(ctx, d, now, at_rest);
    if (call) {
        ctx->gpr[PSX_REG_RA] = pc + 8;
        ctx->gpr[0] = 0;
    }
    ++insns; // the transfer's, then the slot's
    held_arithmetic(ctx, pc + 4, slot_word, s, slot_kind, now, insns, cover, at_rest);
    ctx->pc = target;
    if (psx_interrupts_checked_at(target, now) == 0) { // the quiet check the loop's pump makes
        g_dirty_ram.s_last_dirty_irq_pump_insns = insns;
        psx_block_end_count_quiet();
    }
}

// Whether a taken transfer to target ends the run whatever the dirty pages say.
[[gnu::always_inline]] inline bool held_transfer_ends_anyway(const HeldRunBounds& b,
                                                             uint32_t target) {
    return target == b.ret || b.stop_at_taken || masked(target) < kKernelArea ||
           psx_fetch_segment_unmapped(target);
}

// Whether the end of a taken transfer to target asks the dirty pages: it leaves the run's page.
[[gnu::always_inline]] inline bool held_transfer_asks_dirty(const HeldRunBounds& b, uint32_t target,
                                                            uint32_t dirty_page) {
    return !held_transfer_ends_anyway(b, target) && (masked(target) >> 12) != dirty_page;
}

// Whether a taken transfer to target ends the run (the loop's test after the step).
[[gnu::always_inline]] inline bool held_transfer_ends(const HeldRunBounds& b, uint32_t target,
                                                      uint32_t dirty_page) {
    return held_transfer_ends_anyway(b, target) ||
           ((masked(target) >> 12) != dirty_page && !dirty_ram_is_dirty(target));
}

// How a kept path went: not run (none is kept, or its tests found the state another than the one
// it was noted under), a transfer of it ended the run, it ran whole, a word, tag or register that
// differs left it at a step still to run, or a read after which the fast steps' hold did not
// stand ended it (the step after it is still to run, outside the hold).
enum class PathReplay { kNotRun, kEnded, kWhole, kLeft, kHoldLost };

// A kept call's test that its target is interpreted in place (interp_call_stays_local but for
// what the key holds), answered from the path where it can: the run's dirty page is dirty still,
// and the next step's word, read unchanged where it was noted, is the word the test found
// decodable when the call ran before it.
[[gnu::always_inline]] inline bool call_target_local(const HeldPathStep* st,
                                                     const HeldPathStep* end, uint32_t target,
                                                     uint32_t dirty_page) {
    const HeldPathStep* next = st + 1;
    if (next != end && next->pc == target && st->target_page == dirty_page &&
        st->target_page >= (kKernelArea >> 12)) {
        uint32_t word;
        std::memcpy(&word, next->source, sizeof word);
        return word == next->word;
    }
    return is_local_dirty_target(target) && dirty_ram_word_looks_decodable(fetch_word(target));
}

// Whether the iterations first .. first + n - 1 of a run reach none of the loop's own turns (the
// debug server's poll, the guard's yield), which the held steps leave to the loop.
[[gnu::always_inline]] inline bool held_iterations_clear(uint64_t first, uint32_t n) {
    const uint64_t turn = (first + 1) % kDebugPollSteps;
    return turn != 0 && turn + n <= kDebugPollSteps && first + n < kInstructionGuard;
}

// Runs the kept path at pc (the run's first word, or a loop's head the run went back to, at its
// iteration first) when the state is the one it was noted under, testing only what can differ
// from that time; the held steps go on from where it left (a path left is noted afresh next
// time). Kept apart from the noting loop so that its few values stay in registers, and ahead of
// it so that a wait loop's pass that the path ends costs no more. The load-delay model is at rest
// when it starts (at_rest: whether it still is; a read moves it). steps: how many it ran. Made
// apart for paths with reads (kReads), so that a wait loop's pass pays nothing for them.
template <bool kReads>
[[gnu::noinline]] PathReplay replay_path(CPUState* ctx, HeldRunBounds b, HeldPath& path,
                                         uint32_t& pc_io, uint64_t first, uint64_t& steps_out,
                                         uint32_t& dirty_page_io, ContinueTargets& continues,
                                         bool& at_rest) {
    constexpr uint64_t kPollPeriod = kPsxPollPeriodMask + 1;
    // No path from the run's first word reaches the loop's own turns.
    static_assert(kHeldPathSteps < kDebugPollSteps && kHeldPathSteps < kInstructionGuard);
    uint32_t pc = pc_io, dirty_page = dirty_page_io;
    uint64_t i = 0;
    // None is run or noted with a shard loader active.
    const bool noting_path = g_overlay_loader_exact_bits == nullptr;
    uint64_t now = psx_cycle_count;
    const uint64_t deadline = psx_next_service_cycle;
    if (!(path.n != 0 && path.steps[0].pc == pc && path.dirty_page == dirty_page && noting_path &&
          (first == 0 || held_iterations_clear(first, path.n)) &&
          (g_dispatch.g_psx_call_bail | g_irq_check.g_rfe_escape_pending) == 0 &&
          now + path.cycles < deadline && psx_block_end_rare(ctx) == 0 &&
          (g_psx_block_end.quiet_checks + path.transfers) / kPollPeriod ==
              g_psx_block_end.quiet_checks / kPollPeriod &&
          held_path_key_holds(path.key, b))) {
        if (noting_path) path.n = 0; // noted afresh from this first word
        return PathReplay::kNotRun;
    }
    uint64_t insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    const uint32_t epoch = g_interp.g_dirty_ram_exec_epoch, restarts = g_interp.exec_epoch_restarts;
    const bool cover = path.covered_epoch != epoch || path.covered_restarts != restarts;
    PathReplay result = PathReplay::kWhole;
    const HeldPathStep* const end = path.steps + path.n;
    const HeldPathStep* st = path.steps;
    bool ran_whole = false; // an iteration of the path ran to its end
    for (;; st = path.steps) {
        for (; st != end; ++st) {
            uint32_t word;
            std::memcpy(&word, st->source, sizeof word);
            if (word != st->word || st->d->word != word ||
                g_icache.g_psx_icache_tv[st->line] != pc) {
                result = PathReplay::kLeft;
                break;
            }
            if (kReads && st->kind == InterpFastKind::kLoad) {
                // The quiet read as the held steps ran it; what the path's tests settled at the
                // start is asked again after it.
                if (!held_read(ctx, pc, word, *st->d, now, insns)) {
                    result = PathReplay::kLeft;
                    break;
                }
                ++i;
                pc += 4;
                at_rest = false;
                if (!interp_fast_load_kept_hold(true, deadline)) {
                    result = PathReplay::kHoldLost;
                    break;
                }
                if (psx_block_end_rare(ctx) != 0 || now + st->rest_cycles >= deadline) {
                    result = PathReplay::kLeft;
                    break;
                }
                continue;
            }
            if (st->slot == nullptr) {
                held_arithmetic(ctx, pc, word, *st->d, st->kind, now, insns, cover,
                                !kReads || !st->after_load);
                ++i;
                pc += 4;
                continue;
            }
            const uint32_t* r = ctx->gpr;
            const uint32_t target = st->target;
            const bool call = st->kind == InterpFastKind::kCall;
            if (st->test != HeldTest::kNone &&
                (st->test == HeldTest::kJr
                     ? r[st->rs] != target
                     : (r[st->rs] == r[st->rt]) != (st->test == HeldTest::kEqual))) {
                result = PathReplay::kLeft;
                break;
            }
            const uint32_t slot = pc + 4;
            uint32_t slot_word;
            std::memcpy(&slot_word, st->slot_source, sizeof slot_word);
            if (slot_word != st->slot_word || st->slot->word != slot_word ||
                g_icache.g_psx_icache_tv[st->slot_line] != slot ||
                (call && !call_target_local(st, end, target, dirty_page)) ||
                (st->dirty_test && !dirty_ram_is_dirty(target) != st->ends)) {
                result = PathReplay::kLeft;
                break;
            }
            held_transfer(ctx, pc, *st->d, *st->slot, slot_word, st->slot_kind, call, target, now,
                          insns, cover, !kReads || !st->after_load);
            if (call) continues = {};
            pc = target;
            if (st->ends) {
                result = PathReplay::kEnded;
                break;
            }
            psx_overlay_static_count_address_miss(); // what the refused hand-off's probe counts
            dirty_page = st->target_page;
            ++i;
        }
        // A closed path that ran whole is back at its head: it runs again while what its tests
        // settled at the start holds for one more iteration (the key and the bounds hold still),
        // the load-delay model at rest again after a read.
        ran_whole = ran_whole || st == end;
        if (st != end || !path.closed || dirty_page != path.dirty_page ||
            !(now + path.cycles < deadline && psx_block_end_rare(ctx) == 0 &&
              (g_psx_block_end.quiet_checks + path.transfers) / kPollPeriod ==
                  g_psx_block_end.quiet_checks / kPollPeriod &&
              held_iterations_clear(first + i, path.n) &&
              (!kReads || at_rest || interp_step::load_delay_at_rest(ctx))))
            break;
        if (kReads) at_rest = true;
    }
    psx_cycle_count = now;
    g_dirty_ram.process.g_dirty_ram_insns_run = insns;
    // A loop's exit (its closing transfer going the other way) leaves its path as it is.
    if (result == PathReplay::kLeft && !(path.closed && st == end - 1)) {
        path.n = 0; // the path went elsewhere: it is noted afresh next time
    } else if (ran_whole || result == PathReplay::kEnded) {
        ++g_dirty_ram.process.paths_replayed;
        // Every step ran in this epoch; steps noted on later run in it too, or in a later one.
        path.covered_epoch = epoch;
        path.covered_restarts = restarts;
    }
    pc_io = pc;
    steps_out = i;
    dirty_page_io = dirty_page;
    return result;
}

// The run's steps while the fast steps' hold holds with no load held back and no batch waiting:
// the words of fast kind whose step (and delay slot) needs nothing the hold has not settled, with
// the transfers' tails that end quietly, and the quiet reads (a poll of a status register, a scan
// of a string). Each step does exactly what the general loop does for it, in the same order as
// far as anything outside the run can see; the tests the loop makes after a step are made here
// before it, from the same state (a fast step changes none of what they read), and any step whose
// tests could lead anywhere else is left to the loop, which runs it before anything has changed.
// Guest time, the instruction count and the pc live in registers until the steps end (a read's
// charge is its own: the count carries guest time around it). The iterations run from the first
// word, with the load-delay model at rest until a read, are kept as the path of that word (path;
// noted on after a path that ran whole, up to a transfer back to the first word, which closes it),
// which replay_path runs first the next time (replayed: how it went this time). at_rest: the model
// was found at rest.
[[gnu::noinline]] HeldRunEnd held_steps(CPUState* ctx, const HeldRunBounds& b, uint32_t pc,
                                        uint64_t i, uint32_t dirty_page, InterpDecoded* following,
                                        ContinueTargets& continues, HeldPath* path,
                                        PathReplay replayed, bool at_rest) {
    using interp_step::kPhysicalMask;
    const uint64_t deadline = psx_next_service_cycle;
    uint64_t now = psx_cycle_count;
    uint64_t insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    // The page a path noted from the start runs under: the held steps then start at its first word.
    const uint32_t first_page = dirty_page;
    // The iterations run from the first word are noted into its path as they run: after the path
    // ran whole, or from the start when it did not run. None are noted with a shard loader active.
    const bool noting_path =
        path != nullptr && g_overlay_loader_exact_bits == nullptr && replayed != PathReplay::kLeft;
    const bool whole = noting_path && replayed == PathReplay::kWhole;
    uint32_t n_noted = whole ? path->n : 0, noted_cycles = whole ? path->cycles : 0,
             noted_transfers = whole ? path->transfers : 0;
    // Whether the steps so far are all on the path, and whether a read is among them: a path
    // starts with the load-delay model at rest, and only a read moves it from there.
    bool path_open = noting_path && !(whole && path->closed);
    bool path_loaded = whole && path->loads;
    bool path_closed = false;
    bool hold_lost = false, at_head = false;
    // Where the next step's entry is to be remembered: the target memo of a transfer that went
    // where the memo does not say.
    InterpTargetMemo* noting = nullptr;
    // Runs the steps; true when one ended the run.
    const bool done = [&]() __attribute__((always_inline)) {
        for (;; ++i) {
            // The loop's own turns: the guard's yield and the debug server's poll.
            if (i + 1 >= kInstructionGuard || (i + 1) % kDebugPollSteps == 0) return false;
            const uint32_t word = fetch_word(pc);
            InterpDecoded scratch;
            InterpDecoded* d = interp_decoded_hinted(following, pc, word, &scratch);
            if (!(d->flags & kInterpInPage)) return false;
            if (noting != nullptr) {
                *noting = {pc, d};
                noting = nullptr;
            }
            following = d;
            const InterpFastKind kind = interp_fast_kind(*d, pc & kPhysicalMask);
            if (kind == InterpFastKind::kNone || !interp_fast_fetch_ready(*d, pc, b.backdrop_live))
                return false;
            // The tail of a sequential step that leaves the run or may go to compiled code is
            // the loop's.
            const auto sequential_stays = [&] {
                const uint32_t next_masked = masked(pc + 4);
                return b.sequential && !(b.ret != 0 && pc + 4 == b.ret) &&
                       next_masked >= kKernelArea && (next_masked >> 12) == dirty_page;
            };
            if (kind == InterpFastKind::kLoad) {
                // Only a quiet read keeps the hold. When the hold does not stand after it, the
                // loop goes on with the next step and a hold taken afresh.
                if (!sequential_stays()) return false;
                if (!held_read(ctx, pc, word, *d, now, insns)) return false;
                at_rest = false;
                if (path_open && n_noted < kHeldPathSteps) {
                    path->steps[n_noted++] = held_sequential_step(pc, word, d, kind, path_loaded);
                    path_loaded = true;
                }
                following = interp_decoded_next(d, pc);
                pc += 4;
                if (!interp_fast_load_kept_hold(true, deadline)) {
                    ++i;
                    hold_lost = true;
                    return false;
                }
                continue;
            }
            if (!at_rest) at_rest = interp_step::load_delay_at_rest(ctx);
            path_open = path_open && (at_rest || path_loaded);
            HeldPathStep* note =
                path_open && n_noted < kHeldPathSteps ? &path->steps[n_noted] : nullptr;
            if (interp_fast_is_arithmetic(kind)) {
                const uint32_t next = pc + 4;
                if (now + 1 >= deadline || !sequential_stays()) return false;
                held_arithmetic(ctx, pc, word, *d, kind, now, insns, true, at_rest);
                if (note != nullptr) {
                    *note = held_sequential_step(pc, word, d, kind, path_loaded);
                    ++n_noted;
                    ++noted_cycles;
                }
                following = interp_decoded_next(d, pc);
                pc = next;
                continue;
            }
            // A transfer or a call, with its delay slot.
            if (now + kWithSlot >= deadline) return false;
            const bool call = kind == InterpFastKind::kCall;
            const uint8_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
            uint32_t target;
            HeldTest test = HeldTest::kNone;
            if (call || d->kind == kInterpKindJump) {
                target = interp_step::jump_target(pc, word);
            } else if ((word >> 26) == 0) { // JR
                target = ctx->gpr[rs];
                if (target & 3) return false;
                test = HeldTest::kJr;
            } else { // BEQ, or the BNE of a general word
                const bool bne = d->kind == kInterpKindGeneral;
                if ((interp_sites(*d, pc & kPhysicalMask) & kInterpSiteBranchKeep) ||
                    (bne && g_ws_sites.process.ws_masked_reject_n != 0))
                    return false;
                const uint32_t* r = ctx->gpr;
                const uint32_t off = static_cast<uint32_t>(static_cast<int16_t>(word & 0xFFFF))
                                     << 2;
                const bool equal = r[rs] == r[rt];
                target = equal != bne ? pc + 4 + off : pc + 8;
                test = equal ? HeldTest::kEqual : HeldTest::kUnequal;
            }
            const uint32_t slot = pc + 4;
            const uint32_t slot_word = fetch_word(slot);
            InterpDecoded* s =
                interp_decoded_hinted(interp_decoded_next(d, pc), slot, slot_word, &scratch);
            const InterpFastKind slot_kind = interp_fast_kind(*s, slot & kPhysicalMask);
            if (!(s->flags & kInterpInPage) || !interp_fast_is_arithmetic(slot_kind) ||
                !interp_fast_fetch_ready(*s, slot, b.backdrop_live) ||
                (call && !interp_call_stays_local(pc, target)))
                return false;
            // The taken transfer's tail, as the loop would find it after the step.
            if (g_dispatch.g_psx_call_bail || g_irq_check.g_rfe_escape_pending || target == 0)
                return false;
            // The check after the step is quiet unless it latched the target at the guest time the
            // step leaves, which is known ahead only at rest (an overlap cycle may be used up).
            if ((psx_block_end_rare(ctx) != 0 || psx_block_end_polls_due()) &&
                (!at_rest || psx_interrupts_checked_at(target, now + kWithSlot) == 0))
                return false;
            const bool continued = !call && continues.has(target);
            bool ends = false;
            if (!continued) {
                ends = held_transfer_ends(b, target, dirty_page);
                if (!ends && !handoff_refusal_repeats(target, b.may_hand_off)) return false;
            }
            held_transfer(ctx, pc, *d, *s, slot_word, slot_kind, call, target, now, insns, true,
                          at_rest);
            if (note != nullptr) {
                *note = {pc,
                         word,
                         fetch_address(pc),
                         d,
                         s,
                         fetch_address(slot),
                         slot_word,
                         target,
                         psx_icache_word(pc),
                         psx_icache_word(slot),
                         masked(target) >> 12,
                         kind,
                         slot_kind,
                         test,
                         rs,
                         rt,
                         ends,
                         held_transfer_asks_dirty(b, target, dirty_page),
                         path_loaded,
                         0};
                // Back at the first word: the path is one iteration of a loop, which a replay
                // runs again and again.
                if (target == path->steps[0].pc) {
                    path_closed = true;
                    path_open = false;
                }
                ++n_noted;
                noted_cycles += kWithSlot;
                ++noted_transfers;
            }
            if (call) continues = {};
            pc = target;
            if (ends) return true;
            psx_overlay_static_count_address_miss(); // what the refused hand-off's probe counts
            if (!continued) continues.add(target);
            if (d->target.pc == target) {
                following = d->target.entry;
            } else {
                following = nullptr;
                noting = &d->target;
            }
            dirty_page = masked(target) >> 12;
            // Back at the head of a closed path (noted just now, or before): its replay takes
            // the loop's next iteration.
            if ((path_closed && note != nullptr) ||
                (path != nullptr && path->n != 0 && path->closed && target == path->steps[0].pc)) {
                ++i;
                at_head = true;
                return false;
            }
        }
    }
    ();
    psx_cycle_count = now;
    g_dirty_ram.process.g_dirty_ram_insns_run = insns;
    if (noting_path && n_noted > path->n) {
        if (path->n == 0) {
            path->key = held_path_key(b);
            path->dirty_page = first_page;
        }
        path->n = n_noted;
        path->cycles = noted_cycles;
        path->transfers = noted_transfers;
        path->loads = path_loaded;
        path->closed = path_closed;
        uint32_t after = 0; // the cycles of the steps after each read
        for (uint32_t k = n_noted; k-- > 0;) {
            HeldPathStep& st = path->steps[k];
            if (st.kind == InterpFastKind::kLoad)
                st.rest_cycles = after;
            else
                after += st.slot != nullptr ? kWithSlot : 1;
        }
    }
    return HeldRunEnd{pc, i, dirty_page, following, done, hold_lost, at_rest, at_head};
}

// What a dispatch found of its target that the run asks again, while no code ran since it asked:
// whether the target lies in the game text and whether its page is dirty.
struct RunTarget {
    bool known = false;
    bool in_text = false;
    bool dirty = false;
};

// The interpreter run of one dirty dispatch; physical: the target as masked() gives it. Inline in
// the dispatch, its one caller, which a wait loop's every pass runs.
[[gnu::always_inline]] inline RunEnd interpreter_run(CPUState* ctx, uint32_t target,
                                                     uint32_t physical, uint32_t ret, bool in_span,
                                                     DirtyRamPcEntry* entry,
                                                     const RunTarget& found) {
    const bool may_hand_off =
        found.known ? found.in_text : !in_span && psx_game_address_in_text(target);
    const bool stop_at_taken = in_span || physical < kKernelArea;
    const uint32_t entry_ra = ctx->gpr[PSX_REG_RA], entry_sp = ctx->gpr[PSX_REG_SP];
    uint32_t pc = target;
    const bool dirty = found.known ? found.dirty : dirty_ram_is_dirty(target) != 0;
    uint32_t dirty_page = dirty ? (physical >> 12) : 0xFFFFFFFFu;
    uint64_t i = 0;
    auto finish = [&](uint32_t final_pc) __attribute__((always_inline)) {
        ++g_dirty_ram.process.g_dirty_ram_blocks_run;
        if (entry) entry->insns += i + 1;
        g_dirty_ram.g_dirty_interp_chain_target = final_pc;
    };
    g_interp.g_unsupported_seen = 0;
    // The fast steps' hold: the state was found to allow them (with the back-drop hook's switch
    // as it was then) and nothing but fast steps and quiet checks ran since. Within one hold a
    // taken transfer's target that was found to continue the run is found so again: nothing
    // those steps do moves the answer. The hold is taken before each step, so that the held
    // steps can run from the first one on.
    bool backdrop_live = false;
    bool fast = interp_fast_globals(&backdrop_live);
    // Within the hold: whether the load-delay model was found at rest (fast steps keep it so).
    bool at_rest = false;
    ContinueTargets continues;
    // Whether the text guard passes no compiled game code, as found within the hold (no fast step
    // moves the answer); -1: not found yet.
    int guard_passes_none = -1;
    auto held_guard_passes_none = [&]() __attribute__((always_inline)) {
        if (!fast) return dirty_ram_text_guard_passes_none();
        if (guard_passes_none < 0) guard_passes_none = dirty_ram_text_guard_passes_none() ? 1 : 0;
        return guard_passes_none != 0;
    };
    // A step that is not a fast one (or a read after which the hold did not stand) let it go: it
    // is taken afresh before the next step, with what it held forgotten.
    auto retake_hold = [&]() __attribute__((always_inline)) {
        continues = {};
        guard_passes_none = -1;
        at_rest = false;
        fast = interp_fast_globals(&backdrop_live);
    };
    // The entry of pc after a sequential step or a remembered jump, if known.
    InterpTargetMemo& run_entry = g_interp.s_run_entry;
    InterpDecoded* following = run_entry.pc == target ? run_entry.entry : nullptr;
    // Whether the first general step's entry is to be kept as the loop's head (below).
    bool keep_loop_entry = following == nullptr;
    // The held steps from pc at iteration first, within the hold with the load-delay model at
    // rest, no batch and no load held back: the path kept at pc first, which the held steps note
    // on. False when they ended the run (its finish is owed); else pc, i and the rest are where the
    // general steps go on, and lost tells that a read let the hold go.
    auto run_held = [&](uint64_t first, bool& lost) __attribute__((always_inline)) {
        const HeldRunBounds bounds{ret, stop_at_taken, may_hand_off,
                                   !may_hand_off || held_guard_passes_none(), backdrop_live};
        i = first;
        for (bool rest = true;;) {
            HeldPath& path = g_held_paths[(pc >> 2) % kHeldPaths];
            uint64_t steps = 0;
            // Away from rest no path is run, and the held steps note none.
            PathReplay replayed = PathReplay::kLeft;
            if (rest) {
                replayed = path.loads ? replay_path<true>(ctx, bounds, path, pc, i, steps,
                                                          dirty_page, continues, rest)
                                      : replay_path<false>(ctx, bounds, path, pc, i, steps,
                                                           dirty_page, continues, rest);
                i += steps;
            }
            if (replayed == PathReplay::kEnded) return false;
            if (replayed == PathReplay::kHoldLost) {
                following = nullptr;
                at_rest = false;
                lost = true;
                return true;
            }
            const HeldRunEnd held =
                held_steps(ctx, bounds, pc, i, dirty_page, steps != 0 ? nullptr : following,
                           continues, &path, replayed, rest);
            pc = held.pc;
            i = held.i;
            dirty_page = held.dirty_page;
            following = held.following;
            at_rest = held.at_rest;
            lost = held.hold_lost;
            if (held.done) return false;
            if (!held.at_head) return true;
            rest = at_rest || interp_step::load_delay_at_rest(ctx);
        }
    };
    // The held steps from the first word, ahead of everything the general steps keep: the first
    // word's kept path first, which ends a wait loop's pass on its own.
    if (fast && g_psx_cyc_batch == 0 && !g_interp.g_dirty_ram_ld_pend_armed &&
        (at_rest = interp_step::load_delay_at_rest(ctx))) {
        bool lost = false;
        if (!run_held(0, lost)) {
            finish(ctx->pc);
            return RunEnd::kDone;
        }
        if (lost) retake_hold();
    }
    // The entry of the last taken branch's target (a loop's head).
    uint32_t loop_pc = 0;
    InterpDecoded* loop_entry = nullptr;
    // Where the next step's entry is to be remembered: the run's first, or the target of a
    // transfer that went where its remembered target is not.
    InterpTargetMemo* noting = keep_loop_entry ? &run_entry : nullptr;
    // The first step's turn of the loop was taken above.
    for (bool first = true;; ++i, first = false) {
        if (!first) {
            g_interp.g_unsupported_seen = 0;
            if (!fast) retake_hold();
        }
        const uint32_t word = fetch_word(pc);
        InterpDecoded scratch;
        InterpDecoded* decoded = interp_decoded_hinted(following, pc, word, &scratch);
        if (keep_loop_entry) {
            keep_loop_entry = false;
            if (decoded->flags & kInterpInPage) {
                loop_pc = pc;
                loop_entry = decoded;
                if (noting != nullptr) *noting = {pc, decoded};
            }
            noting = nullptr;
        }
        bool status_write = false; // no fast step writes the status register
        uint32_t next = pc + 4;
        int taken = -1;
        const InterpFastKind fast_kind =
            interp_fast_kind(*decoded, pc & interp_step::kPhysicalMask);
        if (fast_kind != InterpFastKind::kNone && fast &&
            interp_fast_fetch_ready(*decoded, pc, backdrop_live) &&
            (fast_kind == InterpFastKind::kLoad || interp_fast_batch_clear(ctx))) {
            if (fast_kind == InterpFastKind::kLoad) {
                // A quiet read keeps the hold (a pad's status loop runs on one); the load-delay
                // model has left its rest either way.
                const uint32_t address = interp_fast_load_address(ctx, word);
                const bool quiet = interp_fast_load_reads_quietly(address, word);
                const uint64_t deadline = psx_next_service_cycle;
                if (interp_fast_load(ctx, pc, word, address, *decoded)) taken = 0;
                fast = taken == 0 && interp_fast_load_kept_hold(quiet, deadline);
                at_rest = false;
            } else if (fast_kind == InterpFastKind::kCall) {
                bool in_place = false;
                taken = interp_fast_call(ctx, pc, word, *decoded, backdrop_live, at_rest, &next,
                                         &in_place);
                // The call rules may run any code; when they only looked (the target is
                // interpreted in place) the hold stands, but a route they asked, a shard loader
                // say, may have changed what the remembered answers depend on.
                fast = in_place;
                continues = {};
                guard_passes_none = -1;
            } else if (fast_kind == InterpFastKind::kTransfer) {
                const InterpFastTransfer t =
                    interp_fast_transfer(ctx, pc, word, *decoded, backdrop_live, at_rest);
                if (t != InterpFastTransfer::kDeclined) taken = 1;
                fast = t == InterpFastTransfer::kDone;
            } else if (interp_fast_before_deadline(1)) {
                interp_step::settle_held_load(ctx);
                if (!at_rest) at_rest = interp_step::load_delay_at_rest(ctx);
                interp_fast_common(ctx, pc, *decoded, at_rest);
                interp_fast_arithmetic(ctx, word, *decoded, fast_kind);
                taken = 0;
            }
        }
        if (taken < 0) {
            // Read before the step: a nested run may decode this entry again for a new word.
            status_write = (decoded->flags & kInterpStatusWrite) != 0;
            fast = false;
            taken = exec_one_decoded(ctx, pc, word, decoded, &next);
        }
        following = nullptr;
        if (g_interp.g_unsupported_seen) {
            if (i == 0) return RunEnd::kUnsupportedFirst;
            ++g_dirty_ram.process.g_dirty_ram_unsupported_midblock;
            note_unsupported(target, entry_ra, entry_sp, i);
            ctx->pc = 0;
            dirty_ram_ld_delay_flush(ctx);
            ++g_dirty_ram.process.g_dirty_ram_blocks_run;
            if (entry) entry->insns += i;
            g_dirty_ram.g_dirty_interp_chain_target = 0;
            return RunEnd::kDone;
        }
        ++g_dirty_ram.process.g_dirty_ram_insns_run;
        if (status_write && !taken) {
            const uint32_t* c = ctx->cop0;
            if ((c[PSX_COP0_SR] & c[PSX_COP0_CAUSE] & 0x300) && (c[PSX_COP0_SR] & 1)) {
                dirty_ram_ld_delay_flush(ctx);
                ctx->pc = next;
                pump_check(ctx, next, kSiteTaken);
                if (ctx->pc != next && ctx->pc != 0) {
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
            }
        }
        if (taken) {
            if (g_dispatch.g_psx_call_bail) {
                finish(ctx->pc);
                return RunEnd::kDone;
            }
            if (g_irq_check.g_rfe_escape_pending) psx_rfe_escape_check(ctx);
            const uint32_t npc = ctx->pc;
            if (npc == 0) {
                finish(0);
                return RunEnd::kDone;
            }
            if (!(fast ? interp_fast_checked_at(npc)
                       : psx_interrupts_checked_at_current_cycle(npc))) {
                dirty_ram_ld_delay_flush(ctx);
                bool quiet_test = false;
                const int redirected = pump_unchecked_at(ctx, npc, kSiteTaken, &quiet_test, fast);
                fast = fast && quiet_test;
                if (redirected) {
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
            }
            const uint32_t npc_masked = masked(npc);
            if (fast && continues.has(npc)) {
                psx_overlay_static_count_address_miss(); // what the skipped hand-off probe counts
            } else {
                // A page a run is in stays dirty while it runs (pages are only added), as the
                // sequential steps below rely on too.
                if (npc == ret || stop_at_taken || npc_masked < kKernelArea ||
                    ((npc_masked >> 12) != dirty_page && !dirty_ram_is_dirty(npc)) ||
                    psx_fetch_segment_unmapped(npc)) {
                    ctx->pc = npc;
                    finish(npc);
                    return RunEnd::kDone;
                }
                if (handoff_refusal_repeats(npc, may_hand_off)) {
                    // The hand-off would be refused, its overlay probe counting one miss.
                    psx_overlay_static_count_address_miss();
                    if (fast) continues.add(npc);
                } else if (native_handoff(ctx, npc, may_hand_off)) {
                    ++g_dirty_ram.process.g_dirty_ram_native_handoffs;
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
            }
            const bool backward = npc <= pc; // a loop's turn, most likely
            pc = npc;
            if (npc == loop_pc && loop_entry != nullptr) {
                following = loop_entry;
            } else {
                keep_loop_entry = true;
                if (decoded->target.pc == npc)
                    following = decoded->target.entry;
                else if (decoded->flags & kInterpInPage)
                    noting = &decoded->target;
            }
            dirty_page = npc_masked >> 12;
            if ((i + 1) % kDebugPollSteps == 0) {
                fast = false;
                debug_server_hooks().poll();
                debug_server_hooks().wait_if_paused();
            }
            // A transfer back within the hold: the loop's iterations take the path kept at its
            // head and the held steps (a poll of a status register, say).
            if (backward && fast && g_psx_cyc_batch == 0 && !g_interp.g_dirty_ram_ld_pend_armed &&
                (at_rest || (at_rest = interp_step::load_delay_at_rest(ctx)))) {
                bool lost = false;
                if (!run_held(i + 1, lost)) {
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
                --i; // the loop's turn moves on to the iteration the held steps left
                if (lost) fast = false;
            }
        } else {
            if (may_hand_off && !held_guard_passes_none() && !no_game_entry_at(next) &&
                psx_game_text_native_ok_full(next)) {
                dirty_ram_ld_delay_flush(ctx);
                ctx->pc = 0;
                if (interp_enter_compiled(ctx, next)) {
                    ++g_dirty_ram.process.g_dirty_ram_native_handoffs;
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
            }
            if (ret != 0 && next == ret) {
                dirty_ram_ld_delay_flush(ctx);
                pump_at(ctx, next, kSiteReturn);
                finish(ctx->pc);
                return RunEnd::kDone;
            }
            const uint32_t next_masked = masked(next);
            if (!dirty_ram_ld_delay_pending() && next_masked < kKernelArea &&
                psx_kernel_patch_range_ends_at(next_masked) &&
                psx_kernel_bless_dispatchable(next_masked)) {
                ctx->pc = next;
                ++g_dirty_ram.process.g_dirty_ram_native_handoffs;
                finish(next);
                return RunEnd::kDone;
            }
            const bool same_dirty_page = (next_masked >> 12) == dirty_page;
            if (!same_dirty_page && !dirty_ram_is_dirty(next)) {
                if (!(psx_game_address_in_text(next) && interp_native_entry(next) == nullptr)) {
                    dirty_ram_ld_delay_flush(ctx);
                    dirty_ram_pump_boundary(ctx, next, kSiteBoundary);
                    finish(ctx->pc);
                    return RunEnd::kDone;
                }
            } else if (!same_dirty_page) {
                dirty_page = next_masked >> 12;
            }
            if (next == pc + 4) following = interp_decoded_next(decoded, pc);
            pc = next;
        }
        if (i + 1 >= kInstructionGuard) {
            g_dirty_ram.process.g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram.process.g_dirty_ram_last_unsupported_insn = fetch_word(pc);
            g_dirty_ram.process.g_dirty_ram_last_unsupported_reason = "instruction guard";
            ++g_dirty_ram.process.g_dirty_ram_guard_yields;
            ctx->pc = pc;
            ++g_dirty_ram.process.g_dirty_ram_blocks_run;
            if (entry) entry->insns += kInstructionGuard;
            g_dirty_ram.g_dirty_interp_chain_target = pc;
            if (g_dirty_ram.process.g_dirty_ram_insns_run -
                    g_dirty_ram.s_last_dirty_irq_pump_insns >=
                kPumpGap) {
                dirty_ram_ld_delay_flush(ctx);
                pump_at(ctx, pc, kSiteGuard);
            }
            return RunEnd::kDone;
        }
    }
}

// The interrupt pump owed when a dispatch ends a long stretch of interpreted code.
[[gnu::noinline]] void exit_pump_due(CPUState* ctx) {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    ++g_dirty_ram.process.g_dirty_pump_count;
    const uint32_t pc = ctx->pc;
    pump_check(ctx, pc, kSiteExit);
    if (ctx->pc == 0 && pc != 0) {
        ctx->pc = pc;
        ++g_dirty_ram.process.g_async_rfe_fire_count;
    }
}

[[gnu::noinline]] void note_pc_zero(const CPUState* ctx, uint32_t target) {
    ++g_dirty_ram.process.g_pczero_count;
    if (g_dirty_ram.process.g_pczero_latched) return;
    g_dirty_ram.process.g_pczero_latched = true;
    g_dirty_ram.process.g_pczero_addr = target;
    g_dirty_ram.process.g_pczero_ra = ctx->gpr[PSX_REG_RA];
    g_dirty_ram.process.g_pczero_in_exc = psx_get_in_exception();
    g_dirty_ram.process.g_pczero_dirty_safe = g_dirty_ram.g_dirty_safe_resume_pc;
}

// The segment-miss check of a dispatch into the game text. Whether it records anything depends on
// the target and the bound unit's tables alone, so a target it recorded nothing for is not
// checked again while the unit stays bound (a wait loop dispatches the same target every pass).
void note_segment_miss(const CPUState* ctx, uint32_t target) {
    uint32_t& slot = unit_target_slot(g_dirty_ram.process.s_no_miss_targets, target);
    if (slot == ~target) return;
    if (psx_segment_miss_note(target, psx_game_is_function_entry, ctx->gpr[PSX_REG_RA],
                              ctx->gpr[PSX_REG_SP], s_frame_count) == 0)
        slot = ~target;
}

// Every dispatch that ran its target ends here; the usual end is a few compares.
inline int finish_dispatch(CPUState* ctx, uint32_t target) {
    if (ctx->pc == 0) note_pc_zero(ctx, target);
    const uint64_t gap =
        g_dirty_ram.process.g_dirty_ram_insns_run - g_dirty_ram.s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_ram.process.g_dirty_pump_max_gap_insns)
        g_dirty_ram.process.g_dirty_pump_max_gap_insns = gap;
    if (gap >= kPumpGap) exit_pump_due(ctx);
    return 1;
}

// The block log's record numbered seq (the latest or the one before it).
[[gnu::always_inline]] inline DirtyBlockLogRecord& block_log_record(uint64_t seq) {
    return g_dirty_ram.process.g_dirty_ram_block_log[seq & 1];
}

// dirty_ram_block_log_note, inline in the dispatch that writes a record on every run.
[[gnu::always_inline]] inline void block_log_write(const CPUState* ctx, uint32_t target) {
    const uint32_t* r = ctx->gpr;
    const uint64_t seq = g_dirty_ram.process.g_dirty_ram_block_log_seq++;
    DirtyBlockLogRecord& record = block_log_record(seq);
    record.seq = seq;
    record.target = target;
    record.ra = r[PSX_REG_RA];
    // a0 to t2 are the registers 4 to 10 in order, as the record keeps them.
    static_assert(kRegT2 - PSX_REG_A0 == 6 &&
                  offsetof(DirtyBlockLogRecord, t2) - offsetof(DirtyBlockLogRecord, a0) ==
                      6 * sizeof(uint32_t));
    std::memcpy(&record.a0, &r[PSX_REG_A0], 7 * sizeof(uint32_t));
    record.sp = r[PSX_REG_SP];
    record.frame = static_cast<uint32_t>(s_frame_count);
}

// Everything of a dirty dispatch after the compiled game text declined the target (or the target
// lies in the running span): overlays, mods and the interpreter. Kept out of line so that the
// frequent entries the compiled text takes pay none of its frame.
[[gnu::noinline]] int dispatch_declined_by_text(CPUState* ctx, uint32_t target, uint32_t ret,
                                                bool in_span) {
    const uint32_t p = masked(target);
    // Taken only when a fingerprint is owed, which alone reads it: most dispatches leave it unset.
    OverlayRegsSnapshot snapshot;
    bool fingerprint_owed = false;
    RunTarget found;
    if (!in_span) {
        const bool in_text = psx_game_address_in_text(target) != 0;
        if (in_text) note_segment_miss(ctx, target);
        // Outside the static overlays' span a lookup only counts its miss.
        const bool outside_span = psx_overlay_static_outside_span(target);
        if (outside_span) {
            psx_overlay_static_count_address_miss();
        } else {
            PsxExecPhaseScope phase(PSX_EXEC_PHASE_NESTED_CALL);
            if (psx_overlay_dispatch(ctx, target)) return finish_dispatch(ctx, target);
        }
        const bool dirty = dirty_ram_is_dirty(target) != 0;
        const bool window = p < kKernelArea || p >= g_code_tracking.g_overlay_region_floor || dirty;
        // While no shard loader is active its exact-entry bits are unpublished: no address is a
        // candidate, and its dispatch takes and counts nothing.
        const bool loader_active = g_overlay_loader_exact_bits != nullptr;
        if (loader_active && window && overlay_loader_is_candidate(target & 0x1FFFFFFF) &&
            g_overlay_loader_table.fp_enabled()) {
            g_overlay_loader_table.regs_snap(&snapshot, ctx);
            if (g_dirty_ram.process.g_insn_freeze_addr != 0 &&
                g_dirty_ram.process.g_insn_freeze_addr == (target & 0x1FFFFFFF) &&
                ++g_dirty_ram.process.g_insn_freeze_count >= g_dirty_ram.process.g_insn_freeze_nth)
                g_dirty_ram.process.g_insn_log_frozen = 1;
            if (g_overlay_loader_table.dispatch(ctx, target)) {
                g_overlay_loader_table.fp_log(target, &snapshot, ctx, 1);
                return finish_dispatch(ctx, target);
            }
            fingerprint_owed = true;
        } else if (loader_active && g_overlay_loader_table.dispatch(ctx, target)) {
            return finish_dispatch(ctx, target);
        }
        // Shard code the loader ran before it declined may have changed the page: it is asked
        // afresh then.
        if (!(loader_active ? dirty_ram_is_dirty(target) != 0 : dirty) && !in_text) return 0;

        if (window) ++g_dirty_ram.process.g_dirty_window_dispatches;
        g_interp.g_unsupported_seen = 0;
        // Overlay, shard and mod code may have run since: the run asks afresh then.
        found = {outside_span && !loader_active &&
                     (g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements) == 0,
                 in_text, dirty};
        if (g_psx_mod_function_entry_hooks && mod_hooks().function_entry(ctx, target))
            return finish_dispatch(ctx, target);
        if (g_psx_mod_function_replacements != 0 &&
            mod_hooks().try_function_replacement(ctx, target)) {
            dirty_ram_ld_delay_flush(ctx);
            if (fingerprint_owed) g_overlay_loader_table.fp_log(target, &snapshot, ctx, 0);
            return finish_dispatch(ctx, target);
        }
    }

    DirtyRamPcEntry* entry = nullptr;
    if (!in_span) {
        entry = pc_entry_slot(p, true);
        if (entry) {
            ++entry->entries;
            DirtyRamTouched& t = g_dirty_ram.s_touched;
            t.at[t.seq++ % DirtyRamTouched::kSlots] = entry;
        }
        mark_dispatch_bitmaps(target);
        if (entry && target != g_dirty_ram.g_dirty_interp_chain_target) {
            int found = 0;
            entry->crc = g_overlay_loader_table.resident_crc_at(p, &found);
            entry->crc_found = found ? 1 : 0;
            ++entry->crc_samples;
            entry->ra = ctx->gpr[PSX_REG_RA];
        }
    }

    g_dirty_ram.g_dirty_interp_chain_target = 0;
    if (entry_poll_on()) {
        const bool pending = (i_stat & i_mask) != 0 && !psx_get_in_exception() &&
                             (ctx->cop0[PSX_COP0_SR] & 0x401) == 0x401;
        if (!entry_poll_would_be_quiet(ctx)) ++g_dirty_ram.s_entry_polls_unquiet;
        if (pending || (++g_dirty_ram.s_interp_entry_poll % kEntryPollPeriod) == 0) {
            ctx->pc = target;
            psx_check_interrupts_at(ctx, target);
            found.known = false;
            if (ctx->pc == 0) ctx->pc = target;
            if (((ctx->pc ^ target) & 0x1FFFFFFF) != 0) {
                ++g_dirty_ram.process.g_dirty_ram_blocks_run;
                g_dirty_ram.g_dirty_interp_chain_target = ctx->pc;
                dirty_ram_ld_delay_flush(ctx);
                return finish_dispatch(ctx, target);
            }
        }
    }

    // Logged with the registers at entry; a block whose first instruction cannot run was not
    // run, and the log gets back the record before.
    block_log_write(ctx, target);
    // The RAM mask the target was masked by stands while no other code ran.
    const uint32_t physical = found.known ? p : masked(target);
    if (interpreter_run(ctx, target, physical, ret, in_span, entry, found) ==
        RunEnd::kUnsupportedFirst) {
        --g_dirty_ram.process.g_dirty_ram_block_log_seq;
        dirty_ram_ld_delay_flush(ctx);
        return 0;
    }
    dirty_ram_ld_delay_flush(ctx);
    if (fingerprint_owed) g_overlay_loader_table.fp_log(target, &snapshot, ctx, 0);
    return finish_dispatch(ctx, target);
}

} // namespace

int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t ret) {
    recursion_guard();
    g_dirty_ram.g_psx_last_block = target;
    fntrace_maybe_mark_game_started(ctx, target);
    if (target == kSite264) dirty_site_counter_note(&g_dirty_ram.process.g_site_dd264);
    if (target == kSite954) dirty_site_counter_note(&g_dirty_ram.process.g_site_dd954);
    PhaseScope scope(1, PSX_EXEC_PHASE_INTERPRETING);

    if (target == PSX_EXCEPTION_SENTINEL) {
        ++g_dirty_ram.process.g_sentinel_reach_dirty;
        const bool in_exc = psx_get_in_exception() != 0;
        if (!in_exc) ++g_unknown_dispatch.g_sentinel_reach_traps;
        ctx->pc = 0;
        if (in_exc) psx_exception_longjmp();
        return finish_dispatch(ctx, target);
    }

    const bool in_span = dirty_ram_span_contains(target) != 0;
    if (!in_span) {
        if (const PsxGameDispatchEntry* entry = psx_game_native_entry(target)) {
            run_game_compiled(ctx, target, entry);
            return finish_dispatch(ctx, target);
        }
    }
    return dispatch_declined_by_text(ctx, target, ret, in_span);
}

bool dirty_ram_dispatch_is_plain(uint32_t target) {
    if (target == PSX_EXCEPTION_SENTINEL || target == kSite264 || target == kSite954 ||
        dirty_ram_span_contains(target) != 0)
        return false;
    if (psx_game_native_entry(target) != nullptr) return true;
    // The interpreter's route: the overlay tables only count the lookup as a miss, no native
    // shard loader is active (its lookups and misses are its own), no mod hook is asked, and the
    // interpreter takes the target.
    return psx_overlay_static_outside_span(target) && g_overlay_loader_exact_bits == nullptr &&
           !g_overlay_loader_table.fp_enabled() &&
           (g_psx_mod_function_entry_hooks | g_psx_mod_function_replacements) == 0 &&
           (dirty_ram_is_dirty(target) || psx_game_address_in_text(target));
}

PsxPcZeroRecord psx_pczero_record() {
    return PsxPcZeroRecord{g_dirty_ram.process.g_pczero_count, g_dirty_ram.process.g_pczero_addr,
                           g_dirty_ram.process.g_pczero_ra, g_dirty_ram.process.g_pczero_in_exc,
                           g_dirty_ram.process.g_pczero_dirty_safe};
}

namespace {

// interp_enter_compiled past its commonest refusal, with the frame only it needs.
[[gnu::noinline]] bool enter_compiled_if_found(CPUState* ctx, uint32_t target) {
    if (target == kSite954) dirty_site_counter_note(&g_dirty_ram.process.g_site_interp);
    const PsxGameDispatchEntry* entry = interp_native_entry(target);
    if (entry == nullptr) return false;
    if (mixed_stack_exhausted()) {
        ctx->pc = target;
        g_dispatch.g_psx_call_bail = 1;
        return true;
    }
    run_game_compiled(ctx, target, entry);
    return true;
}

} // namespace

// Every interpreted call asks this first; the forced interpreter's refusal costs a few compares.
bool interp_enter_compiled(CPUState* ctx, uint32_t target) {
    if (interp_enter_compiled_refuses(target)) return false;
    return enter_compiled_if_found(ctx, target);
}

int psx_call_contract(CPUState* ctx, uint32_t expected_ra, uint32_t expected_sp) {
    const uint32_t sp = ctx->gpr[PSX_REG_SP], ra = ctx->gpr[PSX_REG_RA];
    if (g_dispatch.g_psx_call_bail) {
        if (ctx->pc == expected_ra && sp == expected_sp) {
            ++g_dispatch.process.g_psx_bail_resolved;
            g_dispatch.g_psx_call_bail = 0;
            ctx->pc = 0;
            return 0;
        }
        return 1;
    }
    if (sp == expected_sp && ra == expected_ra) return 0;
    g_dispatch.g_psx_call_bail = 1;
    ++g_dispatch.process.g_psx_bail_first;
    psx_bail_record(expected_ra, expected_sp, ra, sp);
    ctx->pc = ra;
    return 1;
}

int dirty_ram_finish_call_return(CPUState* ctx, uint32_t ret, uint32_t* next) {
    const uint32_t saved = ctx->pc;
    if (pump_at(ctx, ret, kSiteCallReturn)) return 1;
    ctx->pc = saved;
    if (next) *next = ret;
    return 0;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t ret, uint32_t* next) {
    ctx->pc = 0;
    {
        PsxExecPhaseScope phase(PSX_EXEC_PHASE_NESTED_CALL);
        psx_dispatch_call(ctx, target, ret);
    }
    if (g_dispatch.g_psx_call_bail || ctx->pc != 0) {
        g_dirty_ram.g_nl_exit_code =
            g_dispatch.g_psx_call_bail ? PSX_NL_EXIT_CALL_BAIL : PSX_NL_EXIT_ESCAPED;
        return 1;
    }
    g_dirty_ram.g_nl_exit_code = PSX_NL_EXIT_RETURNED;
    if (pump_at(ctx, ret, kSiteCallReturn)) return 1;
    ctx->pc = 0;
    if (next) *next = ret;
    return 0;
}

int dirty_ram_span_contains(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFF;
    return g_dirty_ram.s_span_hi != 0 && p >= g_dirty_ram.s_span_lo && p < g_dirty_ram.s_span_hi
               ? 1
               : 0;
}

void dirty_ram_span_get(uint32_t* start, uint32_t* end) {
    if (start) *start = g_dirty_ram.s_span_lo;
    if (end) *end = g_dirty_ram.s_span_hi;
}

void dirty_ram_span_set(uint32_t start, uint32_t end) {
    g_dirty_ram.s_span_lo = start;
    g_dirty_ram.s_span_hi = end;
}

void dirty_ram_span_last_failure(DirtySpanFailure* out) {
    if (out) *out = g_dirty_ram.s_span_failure;
}

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget) {
    const uint64_t insns0 = g_dirty_ram.process.g_dirty_ram_insns_run;
    auto fail = [&](uint32_t reason, uint32_t pc, uint32_t escaped) {
        g_dirty_ram.s_span_failure = {reason,
                                      pc,
                                      start,
                                      end,
                                      ctx ? ctx->gpr[PSX_REG_RA] : 0,
                                      escaped,
                                      g_dirty_ram.process.g_dirty_ram_insns_run - insns0};
        return 0;
    };
    if (ctx == nullptr || g_dirty_ram.s_span_hi != 0 || (start >> 29) != (end >> 29) ||
        (start & 3) || (end & 3) || start >= end)
        return fail(6, start, 0);
    g_dirty_ram.s_span_lo = start & 0x1FFFFFFF;
    g_dirty_ram.s_span_hi = end & 0x1FFFFFFF;
    ctx->pc = start;
    uint32_t reason = 0, escaped = 0;
    uint32_t p = start;
    for (;;) {
        const uint32_t ra = ctx->gpr[PSX_REG_RA];
        if (p == end) break;
        if (p == 0) {
            reason = 1;
            break;
        }
        if (g_dispatch.g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (dirty_ram_span_contains(p)) {
            if (g_dirty_ram.process.g_dirty_ram_insns_run - insns0 > budget) {
                reason = 4;
                break;
            }
            if (!dirty_ram_dispatch(ctx, p, end)) {
                reason = 5;
                break;
            }
            p = ctx->pc;
            continue;
        }
        const uint32_t site = ra - 8;
        const uint32_t op = fetch_word(site);
        const bool call = (op >> 26) == 3 || ((op >> 26) == 0 && (op & 63) == 9);
        if (!dirty_ram_span_contains(site) || !(ra == end || dirty_ram_span_contains(ra)) ||
            !call) {
            reason = 2;
            break;
        }
        ctx->pc = 0;
        psx_dispatch_call(ctx, p, ra);
        if (g_dispatch.g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (ctx->pc != 0 && ctx->pc != ra) {
            reason = 7;
            escaped = ctx->pc;
            break;
        }
        p = ra;
    }
    g_dirty_ram.s_span_lo = 0;
    g_dirty_ram.s_span_hi = 0;
    dirty_ram_ld_delay_flush(ctx);
    if (reason == 0) return 1;
    return fail(reason, p, escaped);
}

int dirty_ram_interp_is_active() {
    return g_dirty_ram.g_dirty_interp_active;
}

int psx_exec_phase() {
    return g_dirty_ram.g_exec_phase;
}

// An untouched table stays untouched: its 12 MiB are only paged in by a session that uses it.
void dirty_ram_pc_table_clear() {
    if (!g_dirty_ram.stats.s_pc_table_claimed) return;
    std::fill(g_dirty_ram_pc_table, g_dirty_ram_pc_table + kPcTableSize, DirtyRamPcEntry{});
    g_dirty_ram.stats = DirtyRamStats{};
}

const DirtyRamPcEntry* dirty_ram_pc_entry(uint32_t physical) {
    return pc_entry_slot(physical, false);
}

const DirtyRamPcEntry* dirty_ram_pc_table(uint32_t* count) {
    if (count) *count = kPcTableSize;
    return g_dirty_ram_pc_table;
}

namespace {

// The counts a repeating pass moves by the same amount every time. The pump point moves with the
// instruction count (a pass pumps at the same places every time), the block log's number with
// its runs, the overlay tables' address misses with the lookups the dispatches make.
uint64_t* const kPassCounts[DirtyRamPassMark::kCounts] = {
    &g_dirty_ram.process.g_dirty_ram_blocks_run,
    &g_dirty_ram.process.g_dirty_ram_insns_run,
    &g_dirty_ram.process.g_dirty_window_dispatches,
    &g_dirty_ram.process.g_dirty_ram_native_handoffs,
    &g_dirty_ram.s_last_dirty_irq_pump_insns,
    &g_dirty_ram.process.g_dirty_ram_block_log_seq,
    &psx_overlay_detail::g_overlay_tables.g_address_misses,
};
enum PassCount : uint32_t { kCountInsns = 1, kCountPumpPoint = 4, kCountBlockLog = 5 };

// Everything else of the interpreter's and its probes' counts and latches that a run may move:
// a repeating pass leaves each as it found it.
void pass_kept(uint64_t (&kept)[DirtyRamPassMark::kKept]) {
    const DirtyRamProcess& p = g_dirty_ram.process;
    const uint64_t values[] = {
        p.g_dirty_ram_guard_yields,
        p.g_dirty_pump_count,
        p.g_dirty_pump_max_gap_insns,
        p.g_dirty_ram_unsupported_midblock,
        p.g_sentinel_reach_dirty,
        g_unknown_dispatch.g_sentinel_reach_traps,
        p.g_async_rfe_fire_count,
        p.g_pczero_count,
        g_interp.g_dirty_ram_aborts,
        g_call_probe.g_callret_seq,
        g_call_probe.g_xdet_seq,
        g_call_probe.g_xsum_seq,
        p.g_site_interp.history_seq,
        p.g_site_interp.cur_count,
        p.g_site_dd954.history_seq,
        p.g_site_dd954.cur_count,
        p.g_site_dd264.history_seq,
        p.g_site_dd264.cur_count,
        g_dirty_ram.s_entry_polls_unquiet,
        p.g_dirty_ram_insn_log_seq,
        p.g_insn_freeze_count,
        (uint64_t{g_dirty_ram.g_dirty_interp_chain_target} << 32) | g_dirty_ram.g_nl_exit_code,
    };
    static_assert(std::size(values) == DirtyRamPassMark::kKept);
    std::copy(std::begin(values), std::end(values), kept);
}

} // namespace

void dirty_ram_pass_mark(DirtyRamPassMark* out, uint64_t since) {
    DirtyRamPassMark& m = *out;
    for (uint32_t i = 0; i < DirtyRamPassMark::kCounts; ++i)
        m.counts[i] = *kPassCounts[i];
    pass_kept(m.kept);
    m.entry_poll = g_dirty_ram.s_interp_entry_poll;
    const DirtyRamTouched& t = g_dirty_ram.s_touched;
    m.touched_seq = t.seq;
    m.too_many = t.seq - since > DirtyRamTouched::kSlots;
    m.touched = m.too_many ? 0 : static_cast<uint32_t>(t.seq - since);
    for (uint32_t j = 0; j < m.touched; ++j) {
        DirtyRamPcEntry* e = t.at[(t.seq - m.touched + j) % DirtyRamTouched::kSlots];
        m.entries[j] = {e, e->entries, e->insns, e->crc_samples, e->crc, e->ra, e->crc_found};
    }
}

bool dirty_ram_pass_repeats(const DirtyRamPassMark& a, const DirtyRamPassMark& b) {
    if (b.too_many || a.too_many || a.touched != b.touched ||
        !std::equal(std::begin(a.kept), std::end(a.kept), std::begin(b.kept)))
        return false;
    // The gap since the last pump stays as it was (so the exit pump never comes due), and no run
    // of the pass reaches the debug server's poll.
    const uint64_t insns = b.counts[kCountInsns] - a.counts[kCountInsns];
    if (insns != b.counts[kCountPumpPoint] - a.counts[kCountPumpPoint] || insns >= kPumpGap)
        return false;
    for (uint32_t j = 0; j < b.touched; ++j) {
        const DirtyRamPassEntry& x = a.entries[j];
        const DirtyRamPassEntry& y = b.entries[j];
        if (x.at != y.at || x.crc != y.crc || x.ra != y.ra || x.crc_found != y.crc_found)
            return false;
    }
    return true;
}

uint32_t dirty_ram_entry_poll_period() {
    return entry_poll_on() ? kEntryPollPeriod : 0;
}

void dirty_ram_pass_repeat(const DirtyRamPassMark& a, const DirtyRamPassMark& b, uint64_t passes) {
    const DirtyBlockLogRecord latest =
        block_log_record(g_dirty_ram.process.g_dirty_ram_block_log_seq - 1);
    for (uint32_t i = 0; i < DirtyRamPassMark::kCounts; ++i)
        *kPassCounts[i] += passes * (b.counts[i] - a.counts[i]);
    if (b.counts[kCountBlockLog] != a.counts[kCountBlockLog]) {
        const uint64_t seq = g_dirty_ram.process.g_dirty_ram_block_log_seq - 1;
        block_log_record(seq) = latest;
        block_log_record(seq).seq = seq;
    }
    g_dirty_ram.s_interp_entry_poll +=
        static_cast<uint32_t>(passes * uint32_t{b.entry_poll - a.entry_poll});
    for (uint32_t j = 0; j < b.touched; ++j) {
        const DirtyRamPassEntry& x = a.entries[j];
        const DirtyRamPassEntry& y = b.entries[j];
        // An entry counted in more than once a pass is listed once for each time, with the same
        // counts: it moves once.
        if (std::any_of(b.entries, b.entries + j,
                        [&](const DirtyRamPassEntry& e) { return e.at == y.at; }))
            continue;
        y.at->entries += passes * (y.entries - x.entries);
        y.at->insns += passes * (y.insns - x.insns);
        y.at->crc_samples += passes * (y.crc_samples - x.crc_samples);
    }
    // The list ends with the same entries in the same order, as many passes later.
    DirtyRamTouched& t = g_dirty_ram.s_touched;
    t.seq += passes * b.touched;
    for (uint32_t j = 0; j < b.touched; ++j)
        t.at[(t.seq - b.touched + j) % DirtyRamTouched::kSlots] = b.entries[j].at;
}

void dirty_ram_note_pump_point() {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
}

void dirty_ram_irq_ambient_resync_after_restore() {
    g_dirty_ram.s_last_dirty_irq_pump_insns = g_dirty_ram.process.g_dirty_ram_insns_run;
    g_dirty_ram.s_interp_entry_poll = 0;
}

void dirty_ram_interp_bitmaps_clear() {
    std::memset(g_interp.g_dirty_ram_exec_page_bitmap, 0,
                sizeof(g_interp.g_dirty_ram_exec_page_bitmap));
    // The per-instruction bitmaps are big and mostly untouched: fresh zero pages replace them.
    platform_zero_pages(g_dirty_ram_exec_pc_bitmap, sizeof(g_dirty_ram_exec_pc_bitmap));
    platform_zero_pages(g_dirty_ram_dispatch_pc_bitmap, sizeof(g_dirty_ram_dispatch_pc_bitmap));
    platform_zero_pages(g_dirty_ram_dispatch_seg_bitmap, sizeof(g_dirty_ram_dispatch_seg_bitmap));
    dirty_ram_exec_bitmaps_cleared();
}

void dirty_ram_interp_page_clear(uint32_t page) {
    const size_t first = static_cast<size_t>(page) * 32; // 128 bytes = 32 words per page
    std::memset(g_dirty_ram_exec_pc_bitmap + first, 0, 128);
    std::memset(g_dirty_ram_dispatch_pc_bitmap + first, 0, 128);
    for (auto& plane : g_dirty_ram_dispatch_seg_bitmap)
        std::memset(plane + first, 0, 128);
    dirty_ram_exec_bitmaps_cleared();
}

void dirty_site_counter_note(DirtySiteCounter* c) {
    const uint32_t frame = s_frame_count;
    if (c->cur_frame == frame) {
        ++c->cur_count;
        return;
    }
    if (c->cur_frame != 0xFFFFFFFFu) {
        c->history[c->history_seq & 31] = {c->cur_frame, c->cur_count, psx_get_cycle_count()};
        ++c->history_seq;
        if (c->cur_count > c->max_per_frame) c->max_per_frame = c->cur_count;
    }
    c->cur_frame = frame;
    c->cur_count = 1;
}

namespace {

// Appends formatted text while it fits; the running length never passes the buffer size.
struct JsonOut {
    char* buf;
    int size;
    int len = 0;
    template <typename... Args> void put(const char* fmt, Args... args) {
        if (len >= size) return;
        const int n = std::snprintf(buf + len, static_cast<size_t>(size - len), fmt, args...);
        if (n > 0) len = std::min(size - 1, len + n);
    }
    void put(const char* text) { put("%s", text); }
    int room() const { return size - len; }
};

void site_json(JsonOut& out, const char* name, const DirtySiteCounter& c) {
    out.put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, "
            "\"history\": [",
            name, c.max_per_frame, c.cur_frame, c.cur_count);
    const uint64_t n = c.history_seq < 32 ? c.history_seq : 32;
    bool first = true;
    for (uint64_t k = c.history_seq - n; k < c.history_seq; ++k) {
        if (out.room() < 96) break;
        const DirtySiteFrame& h = c.history[k & 31];
        out.put("%s{\"f\": %u, \"n\": %u, \"cyc\": %llu}", first ? "" : ", ", h.frame, h.calls,
                static_cast<unsigned long long>(h.cycle));
        first = false;
    }
    out.put("]},\n");
}

} // namespace

int dirty_ram_re954_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    JsonOut out{buffer, size};
    buffer[0] = 0;
    site_json(out, "reentry_interp_8001A954", g_dirty_ram.process.g_site_interp);
    site_json(out, "dispatch_8001A954", g_dirty_ram.process.g_site_dd954);
    site_json(out, "dispatch_80046264", g_dirty_ram.process.g_site_dd264);
    return out.len;
}

void dirty_ram_block_log_note(const CPUState* ctx, uint32_t target) {
    block_log_write(ctx, target);
}

uint64_t dirty_block_log_latest(DirtyBlockLogRecord* out) {
    if (g_dirty_ram.process.g_dirty_ram_block_log_seq != 0)
        *out = block_log_record(g_dirty_ram.process.g_dirty_ram_block_log_seq - 1);
    return g_dirty_ram.process.g_dirty_ram_block_log_seq;
}

void dirty_ram_log_marker(int32_t a, int32_t value, int32_t b) {
    if (g_dirty_ram.process.g_insn_log_frozen) return;
    const uint64_t seq = g_dirty_ram.process.g_dirty_ram_insn_log_seq++;
    g_dirty_ram.process.g_dirty_ram_insn_log = {};
    g_dirty_ram.process.g_dirty_ram_insn_log.seq = seq;
    g_dirty_ram.process.g_dirty_ram_insn_log.a = a;
    g_dirty_ram.process.g_dirty_ram_insn_log.value = value;
    g_dirty_ram.process.g_dirty_ram_insn_log.frame = s_frame_count;
    g_dirty_ram.process.g_dirty_ram_insn_log.b = static_cast<uint8_t>(b - 56);
}
