// Slow paths of the timed loads: wait states per region, the load charge and the poll-proof
// extra charge.
#include "platform/platform_env.h"
#include "psx/core/psx_env.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <cstring>

int32_t g_psx_load_delay = -1;
uint32_t g_psx_ram_fast_block = 0;

namespace {

constexpr auto& s_mmio_wait = g_memory_bus.process.s_mmio_wait;
constexpr auto& s_poll_proof = g_memory_bus.process.s_poll_proof;

bool mmio_wait_on() {
    return s_mmio_wait.get([] { return psx_env_on_unless_zero_prefix("PSX_MMIO_WAIT", 1) != 0; });
}

int64_t poll_proof() {
    return s_poll_proof.get([] {
        const int64_t v = psx_env_decimal("PSX_POLL_PROOF");
        return v > 0 ? v : 0;
    });
}

uint32_t wait_states(uint32_t p, uint32_t size) {
    if (p < 0x800000) return 3;
    if (p < 0x1F801000 || p > 0x1F802FFF || !mmio_wait_on()) return 0;
    if ((p & 0x1F803C00) == 0x1F801C00) return size == 4 ? 36 : 16;
    if ((p & 0x1F803FF0) == 0x1F801800) return 6 * size;
    if (p < 0x1F801024 || (p & 0x1F803FE0) == 0x1F801040 || (p & 0x1F803FF8) == 0x1F801070 ||
        (p & 0x1F803F80) == 0x1F801080 || (p & 0x1F803FC0) == 0x1F801100 ||
        (p & 0x1F803FF8) == 0x1F801810 || (p & 0x1F803FF8) == 0x1F801820)
        return 1;
    return 0;
}

void poll_proof_charge(uint32_t v) {
    if (g_psx_gcs_recip_q16 != 0x10000) {
        psx_cpu_charge(v);
        return;
    }
    const uint64_t sum = psx_cycle_count + v;
    if (!g_event_step_conservative && g_psx_cycle_fast_limit != 0 && sum >= psx_cycle_count &&
        sum <= g_psx_cycle_fast_limit) {
        psx_cycle_count = sum;
        return;
    }
    psx_advance_cycles(v);
}

constexpr uint32_t kFirstLoadCycles = 2; // the extra charge of a load that follows no pending load

// The root counters' registers: a count is taken when the bus access ends, before the load's
// first-load cycles (the value on its way into the register), which are charged after the read.
bool counter_register(uint32_t p) {
    return p >= 0x1F801100 && p <= 0x1F80112F;
}

// The timed read's charge; with tail_after_read, a counter register's first-load cycles are left
// out and returned for the caller to charge once it has read.
uint32_t readmem(CPUState* ctx, uint32_t p, uint32_t size, uint32_t base, uint32_t dest,
                 bool tail_after_read) {
    ctx->ld_delay[ctx->ld_charge_reg] = 0;
    ctx->ld_charge_reg = 0;
    if ((p & 0x1FFFFC00) == 0x1F800000) {
        ctx->ld_pending_cycles = 0;
        ctx->ld_pending_reg = static_cast<uint8_t>(dest);
        return 0;
    }
    const uint32_t w = wait_states(p, size);
    ctx->ld_pending_cycles = base + w;
    const uint32_t first = ctx->ld_prev_reg == PSX_LD_NONE ? kFirstLoadCycles : 0;
    const uint32_t tail = tail_after_read && counter_register(p) ? first : 0;
    psx_cpu_charge(base + w + first - tail);
    ctx->ld_pending_reg = static_cast<uint8_t>(dest);
    if (p <= 0x7FFFFF && !g_ls_replay_active) {
        int64_t pp = poll_proof();
        if (pp > 0) poll_proof_charge(static_cast<uint32_t>(pp));
    }
    return tail;
}

uint32_t load_timing(CPUState* ctx, uint32_t address, uint32_t size, uint32_t dest, uint32_t mask,
                     bool tail_after_read) {
    if (!psx_load_delay_on()) return 0;
    psx_cyc_consume(ctx, mask);
    const uint8_t r = ctx->ld_pending_reg;
    psx_cyc_resolve(ctx, r == dest ? 0 : r);
    return readmem(ctx, address & 0x1FFFFFFF, size, 2, dest, tail_after_read);
}

// A timed load through the bus: the charge, the read, then what the charge left for after it.
template <typename Read>
uint32_t timed_load(CPUState* ctx, uint32_t address, uint32_t size, uint32_t dest, uint32_t mask,
                    Read read) {
    const uint32_t tail = load_timing(ctx, address, size, dest, mask, true);
    const uint32_t v = read();
    if (tail != 0) psx_cpu_charge(tail);
    return v;
}

// The RAM read of the LWC2 and byte paths, under the same conditions as the span loads.
bool ram_direct(uint32_t a) {
    return a <= 0xBFFFFFFFu &&
           (g_psx_ram_fast_block &
            (kPsxRamFastDsRecording | kPsxRamFastReadWatch | kPsxRamFastDma)) == 0 &&
           (a & 0x1FFFFFFF) <= 0x7FFFFF;
}

} // namespace

int psx_load_delay_enabled() {
    if (g_psx_load_delay < 0) g_psx_load_delay = psx_env_on_unless_zero_prefix("PSX_LOAD_DELAY", 1);
    return g_psx_load_delay;
}

void psx_cyc_readmem(CPUState* ctx, uint32_t p, uint32_t size, uint32_t base, uint32_t dest) {
    readmem(ctx, p, size, base, dest, false);
}

void psx_cyc_load_timing(CPUState* ctx, uint32_t address, uint32_t size, uint32_t dest,
                         uint32_t mask) {
    load_timing(ctx, address, size, dest, mask, false);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    return timed_load(ctx, address, 4, dest, mask, [&] { return psx_read_word(address); });
}

uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    return timed_load(ctx, address, 2, dest, mask, [&] { return psx_read_half(address); });
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    psx_cyc_load_timing(ctx, address, 4, dest, mask);
}

uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    return timed_load(ctx, address, 1, dest, mask, [&]() -> uint32_t {
        if (g_ls_replay_active || g_ls_mode || !ram_direct(address)) return psx_read_byte(address);
        return ram[address & 0x1FFFFFFF & g_psx_ram_mask];
    });
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address) {
    psx_cyc_readmem(ctx, address & 0x1FFFFFFF, 4, 1, PSX_LD_NONE);
    if (g_ls_replay_active || g_ls_mode) return psx_read_word(address);
    uint32_t o = (address & 0x1FFFFFFF) & g_psx_ram_mask;
    if (!ram_direct(address) || o > g_psx_ram_mask - 3) return psx_read_word(address);
    uint32_t v;
    std::memcpy(&v, ram + o, 4);
    return v;
}
