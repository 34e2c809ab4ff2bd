// Shared set-up of the interrupt tests: fresh devices and interrupt controller on a booted CPU
// context, and a BIOS backend whose handler stands in for guest exception code.
#pragma once

#include "core_test_support.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_timers.h"
#include "psx_bios_backend.h"
#include "psx_block_end.h"
#include "psx_guest_calls.h"

#include <gtest/gtest.h>

namespace core_test {

// The guest handler stand-in: notes where it was entered and what k0, EPC and Cause held,
// acknowledges the lines it is told to, clobbers the registers, optionally runs checks with
// interrupts still masked and a nested check with interrupts re-enabled, and returns to EPC with
// RFE as guest code does.
struct HandlerSim {
    uint32_t entered = 0;
    uint32_t k0 = 0;
    uint32_t epc = 0;
    uint32_t cause = 0;
    uint32_t ack = 0;
    bool nested_check = false;
    int masked_checks = 0; // block ends inside the handler before it re-enables interrupts
    int calls = 0;
    uint32_t attention = 0; // the block-end attention word while the handler runs
};
inline HandlerSim g_handler;

inline void handler_dispatch(CPUState* ctx, uint32_t address) {
    ++g_handler.calls;
    g_handler.entered = address;
    g_handler.k0 = ctx->gpr[26];
    g_handler.epc = ctx->cop0[PSX_COP0_EPC];
    g_handler.cause = ctx->cop0[PSX_COP0_CAUSE];
    g_handler.attention = g_psx_block_end.attention;
    i_stat &= ~g_handler.ack;
    for (uint32_t n = 1; n < 32; ++n)
        ctx->gpr[n] = 0xDEAD0000 + n; // the handler clobbers everything
    uint32_t& sr = ctx->cop0[PSX_COP0_SR];
    for (int i = 0; i < g_handler.masked_checks; ++i)
        psx_check_interrupts(ctx);
    if (g_handler.nested_check) {
        const uint32_t saved = sr;
        sr |= 1; // interrupts re-enabled inside the handler
        psx_check_interrupts(ctx);
        sr = saved;
    }
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    psx_rfe_mark_escape();
    ctx->pc = ctx->cop0[PSX_COP0_EPC];
    psx_rfe_escape_check(ctx);
}

inline void handler_dispatch_call(CPUState* ctx, uint32_t address, uint32_t) {
    handler_dispatch(ctx, address);
}

inline PsxBiosImage handler_image{};
inline const PsxBiosBackend handler_backend{
    &handler_image, handler_dispatch, handler_dispatch_call, nullptr, 0, nullptr, 0};

// Booted memory and guest time with fresh timers, DMA and interrupt controller.
struct IrqFixture : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        boot(&cpu);
        timers_init();
        dma_init();
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }
    // The handler backend active, a RAM vector that loads k0 = 0x80009000, marked registers,
    // interrupts enabled and VBlank (line 0) pending and unmasked.
    void arm_handler() {
        psx_bios_active = &handler_backend;
        g_handler = HandlerSim{};
        cpu.write32(0x80000080, 0x3C1A8001); // lui k0, 0x8001
        cpu.write32(0x80000084, 0x275A9000); // addiu k0, k0, -0x7000
        for (uint32_t n = 1; n < 32; ++n)
            cpu.gpr[n] = 0x1000 + n;
        cpu.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1;
        i_stat = 1;
    }
};

} // namespace core_test
