/*
 * Finds the compiled entry for a guest address and lets it run only after the text guard has
 * accepted its code ranges. A lookup goes from the address through the per-word index to the
 * dispatch table. A passing verdict is then remembered twice: per entry under the guard's key, and
 * in the caller's memo slot for the inline fast path.
 */
#include "psx/core/psx_game_tables.h"

#include "platform/platform_env.h"
#include "psx_guest_calls.h"

#include <vector>

// constinit sets the record up before any dynamic initialiser runs, so a unit bound during static
// initialisation is not wiped afterwards.
constinit GameTablesRecord g_game_tables{};

namespace {

// The table entry for exactly this address (segment bits included), or null.
const PsxGameDispatchEntry* game_lookup(uint32_t a) {
    const PsxGameUnit* u = g_game_tables.g_psx_game_unit;
    if (u == nullptr || (a & 3) != 0 || u->index_count == 0) return nullptr;
    // An address below the load address wraps to a large offset, so the one comparison below
    // rejects both sides. With a load address of 0x80010000, 0x8001009C gives offset 0x9C and
    // index slot 39.
    const uint32_t o = (a & 0x1FFFFFFF) - (u->load_address & 0x1FFFFFFF);
    if (o > (u->index_count - 1) * 4) return nullptr;
    const uint16_t n = u->index[o / 4];
    // Index values count from 1; 0 marks a word without an entry.
    if (n == 0 || n > u->dispatch_count) return nullptr;
    const PsxGameDispatchEntry* e = &u->dispatch[n - 1];
    return e->address == a ? e : nullptr;
}

const PsxCodeRange* ranges_of(const PsxGameDispatchEntry* e) {
    return g_game_tables.g_psx_game_unit->ranges + e->range_first;
}

// The text guard's verdict on an entry's code ranges, a passing verdict remembered while the
// guard's key stays the same.
bool entry_native_ok(const PsxGameDispatchEntry* e) {
    if (e == nullptr || e->range_count == 0) return false;
    // Verdicts are stored by dispatch position, so they mean nothing for another unit and are
    // reset when the unit changes.
    if (g_game_tables.s_verdict_unit != g_game_tables.g_psx_game_unit) {
        g_game_tables.s_verdict_key.assign(g_game_tables.g_psx_game_unit->dispatch_count, 0);
        g_game_tables.s_verdict_unit = g_game_tables.g_psx_game_unit;
    }
    uint64_t& known =
        g_game_tables
            .s_verdict_key[static_cast<size_t>(e - g_game_tables.g_psx_game_unit->dispatch)];
    const uint64_t key = dirty_ram_text_verdict_key();
    // Key 0 never matches, as 0 also marks an unknown verdict. Failures are not stored, so the
    // guard is asked again next time.
    if (key != 0 && known == key) return true;
    if (dirty_ram_text_native_ok_ranges_from(ranges_of(e), e->range_count) == 0) return false;
    known = key;
    return true;
}

} // namespace

// Kept out of line so that a memo hit saves no registers.
[[gnu::noinline]] const PsxGameDispatchEntry* psx_game_native_entry_slow(uint32_t a,
                                                                         PsxGameNativeMemo& m) {
    // Read before the guard runs, so that a change of environment during the check makes the memo
    // miss next time.
    const uint32_t env_gen = platform_env_generation();
    const PsxGameDispatchEntry* e = game_lookup(a);
    if (!entry_native_ok(e)) return nullptr;
    if (dirty_ram_text_verdict_key() != 0)
        m = PsxGameNativeMemo{a,
                              g_code_tracking.process.g_dirty_ram_code_gen,
                              g_code_tracking.process.g_text_guard_gen,
                              env_gen,
                              g_game_tables.g_psx_game_unit,
                              e};
    return e;
}

void psx_game_unit_bind(const PsxGameUnit* unit) {
    g_game_tables.g_psx_game_unit = unit;
    // Low 1 above high 0 is an empty window that no address falls into.
    g_game_tables.g_psx_game_window_lo = unit != nullptr ? unit->window_lo : 1;
    g_game_tables.g_psx_game_window_hi = unit != nullptr ? unit->window_hi : 0;
}

const PsxGameUnit* psx_game_unit_active() {
    return g_game_tables.g_psx_game_unit;
}

int psx_game_is_function_entry(uint32_t address) {
    return game_lookup(address) != nullptr ? 1 : 0;
}

int psx_game_text_native_ok(uint32_t address) {
    return psx_game_native_entry(address) != nullptr ? 1 : 0;
}

// Bypasses the memo and the remembered verdicts and puts the ranges to the guard on every call.
int psx_game_text_native_ok_full(uint32_t address) {
    const PsxGameDispatchEntry* e = game_lookup(address);
    if (e == nullptr || e->range_count == 0) return 0;
    return dirty_ram_text_native_ok_ranges(ranges_of(e), e->range_count);
}

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_native_entry(address);
    if (e == nullptr) return 0;
    // The result is 1 even when the vsync query handler answers the call in place of the compiled
    // body.
    psx_game_run_entry(ctx, address, e);
    return 1;
}
