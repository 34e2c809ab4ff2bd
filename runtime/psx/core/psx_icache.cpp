#include "psx/core/psx_icache.h"

#include "platform/platform_switch_read.h"
#include "psx_cycles.h"

#include <cstring>

constinit IcacheRecord g_icache{};

namespace {

constexpr uint32_t kInvalid = 2; // bit 1 of an entry: the word is not cached
constexpr uint32_t kUncachedCost = 4;

bool model_on() {
    if (g_icache.g_psx_icache_active < 0) g_icache.g_psx_icache_active = psx_icache_enabled();
    return g_icache.g_psx_icache_active != 0;
}

// A load/store replay re-runs recorded code: the cache only moves when its shadow replays too.
bool replay_blocks() {
    return g_ls_replay_active && g_icache.s_shadow_state != 2;
}

} // namespace

int psx_icache_enabled() {
    return fenwarp_switch::PSX_ICACHE() ? 1 : 0;
}

void psx_icache_reset() {
    g_icache.g_psx_icache_active = psx_icache_enabled();
    for (uint32_t& e : g_icache.g_psx_icache_tv)
        e = 1; // never a word address: every first fetch misses
}

void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
    psx_icache_fetch_miss(ctx, pc);
}

void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) {
    psx_icache_fetch_miss(ctx, pc);
}

void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) {
    uint32_t& entry = g_icache.g_psx_icache_tv[psx_icache_word(pc)];
    // A hit changes nothing, whether a replay holds the cache or the model is off; only a switch
    // not yet read must be read first, as the miss path does.
    if (entry == pc && g_icache.g_psx_icache_active >= 0) return;
    if (replay_blocks() || !model_on()) return;
    if (entry == pc) return;
    ctx->ld_delay[ctx->ld_charge_reg] = 0;
    ctx->ld_charge_reg = 0;
    uint32_t cost = kUncachedCost;
    if (pc < 0xA0000000u) {
        const uint32_t base = pc & ~0xFu;
        const uint32_t first = (pc >> 2) & 3;
        uint32_t* line = &g_icache.g_psx_icache_tv[psx_icache_word(base)];
        for (uint32_t w = 0; w < 4; ++w)
            line[w] = (base + 4 * w) | (w >= first ? 0 : kInvalid);
        cost = 7 - first;
    }
    psx_cpu_charge(cost);
}

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value) {
    if (replay_blocks()) return;
    const bool on = model_on();
    if (!(cache_ctrl & 7) || !(cache_ctrl & 0x800) || !on) return;
    const uint32_t valid = (cache_ctrl & 4) ? value << ((address & 3) * 8) : 0;
    const uint32_t base = address & ~0xFu;
    uint32_t* line = &g_icache.g_psx_icache_tv[psx_icache_word(base)];
    for (uint32_t w = 0; w < 4; ++w)
        line[w] = (base + 4 * w) | ((valid >> w) & 1 ? 0 : kInvalid);
}

int psx_icache_shadow_record_begin() {
    if (g_icache.s_shadow_state != 0) return 0;
    std::memcpy(g_icache.s_shadow_entry, g_icache.g_psx_icache_tv, sizeof g_icache.s_shadow_entry);
    g_icache.s_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin() {
    if (g_icache.s_shadow_state != 1) return 0;
    std::memcpy(g_icache.s_shadow_live, g_icache.g_psx_icache_tv, sizeof g_icache.s_shadow_live);
    std::memcpy(g_icache.g_psx_icache_tv, g_icache.s_shadow_entry, sizeof g_icache.s_shadow_entry);
    g_icache.s_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end() {
    if (g_icache.s_shadow_state != 2) return;
    std::memcpy(g_icache.g_psx_icache_tv, g_icache.s_shadow_live, sizeof g_icache.s_shadow_live);
    g_icache.s_shadow_state = 0;
}

void psx_icache_shadow_abort() {
    if (g_icache.s_shadow_state == 2)
        std::memcpy(g_icache.g_psx_icache_tv, g_icache.s_shadow_live,
                    sizeof g_icache.s_shadow_live);
    g_icache.s_shadow_state = 0;
}
