// Compiled game code tables: the game unit the code generator emits for the boot executable's
// text, bound by the unit's static initialiser, and the lookups through which the dispatcher,
// the dirty-RAM dispatch and the interpreter find compiled game code. An entry may run only while
// RAM still holds the code it was translated from.
#pragma once

#include "platform/platform_env.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_vsync_query_hle.h"
#include "psx_bios_backend.h"

#include <cstdint>
#include <vector>

struct PsxGameDispatchEntry {
    uint32_t address;   // guest address, segment bits included
    uint32_t resume_pc; // 0 for a function start, the entry's own address for a resume point
    uint32_t range_first;
    uint32_t range_count;
    PsxGuestFn fn; // the body of the containing function
};

// The facts of one generated game unit.
struct PsxGameUnit {
    uint32_t load_address; // guest address of the first text byte
    uint32_t entry_pc;
    uint32_t text_size; // bytes
    uint32_t window_lo; // physical text window in 16 KiB steps, both ends inclusive
    uint32_t window_hi;
    const PsxCodeRange* ranges;
    uint32_t range_count;
    const PsxGameDispatchEntry* dispatch;
    uint32_t dispatch_count;
    const uint16_t* index; // one per text word from the load address
    uint32_t index_count;
    const uint8_t* text; // the text bytes as translated
};

// One entry that passed the guard lately (see psx_game_native_entry below).
struct PsxGameNativeMemo {
    uint32_t address = 0;
    uint32_t code_gen = 0;
    uint32_t guard_gen = 0;
    uint32_t env_gen = 0;
    const PsxGameUnit* unit = nullptr;
    const PsxGameDispatchEntry* entry = nullptr;
};
inline constexpr uint32_t PSX_GAME_NATIVE_MEMO_SLOTS = 16;

// The game tables' record: the bound unit with its text window, the entries that passed the guard
// lately, and per dispatch entry the text-guard key under which its ranges last passed (0: not
// known) for the unit they were made for.
struct GameTablesRecord {
    const PsxGameUnit* g_psx_game_unit;
    uint32_t g_psx_game_window_lo = 1;
    uint32_t g_psx_game_window_hi;
    PsxGameNativeMemo g_psx_game_native_memo[PSX_GAME_NATIVE_MEMO_SLOTS];
    const PsxGameUnit* s_verdict_unit;
    std::vector<uint64_t> s_verdict_key;
};

extern GameTablesRecord g_game_tables;

// Makes the unit the active one (its static initialiser calls this); null unbinds.
void psx_game_unit_bind(const PsxGameUnit* unit);
const PsxGameUnit* psx_game_unit_active();

// The bound unit's physical text window (both ends inclusive, 16 KiB steps); empty (lo above hi)
// while no unit is bound. Read inline: the dispatcher asks it on every pass into game code.
inline int psx_game_address_in_text(uint32_t address) {
    const uint32_t block = address & 0x1FFFC000;
    return block >= g_game_tables.g_psx_game_window_lo &&
                   block <= g_game_tables.g_psx_game_window_hi
               ? 1
               : 0;
}
int psx_game_is_function_entry(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
// Runs the compiled game code for the address when allowed; 1 when it ran.
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
// The two halves of the call above, for a caller that looks the entry up once and runs it later:
// the entry for exactly this address when its code may run natively (else null), and the run of
// an entry that lookup returned for the address. Both are inline where they answer from what they
// remember: a wait loop enters game code twice on every kernel call it makes.
//
// The memo keeps the entries that passed the guard lately, by address (a call and the return into
// its caller alternate on every kernel call in a wait loop, and with four slots the demo's pair,
// 0x8001009C and 0x8001030C, shared one): a hit needs no table lookup. A remembered entry holds
// while the code generation, the text guard's generation and the environment generation
// all stay as they were when it passed: these are everything the guard's key is made of (a
// passing verdict is only ever stored under a nonzero key, which the environment alone can turn
// to 0 by forcing the interpreter).
//
// The lookup and guard behind a memo miss while the guard may pass any code, which refills the
// slot.
const PsxGameDispatchEntry* psx_game_native_entry_slow(uint32_t address, PsxGameNativeMemo& slot);
inline const PsxGameDispatchEntry* psx_game_native_entry(uint32_t address) {
    PsxGameNativeMemo& m =
        g_game_tables.g_psx_game_native_memo[(address >> 2) % PSX_GAME_NATIVE_MEMO_SLOTS];
    if (m.address == address && m.entry != nullptr &&
        m.code_gen == g_code_tracking.process.g_dirty_ram_code_gen &&
        m.guard_gen == g_code_tracking.process.g_text_guard_gen &&
        m.env_gen == platform_env_generation() && m.unit == g_game_tables.g_psx_game_unit)
        return m.entry;
    // No entry passes while the text guard passes no compiled code: the interpreter forced, or no
    // text image (the forced interpreter asks at every dispatch, which then needs no call).
    if (g_code_tracking.text_ref_image == nullptr || dirty_ram_force_interp()) return nullptr;
    return psx_game_native_entry_slow(address, m);
}
inline void psx_game_run_entry(CPUState* ctx, uint32_t address, const PsxGameDispatchEntry* e) {
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = e->resume_pc;
    if (psx_vsync_query_hle_try(ctx, address) != 0) return;
    e->fn(ctx);
}
