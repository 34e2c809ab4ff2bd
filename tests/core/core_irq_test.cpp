// The interrupt controller with its VBlank event, system calls with guest thread records, and
// BIOS high-level emulation.
#include "core_irq_support.h"
#include "platform/platform_env.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_hle_poll_skip.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_sites.h"
#include "psx/core/psx_syscalls.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_fntrace_pass.h"
#include "psx_bios_backend.h"
#include "psx_block_end.h"
#include "psx_guest_calls.h"
#include "psx_mod_plugin.h"
#include "savestate/api/savestate_requests.h"
#include "support/poll_loop_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kPcb = 0x80001000;
constexpr uint32_t kTcbs = 0x80002000;
constexpr uint32_t kTcbA = kTcbs;
constexpr uint32_t kTcbB = kTcbs + 192;

struct CoreIrq : core_test::IrqFixture {
    void w(uint32_t a, uint32_t v) { cpu.write32(a, v); }
    uint32_t r(uint32_t a) { return cpu.read32(a); }
    // Kernel tables with two open thread records, A current.
    void kernel_tables() {
        w(0x108, kPcb);
        w(kPcb, kTcbA);
        w(0x110, kTcbs);
        w(0x114, 2 * 192);
        w(kTcbA, PSX_TCB_OPEN);
        w(kTcbB, PSX_TCB_OPEN);
    }
};

TEST_F(CoreIrq, CauseMirrorFollowsEnabledLines) {
    psx_irq_raise(4, 0);
    EXPECT_EQ(i_stat, 0x10u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
    i_mask = 0x10;
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u);
    i_stat = 0;
    i_mask = 0xFFFFFFFF;
    psx_irq_raise(11, 0); // beyond the eleven lines: never IP2
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
    psx_irq_raise(32 + 1, 0); // line taken modulo 32
    EXPECT_EQ(i_stat & 2, 2u);
}

TEST_F(CoreIrq, OverdueFramesRaiseOneVBlankEach) {
    interrupts_set_cycles_since_vblank(2 * g_video_timing.g_psx_vblank_cycles - 1);
    interrupts_advance_cycles(1);
    EXPECT_EQ(g_irq_check.process.g_vblank_raise_count, 2u);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_video_timing.g_psx_vblank_cycles);
}

TEST_F(CoreIrq, AHandlerHoldsTheVBlankForAtMostAFrame) {
    // While a handler runs the frame's VBlank waits for it, but a handler that outlasts a whole
    // frame sees the VBlank raised a frame late; the one still held is raised after it returns.
    g_psx_block_end.in_exception = 1;
    interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles);
    interrupts_advance_cycles(0);
    EXPECT_EQ(g_irq_check.process.g_vblank_raise_count, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_video_timing.g_psx_vblank_cycles);
    interrupts_advance_cycles(g_video_timing.g_psx_vblank_cycles);
    EXPECT_EQ(g_irq_check.process.g_vblank_raise_count, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), g_video_timing.g_psx_vblank_cycles);
    g_psx_block_end.in_exception = 0;
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
    interrupts_advance_cycles(0);
    EXPECT_EQ(g_irq_check.process.g_vblank_raise_count, 2u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_video_timing.g_psx_vblank_cycles);
}

TEST_F(CoreIrq, SpuSampleEventsNeedAPump) {
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), UINT32_MAX);
}

TEST_F(CoreIrq, CriticalSections) {
    cpu.cop0[PSX_COP0_SR] = 0x10000001;
    cpu.gpr[PSX_REG_A0] = 1;
    psx_syscall(&cpu, 0);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x10000000u);
    EXPECT_EQ(cpu.pc, 0u);
    psx_syscall(&cpu, 0);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0u);
    cpu.gpr[PSX_REG_A0] = 2;
    psx_syscall(&cpu, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x10000401u);
}

TEST_F(CoreIrq, SyscallWithoutHandlerHalts) {
    EXPECT_EXIT(
        {
            cpu.gpr[PSX_REG_A0] = 0;
            cpu.pc = 0xBFC00064;
            psx_syscall(&cpu, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "SYSCALL 0 with no handler @ PC=0xBFC00064");
}

TEST_F(CoreIrq, ThreadRecordRoundTrip) {
    for (uint32_t n = 1; n < 32; ++n)
        cpu.gpr[n] = 0x1000 + n;
    cpu.hi = 7;
    cpu.lo = 9;
    cpu.cop0[PSX_COP0_SR] = 0x40000031; // bits 4-5 set: pushed away on save
    psx_save_context_to_tcb(&cpu, kTcbA, 0x80012340);
    EXPECT_EQ(r(kTcbA + 8 + 4 * 26), 0u); // k0 is not saved
    EXPECT_EQ(r(kTcbA + 0x94), 0x40000004u);
    CPUState other{};
    other.read32 = cpu.read32;
    other.write32 = cpu.write32;
    EXPECT_EQ(psx_restore_context_from_tcb(&other, kTcbA), 0x80012340u);
    for (uint32_t n = 1; n < 32; ++n) {
        if (n != 26) {
            EXPECT_EQ(other.gpr[n], 0x1000 + n) << n;
        }
    }
    EXPECT_EQ(other.gpr[26], 0x80012340u); // k0 receives the resume address
    EXPECT_EQ(other.hi, 7u);
    EXPECT_EQ(other.lo, 9u);
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x40000001u);
    const PsxThreadCtxRecord& save =
        g_guest_threads.g_thread_ctx_ring[(g_guest_threads.g_thread_ctx_ring_seq - 2) & 0xFF];
    const PsxThreadCtxRecord& restore =
        g_guest_threads.g_thread_ctx_ring[(g_guest_threads.g_thread_ctx_ring_seq - 1) & 0xFF];
    EXPECT_EQ(save.kind, 0u);
    EXPECT_EQ(save.sr, 0x40000031u);
    EXPECT_EQ(restore.kind, 1u);
    EXPECT_EQ(restore.resume, 0x80012340u);
}

TEST_F(CoreIrq, ChangeThreadToTheRunningThreadChangesNothing) {
    kernel_tables();
    cpu.gpr[PSX_REG_A0] = 3;
    cpu.gpr[PSX_REG_A1] = kTcbA;
    cpu.pc = 0x80010000;
    psx_syscall(&cpu, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(r(kPcb), kTcbA);
}

TEST_F(CoreIrq, ChangeThreadToAnInvalidRecordResumesTheCurrentOne) {
    kernel_tables();
    w(kTcbA + 0x88, 0x80015550);
    w(kTcbA + 8 + 4 * 29, 0x801FF000);
    struct Case {
        uint32_t target;
        uint32_t status;
    };
    for (const Case c : {Case{kTcbB + 4, PSX_TCB_OPEN}, Case{kTcbB, PSX_TCB_CLOSED}}) {
        w(kTcbB, c.status);
        cpu.gpr[PSX_REG_A0] = 3;
        cpu.gpr[PSX_REG_A1] = c.target;
        psx_syscall(&cpu, 0);
        EXPECT_EQ(cpu.pc, 0x80015550u) << std::hex << c.target;
        EXPECT_EQ(cpu.gpr[PSX_REG_SP], 0x801FF000u);
        EXPECT_EQ(r(kPcb), kTcbA);
    }
}

TEST_F(CoreIrq, ChangeThreadUnderTheHighLevelSchedulerEscapes) {
    kernel_tables();
    cpu.gpr[PSX_REG_RA] = 0x80013330;
    cpu.gpr[PSX_REG_A0] = 3;
    cpu.gpr[PSX_REG_A1] = kTcbB;
    EXPECT_THROW(psx_syscall(&cpu, 0), PsxSchedulerEscape);
    EXPECT_EQ(r(kPcb), kTcbB);
    EXPECT_EQ(r(kTcbA + 0x88), 0x80013330u);
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_escape.state,
              static_cast<uint32_t>(PSX_SCHED_THREAD_SWITCH));
    EXPECT_EQ(psx_core_internal::g_sched.g_sched_return_tcb, kTcbA);
}

TEST(CoreThreads, FiberStackSizeSwitch) {
    EXPECT_EXIT(
        {
            const core_test::ScopedEnv stack("PSX_FIBER_STACK_KB", "100");
            std::exit(psx_fiber_stack_kb() == 256 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            const core_test::ScopedEnv stack("PSX_FIBER_STACK_KB", "2048");
            std::exit(psx_fiber_stack_kb() == 2048 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CoreThreads, FiberTableHoldsThirtyTwo) {
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; i < PSX_MAX_HOST_THREADS; ++i)
                psx_alloc_host_thread()->tcb = 0x1000 + i;
            if (psx_find_host_thread(0x1000 + 31) == nullptr) std::exit(3);
            psx_alloc_host_thread();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

// ---- BIOS high-level emulation ----

constexpr uint32_t kEvcb = 0x80003000;

PsxBiosImage hle_image{0, 0, 0, 0x30000, 0x80004000, 0, 0, 0, "", "hle", 1};
int g_dispatched = 0;
void count_dispatch(CPUState*, uint32_t) {
    ++g_dispatched;
}
void count_dispatch_call(CPUState*, uint32_t, uint32_t) {
    ++g_dispatched;
}
const PsxBiosBackend hle_backend{
    &hle_image, count_dispatch, count_dispatch_call, nullptr, 0, nullptr, 0};

struct CoreBiosHle : CoreIrq {
    void SetUp() override {
        CoreIrq::SetUp();
        psx_bios_active = &hle_backend;
        hle_image.deliver_event_ret = 0x80004000;
        psx_bios_hle_configure(1, 1);
        w(0x120, kEvcb);
        w(0x124, 4 * 28);
    }
    // The record of calls at the vector that took the latest call: a call merges into an
    // identical record among the newest eight (another test's, or this test's when it runs
    // again), so it need not be the last one written; it is the one whose latest call is newest.
    static const PsxHleRingEntry* newest_record(uint32_t vec) {
        constexpr uint64_t kMergeWindow = 8;
        const uint64_t seq = psx_hle_ring_seq();
        const PsxHleRingEntry* newest = nullptr;
        for (uint64_t back = 1; back <= kMergeWindow && back <= seq; ++back)
            if (const PsxHleRingEntry* e = psx_hle_ring_entry(seq - back);
                e && e->vec == vec && (newest == nullptr || e->cycle_last > newest->cycle_last))
                newest = e;
        return newest;
    }
    uint32_t b0(uint32_t fn, uint32_t a0, uint32_t a1 = 0) {
        cpu.gpr[PSX_REG_T1] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 1);
        return cpu.gpr[PSX_REG_V0];
    }
};

TEST_F(CoreBiosHle, EventLifecycle) {
    cpu.gpr[6] = 0x2000; // mark ready
    cpu.gpr[7] = 0;
    const uint32_t h = b0(8, 0xF0000001, 0x20);
    EXPECT_EQ(h, 0xF1000000u);
    EXPECT_EQ(r(kEvcb + 4), 0x1000u);
    EXPECT_EQ(b0(12, h), 1u); // enable
    b0(7, 0xF0000001, 0x20);  // deliver
    EXPECT_EQ(r(kEvcb + 4), 0x4000u);
    EXPECT_EQ(b0(11, h), 1u); // test: ready, back to enabled
    EXPECT_EQ(r(kEvcb + 4), 0x2000u);
    EXPECT_EQ(b0(11, h), 0u);
    EXPECT_EQ(b0(9, h), 1u);  // close
    EXPECT_EQ(b0(12, h), 1u); // enabling a free entry leaves it free
    EXPECT_EQ(r(kEvcb + 4), 0u);
}

TEST_F(CoreBiosHle, OpenEventOnAFullTable) {
    for (uint32_t i = 0; i < 4; ++i)
        w(kEvcb + 28 * i + 4, 0x1000);
    const uint64_t t0 = psx_get_cycle_count();
    EXPECT_EQ(b0(8, 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(psx_get_cycle_count() - t0, 6u * 4 + 40);
}

TEST_F(CoreBiosHle, HandlesOutsideTheTableChangeNothing) {
    // The word right after the 4-entry table, where entry 4's status would be.
    w(kEvcb + 4 * 28 + 4, 0x12345678);
    w(kEvcb + 0xFFFF * 28 + 4, 0x12345678);
    for (uint32_t handle : {0xF1000004u, 0xFFFFFFFFu}) {
        EXPECT_EQ(b0(9, handle), 1u) << std::hex << handle;
        EXPECT_EQ(b0(11, handle), 0u);
        EXPECT_EQ(b0(12, handle), 1u);
        EXPECT_EQ(b0(13, handle), 1u);
    }
    EXPECT_EQ(r(kEvcb + 4 * 28 + 4), 0x12345678u);
    EXPECT_EQ(r(kEvcb + 0xFFFF * 28 + 4), 0x12345678u);
}

TEST_F(CoreBiosHle, TableSizeBoundsAndBuiltInBackend) {
    for (uint32_t size : {27u, 114716u}) {
        w(0x124, size);
        cpu.gpr[PSX_REG_T1] = 9;
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 0) << size;
    }
    hle_image.deliver_event_ret = 0;
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_NE(g_bios_hle.g_psx_bios_hle_hook, nullptr); // still records calls
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
}

// The shell's entry is answered once (skipped with v0 = 0 and recorded as a boot skip), and only
// with the boot skip on and before the game started; any other address is left to the BIOS.
TEST_F(CoreBiosHle, TheShellIsSkippedOnceWithTheBootSkipOn) {
    constexpr uint32_t kShell = 0x30000;
    constexpr uint8_t kBootSkipRoute = 2;
    struct Case {
        const char* name;
        int boot_skip;
        int started;
        uint32_t address;
        int skipped;
    };
    const Case cases[] = {
        {"the shell with the boot skip on", 1, 0, kShell, 1},
        {"the shell with the boot skip off", 0, 0, kShell, 0},
        {"the shell after the game started", 1, 1, kShell, 0},
        {"another address", 1, 0, kShell + 4, 0},
    };
    const int was_started = fntrace_is_game_started();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_bios_hle_configure(1, c.boot_skip);
        fntrace_restore_game_started(c.started);
        cpu.gpr[PSX_REG_V0] = 0x1234;
        const uint64_t seq0 = psx_hle_ring_seq();
        // The dispatcher asks the hook about an address other than the kernel's vectors only
        // while the shell may still be skipped.
        EXPECT_EQ(psx_bios_hle_hook_may_take(c.address), c.boot_skip != 0);
        EXPECT_EQ(bios_hle_dispatch(&cpu, c.address), c.skipped);
        EXPECT_EQ(psx_bios_hle_hook_may_take(c.address), c.boot_skip != 0 && !c.skipped);
        for (const uint32_t vector : {0xA0u, 0xB0u, 0xC0u})
            EXPECT_TRUE(psx_bios_hle_hook_may_take(vector)) << std::hex << vector;
        EXPECT_EQ(cpu.gpr[PSX_REG_V0], c.skipped ? 0u : 0x1234u);
        if (c.skipped) {
            const PsxHleRingEntry* e = newest_record(kShell);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->route, kBootSkipRoute);
        } else {
            EXPECT_EQ(psx_hle_ring_seq(), seq0);
        }
        EXPECT_EQ(bios_hle_dispatch(&cpu, c.address), 0); // never a second time
    }
    fntrace_restore_game_started(was_started);
    const PsxDispatchHook installed = g_bios_hle.g_psx_bios_hle_hook;
    g_bios_hle.g_psx_bios_hle_hook = [](CPUState*, uint32_t) { return 0; };
    EXPECT_TRUE(psx_bios_hle_hook_may_take(kShell + 4)); // another hook sees every address
    g_bios_hle.g_psx_bios_hle_hook = installed;
}

TEST_F(CoreBiosHle, RepeatedCallsMergeAndTheRingAnswersItsWindow) {
    const uint64_t seq0 = psx_hle_ring_seq();
    cpu.gpr[PSX_REG_T1] = 0x3F;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    ASSERT_EQ(psx_hle_ring_seq(), seq0 + 1);
    EXPECT_EQ(psx_hle_ring_entry(seq0)->repeat, 3u);
    EXPECT_EQ(psx_hle_ring_entry(seq0 + 1), nullptr);
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE; ++i) {
        cpu.gpr[4] = i;
        bios_hle_dispatch(&cpu, 0xC0);
    }
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_NE(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - PSX_HLE_RING_SIZE - 1), nullptr);
}

// Calls merge into the one identical record among the newest eight, whatever depth it lies at and
// however the depth changes from call to call; alike for a call left to the BIOS and for one the
// host carries out (TestEvent, which a polling loop repeats).
TEST_F(CoreBiosHle, PollingLoopsMergeAtAnyDepth) {
    struct Case {
        std::vector<uint32_t> calls; // a0 of each A0 call
        std::vector<uint32_t> repeats;
    };
    const Case cases[] = {
        {{1, 2, 3, 1, 2, 3, 1, 2, 3}, {3, 3, 3}},
        {{1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 7, 7, 1}, {3, 2, 2, 2, 2, 2, 4}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 1, 9, 1}, {2, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{5, 6, 5, 5, 6, 7, 6}, {3, 3, 1}},
    };
    struct Route {
        uint32_t vector;
        uint32_t fn;
        int handled;
        uint8_t route;
    };
    constexpr uint32_t kTestEvent = 11;
    const Route routes[] = {{0xA0, 0x3E, 0, 0}, {0xB0, kTestEvent, 1, 1}};
    for (const Route& r : routes) {
        SCOPED_TRACE(r.vector);
        cpu.gpr[PSX_REG_T1] = r.fn;
        for (const Case& c : cases) {
            cpu.gpr[5] = static_cast<uint32_t>(&c - cases); // no merge across cases
            const uint64_t seq0 = psx_hle_ring_seq();
            for (uint32_t a0 : c.calls) {
                cpu.gpr[4] = a0;
                EXPECT_EQ(bios_hle_dispatch(&cpu, r.vector), r.handled);
            }
            ASSERT_EQ(psx_hle_ring_seq() - seq0, c.repeats.size()) << (&c - cases);
            for (size_t i = 0; i < c.repeats.size(); ++i) {
                const PsxHleRingEntry* e = psx_hle_ring_entry(seq0 + i);
                EXPECT_EQ(e->repeat, c.repeats[i]) << (&c - cases) << i;
                EXPECT_EQ(e->vec, r.vector);
                EXPECT_EQ(e->route, r.route);
            }
        }
    }
}

// ---- Event polls made at once ----

// A poll loop as the dispatcher makes it: a pass of the B0 vector, whose TestEvent the host carries
// out, and a block of register work ending quietly.
struct CoreHlePoll : CoreBiosHle {
    static constexpr uint32_t kBlockCycles = 5;
    uint32_t handle = 0;
    int was_started = 0;
    void SetUp() override {
        CoreBiosHle::SetUp();
        was_started = fntrace_is_game_started();
        psx_idle_skip_set_enabled(0);
        cpu.gpr[6] = 0; // a mark-mode event that nothing delivers: never ready
        cpu.gpr[7] = 0;
        handle = b0(8, 0xF0000009, 0x20);
        b0(12, handle);
        cpu.gpr[PSX_REG_RA] = 0x80010300;
        cpu.gpr[PSX_REG_SP] = 0x801FFE00;
        switch_poll_skip("1");
    }
    void TearDown() override {
        unsetenv("PSX_HLE_POLL_SKIP");
        platform_env_forget_cached();
        g_psx_pgxp_active = 0;
        fntrace_arm_clear();
        fntrace_restore_game_started(was_started); // the dispatch passes may have marked it
    }
    static void switch_poll_skip(const char* value) {
        setenv("PSX_HLE_POLL_SKIP", value, 1);
        platform_env_forget_cached();
    }
    void pass() {
        const bool quick = psx_block_charge_quick(kBlockCycles);
        psx_block_end_after_quick(&cpu, 0xB0, quick);
        fntrace_pass(&cpu, 0xB0);
        test_event();
    }
    void test_event() {
        cpu.gpr[PSX_REG_T1] = 11;
        cpu.gpr[4] = handle;
        ASSERT_EQ(bios_hle_dispatch(&cpu, 0xB0), 1);
        ASSERT_EQ(cpu.gpr[PSX_REG_V0], 0u);
    }
    uint64_t steps() const { return psx_hle_poll_stats().steps; }
    // The ends of run(switch) making every pass and making the polls at once; the second must
    // make steps and far fewer passes by hand (`passes` of its end).
    template <typename Run> auto every_and_at_once(Run run) {
        const auto every = run("0");
        const uint64_t steps0 = steps();
        const auto at_once = run("1");
        EXPECT_GT(steps(), steps0);
        EXPECT_LT(at_once.passes * 10, every.passes);
        return std::make_pair(every, at_once);
    }
};

// Polling up to a deadline of the test's own, once making every pass and once with the polls
// made at once: the pass that reaches the deadline leaves the same guest time, registers, quiet
// checks, dispatch tail and call record (its repeats and latest cycle) behind, after far fewer
// passes made by hand.
TEST_F(CoreHlePoll, PollsMadeAtOnceLeaveWhatEveryPassLeaves) {
    constexpr uint64_t kWindow = 200000;
    constexpr uint64_t kQuietStart = 16384 * 8 - 1000; // the polls' turn falls inside the window
    struct End {
        uint64_t cycles;
        uint64_t quiet;
        CPUState cpu;
        std::vector<DispatchTailEntry> tail; // the newest entries, cycles relative to the start
        uint32_t repeat;
        uint64_t first_cycle;
        uint64_t last_cycle;
        uint64_t passes;
    };
    const CPUState start_cpu = cpu;
    // Each run's calls get a record of their own: a call merges into an identical record among
    // the ring's newest, and a test run again finds its earlier runs' records there.
    static uint32_t s_runs = 0;
    const auto run = [&](const char* skip_switch) {
        switch_poll_skip(skip_switch);
        cpu = start_cpu;
        cpu.gpr[5] = ++s_runs;
        const uint64_t seq = psx_hle_ring_seq();
        pass(); // the pass that settles the deadline
        const uint64_t start = psx_cycle_count;
        psx_next_service_cycle = start + kWindow;
        psx_devices_distance_forget(); // the deadline is the test's own, not the devices'
        psx_block_end_set_quiet_checks(kQuietStart);
        const uint64_t tail0 = g_fntrace.stats.g_disp_tail_seq;
        const uint64_t synced = g_cycle_accounting.s_devices_synced_cycle;
        End e{};
        while (g_cycle_accounting.s_devices_synced_cycle == synced && e.passes < 2 * kWindow) {
            pass();
            ++e.passes;
        }
        e.cycles = psx_cycle_count - start;
        e.quiet = g_psx_block_end.quiet_checks - kQuietStart;
        e.cpu = cpu;
        e.cpu.gpr[5] = 0;
        for (uint64_t i = g_fntrace.stats.g_disp_tail_seq - 8; i < g_fntrace.stats.g_disp_tail_seq;
             ++i) {
            DispatchTailEntry t = fntrace_tail_entry(i);
            t.cycle -= start;
            e.tail.push_back(t);
        }
        EXPECT_EQ(g_fntrace.stats.g_disp_tail_seq - tail0, e.cycles / (kBlockCycles + 40))
            << skip_switch;
        const PsxHleRingEntry* r = psx_hle_ring_entry(seq);
        EXPECT_NE(r, nullptr);
        if (r != nullptr) {
            e.repeat = r->repeat;
            e.first_cycle = r->cycle - start;
            e.last_cycle = r->cycle_last - start;
        }
        return e;
    };
    const End every = run("0");
    const uint64_t steps0 = steps();
    const End at_once = run("1");
    EXPECT_GT(steps(), steps0);
    EXPECT_LT(at_once.passes * 10, every.passes);
    EXPECT_GE(every.cycles, kWindow);
    EXPECT_EQ(at_once.cycles, every.cycles);
    EXPECT_EQ(at_once.quiet, every.quiet);
    EXPECT_EQ(std::memcmp(&at_once.cpu, &every.cpu, sizeof every.cpu), 0);
    EXPECT_EQ(at_once.repeat, every.repeat);
    EXPECT_EQ(at_once.first_cycle, every.first_cycle);
    EXPECT_EQ(at_once.last_cycle, every.last_cycle);
    ASSERT_EQ(at_once.tail.size(), every.tail.size());
    for (size_t i = 0; i < every.tail.size(); ++i) {
        const DispatchTailEntry& a = at_once.tail[i];
        const DispatchTailEntry& b = every.tail[i];
        EXPECT_TRUE(a.cycle == b.cycle && a.target == b.target && a.ra == b.ra && a.sp == b.sp)
            << i;
    }
}

// A poll loop whose TestEvent the BIOS carries out: the pass enters the B0 vector (where the poll
// is seen), then the kernel's code runs, recording a segment miss and charging its cycles.
// Making the passes at once leaves the guest time, registers, quiet checks, dispatch tail and
// the segment-miss ledger as making every pass does; the first passes after an entry are made
// by hand until two in a row repeat.
TEST_F(CoreHlePoll, GuestRunPollsMadeAtOnceLeaveWhatEveryPassLeaves) {
    constexpr uint64_t kWindow = 100000;
    constexpr uint32_t kKernelFn = 0x80000E44;
    constexpr uint32_t kKernelCycles = 31;
    struct End {
        uint64_t cycles;
        uint64_t quiet;
        CPUState cpu;
        uint64_t tail;
        uint64_t misses;
        std::vector<SegmentMissRecord> newest;
        uint64_t passes;
    };
    const CPUState start_cpu = cpu;
    const auto guest_pass = [&] {
        fntrace_pass(&cpu, kPsxVectorB0);
        cpu.gpr[PSX_REG_T1] = kPsxB0TestEvent;
        psx_guest_poll_at_test(&cpu, nullptr);
        psx_segment_miss_record_kind(kKernelFn, kKernelFn & 0x1FFFFFFF, cpu.gpr[PSX_REG_RA],
                                     cpu.gpr[PSX_REG_SP], 0, 1);
        const bool quick = psx_block_charge_quick(kKernelCycles);
        psx_block_end_after_quick(&cpu, kKernelFn, quick);
        cpu.gpr[PSX_REG_V0] = 0;
    };
    const auto run = [&](const char* skip_switch) {
        switch_poll_skip(skip_switch);
        cpu = start_cpu;
        guest_pass(); // the pass that settles the deadline
        const uint64_t start = psx_cycle_count;
        psx_next_service_cycle = start + kWindow;
        psx_devices_distance_forget(); // the deadline is the test's own, not the devices'
        const uint64_t quiet0 = g_psx_block_end.quiet_checks;
        const uint64_t tail0 = g_fntrace.stats.g_disp_tail_seq;
        const uint64_t misses0 = psx_segment_miss_total();
        const uint64_t synced = g_cycle_accounting.s_devices_synced_cycle;
        End e{};
        while (g_cycle_accounting.s_devices_synced_cycle == synced && e.passes < 2 * kWindow) {
            guest_pass();
            ++e.passes;
        }
        e.cycles = psx_cycle_count - start;
        e.quiet = g_psx_block_end.quiet_checks - quiet0;
        e.cpu = cpu;
        e.tail = g_fntrace.stats.g_disp_tail_seq - tail0;
        e.misses = psx_segment_miss_total() - misses0;
        for (uint64_t i = psx_segment_miss_total() - 8; i < psx_segment_miss_total(); ++i) {
            SegmentMissRecord r{};
            psx_segment_miss_get(&r, i);
            EXPECT_EQ(r.seq, i) << skip_switch;
            e.newest.push_back(r);
        }
        return e;
    };
    const auto [every, at_once] = every_and_at_once(run);
    EXPECT_EQ(at_once.cycles, every.cycles);
    EXPECT_EQ(at_once.quiet, every.quiet);
    EXPECT_EQ(std::memcmp(&at_once.cpu, &every.cpu, sizeof every.cpu), 0);
    EXPECT_EQ(at_once.tail, every.tail);
    EXPECT_EQ(at_once.misses, every.misses);
    for (size_t i = 0; i < every.newest.size(); ++i) {
        const SegmentMissRecord& a = at_once.newest[i];
        const SegmentMissRecord& b = every.newest[i];
        EXPECT_TRUE(a.target == b.target && a.home == b.home && a.ra == b.ra && a.sp == b.sp &&
                    a.kind == b.kind)
            << i;
    }
}

// A poll loop whose game code the interpreter runs, as the dispatcher makes it: the loop in RAM
// (`jal poll; nop; beq v0, zero, loop; nop`, the call being `li t2, 0xB0; jr t2; li t1, 11`)
// reaches the B0 vector, whose stub enters a stand-in of the kernel's TestEvent in ROM through
// another segment (a segment miss), which charges its cycles and returns 0 to the loop.
struct CoreHlePollInterp : CoreHlePoll {
    static constexpr uint32_t kLoop = 0x80100000;
    static constexpr uint32_t kPoll = 0x80100100;
    static constexpr uint32_t kKernel = 0x9FC00600; // the stand-in's row is its KSEG1 address
    static constexpr uint32_t kKernelCycles = 31;
    static inline CoreHlePollInterp* s_test = nullptr;
    // The stand-in also ends the dispatch once the device pass at the deadline ran.
    static void kernel_test_event(CPUState* ctx) {
        const bool quick = psx_block_charge_quick(kKernelCycles);
        psx_block_end_after_quick(ctx, ctx->gpr[PSX_REG_RA], quick);
        ctx->gpr[PSX_REG_V0] = 0;
        if (s_test->charge_left != 0) psx_cyc_charge(s_test->charge_left); // left in the batch
        ++s_test->kernel_passes;
        const bool done = g_cycle_accounting.s_devices_synced_cycle != s_test->synced ||
                          s_test->kernel_passes > s_test->max_passes;
        ctx->pc = done ? 0 : ctx->gpr[PSX_REG_RA];
    }
    static void dispatch(CPUState* ctx, uint32_t a) { psx_dispatch_impl(ctx, a, 0, &kUnit); }
    static void dispatch_call(CPUState* ctx, uint32_t a, uint32_t ret) {
        psx_dispatch_impl(ctx, a, ret, &kUnit);
    }
    static constexpr PsxDispatchEntry kTable[] = {{0x1FC00600, 0, kernel_test_event}};
    static constexpr PsxBiosDispatchUnit kUnit{&hle_image, kTable, 1, 0x30000, 0x13D44, 0x1FC0A500};
    static constexpr PsxBiosBackend kBackend{&hle_image, dispatch, dispatch_call, nullptr, 0,
                                             nullptr,    0};
    uint64_t synced = 0;
    uint64_t kernel_passes = 0;
    uint64_t max_passes = 0;
    uint32_t charge_left = 0;
    void SetUp() override {
        CoreHlePoll::SetUp();
        s_test = this;
        psx_bios_hle_configure(0, 0); // the guest's own TestEvent
        psx_bios_active = &kBackend;
        for (const auto& [address, word] : fenwarp_test::poll_loop_program(kLoop, kPoll, kKernel))
            w(address, word);
        cpu.gpr[PSX_REG_V0] = 0;
        cpu.gpr[PSX_REG_RA] = kLoop + 8;
    }
    void TearDown() override {
        psx_bios_active = nullptr;
        CoreHlePoll::TearDown();
    }
    // Runs the loop from its return until the pass that reaches the device pass at the deadline
    // (or, with no deadline set, `passes` passes); the passes made by hand.
    uint64_t run_loop(uint64_t passes) {
        synced = g_cycle_accounting.s_devices_synced_cycle;
        max_passes = passes;
        kernel_passes = 0;
        psx_dispatch(&cpu, cpu.gpr[PSX_REG_RA]);
        return kernel_passes;
    }
};

// Interpreted passes made at once leave what making every pass leaves: guest time, registers,
// quiet checks (the interpreter's entry polls and the maintenance polls' turn fall inside the
// window), the dispatch tail, the segment-miss ledger, the interpreter's counts, its entry's
// record in the per-PC table and its block log, the overlay tables' misses and the entry polls'
// count. The first passes after an entry are made by hand until two in a row repeat.
TEST_F(CoreHlePollInterp, InterpretedPollsMadeAtOnceLeaveWhatEveryPassLeaves) {
    constexpr uint64_t kWindow = 100000;
    struct End {
        uint64_t cycles, quiet, tail, misses, blocks, insns, window, handoffs, address_misses;
        uint64_t entries, entry_insns, crc_samples, log_seq, passes;
        uint32_t entry_poll;
        DirtyBlockLogRecord log;
        CPUState cpu;
    };
    const CPUState start_cpu = cpu;
    const uint32_t entry_pc = (kLoop + 8) & 0x1FFFFFFF;
    const auto address_misses = [] {
        uint64_t misses = 0;
        psx_overlay_static_get_stats(nullptr, nullptr, nullptr, &misses);
        return misses;
    };
    const auto run = [&](const char* skip_switch) {
        switch_poll_skip(skip_switch);
        cpu = start_cpu;
        dirty_ram_irq_ambient_resync_after_restore(); // both runs count entries from one poll on
        run_loop(3); // the passes that settle the deadline and the entry's record
        const uint64_t start = psx_cycle_count;
        psx_next_service_cycle = start + kWindow;
        psx_devices_distance_forget(); // the deadline is the test's own, not the devices'
        // The polls' turn falls inside the window.
        psx_block_end_set_quiet_checks((g_psx_block_end.quiet_checks | kPsxPollPeriodMask) - 3000);
        const uint64_t quiet0 = g_psx_block_end.quiet_checks,
                       tail0 = g_fntrace.stats.g_disp_tail_seq;
        const uint64_t misses0 = psx_segment_miss_total(),
                       blocks0 = g_dirty_ram.process.g_dirty_ram_blocks_run;
        const uint64_t insns0 = g_dirty_ram.process.g_dirty_ram_insns_run,
                       window0 = g_dirty_ram.process.g_dirty_window_dispatches;
        const uint64_t handoffs0 = g_dirty_ram.process.g_dirty_ram_native_handoffs,
                       overlay0 = address_misses();
        const uint32_t poll0 = g_dirty_ram.s_interp_entry_poll;
        const DirtyRamPcEntry e0 = *dirty_ram_pc_entry(entry_pc);
        DirtyBlockLogRecord log0{};
        const uint64_t log_seq0 = dirty_block_log_latest(&log0);
        End e{};
        e.passes = run_loop(2 * kWindow);
        e.cycles = psx_cycle_count - start;
        e.quiet = g_psx_block_end.quiet_checks - quiet0;
        e.tail = g_fntrace.stats.g_disp_tail_seq - tail0;
        e.misses = psx_segment_miss_total() - misses0;
        e.blocks = g_dirty_ram.process.g_dirty_ram_blocks_run - blocks0;
        e.insns = g_dirty_ram.process.g_dirty_ram_insns_run - insns0;
        e.window = g_dirty_ram.process.g_dirty_window_dispatches - window0;
        e.handoffs = g_dirty_ram.process.g_dirty_ram_native_handoffs - handoffs0;
        e.address_misses = address_misses() - overlay0;
        e.entry_poll = g_dirty_ram.s_interp_entry_poll - poll0;
        const DirtyRamPcEntry* entry = dirty_ram_pc_entry(entry_pc);
        EXPECT_NE(entry, nullptr);
        if (entry != nullptr) {
            e.entries = entry->entries - e0.entries;
            e.entry_insns = entry->insns - e0.insns;
            e.crc_samples = entry->crc_samples - e0.crc_samples;
        }
        e.log_seq = dirty_block_log_latest(&e.log) - log_seq0;
        e.log.seq -= log_seq0;
        e.cpu = cpu;
        return e;
    };
    const auto [every, at_once] = every_and_at_once(run);
    EXPECT_GT(every.entry_poll, 2 * 64u);
    EXPECT_GE(every.cycles, kWindow);
    const auto fields = [](const End& e) {
        return std::make_tuple(e.cycles, e.quiet, e.tail, e.misses, e.blocks, e.insns, e.window,
                               e.handoffs, e.address_misses, e.entries, e.entry_insns,
                               e.crc_samples, e.log_seq, e.entry_poll);
    };
    EXPECT_EQ(fields(at_once), fields(every));
    const auto log = [](const DirtyBlockLogRecord& r) {
        return std::make_tuple(r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.t2,
                               r.sp, r.frame);
    };
    EXPECT_EQ(log(at_once.log), log(every.log));
    EXPECT_EQ(std::memcmp(&at_once.cpu, &every.cpu, sizeof every.cpu), 0);
}

// Interpreted passes that move anything besides what a repeating pass moves, or whose dispatch a
// mod could take, are all made: each case changes the loop (or the setting) and no poll is made at
// once; the same loop without the change is.
TEST_F(CoreHlePollInterp, InterpretedPassesThatMoveOrAreWatchedAreAllMade) {
    struct Case {
        const char* name;
        uint32_t slot_word; // the word in the call's delay slot
        int32_t entry_hooks;
        uint32_t charge_left; // cycles the kernel leaves charged in the batch as it returns
    };
    const Case cases[] = {
        {"a store", 0xAC005000, 0, 0},                // sw zero, 0x5000(zero)
        {"a register that counts", 0x26100001, 0, 0}, // addiu s0, s0, 1
        {"a mod's function-entry hooks", 0, 1, 0},
        // The entry poll's check would flush it first: not the quiet check a step counts.
        {"a charge waiting at the loop's entry", 0, 0, 2},
    };
    constexpr uint64_t kPasses = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t hooks = g_psx_mod_function_entry_hooks;
        w(kLoop + 4, c.slot_word);
        g_psx_mod_function_entry_hooks += c.entry_hooks;
        charge_left = c.charge_left;
        psx_next_service_cycle = psx_cycle_count + 1000000;
        psx_devices_distance_forget();
        const uint64_t before = steps();
        EXPECT_EQ(run_loop(kPasses), kPasses + 1);
        EXPECT_EQ(steps(), before);
        g_psx_mod_function_entry_hooks = hooks;
        charge_left = 0;
        w(kLoop + 4, 0);
        EXPECT_LT(run_loop(kPasses), kPasses) << "the plain passes";
        EXPECT_GT(steps(), before) << "the plain passes";
    }
}

// Repetitions of the newest misses leave the ledger as recording each again does: the ring's
// newest records (read by number, and by numbers a ring's length older that share their slots),
// the total and the distinct targets' counts. Rounds of a repetition and a few records of other
// targets run one after another, more of them than the ledger keeps unwritten.
TEST(CoreSegmentMiss, RepeatLeavesWhatRecordingAgainLeaves) {
    struct Case {
        uint32_t period;
        uint64_t times;
        uint32_t rounds;
    };
    const Case cases[] = {{1, 1, 1},    {1, 5000, 1}, {3, 7, 1},
                          {3, 2000, 1}, {2, 700, 12}, {kSegmentMissRepeatMax, 200, 3},
                          {2, 3, 40}};
    constexpr uint64_t kReadable = SegmentMissLedger::kRing;
    const auto record = [](uint32_t j, uint32_t round) {
        psx_segment_miss_record_kind(0x80001000 + 8 * j, 0x1000 + 8 * j, j, round, 1, j & 1);
    };
    const auto ledger = [] {
        const uint64_t total = psx_segment_miss_total();
        const uint64_t from = total > kReadable ? total - kReadable : 0;
        std::vector<SegmentMissRecord> rows;
        for (uint64_t i = from; i < total; ++i)
            for (const uint64_t index : {i, i + kReadable}) {
                SegmentMissRecord r{};
                psx_segment_miss_get(&r, index);
                rows.push_back(r);
            }
        std::vector<uint64_t> counts(kSegmentMissRepeatMax + 1);
        std::vector<uint32_t> targets(counts.size()), homes(counts.size()), kinds(counts.size());
        const int n = psx_segment_miss_summary(targets.data(), homes.data(), counts.data(),
                                               kinds.data(), static_cast<int>(counts.size()));
        targets.resize(n);
        counts.resize(n);
        return std::make_tuple(total, rows, targets, counts, psx_segment_miss_unique());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.period << "x" << c.times << " " << c.rounds);
        std::vector<decltype(ledger())> results;
        for (const bool repeat : {false, true}) {
            psx_segment_miss_reset();
            for (uint32_t round = 0; round < c.rounds; ++round) {
                for (uint32_t j = 0; j < c.period; ++j)
                    record(j, round);
                if (repeat) {
                    psx_segment_miss_repeat(c.period, c.times);
                } else {
                    for (uint64_t t = 0; t < c.times; ++t)
                        for (uint32_t j = 0; j < c.period; ++j)
                            record(j, round);
                }
                record(kSegmentMissRepeatMax, round); // a target of its own between rounds
            }
            results.push_back(ledger());
        }
        const auto& [total_a, rows_a, targets_a, counts_a, unique_a] = results[0];
        const auto& [total_b, rows_b, targets_b, counts_b, unique_b] = results[1];
        EXPECT_EQ(total_a, total_b);
        ASSERT_EQ(rows_a.size(), rows_b.size());
        for (size_t i = 0; i < rows_a.size(); ++i)
            ASSERT_EQ(std::memcmp(&rows_a[i], &rows_b[i], sizeof rows_a[i]), 0) << i;
        EXPECT_EQ(targets_a, targets_b);
        EXPECT_EQ(counts_a, counts_b);
        EXPECT_EQ(unique_a, unique_b);
    }
    psx_segment_miss_reset();
}

// Passes that move anything besides guest time and the counts, or that something watches, are
// all made: each case changes its pass (or the setting) and no poll is made at once; the same
// passes without the change are.
TEST_F(CoreHlePoll, PassesThatMoveOrAreWatchedAreAllMade) {
    struct Case {
        const char* name;
        std::function<void(CoreHlePoll&, uint32_t)> each_pass;
    };
    const Case cases[] = {
        {"a store", [](CoreHlePoll& t, uint32_t n) { t.w(0x80005000, n); }},
        {"a store of the same value", [](CoreHlePoll& t, uint32_t) { t.w(0x80005000, 7); }},
        {"an I/O read", [](CoreHlePoll& t, uint32_t) { t.r(0x1F801070); }},
        {"a register that counts", [](CoreHlePoll& t, uint32_t n) { t.cpu.gpr[8] = n; }},
        {"a second kernel call",
         [](CoreHlePoll& t, uint32_t) {
             fntrace_pass(&t.cpu, 0xA0);
             t.cpu.gpr[PSX_REG_T1] = 0x3F;
             bios_hle_dispatch(&t.cpu, 0xA0);
         }},
        {"precision tracking", [](CoreHlePoll&, uint32_t) { g_psx_pgxp_active = 1; }},
        {"every dispatch recorded", [](CoreHlePoll&, uint32_t) { fntrace_arm(-1); }},
        {"the switch off", [](CoreHlePoll&, uint32_t) { switch_poll_skip("0"); }},
    };
    constexpr uint32_t kPasses = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_next_service_cycle = psx_cycle_count + 1000000;
        const uint64_t before = steps();
        for (uint32_t n = 0; n < kPasses; ++n) {
            c.each_pass(*this, n);
            pass();
        }
        EXPECT_EQ(steps(), before);
        g_psx_pgxp_active = 0;
        fntrace_arm_clear();
        switch_poll_skip("1");
        for (uint32_t n = 0; n < 3; ++n)
            pass();
        EXPECT_GT(steps(), before) << "the plain passes";
        // The call's record says when its latest pass ended, the passes made at once included.
        const PsxHleRingEntry* poll = newest_record(0xB0);
        ASSERT_NE(poll, nullptr);
        EXPECT_EQ(poll->cycle_last, psx_cycle_count);
    }
}

// How many passes fit: whole passes ending before the deadline, and quiet checks short of the
// maintenance polls' turn (the check that brings the quiet count to a multiple of 16,384).
TEST(CoreHlePollRoom, PassesEndBeforeTheDeadlineAndThePollsTurn) {
    struct Case {
        uint64_t now, deadline, period, quiet, checks, passes;
    };
    const Case cases[] = {
        {1000, 1000, 10, 0, 1, 0},        // the deadline is due
        {1000, 900, 10, 0, 1, 0},         // and overdue
        {1000, 1010, 10, 0, 1, 0},        // a pass would end on it
        {1000, 1011, 10, 0, 1, 1},        // one ends just before it
        {1000, 1101, 10, 0, 0, 10},       // no checks: the deadline alone
        {0, 1000000, 10, 16380, 1, 3},    // checks 16381..16383 fit, the 16384th is the turn
        {0, 1000000, 10, 16383, 1, 0},    // the next check is the turn
        {0, 1000000, 10, 16384, 2, 8191}, // just past a turn: 16,383 checks to the next
        {0, 1000000, 10, 100, 3, 5427},   // (16383 - 100) / 3
        {0, 50, 10, 100, 3, 4},           // the deadline is nearer
        {0, 1000000, 0, 0, 1, 0},         // no length, no passes
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_hle_poll_room(c.now, c.deadline, c.period, c.quiet, c.checks), c.passes)
            << c.now << " " << c.deadline << " " << c.quiet << " " << c.checks;
}

TEST_F(CoreBiosHle, ShellEntrySkippedOnceWithRouteTwo) {
    cpu.gpr[PSX_REG_V0] = 55;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 1);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0u);
    const PsxHleRingEntry* e = newest_record(0x30000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->route, 2u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000), 0);
}

// A context whose reads are not the bus (a mod's scratch copy, say) is read through its own
// callbacks: the record's thread word and the event table both come from them.
uint32_t g_context_reads = 0;
uint32_t context_memory(uint32_t address) {
    ++g_context_reads;
    switch (address & 0x1FFFFFFF) {
    case 0x108:
        return kPcb;
    case kPcb & 0x1FFFFFFF:
        return 0x80007777;
    case 0x120:
        return kEvcb;
    case 0x124:
        return 28;
    case (kEvcb + 4) & 0x1FFFFFFF:
        return 0x4000; // ready
    default:
        return 0;
    }
}

TEST_F(CoreBiosHle, AContextsOwnReadsServeTheCallAndItsRecord) {
    CPUState own = cpu;
    own.read32 = context_memory;
    own.gpr[PSX_REG_T1] = 11;
    own.gpr[4] = 0xF1000000;
    g_context_reads = 0;
    EXPECT_EQ(bios_hle_dispatch(&own, 0xB0), 1);
    EXPECT_EQ(own.gpr[PSX_REG_V0], 1u); // the callback's ready event, not the bus's free one
    EXPECT_EQ(g_context_reads, 5u);
    const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tcb, 0x80007777u);
    EXPECT_EQ(e->route, 1u);
}

TEST(CoreBiosHlePlan, Rules) {
    struct Case {
        PsxBiosHleRequest req;
        PsxBiosHlePlan want;
    };
    const Case cases[] = {
        {{0, 0, 1, 0, 1, 0}, {0, 0, 0, 0}}, // fast boot without a known game entry
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}}, {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}}, {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}}, // keep the intro
    };
    for (const Case& c : cases) {
        PsxBiosHlePlan p{};
        psx_bios_hle_plan(&p, c.req);
        EXPECT_EQ(p.call_hle, c.want.call_hle);
        EXPECT_EQ(p.boot_skip, c.want.boot_skip);
        EXPECT_EQ(p.call_hle_unavailable, c.want.call_hle_unavailable);
        EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable);
    }
}

// ---- Exception delivery ----

using core_test::g_handler;

struct CoreIrqDelivery : CoreIrq {
    void SetUp() override {
        CoreIrq::SetUp();
        arm_handler();
    }
    uint64_t cooldown() {
        const uint64_t until = psx_interrupt_cooldown_until();
        return until ? until - psx_get_cycle_count() : 0;
    }
};

// Which way one block-end check went: the common quiet outcome must give way to the full check
// for every condition that needs it, in the very check where the condition first holds. Block
// ends ask through the check at an address, the interpreter's pumps ask for the quiet outcome
// first and run the check only without it; both must go the same way, a waiting charge included.
// A generated block that charges at its start and ends through the quick block end must go the
// same way as one that charges and ends through the plain block end.
TEST_F(CoreIrqDelivery, BlockEndConditionsReachTheFullCheck) {
    using psx_core_internal::g_irq;
    using psx_core_internal::InterruptStats;
    constexpr uint64_t kPollPeriod = 16384;
    constexpr uint32_t kWaitingCharge = 5;
    constexpr uint32_t kBlockCycles = 3; // a generated block's charge at its start
    static uint32_t s_frame_charge = 0;  // a generated function's charge accumulator
    const int32_t idle_skip = g_idle_skip.process.g_idle_skip_enabled;
    struct Ways {
        uint64_t entry, fast_none, fast_sr, eval, polls;
        int handler_calls;
        uint64_t cycles = 0;
        bool operator==(const Ways&) const = default;
    };
    struct Case {
        const char* what;
        void (*set)(CPUState& cpu);
        Ways want;
    };
    const Case cases[] = {
        {"nothing pending", [](CPUState&) { i_stat = 0; }, {1, 1, 0, 0, 0, 0}},
        {"a line pending but masked in I_MASK", [](CPUState&) { i_mask = 0; }, {1, 1, 0, 0, 0, 0}},
        {"a line pending and enabled", [](CPUState&) {}, {1, 0, 0, 1, 0, 1}},
        {"a line pending, interrupts off in SR",
         [](CPUState& cpu) { cpu.cop0[PSX_COP0_SR] = 0x400; },
         {1, 0, 1, 0, 0, 0}},
        {"a software interrupt",
         [](CPUState& cpu) {
             i_stat = 0;
             cpu.cop0[PSX_COP0_SR] |= 0x100;
             cpu.cop0[PSX_COP0_CAUSE] |= 0x100;
         },
         {1, 0, 0, 1, 1, 1}},
        {"a deferred thread switch",
         [](CPUState&) {
             i_stat = 0;
             g_psx_block_end.defer_switch = 1;
         },
         {1, 0, 0, 1, 1, 0}},
        {"a save-state request",
         [](CPUState&) {
             i_stat = 0;
             g_psx_savestate_pending = 1;
         },
         {1, 1, 0, 0, 1, 0}},
        {"the periodic polls' turn",
         [](CPUState&) {
             i_stat = 0;
             psx_block_end_set_quiet_checks(kPollPeriod - 1);
         },
         {1, 1, 0, 0, 1, 0}},
        {"one check before the polls' turn",
         [](CPUState&) {
             i_stat = 0;
             psx_block_end_set_quiet_checks(kPollPeriod - 2);
         },
         {1, 1, 0, 0, 0, 0}},
        {"guest time frozen",
         [](CPUState&) { g_cycle_accounting.g_psx_guest_time_frozen = 1; },
         {0, 0, 0, 0, 0, 0}},
        {"a charge waiting, nothing pending",
         [](CPUState&) {
             i_stat = 0;
             g_psx_cyc_batch = kWaitingCharge;
         },
         {1, 1, 0, 0, 0, 0, kWaitingCharge}},
        {"a charge waiting, a line pending and enabled",
         [](CPUState&) { g_psx_cyc_batch = kWaitingCharge; },
         {1, 0, 0, 1, 0, 1, kWaitingCharge}},
        {"a charge waiting, guest time frozen",
         [](CPUState&) {
             g_psx_cyc_batch = kWaitingCharge;
             g_cycle_accounting.g_psx_guest_time_frozen = 1;
         },
         {0, 0, 0, 0, 0, 0}},
        {"a charge waiting in a function's accumulator",
         [](CPUState&) {
             i_stat = 0;
             s_frame_charge = kWaitingCharge;
             g_psx_cyc_local_acc = &s_frame_charge;
         },
         {1, 1, 0, 0, 0, 0, kWaitingCharge}},
        {"an empty accumulator, nothing pending",
         [](CPUState&) {
             i_stat = 0;
             s_frame_charge = 0;
             g_psx_cyc_local_acc = &s_frame_charge;
         },
         {1, 1, 0, 0, 0, 0}},
        {"the idle-loop skip switched on",
         [](CPUState&) {
             i_stat = 0;
             g_idle_skip.process.g_idle_skip_enabled = 1;
         },
         {1, 1, 0, 0, 0, 0}},
        {"the idle-loop skip switched off",
         [](CPUState&) {
             i_stat = 0;
             g_idle_skip.process.g_idle_skip_enabled = 0;
         },
         {1, 1, 0, 0, 0, 0}},
        {"netplay running",
         [](CPUState&) {
             i_stat = 0;
             g_psx_netplay_active = 1;
         },
         {1, 1, 0, 0, 0, 0}},
        {"the idle-loop skip's switch not read yet",
         [](CPUState&) {
             i_stat = 0;
             g_idle_skip.process.g_idle_skip_enabled = -1;
         },
         {1, 1, 0, 0, 0, 0}},
        {"load/store recording held back",
         [](CPUState&) {
             i_stat = 0;
             g_ls_verifier.g_ls_suppress_record = 1;
         },
         {1, 1, 0, 0, 0, 0}},
    };
    // A generated block flushes its charge before it asks, frozen guest time or not.
    const struct {
        const char* what;
        void (*ask)(CPUState* cpu);
        bool flushes_first;
        uint32_t charge = 0; // what the block charges at its start
    } entries[] = {
        {"block end", [](CPUState* cpu) { psx_check_interrupts_at(cpu, 0x80012344); }, false},
        {"generated block end", [](CPUState* cpu) { psx_block_end(cpu, 0x80012344); }, true},
        {"interpreter pump",
         [](CPUState* cpu) {
             if (!psx_check_interrupts_quiet(cpu)) psx_check_interrupts(cpu);
         },
         false},
        {"generated block, charged at its start",
         [](CPUState* cpu) {
             psx_native_span_charge(kBlockCycles);
             psx_block_end(cpu, 0x80012344);
         },
         true, kBlockCycles},
        {"generated quick block",
         [](CPUState* cpu) {
             const bool quick = psx_block_charge_quick(kBlockCycles);
             psx_block_end_after_quick(cpu, 0x80012344, quick);
         },
         true, kBlockCycles},
        {"generated block of register work, first of its run",
         [](CPUState* cpu) {
             PsxBlockRun run{};
             const PsxBlockCharge charge = psx_block_run_charge(run, cpu, kBlockCycles);
             psx_block_end_after_charge(cpu, 0x80012344, charge);
         },
         true, kBlockCycles},
    };
    // With the devices due at the next charge (as after boot) and with no device due for long.
    constexpr uint64_t kDeadlines[] = {0, 1000000};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        for (const uint64_t deadline : kDeadlines)
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(deadline);
                SetUp();
                psx_next_service_cycle = deadline;
                c.set(cpu);
                psx_block_end_attention_refresh(); // as the conditions' setters leave it
                const InterruptStats before = g_irq.stats;
                const uint64_t entries_before = psx_block_end_entries();
                const uint64_t nothing_pending_before = psx_block_end_nothing_pending();
                const uint64_t cycles_before = psx_cycle_count;
                Ways want = c.want;
                if (entry.flushes_first && g_cycle_accounting.g_psx_guest_time_frozen)
                    want.cycles = g_psx_cyc_batch;
                want.cycles += entry.charge;
                entry.ask(&cpu);
                const InterruptStats& after = g_irq.stats;
                const Ways got{psx_block_end_entries() - entries_before,
                               psx_block_end_nothing_pending() - nothing_pending_before,
                               after.s_irq_path_fast_sr - before.s_irq_path_fast_sr,
                               after.s_irq_path_eval - before.s_irq_path_eval,
                               after.s_irq_path_polls - before.s_irq_path_polls,
                               g_handler.calls,
                               psx_cycle_count - cycles_before};
                EXPECT_EQ(got, want) << got.entry << got.fast_none << got.fast_sr << got.eval
                                     << got.polls << got.handler_calls << " " << got.cycles;
                EXPECT_EQ(g_ls_verifier.g_ls_suppress_record,
                          0); // a quiet check lets go of one level
                g_psx_savestate_pending = 0;
                g_cycle_accounting.g_psx_guest_time_frozen = 0;
                g_psx_cyc_batch = 0;
                g_psx_cyc_batch_limit = 0;
                g_psx_cyc_local_acc = nullptr;
                g_idle_skip.process.g_idle_skip_enabled = idle_skip;
                g_psx_netplay_active = 0;
                psx_block_end_attention_refresh();
            }
    }
}

// Blocks of register work charged and checked through their function's run record leave, after
// every block, what the same blocks leave when each charges and checks on its own: guest time,
// the deadline, the check counts and the polls' pace, where and when the last check latched, and
// what was delivered. The run meets the deadline or the polls' turn on its way, a line that a
// device raises inside it, and the conditions that send each block end to the full check; blocks
// of other work between them clear the run at their start and open it again at a quiet end.
TEST_F(CoreIrqDelivery, RunsOfRegisterBlocksLeaveWhatEachBlockLeaves) {
    using psx_core_internal::g_irq;
    constexpr uint64_t kPollPeriod = 16384;
    constexpr uint64_t kFarDeadline = 1000000; // no device is due for the whole run
    enum Kind { kRegister, kOther, kLoad };    // kOther: a store or a call out
    struct Block {
        uint32_t cycles;
        Kind kind = kRegister;
        uint32_t address = 0; // what a block of register work and a load loads
    };
    constexpr uint32_t kRamWord = 0x80001F00;
    constexpr uint32_t kCounterWord = 0x1F801100; // root counter 0: the devices are brought up
    const std::vector<Block> kRegisterWork = {{3}, {7}, {1}, {35}, {10}, {10}, {2}, {5}};
    const std::vector<Block> kMixed = {{3}, {7}, {1, kOther}, {35}, {10}, {10, kOther}, {2}, {5}};
    const std::vector<Block> kWithLoads = {
        {3}, {7, kLoad, kRamWord}, {1}, {35}, {10, kLoad, kCounterWord}, {10, kLoad, kRamWord},
        {2}, {5, kOther}};
    constexpr int kRounds = 40;     // the blocks run as a loop: 320 block ends
    constexpr int kRaiseRound = 10; // when a block of other work raises a line, if it does
    static bool s_other_raises = false;
    constexpr uint32_t kFirstPc = 0x80012340;
    constexpr uint32_t kVblankAhead = 50; // cycles to a VBlank that the run reaches
    const int32_t idle_skip = g_idle_skip.process.g_idle_skip_enabled;
    struct After {
        uint64_t count, deadline, pace, entries, nothing_pending, check_cycle;
        uint32_t check_pc, pending;
        uint64_t fast_sr, eval, polls;
        int handler_calls;
        bool operator==(const After&) const = default;
    };
    const auto after = [] {
        return After{psx_cycle_count,
                     psx_next_service_cycle,
                     psx_interrupt_fast_maintenance(),
                     psx_block_end_entries(),
                     psx_block_end_nothing_pending(),
                     psx_last_irq_check_cycle(),
                     psx_last_irq_check_pc(),
                     i_stat & i_mask,
                     g_irq.stats.s_irq_path_fast_sr,
                     g_irq.stats.s_irq_path_eval,
                     g_irq.stats.s_irq_path_polls,
                     g_handler.calls};
    };
    const struct {
        const char* what;
        void (*set)(CPUState& cpu);
        bool all_in_runs = false; // every block's charge decides its check
    } cases[] = {
        {"nothing in the way",
         [](CPUState&) {
             i_stat = 0;
             g_idle_skip.process.g_idle_skip_enabled =
                 0; // read already: no block end needs the full check
         },
         true},
        {"the deadline inside the run",
         [](CPUState&) {
             i_stat = 0;
             psx_next_service_cycle = psx_cycle_count + 20;
         }},
        {"the deadline reached exactly by the third block",
         [](CPUState&) {
             i_stat = 0;
             psx_next_service_cycle = psx_cycle_count + 3 + 7 + 1;
         }},
        {"devices due at the next charge",
         [](CPUState&) {
             i_stat = 0;
             psx_next_service_cycle = 0;
         }},
        {"a VBlank raised inside the run",
         [](CPUState&) {
             i_stat = 0;
             g_handler.ack = 1;
             interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - kVblankAhead);
             psx_devices_recompute_deadline();
         }},
        {"a VBlank raised inside the run, interrupts off in SR",
         [](CPUState& cpu) {
             i_stat = 0;
             cpu.cop0[PSX_COP0_SR] = 0x400;
             interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - kVblankAhead);
             psx_devices_recompute_deadline();
         }},
        {"the polls' turn inside the run",
         [](CPUState&) {
             i_stat = 0;
             psx_block_end_set_quiet_checks(kPollPeriod - 5);
         }},
        {"the polls' turn at the first block",
         [](CPUState&) {
             i_stat = 0;
             psx_block_end_set_quiet_checks(kPollPeriod - 1);
         }},
        {"a line pending and enabled, acknowledged by the handler",
         [](CPUState&) { g_handler.ack = 1; }},
        {"a line pending, interrupts off in SR",
         [](CPUState& cpu) { cpu.cop0[PSX_COP0_SR] = 0x400; }},
        {"a charge waiting in the batch",
         [](CPUState&) {
             i_stat = 0;
             g_psx_cyc_batch = 5;
         }},
        {"guest cycles scaled",
         [](CPUState&) {
             i_stat = 0;
             g_psx_gcs_recip_q16 = 3 * kPsxGcsScaleOne / 2;
         }},
        {"the idle-loop skip switched on",
         [](CPUState&) {
             i_stat = 0;
             g_idle_skip.process.g_idle_skip_enabled = 1;
         }},
        {"a save-state request",
         [](CPUState&) {
             i_stat = 0;
             g_psx_savestate_pending = 1;
         }},
        {"a line raised by a block of other work",
         [](CPUState&) {
             i_stat = 0;
             s_other_raises = true;
         }},
    };
    size_t decided = 0;  // run charges that decided their block's check
    uint32_t loaded = 0; // what the loads read, the same either way
    size_t register_ends = 0;
    const auto other_block = [](int round, uint32_t cycles) {
        psx_native_span_charge(cycles);
        if (s_other_raises && round == kRaiseRound) i_stat |= 1;
    };
    // A load that leaves RAM reaches the bus, which may raise a line as it brings devices up.
    const auto bus_read = [](uint32_t address) {
        if (s_other_raises) i_stat |= 1;
        return psx_read_word(address);
    };
    const auto run_blocks = [&](const std::vector<Block>& blocks, bool in_runs) {
        std::vector<After> trace;
        PsxBlockRun run{};
        cpu.read32 = bus_read;
        for (int round = 0; round < kRounds; ++round)
            for (uint32_t n = 0; n < blocks.size(); ++n) {
                const uint32_t next = kFirstPc + 4 * (n + 1);
                const uint32_t cycles = blocks[n].cycles;
                const uint32_t address = blocks[n].address;
                if (blocks[n].kind == kLoad && in_runs) {
                    PsxBlockCharge charge = psx_block_run_charge_loads(run, cycles);
                    psx_block_run_load(run, charge, address, 4);
                    loaded ^= psx_native_span_word(&cpu, address);
                    psx_block_end_after_loads(&cpu, next, charge, run, true);
                } else if (blocks[n].kind == kLoad) {
                    psx_native_span_charge(cycles);
                    loaded ^= psx_native_span_word(&cpu, address);
                    psx_block_end(&cpu, next);
                } else if (blocks[n].kind == kOther && in_runs) {
                    run.checks = 0;
                    other_block(round, cycles);
                    psx_block_end_open_run(&cpu, next, run);
                } else if (blocks[n].kind == kOther) {
                    other_block(round, cycles);
                    psx_block_end(&cpu, next);
                } else if (in_runs) {
                    const PsxBlockCharge charge = psx_block_run_charge(run, &cpu, cycles);
                    decided += charge == kPsxBlockChecked ? 1 : 0;
                    ++register_ends;
                    psx_block_end_after_charge(&cpu, next, charge);
                } else {
                    const bool quick = psx_block_charge_quick(cycles);
                    psx_block_end_after_quick(&cpu, next, quick);
                }
                trace.push_back(after());
            }
        return trace;
    };
    const struct {
        const char* what;
        const std::vector<Block>* blocks;
    } sequences[] = {{"register work only", &kRegisterWork},
                     {"with blocks of other work", &kMixed},
                     {"with loads from RAM and a counter", &kWithLoads}};
    for (const auto& [what, blocks] : sequences)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(what);
            uint32_t loads[2] = {};
            std::vector<After> traces[2];
            decided = 0;
            register_ends = 0;
            for (const bool in_runs : {false, true}) {
                SetUp();
                psx_next_service_cycle = kFarDeadline;
                c.set(cpu);
                psx_block_end_attention_refresh(); // as the conditions' setters leave it
                loaded = 0;
                traces[in_runs] = run_blocks(*blocks, in_runs);
                loads[in_runs] = loaded;
                g_psx_savestate_pending = 0;
                g_psx_cyc_batch = 0;
                g_psx_cyc_batch_limit = 0;
                g_psx_gcs_recip_q16 = kPsxGcsScaleOne;
                g_psx_gcs_frac = 0;
                g_idle_skip.process.g_idle_skip_enabled = idle_skip;
                s_other_raises = false;
                psx_block_end_attention_refresh();
            }
            ASSERT_EQ(traces[0].size(), traces[1].size());
            EXPECT_EQ(loads[0], loads[1]);
            if (c.all_in_runs) {
                EXPECT_EQ(decided, register_ends);
            }
            for (size_t n = 0; n < traces[0].size(); ++n) {
                SCOPED_TRACE(n);
                const After& a = traces[0][n];
                const After& b = traces[1][n];
                EXPECT_EQ(a, b) << a.count << "/" << b.count << " " << a.pace << "/" << b.pace
                                << " " << a.handler_calls << "/" << b.handler_calls;
                if (a != b) break;
            }
        }
}

// A generated block's quick charge is the plain charge in every state of the cycle accounting; it
// says quick only when the block end's flush will find nothing to do: no batch, no accumulator,
// scale 1, no conservative stepping, replay or service pass, and the deadline still ahead.
TEST_F(CoreIrqDelivery, QuickChargeIsThePlainCharge) {
    constexpr uint32_t kBlockCycles = 7;
    constexpr uint32_t kDoubleScale = 2 * kPsxGcsScaleOne;
    constexpr uint64_t kFarDeadline = 1000000; // no device is due for many blocks
    static uint32_t s_frame_charge = 0;
    struct Accounts {
        uint64_t count, deadline;
        uint32_t batch, batch_limit, frac;
        bool operator==(const Accounts&) const = default;
    };
    const struct {
        const char* what;
        void (*set)();
        bool quick;
    } cases[] = {
        {"nothing in the way", [] {}, true},
        {"a charge waiting in the batch", [] { g_psx_cyc_batch = 5; }, false},
        {"an accumulator armed",
         [] {
             s_frame_charge = 0;
             g_psx_cyc_local_acc = &s_frame_charge;
         },
         false},
        {"guest cycles scaled", [] { g_psx_gcs_recip_q16 = kDoubleScale; }, false},
        {"conservative stepping", [] { g_event_step_conservative = 1; }, false},
        {"load/store replay", [] { psx_ram_fast_set(g_ls_replay_active, 1); }, false},
        {"inside a service pass", [] { psx_in_device_service = 1; }, false},
        {"the charge reaching the deadline",
         [] { psx_next_service_cycle = psx_cycle_count + kBlockCycles; }, false},
        {"the charge one short of the deadline",
         [] { psx_next_service_cycle = psx_cycle_count + kBlockCycles + 1; }, true},
        {"a deadline of 0", [] { psx_next_service_cycle = 0; }, false},
    };
    const auto accounts = [] {
        return Accounts{psx_cycle_count, psx_next_service_cycle, g_psx_cyc_batch,
                        g_psx_cyc_batch_limit, g_psx_gcs_frac};
    };
    const auto clear = [] {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        g_psx_cyc_local_acc = nullptr;
        g_psx_gcs_recip_q16 = kPsxGcsScaleOne;
        g_event_step_conservative = 0;
        psx_ram_fast_set(g_ls_replay_active, 0);
        psx_in_device_service = 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        psx_next_service_cycle = kFarDeadline;
        c.set();
        psx_cpu_charge(kBlockCycles);
        const Accounts want = accounts();
        clear();
        SetUp();
        psx_next_service_cycle = kFarDeadline;
        c.set();
        const bool quick = psx_block_charge_quick(kBlockCycles);
        EXPECT_EQ(accounts(), want);
        EXPECT_EQ(quick, c.quick);
        clear();
    }
}

// The check counts (checks made, checks that found nothing pending) and the polls' pace (quiet
// checks) are read as they always were: a reset of the delivery state restarts only the pace, a
// statistics clear only the counts, whatever mix of quiet and other checks came before.
TEST_F(CoreIrqDelivery, CheckCountsAndThePollsPaceRestartApart) {
    struct Counts {
        uint64_t entries, nothing_pending, pace;
        bool operator==(const Counts&) const = default;
    };
    const auto counts = [] {
        Counts c{};
        psx_interrupt_check_path_diag(&c.entries, nullptr, &c.nothing_pending, nullptr, nullptr,
                                      nullptr);
        c.pace = psx_interrupt_fast_maintenance();
        return c;
    };
    const auto quiet_block_end = [this] { psx_block_end(&cpu, 0x80012344); };
    const auto delivering_block_end = [this] {
        i_stat = 1;
        psx_block_end(&cpu, 0x80012344);
        i_stat = 0;
    };
    psx_next_service_cycle = UINT64_MAX; // no device is due
    i_stat = 0;
    psx_core_stats_clear();
    const Counts start = counts();
    quiet_block_end();
    quiet_block_end();
    delivering_block_end();
    quiet_block_end();
    const Counts ran = counts();
    EXPECT_EQ(ran, (Counts{start.entries + 4, start.nothing_pending + 3, start.pace + 3}));
    interrupts_resync_after_restore(); // resets the delivery state
    EXPECT_EQ(counts(), (Counts{ran.entries, ran.nothing_pending, 0}));
    quiet_block_end();
    psx_core_stats_clear();
    EXPECT_EQ(counts(), (Counts{0, 0, 1}));
    quiet_block_end();
    EXPECT_EQ(counts(), (Counts{1, 1, 2}));
}

// The block end's inline test reads one attention word instead of the conditions themselves, so
// each of the runtime's setters must keep the word current: set with the condition, clear with it.
TEST_F(CoreIrqDelivery, SettersKeepTheAttentionWordCurrent) {
    const int32_t idle_skip = g_idle_skip.process.g_idle_skip_enabled;
    psx_idle_skip_set_enabled(0);
    static PsxCycleFreezeSnapshot s_snap;
    const struct {
        const char* what;
        uint32_t bit;
        void (*set)();
        void (*clear)();
    } cases[] = {
        {"the idle-loop skip switched on, then off", kPsxAttnIdleSkip,
         [] { psx_idle_skip_set_enabled(1); }, [] { psx_idle_skip_set_enabled(0); }},
        {"a frozen span begun, then ended", kPsxAttnTimeFrozen,
         [] { ASSERT_NE(psx_cycle_freeze_begin(&s_snap, 0, nullptr), 0); },
         [] { psx_cycle_freeze_end(&s_snap); }},
        {"an uncharged span begun, then ended", kPsxAttnTimeFrozen,
         [] { ASSERT_NE(psx_cycle_uncharged_begin(&s_snap, 0), 0); },
         [] { psx_cycle_uncharged_end(&s_snap); }},
        {"recording held back, then let go", kPsxAttnLsSuppress, [] { ls_suppress_begin(); },
         [] { ls_suppress_end(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(g_psx_block_end.attention, 0u);
        c.set();
        EXPECT_EQ(g_psx_block_end.attention, c.bit);
        c.clear();
        EXPECT_EQ(g_psx_block_end.attention, 0u);
    }
    // Two levels of held-back recording need two lets-go.
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_psx_block_end.attention, kPsxAttnLsSuppress);
    ls_suppress_end();
    EXPECT_EQ(g_psx_block_end.attention, 0u);
    // The handler runs with the exception bit; a delivery leaves the word as it found it.
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(g_handler.attention & kPsxAttnException, kPsxAttnException);
    EXPECT_EQ(g_psx_block_end.attention, 0u);
    // A state load's resync clears what the reset clears.
    ls_suppress_begin();
    interrupts_resync_after_restore();
    EXPECT_EQ(g_psx_block_end.attention, 0u);
    psx_idle_skip_set_enabled(idle_skip);
}

TEST_F(CoreIrqDelivery, RamVectorEntryAndReturn) {
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(g_handler.entered, 0x80009000u); // immediate with bit 15 set lowers the address
    EXPECT_EQ(g_handler.k0, 0x80009000u);
    EXPECT_EQ(g_handler.epc, 0x80012344u);
    EXPECT_EQ(g_handler.cause & 0x7C, 0u);
    EXPECT_EQ(g_handler.cause & 0x400, 0x400u);
    for (uint32_t n = 1; n < 32; ++n)
        EXPECT_EQ(cpu.gpr[n], 0x1000 + n) << n;
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

// A handler whose RFE its own dispatch meets returns to the delivery without unwinding: the unit's
// entry is noexcept, so an escape thrown through it would end the program.
struct CoreIrqPlainReturn : CoreIrqDelivery {
    static void handler(CPUState* ctx) {
        core_test::g_handler.entered = 0x80009000;
        ++core_test::g_handler.calls;
        i_stat = 0;
        for (uint32_t n = 1; n < 32; ++n)
            ctx->gpr[n] = 0xDEAD0000 + n;
        uint32_t& sr = ctx->cop0[PSX_COP0_SR];
        sr = (sr & ~0xFu) | ((sr >> 2) & 0xF);
        psx_rfe_mark_escape();
        ctx->pc = ctx->cop0[PSX_COP0_EPC];
    }
    static void dispatch(CPUState* ctx, uint32_t a) noexcept {
        psx_dispatch_impl(ctx, a, 0, &kUnit);
    }
    static void dispatch_call(CPUState* ctx, uint32_t a, uint32_t ret) noexcept {
        psx_dispatch_impl(ctx, a, ret, &kUnit);
    }
    static constexpr PsxDispatchEntry kTable[] = {{0x00009000, 0, handler}};
    static constexpr PsxBiosDispatchUnit kUnit{&core_test::handler_image, kTable, 1, 0, 0, 0};
    static constexpr PsxBiosBackend kBackend{
        &core_test::handler_image, dispatch, dispatch_call, nullptr, 0, nullptr, 0};
    void SetUp() override {
        CoreIrqDelivery::SetUp();
        psx_bios_active = &kBackend;
    }
    void TearDown() override { psx_bios_active = nullptr; }
};

TEST_F(CoreIrqPlainReturn, TheHandlersOwnDispatchReturnsToTheDelivery) {
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(core_test::g_handler.calls, 1);
    for (uint32_t n = 1; n < 32; ++n)
        EXPECT_EQ(cpu.gpr[n], 0x1000 + n) << n;
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_irq_check.g_rfe_escape_pending, 0);
    EXPECT_EQ(g_irq_check.g_exc_escape_reason, PSX_EXC_REASON_NONE);
    // The next line is delivered as the first was.
    interrupts_init();
    i_stat = i_mask = 1;
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(core_test::g_handler.calls, 2);
}

TEST_F(CoreIrqDelivery, BootVectorWithBev) {
    cpu.cop0[PSX_COP0_SR] = 0x400401;
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(g_handler.entered, 0xBFC00180u);
    EXPECT_EQ(g_handler.k0, 0x1000u + 26); // the runtime leaves k0 alone
}

TEST_F(CoreIrqDelivery, NoResumablePcGetsTheSentinel) {
    w(0x80000048, 0x12345678);
    psx_check_interrupts(&cpu);
    EXPECT_EQ(g_handler.epc, PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(r(0x80000048), 0u);
    for (uint32_t n = 1; n < 32; ++n)
        EXPECT_EQ(cpu.gpr[n], 0x1000 + n) << n;
}

TEST_F(CoreIrqDelivery, CooldownByWhatTheHandlerAcknowledged) {
    struct Case {
        uint32_t istat;
        uint32_t mask;
        uint32_t ack;
        uint64_t cooldown;
    };
    const Case cases[] = {
        {0x01, 0x01, 0x00, 8192}, // nothing acknowledged
        {0x01, 0x01, 0x01, 128},  // acknowledged
        {0x81, 0x81, 0x80, 0},    // the controller line acknowledged
    };
    for (const Case& c : cases) {
        interrupts_init();
        i_stat = c.istat;
        i_mask = c.mask;
        g_handler.ack = c.ack;
        g_handler.calls = 0;
        psx_check_interrupts_at(&cpu, 0x80012344);
        EXPECT_EQ(g_handler.calls, 1);
        EXPECT_EQ(cooldown(), c.cooldown) << std::hex << c.istat << " ack " << c.ack;
    }
    // While the cooldown lasts nothing is delivered.
    interrupts_init();
    i_stat = i_mask = 1;
    g_handler.calls = 0;
    psx_check_interrupts_at(&cpu, 0x80012344);
    psx_check_interrupts_at(&cpu, 0x80012344);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
}

TEST_F(CoreIrqDelivery, DispatchEntryCheckRunsOncePerTimeAndPc) {
    cpu.cop0[PSX_COP0_SR] = 0x400; // masked: the fast path records nothing
    psx_check_interrupts_dispatch_entry(&cpu, 0x80012344);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80012344), 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_dispatch_entry(&cpu, 0x80012344);
    EXPECT_EQ(g_handler.calls, 1);
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0xA0012344), 1); // same 29-bit address
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(0x80012348), 0);
}

TEST_F(CoreIrqDelivery, MaskedOrDisabledLinesAreNotDelivered) {
    for (uint32_t sr : {0x400u, 0x001u}) {
        cpu.cop0[PSX_COP0_SR] = sr;
        psx_check_interrupts_at(&cpu, 0x80012344);
    }
    EXPECT_EQ(g_handler.calls, 0);
}

} // namespace
