// MULT/DIV and GTE stall models: ready cycles in CPUState and the waits of early readers.
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>

namespace {

// Multiply latency by leading zeros of (operand | 0x400).
constexpr uint8_t PSX_MULT_TAB24[32] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, // 2^20 and above
    10, 10, 10, 10, 10, 10, 10, 10, 10,             // 2^11 .. 2^20 - 1
    7,  7,  7,                                      // below 2^11
    0,  0,  0,  0,  0,  0,  0,  0,
};

// GTE busy time per command function code, one cycle less than the command's duration.
constexpr uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0,  0, 7,  0, 0, 0, 0,  0,  5,  0, 0,  0,  // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7,  16, 10, 0, 13, 0,  // 0x10
    29, 0,  0, 0,  0,  0, 0,  0, 4, 7, 16, 0,  0,  4, 4,  0,  // 0x20
    22, 0,  0, 0,  0,  0, 0,  0, 0, 0, 0,  0,  0,  4, 4,  38, // 0x30
};

uint32_t scaled(uint32_t n) {
    if (g_psx_gcs_recip_q16 == 0x10000) return n;
    return psx_cyc_scale(n);
}

void wait_until(uint64_t ready) {
    if (psx_cycle_count < ready) psx_advance_cycles(static_cast<uint32_t>(ready - psx_cycle_count));
}

} // namespace

uint32_t psx_mult_latency_u(uint32_t operand) {
    return PSX_MULT_TAB24[__builtin_clz(operand | 0x400)];
}

uint32_t psx_mult_latency_s(int32_t operand) {
    const uint32_t m = static_cast<uint32_t>(operand ^ (operand >> 31));
    return PSX_MULT_TAB24[__builtin_clz(m | 0x400)];
}

uint64_t psx_muldiv_set(CPUState* ctx, uint32_t cycles) {
    psx_cyc_batch_flush();
    ctx->muldiv_ready = psx_cycle_count + scaled(cycles);
    return ctx->muldiv_ready;
}

void psx_muldiv_stall(CPUState* ctx) {
    psx_cyc_batch_flush();
    const uint64_t now = psx_cycle_count;
    if (now >= ctx->muldiv_ready) return;
    if (ctx->muldiv_ready == now + 1) {
        --ctx->muldiv_ready; // a one-cycle wait is absorbed
        return;
    }
    const uint32_t d = static_cast<uint32_t>(ctx->muldiv_ready - now);
    uint8_t& overlap = ctx->ld_delay[ctx->ld_charge_reg];
    overlap = static_cast<uint8_t>(overlap - std::min<uint32_t>(overlap, d));
    psx_advance_cycles(d);
}

uint32_t psx_gte_cmd_latency(uint32_t command) {
    return PSX_GTE_LAT_M1[command & 0x3F];
}

uint64_t psx_gte_set(CPUState* ctx, uint32_t cycles) {
    psx_cyc_batch_flush();
    wait_until(ctx->gte_ready); // back-to-back commands queue
    ctx->gte_ready = psx_cycle_count + scaled(cycles);
    return ctx->gte_ready;
}

void psx_gte_stall(CPUState* ctx) {
    psx_cyc_batch_flush();
    wait_until(ctx->gte_ready);
}

void psx_gte_read(CPUState* ctx, uint32_t dest_reg) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready) {
        const uint32_t d = static_cast<uint32_t>(ctx->gte_ready - psx_cycle_count);
        ctx->ld_pending_cycles = d;
        psx_advance_cycles(d);
    } else {
        ctx->ld_pending_cycles = 0;
    }
    ctx->ld_pending_reg = static_cast<uint8_t>(dest_reg);
}
