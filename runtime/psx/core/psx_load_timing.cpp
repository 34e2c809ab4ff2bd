// Slow paths of the timed loads: wait states per region, the load charge and the poll-proof
// extra charge.
#include "platform/platform_switch_read.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"

#include <array>
#include <cstring>

int32_t g_psx_load_delay = -1;
uint32_t g_psx_ram_fast_block = 0;

namespace {

bool mmio_wait_on() {
    return fenwarp_switch::PSX_MMIO_WAIT();
}

int64_t poll_proof() {
    return std::max<int64_t>(fenwarp_switch::PSX_POLL_PROOF().value_or(0), 0);
}

constexpr uint32_t kIoFirst = 0x1F801000, kIoLast = 0x1F802FFF;
constexpr uint32_t kIoWordShift = 2; // no register's wait states differ within a word

// How an I/O register's read is timed: no wait, one, the sound unit's (by width) or the drive's
// (six a byte).
enum IoWait : uint8_t { kIoWaitNone, kIoWaitOne, kIoWaitSpu, kIoWaitCd };

constexpr IoWait io_wait_kind(uint32_t p) {
    if ((p & 0x1F803C00) == 0x1F801C00) return kIoWaitSpu;
    if ((p & 0x1F803FF0) == 0x1F801800) return kIoWaitCd;
    if (p < 0x1F801024 || (p & 0x1F803FE0) == 0x1F801040 || (p & 0x1F803FF8) == 0x1F801070 ||
        (p & 0x1F803F80) == 0x1F801080 || (p & 0x1F803FC0) == 0x1F801100 ||
        (p & 0x1F803FF8) == 0x1F801810 || (p & 0x1F803FF8) == 0x1F801820)
        return kIoWaitOne;
    return kIoWaitNone;
}

// The kinds of the I/O area word by word, so that a register read (the status polls) finds its
// kind in one lookup.
constexpr std::array<IoWait, ((kIoLast - kIoFirst) >> kIoWordShift) + 1> kIoWaitKinds = [] {
    std::array<IoWait, ((kIoLast - kIoFirst) >> kIoWordShift) + 1> kinds{};
    for (uint32_t i = 0; i < kinds.size(); ++i)
        kinds[i] = io_wait_kind(kIoFirst + (i << kIoWordShift));
    return kinds;
}();

uint32_t wait_states(uint32_t p, uint32_t size) {
    if (p < 0x800000) return 3;
    if (p - kIoFirst > kIoLast - kIoFirst || !mmio_wait_on()) return 0;
    switch (kIoWaitKinds[(p - kIoFirst) >> kIoWordShift]) {
    case kIoWaitOne:
        return 1;
    case kIoWaitSpu:
        return size == 4 ? 36 : 16;
    case kIoWaitCd:
        return 6 * size;
    default:
        return 0;
    }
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

constexpr uint32_t kBatchNoWrap = 0x80000000u; // far above any batch and any load's charge

// Whether psx_cyc_charge(1) would only add the cycle to the batch: scale 1, no conservative
// stepping or replay, outside a service pass, no local accumulator, and the batch stays under its
// limit. Such a cycle and a charge that follows it with nothing in between that reads or moves the
// guest time are one charge of both (the batch merges into the second anyway).
[[gnu::always_inline]] inline bool cycle_joins_batch() {
    if (((g_psx_gcs_recip_q16 ^ kPsxGcsScaleOne) |
         static_cast<uint32_t>(g_event_step_conservative | g_ls_replay_active |
                               psx_in_device_service)) != 0 ||
        g_psx_cyc_local_acc != nullptr)
        return false;
    const uint32_t b = g_psx_cyc_batch;
    if (b >= kBatchNoWrap) return false; // the sums with the cycle and the charge must not wrap
    if (g_psx_cyc_bb_defer > 0) return true;
    return b == 0 ? 1 < psx_cyc_batch_limit_now() : b + 1 < g_psx_cyc_batch_limit;
}

// The timed read's charge; with tail_after_read, a counter register's first-load cycles are left
// out and returned for the caller to charge once it has read. owed: a cycle the load's overlap
// consumed is still to be charged, and joins the batch (cycle_joins_batch held).
[[gnu::always_inline]] inline uint32_t readmem(CPUState* ctx, uint32_t p, uint32_t size,
                                               uint32_t base, uint32_t dest, bool tail_after_read,
                                               bool owed = false) {
    ctx->ld_delay[ctx->ld_charge_reg] = 0;
    ctx->ld_charge_reg = 0;
    if ((p & 0x1FFFFC00) == 0x1F800000) {
        if (owed) psx_cyc_charge(1);
        ctx->ld_pending_cycles = 0;
        ctx->ld_pending_reg = static_cast<uint8_t>(dest);
        return 0;
    }
    const uint32_t w = wait_states(p, size);
    ctx->ld_pending_cycles = base + w;
    const uint32_t first = ctx->ld_prev_reg == PSX_LD_NONE ? kFirstLoadCycles : 0;
    const uint32_t tail = tail_after_read && counter_register(p) ? first : 0;
    const uint32_t n = base + w + first - tail;
    if (owed) {
        // The batched cycle and the unbatched charge: the batch merged into the count and emptied,
        // the devices serviced at the deadline (cycle_joins_batch found the plain stepping).
        psx_cycle_count += n + 1 + g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle)
            psx_devices_service_to_now();
    } else {
        psx_cpu_charge(n);
    }
    ctx->ld_pending_reg = static_cast<uint8_t>(dest);
    if (p <= 0x7FFFFF && !g_ls_replay_active) {
        int64_t pp = poll_proof();
        if (pp > 0) poll_proof_charge(static_cast<uint32_t>(pp));
    }
    return tail;
}

// The load's overlap step (psx_cyc_consume, then psx_cyc_resolve) and its read's charge.
[[gnu::always_inline]] inline uint32_t load_timing(CPUState* ctx, uint32_t address, uint32_t size,
                                                   uint32_t dest, uint32_t mask,
                                                   bool tail_after_read) {
    if (!psx_load_delay_on()) return 0;
    uint8_t& c = ctx->ld_delay[ctx->ld_charge_reg];
    bool owed = false;
    if (c)
        --c;
    else if (cycle_joins_batch())
        owed = true;
    else
        psx_cyc_charge(1);
    psx_cyc_end_overlap(ctx, mask);
    const uint8_t r = ctx->ld_pending_reg;
    psx_cyc_resolve(ctx, r == dest ? 0 : r);
    return readmem(ctx, address & 0x1FFFFFFF, size, 2, dest, tail_after_read, owed);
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

} // namespace

int psx_load_delay_enabled() {
    if (g_psx_load_delay < 0) g_psx_load_delay = fenwarp_switch::PSX_LOAD_DELAY() ? 1 : 0;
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
        if (!psx_cyc_reads_ram_directly(address)) return psx_read_byte(address);
        return ram[address & 0x1FFFFFFF & g_psx_ram_mask];
    });
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address) {
    psx_cyc_readmem(ctx, address & 0x1FFFFFFF, 4, 1, PSX_LD_NONE);
    uint32_t o = (address & 0x1FFFFFFF) & g_psx_ram_mask;
    if (!psx_cyc_reads_ram_directly(address) || o > g_psx_ram_mask - 3)
        return psx_read_word(address);
    uint32_t v;
    std::memcpy(&v, ram + o, 4);
    return v;
}
