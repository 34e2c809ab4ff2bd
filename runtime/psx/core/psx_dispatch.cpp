#include "psx/core/psx_dispatch.h"

#include "host_base/host_frame_count.h"
#include "mods/api/mod_func_override.h"
#include "psx/core/psx_bios_fallback.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cpu_exceptions.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_game_tables.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_sites.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/trace/debug_fntrace_pass.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <iterator>

int32_t g_psx_cps_mode = 0;
constinit DispatchRecord g_dispatch{};

namespace {

uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int16_t>(v & 0xFFFF));
}

uint32_t kernel_span(const PsxBiosImage* img) {
    return img->kbless_ram_hi > img->kbless_ram_lo ? img->kbless_ram_hi - img->kbless_ram_lo : 0;
}

bool in_scratch_page(uint32_t a) {
    return (a & 0xFFFFFC00u) == 0x1F800000u;
}

// A0/B0/C0 call vectors: a four-word "load t0, jr t0" stub whose target is resolved here, with
// the fetches charged as the CPU would execute them. The words are read as compiled code reads a
// word: straight from RAM unless an observer or a transfer needs the bus read.
bool kernel_vector_hook(CPUState* ctx, uint32_t a, uint32_t p) {
    if ((a & 0x1FFFFFEF) != 0xA0 && p != 0xC0) return false;
    const uint32_t w0 = psx_native_span_word(ctx, p);
    const uint32_t w1 = psx_native_span_word(ctx, p + 4);
    const uint32_t w2 = psx_native_span_word(ctx, p + 8);
    const uint32_t w3 = psx_native_span_word(ctx, p + 12);
    uint32_t target;
    if ((w0 >> 16) == 0x3C08 && (w1 >> 16) == 0x2508 && w2 == 0x01000008 && w3 == 0) {
        target = (w0 << 16) + sext16(w1);
        psx_icache_fetch(ctx, a);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, a | 4);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, a | 8);
        psx_cyc_step(ctx, 0x101);
        psx_icache_fetch(ctx, a | 12);
        psx_cyc_step(ctx, 1);
    } else if ((w0 >> 16) == 0x2408 && w1 == 0x01000008 && w2 == 0 && w3 == 0) {
        target = sext16(w0);
        psx_icache_fetch(ctx, a);
        psx_cyc_step(ctx, 0x101);
        psx_icache_fetch(ctx, a | 4);
        psx_cyc_step(ctx, 0x101);
        psx_icache_fetch(ctx, a | 8);
        psx_cyc_step(ctx, 1);
    } else {
        return false;
    }
    ctx->gpr[PSX_REG_T0] = target;
    ctx->pc = target;
    return true;
}

// Mods, BIOS HLE, the kernel call vectors and the function override, in that order.
bool run_hooks(CPUState* ctx, uint32_t a, uint32_t p) {
    if (g_psx_mod_guest_functions && mod_hooks().dispatch_guest_function(ctx, a)) return true;
    if (g_bios_hle.g_psx_bios_hle_hook && psx_bios_hle_hook_may_take(p) &&
        g_bios_hle.g_psx_bios_hle_hook(ctx, p)) {
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return true;
    }
    if (kernel_vector_hook(ctx, a, p)) return true;
    if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, p)) {
        ctx->pc = ctx->gpr[PSX_REG_RA];
        return true;
    }
    return false;
}

const PsxDispatchEntry* table_find(const PsxBiosDispatchUnit* unit, uint32_t key) {
    if (unit->table_count == 0) return nullptr;
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(unit->table_count) - 1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        const PsxDispatchEntry& e = unit->table[mid];
        if (e.key == key) return &e;
        if (e.key < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Recent lookups, hits and misses alike: game code is looked up here (and missed) on every
// dispatch before it reaches the game's own table, and a wait loop repeats the same few
// addresses. A unit's table never changes, so a remembered answer stays true for that table.
constexpr uint32_t kFindMemoSlots = 8;
struct FindMemo {
    const PsxDispatchEntry* table = nullptr;
    uint32_t table_count = 0;
    uint32_t key = 0;
    const PsxDispatchEntry* found = nullptr;
};

// The run of keys between two neighbouring rows (or before the first, after the last) that the
// latest miss fell into: every key strictly between lo and hi is missing from that table. The
// game's whole text lies in one such run, so each pass into it misses here without a probe.
struct MissGap {
    const PsxDispatchEntry* table = nullptr;
    uint32_t table_count = 0;
    uint64_t lo = 0;
    uint64_t hi = 0;
};

// What a pass needs to know of an address that its unit alone decides: the table key, the row
// found for it, whether the key lies in the kernel window (its row then needs the bless), and the
// canonical guest address a segment-miss record names (0 when the address is in that address's
// segment or has none). A wait loop dispatches the same few addresses on every pass, so the
// answers are remembered per address. They depend on the unit's layout, its image's kernel window,
// its table (a unit's table never changes) and the RAM mask.
struct Route {
    const PsxBiosDispatchUnit* unit = nullptr;
    uint32_t address = 0;
    uint32_t ram_mask = 0;
    uint32_t key = 0;
    uint32_t miss_home = 0;
    bool kernel = false;
    const PsxDispatchEntry* entry = nullptr;
    // A kernel row's bless answer, with the generation and body list it was given under.
    bool bless_yes = false;
    uint64_t bless_generation = 0;
    const PsxBiosKernelBody* bless_bodies = nullptr;
    uint32_t bless_body_count = 0;
};
constexpr uint32_t kRouteSlots = 32;

// The unit the remembered routes were made under, with the facts of it they depend on. Units are
// constant while a dispatch runs; one that differs from these at the start of a dispatch (another
// unit, or other contents at the same place) forgets every route.
struct RouteUnit {
    const PsxBiosDispatchUnit* at = nullptr;
    PsxBiosDispatchUnit layout{};
    uint32_t kbless_ram_lo = 0;
    uint32_t kbless_ram_hi = 0;
    uint32_t kbless_rom_off = 0;
};

// What the dispatcher remembers, keyed on the unit and its tables: an answer stays true for as
// long as its keys match, so no reset clears it (a dispatch under another unit forgets the routes).
struct DispatchMemo {
    FindMemo s_find_memo[kFindMemoSlots];
    MissGap s_miss_gap;
    Route s_routes[kRouteSlots];
    RouteUnit s_route_unit;
};
constinit DispatchMemo s_dispatch_memo{};

// The gap a missing key falls into: the keys of the rows on either side of it, widened by one
// past the ends of the table.
MissGap gap_around(const PsxBiosDispatchUnit* unit, uint32_t key) {
    uint32_t lo = 0;
    uint32_t hi = unit->table_count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (unit->table[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    constexpr uint64_t kPastLastKey = uint64_t{UINT32_MAX} + 1;
    // lo stays 0 below the first row: key 0 itself then takes the full lookup, which is exact.
    MissGap g{unit->table, unit->table_count, 0, kPastLastKey};
    if (lo > 0) g.lo = uint64_t{unit->table[lo - 1].key};
    if (lo < unit->table_count) g.hi = uint64_t{unit->table[lo].key};
    return g;
}

// Inline in the table dispatch: the exported lookup must not turn its calls there into calls.
[[gnu::always_inline]] inline const PsxDispatchEntry*
table_find_remembered(const PsxBiosDispatchUnit* unit, uint32_t key) {
    const MissGap& gap = s_dispatch_memo.s_miss_gap;
    if (gap.table == unit->table && gap.table_count == unit->table_count && key > gap.lo &&
        key < gap.hi && gap.table != nullptr)
        return nullptr;
    FindMemo& m = s_dispatch_memo.s_find_memo[(key >> 2) % kFindMemoSlots];
    if (m.table == unit->table && m.table_count == unit->table_count && m.key == key &&
        m.table != nullptr)
        return m.found;
    const PsxDispatchEntry* e = table_find(unit, key);
    m = FindMemo{unit->table, unit->table_count, key, e};
    if (e == nullptr && unit->table != nullptr) s_dispatch_memo.s_miss_gap = gap_around(unit, key);
    return e;
}

// The guest address a table key stands for in its canonical segment, or 0.
uint32_t canonical_guest_address(uint32_t key, const PsxBiosDispatchUnit* unit) {
    const PsxBiosImage* img = unit->image;
    if (key - img->kbless_ram_lo < kernel_span(img)) return key;
    if (key - unit->shell_rom_phys < unit->shell_size)
        return key - unit->shell_rom_phys + (0x80000000u | unit->shell_ram);
    if ((key & 0x1FF80000u) == 0x1FC00000u) return key | 0xA0000000u;
    return 0;
}

// The table key of an address: RAM mirrors folded, the kernel's ROM copy and the shell's RAM copy
// mapped onto the addresses their tables use. Inline here, where every dispatch asks for it.
[[gnu::always_inline]] inline uint32_t canonical_key(uint32_t address,
                                                     const PsxBiosDispatchUnit* unit) {
    const uint32_t p = address & 0x1FFFFFFF;
    uint32_t h = p < 0x800000 ? (p & g_psx_ram_mask) : p;
    const PsxBiosImage* img = unit->image;
    const uint32_t rom_base = 0x1FC00000u + img->kbless_rom_off;
    if (h - rom_base < kernel_span(img)) h = h - rom_base + img->kbless_ram_lo;
    if (h - unit->shell_ram < unit->shell_size) return h - unit->shell_ram + unit->shell_rom_phys;
    return h;
}

// The page bits are folded in so that kernel and game entries at the same offset in their pages
// do not share a slot.
uint32_t route_slot(uint32_t a) {
    constexpr uint32_t kPageShift = 12;
    return ((a >> 2) ^ (a >> kPageShift)) % kRouteSlots;
}

bool same_layout(const PsxBiosDispatchUnit& a, const PsxBiosDispatchUnit& b) {
    return a.image == b.image && a.table == b.table && a.table_count == b.table_count &&
           a.shell_ram == b.shell_ram && a.shell_size == b.shell_size &&
           a.shell_rom_phys == b.shell_rom_phys;
}

void routes_take_unit(const PsxBiosDispatchUnit* unit) {
    const RouteUnit& u = s_dispatch_memo.s_route_unit;
    const PsxBiosImage* img = unit->image;
    if (u.at == unit && same_layout(u.layout, *unit) && u.kbless_ram_lo == img->kbless_ram_lo &&
        u.kbless_ram_hi == img->kbless_ram_hi && u.kbless_rom_off == img->kbless_rom_off)
        return;
    std::fill(std::begin(s_dispatch_memo.s_routes), std::end(s_dispatch_memo.s_routes), Route{});
    s_dispatch_memo.s_route_unit =
        RouteUnit{unit, *unit, img->kbless_ram_lo, img->kbless_ram_hi, img->kbless_rom_off};
}

Route route_made(uint32_t a, const PsxBiosDispatchUnit* unit) {
    Route r{};
    r.unit = unit;
    r.address = a;
    r.ram_mask = g_psx_ram_mask;
    r.key = canonical_key(a, unit);
    r.entry = table_find_remembered(unit, r.key);
    const PsxBiosImage* img = unit->image;
    r.kernel = r.key - img->kbless_ram_lo < kernel_span(img);
    const uint32_t g = canonical_guest_address(r.key, unit);
    if (g != 0 && (g ^ a) >= 0x20000000u) r.miss_home = g;
    return r;
}

// Whether a kernel row may run: the bless, asked again only when its generation or the body list
// moved since the route last asked; a remembered yes is counted as the bless counts its own.
[[gnu::always_inline]] inline bool route_blessed(Route& r) {
    // The generation is moved by the first question itself (its verdict), so the answer is
    // remembered with the generation it leaves.
    if (r.bless_generation == g_kernel_bless.process.g_kernel_bless_generation &&
        r.bless_bodies == psx_bios_kernel_bodies &&
        r.bless_body_count == psx_bios_kernel_body_count && r.bless_bodies != nullptr) {
        if (r.bless_yes) ++g_kernel_bless.process.g_kernel_bless_native_hits;
        return r.bless_yes;
    }
    r.bless_yes = psx_kernel_bless_dispatchable(r.key) != 0;
    r.bless_generation = g_kernel_bless.process.g_kernel_bless_generation;
    r.bless_bodies = psx_bios_kernel_bodies;
    r.bless_body_count = psx_bios_kernel_body_count;
    return r.bless_yes;
}

[[gnu::always_inline]] inline Route& route_of(uint32_t a, const PsxBiosDispatchUnit* unit) {
    Route& r = s_dispatch_memo.s_routes[route_slot(a)];
    if (r.unit != unit || r.address != a || r.ram_mask != g_psx_ram_mask) r = route_made(a, unit);
    return r;
}

// Whether the loop takes an address to dirty RAM before the unit's table: the shell's copy once
// the game runs, and program text with written pages.
[[gnu::always_inline]] inline bool goes_to_dirty_ram(uint32_t a, uint32_t p,
                                                     const PsxBiosDispatchUnit* unit) {
    const bool shell = p - unit->shell_ram < unit->shell_size;
    return (shell && fntrace_is_game_started()) ||
           (psx_game_address_in_text(a) && dirty_ram_is_dirty(p));
}

// The table dispatch of one address; falls back to dirty RAM and then to the unknown handler.
void table_dispatch(CPUState* ctx, uint32_t a, uint32_t ret, const PsxBiosDispatchUnit* unit) {
    // Read out before anything runs: a nested dispatch may reuse the route's slot.
    Route& r = route_of(a, unit);
    const uint32_t key = r.key;
    const uint32_t miss_home = r.miss_home;
    const PsxDispatchEntry* e = r.entry;
    if (e && r.kernel && !route_blessed(r)) e = nullptr;
    if (e == nullptr) {
        if (!dirty_ram_dispatch(ctx, a, ret) && !psx_bios_fallback_run(ctx, a, ret, unit))
            psx_unknown_dispatch(ctx, a, key);
        return;
    }
    g_dispatch.g_debug_current_func_addr = key;
    debug_server_hooks().trace_dispatch(key);
    if (miss_home != 0)
        psx_segment_miss_record_kind(a, miss_home, ctx->gpr[PSX_REG_RA], ctx->gpr[PSX_REG_SP],
                                     s_frame_count, 1);
    e->fn(ctx);
    ++g_dispatch.process.g_dispatch_static_hits;
}

} // namespace

void psx_cps_mark_bios_ctor() {
    g_psx_cps_mode = 1;
}
void psx_cps_mark_game_ctor() {
    g_psx_cps_mode = 1;
}

uint32_t psx_dispatch_canonical_key(uint32_t address, const PsxBiosDispatchUnit* unit) {
    return canonical_key(address, unit);
}

const PsxDispatchEntry* psx_dispatch_table_find(const PsxBiosDispatchUnit* unit, uint32_t key) {
    return table_find_remembered(unit, key);
}

bool psx_dispatch_pass_is_plain(uint32_t target, uint32_t sp) {
    if (!fntrace_pass_is_plain(target, sp) || g_psx_mod_guest_functions != 0 ||
        g_psx_func_override_hook != nullptr ||
        (g_bios_hle.g_psx_bios_hle_hook != nullptr &&
         g_bios_hle.g_psx_bios_hle_hook != bios_hle_dispatch))
        return false;
    const uint32_t p = target & 0x1FFFFFFF;
    // A vector is either carried out by the kernel-call tier (whose ring record the poll's
    // caller follows) or resolved from its stub, which only fetches and charges.
    if (psx_bios_hle_is_vector(p)) return true;
    const PsxBiosDispatchUnit* unit = s_dispatch_memo.s_route_unit.at;
    if (unit == nullptr || g_bios_hle.g_psx_bios_hle_shell_pending) return false;
    // The loop's two ways into dirty RAM: directly, or past the unit's table when it has no row.
    if (goes_to_dirty_ram(target, p, unit)) return dirty_ram_dispatch_is_plain(target);
    const Route& r = route_of(target, unit);
    if (r.entry == nullptr) return dirty_ram_dispatch_is_plain(target);
    // A table row: a kernel row's bless must be remembered as given, so that the pass asks
    // nothing anew (its segment-miss record is repeated with the pass).
    return !r.kernel ||
           (r.bless_yes && r.bless_generation == g_kernel_bless.process.g_kernel_bless_generation &&
            r.bless_bodies == psx_bios_kernel_bodies &&
            r.bless_body_count == psx_bios_kernel_body_count && r.bless_bodies);
}

void psx_dispatch(CPUState* ctx, uint32_t address) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, address);
}

void psx_dispatch_call(CPUState* ctx, uint32_t address, uint32_t ret) {
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(ctx, address, ret);
}

void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t ret,
                       const PsxBiosDispatchUnit* unit) {
    const int32_t d0 = g_dispatch.g_psx_dispatch_depth;
    g_dispatch.g_psx_dispatch_depth = d0 + 1;
    const uint32_t sp0 = ctx->gpr[PSX_REG_SP];
    routes_take_unit(unit);
    uint32_t a = target;
    for (;;) {
        if (psx_fetch_segment_unmapped(a)) [[unlikely]] {
            psx_cpu_exception_enter(ctx, a, {kPsxExcBusFetch, 0}); // no mirror answers the fetch
            a = ctx->pc;
        }
        fntrace_pass(ctx, a);
        ctx->pc = 0;
        const uint32_t p = a & 0x1FFFFFFF;
        // With a kernel-call tier installed, it sees the poll itself.
        if (p == kPsxVectorB0 && g_bios_hle.g_psx_bios_hle_hook == nullptr &&
            ctx->gpr[PSX_REG_T1] == kPsxB0TestEvent)
            psx_guest_poll_at_test(ctx, nullptr);
        if (!run_hooks(ctx, a, p)) {
            bool done = false;
            if (goes_to_dirty_ram(a, p, unit)) done = dirty_ram_dispatch(ctx, a, ret) != 0;
            if (!done) table_dispatch(ctx, a, ret, unit);
        }
        if (g_irq_check.g_rfe_escape_pending) {
            // The dispatch a delivery started (the outermost level, with no return) hands the
            // finished handler back to the delivery by returning.
            if (d0 == 0 && ret == 0 && psx_rfe_handler_returns(ctx)) {
                --g_dispatch.g_psx_dispatch_depth;
                return;
            }
            psx_rfe_escape_check(ctx);
        }

        const uint32_t sp = ctx->gpr[PSX_REG_SP];
        const uint32_t ra = ctx->gpr[PSX_REG_RA];
        if (g_dispatch.g_psx_call_bail) {
            if (ret != 0 && ctx->pc == ret && sp == sp0) {
                g_dispatch.g_psx_call_bail = 0;
                ++g_dispatch.process.g_psx_bail_resolved;
                ctx->pc = 0;
                break;
            }
            if (d0 != 0) {
                --g_dispatch.g_psx_dispatch_depth; // the bail goes up to the next level
                return;
            }
            g_dispatch.g_psx_call_bail = 0;
            ++g_dispatch.process.g_psx_bail_flattened;
            a = ctx->pc;
            continue;
        }
        if (ctx->pc == 0) {
            if (ret == 0) {
                --g_dispatch.g_psx_dispatch_depth;
                if (d0 == 0) psx_check_interrupts(ctx);
                return;
            }
            if (ra == ret && sp == sp0) break;
            // The function left no target away from the expected return: unwind to a level
            // that can resolve it, or continue at ra at the outermost one.
            ++g_dispatch.process.g_psx_bail_first;
            g_dispatch.g_psx_call_bail = 1;
            ctx->pc = ra;
            if (d0 != 0) {
                --g_dispatch.g_psx_dispatch_depth;
                return;
            }
            g_dispatch.g_psx_call_bail = 0;
            ++g_dispatch.process.g_psx_bail_flattened;
            a = ra;
            continue;
        }
        if (ctx->pc != ret) {
            a = ctx->pc;
            continue;
        }
        if (sp == sp0 || (ra == ret && in_scratch_page(sp0) != in_scratch_page(sp))) break;
        a = ret; // the same return address reached by a deeper frame
    }
    --g_dispatch.g_psx_dispatch_depth;
    if (d0 == 0) {
        psx_check_interrupts_at(ctx, ret);
        if (ctx->pc == ret) ctx->pc = 0;
    }
}
