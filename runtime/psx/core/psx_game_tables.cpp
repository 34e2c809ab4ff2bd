#include "psx/core/psx_game_tables.h"

#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_vsync_query_hle.h"
#include "psx_guest_calls.h"

#include <vector>

namespace {

const PsxGameUnit* s_unit = nullptr;

// Per dispatch entry, the text-guard key under which its ranges last passed the guard (0: not
// known). Entering game code is frequent; re-checking unchanged text each time is not needed.
const PsxGameUnit* s_verdict_unit = nullptr;
std::vector<uint64_t> s_verdict_key;

// The table entry for exactly this address (segment bits included), or null.
const PsxGameDispatchEntry* game_lookup(uint32_t a) {
    const PsxGameUnit* u = s_unit;
    if (u == nullptr || (a & 3) != 0 || u->index_count == 0) return nullptr;
    const uint32_t o = (a & 0x1FFFFFFF) - (u->load_address & 0x1FFFFFFF);
    if (o > (u->index_count - 1) * 4) return nullptr;
    const uint16_t n = u->index[o / 4];
    if (n == 0 || n > u->dispatch_count) return nullptr;
    const PsxGameDispatchEntry* e = &u->dispatch[n - 1];
    return e->address == a ? e : nullptr;
}

const PsxCodeRange* ranges_of(const PsxGameDispatchEntry* e) {
    return s_unit->ranges + e->range_first;
}

// The text guard's verdict on an entry's code ranges, a passing verdict remembered while the
// guard's key stays the same.
bool entry_native_ok(const PsxGameDispatchEntry* e) {
    if (e == nullptr || e->range_count == 0) return false;
    if (s_verdict_unit != s_unit) {
        s_verdict_key.assign(s_unit->dispatch_count, 0);
        s_verdict_unit = s_unit;
    }
    uint64_t& known = s_verdict_key[static_cast<size_t>(e - s_unit->dispatch)];
    const uint64_t key = dirty_ram_text_verdict_key();
    if (key != 0 && known == key) return true;
    if (dirty_ram_text_native_ok_ranges_from(ranges_of(e), e->range_count) == 0) return false;
    known = key;
    return true;
}

// The entries that passed the guard lately, by address (a call and the return into its caller
// alternate on every kernel call in a wait loop): a hit needs no table lookup.
constexpr uint32_t kNativeMemoSlots = 4;
struct NativeMemo {
    uint32_t address = 0;
    const PsxGameUnit* unit = nullptr;
    const PsxGameDispatchEntry* entry = nullptr;
    uint64_t key = 0;
};
NativeMemo s_native_memo[kNativeMemoSlots];

// The lookup and guard behind a memo miss, kept apart so that a hit saves no registers.
[[gnu::noinline]] const PsxGameDispatchEntry* native_entry_slow(uint32_t a, NativeMemo& m,
                                                                uint64_t key) {
    const PsxGameDispatchEntry* e = game_lookup(a);
    if (!entry_native_ok(e)) return nullptr;
    m = NativeMemo{a, s_unit, e, key};
    return e;
}

// The entry for exactly this address when its code may run natively, else null.
[[gnu::always_inline]] inline const PsxGameDispatchEntry* native_entry(uint32_t a) {
    NativeMemo& m = s_native_memo[(a >> 2) % kNativeMemoSlots];
    const uint64_t key = dirty_ram_text_verdict_key();
    if (key != 0 && m.key == key && m.address == a && m.unit == s_unit && m.entry != nullptr)
        return m.entry;
    return native_entry_slow(a, m, key);
}

} // namespace

void psx_game_unit_bind(const PsxGameUnit* unit) {
    s_unit = unit;
}

const PsxGameUnit* psx_game_unit_active() {
    return s_unit;
}

int psx_game_address_in_text(uint32_t address) {
    if (s_unit == nullptr) return 0;
    const uint32_t block = address & 0x1FFFC000;
    return block >= s_unit->window_lo && block <= s_unit->window_hi ? 1 : 0;
}

int psx_game_is_function_entry(uint32_t address) {
    return game_lookup(address) != nullptr ? 1 : 0;
}

int psx_game_text_native_ok(uint32_t address) {
    return native_entry(address) != nullptr ? 1 : 0;
}

int psx_game_text_native_ok_full(uint32_t address) {
    const PsxGameDispatchEntry* e = game_lookup(address);
    if (e == nullptr || e->range_count == 0) return 0;
    return dirty_ram_text_native_ok_ranges(ranges_of(e), e->range_count);
}

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* e = native_entry(address);
    if (e == nullptr) return 0;
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = e->resume_pc;
    if (psx_vsync_query_hle_try(ctx, address) != 0) return 1;
    e->fn(ctx);
    return 1;
}
