// The render transaction against a scripted OpenGL side: small guest routines run inside passes,
// and the console is put back afterwards.
#include "../core/core_test_support.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/geometry/gte_projection.h"
#include "psx/gpu/gpu.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass.h"
#include "renderpass/render_pass_checkpoint.h"
#include "renderpass/render_pass_internal.h"
#include "renderpass/render_pass_mod_rate.h"
#include "rpass_gl_double.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace {

using ::testing::HasSubstr;

// MIPS encodings of the small routines.
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11;
// The encoders do not mask their operands, so immediates and offsets must fit in 16 bits. For
// example, lui(kT0, 0x8010) is 0x3C000000 | 0x00080000 | 0x8010 = 0x3C088010.
constexpr uint32_t lui(uint32_t rt, uint32_t imm) {
    return (0x0Fu << 26) | (rt << 16) | imm;
}
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) {
    return (0x0Du << 26) | (rs << 21) | (rt << 16) | imm;
}
constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t off) {
    return (0x2Bu << 26) | (base << 21) | (rt << 16) | off;
}
constexpr uint32_t sh(uint32_t rt, uint32_t base, uint32_t off) {
    return (0x29u << 26) | (base << 21) | (rt << 16) | off;
}
constexpr uint32_t lb(uint32_t rt, uint32_t base, uint32_t off) {
    return (0x20u << 26) | (base << 21) | (rt << 16) | off;
}
// The branch offset 0xFFFF is -1 word, counted from the delay slot, so the target is the branch
// itself. Because it compares register 0 with itself, it is taken each time.
constexpr uint32_t kNop = 0, kBranchSelf = 0x1000FFFF;

// STORE: 0x12345678 to 0x80100000 and to the scratchpad's first word, 0x3FFF to the SPU main
// volume and 0 to root counter 1's mode.
constexpr uint32_t kStore = 0x80120000;
// The second lui gives base 0x1F800000, which serves the scratchpad at offset 0, the SPU at 0x1D80
// and the timer at 0x1114.
const std::initializer_list<uint32_t> kStoreWords = {
    lui(kT0, 0x8010),    lui(kT1, 0x1234),     ori(kT1, kT1, 0x5678),
    sw(kT1, kT0, 0),     lui(kT2, 0x1F80),     sw(kT1, kT2, 0),
    ori(kT3, 0, 0x3FFF), sh(kT3, kT2, 0x1D80), sw(0, kT2, 0x1114),
};
// CDREAD: a word to 0x80100004, then the CD-ROM status byte.
constexpr uint32_t kCdRead = 0x80121000;
// The RAM store comes before the device read, so an aborted pass has a change to undo. The closing
// nop fills the load's delay slot.
const std::initializer_list<uint32_t> kCdReadWords = {
    lui(kT0, 0x8010),
    lui(kT1, 0x1234),
    ori(kT1, kT1, 0x5678),
    sw(kT1, kT0, 4),
    lui(kT2, 0x1F80),
    lb(kT3, kT2, 0x1800),
    kNop,
};
// LOOP: branches to itself.
constexpr uint32_t kLoop = 0x80122000;
const std::initializer_list<uint32_t> kLoopWords = {kBranchSelf, kNop};

// The end is exclusive: the nine words of the STORE routine at 0x80120000 end at 0x80120024.
uint32_t end_of(uint32_t start, const std::initializer_list<uint32_t>& words) {
    return start + 4 * static_cast<uint32_t>(words.size());
}

// Travels through a pass as the callback's user pointer. A start of 0 means that no guest code
// runs, and keep is what the callback returns.
struct Span {
    uint32_t start = 0, stop = 0;
    int keep = 1;
    // For the nested case: the inner call's result and status.
    bool nest = false;
    // Real results here are not negative, so -1 would show that the inner call was never reached.
    int inner = -1, inner_status = -1;
};

// The nested call comes before the guest span, so a device read in the span fails after the inner
// refusal was recorded. The nested test relies on that order.
int run_span(CPUState* cpu, void* user, uint32_t) {
    Span& s = *static_cast<Span*>(user);
    if (s.nest) {
        // The inner callback would return 1, so an inner result of 0 has to come from the refusal
        // and not from a discard. The rectangle differs from the outer one to tell their records
        // apart.
        const RenderPassRequest inner{16, 16384, 8, 8, 16, 16};
        s.inner = psx_mod_render_pass(
            cpu, &inner, [](CPUState*, void*, uint32_t) { return 1; }, nullptr);
        s.inner_status = psx_mod_render_pass_status();
    }
    if (s.start != 0) psx_mod_run_guest_span(cpu, s.start, s.stop);
    return s.keep;
}

class RenderTransaction : public ::testing::Test {
  protected:
    // The tests compare counters with absolute numbers, so the session is reset here as well as in
    // TearDown. The routines are placed after the boot.
    void SetUp() override {
        core_test::boot(&cpu_);
        gpu_init();
        scripted_gl_install();
        render_pass_register();
        render_pass_reset_session();
        place(kStore, kStoreWords);
        place(kCdRead, kCdReadWords);
        place(kLoop, kLoopWords);
    }
    // The back end and the answers are process-wide registrations, so they are withdrawn before
    // another test runs.
    void TearDown() override {
        render_pass_gl_register(nullptr);
        render_pass_set_answers(nullptr);
        render_pass_reset_session();
    }
    // Masking folds the segment address onto the 2 MiB RAM array: 0x80120000 becomes offset
    // 0x120000. The words are copied directly, without going through the CPU's store path.
    static void place(uint32_t address, const std::initializer_list<uint32_t>& words) {
        uint32_t p = address & 0x1FFFFF;
        for (uint32_t w : words) {
            std::memcpy(ram + p, &w, 4);
            p += 4;
        }
    }
    static uint32_t word_at(uint32_t physical) {
        uint32_t w = 0;
        std::memcpy(&w, ram + physical, 4);
        return w;
    }
    // Runs one pass over a guest span. The phase alpha is in 1/65536 units, so 16384 is a quarter
    // of the way. The result is 1 for a kept pass and 0 for one that was discarded, aborted or
    // refused. The span may live on the stack because the callback runs before the call returns.
    int pass(uint32_t alpha, uint32_t start, uint32_t stop, int keep = 1, uint16_t w = 320,
             uint16_t h = 240) {
        Span span{start, stop, keep};
        const RenderPassRequest req{16, alpha, 0, 0, w, h};
        return psx_mod_render_pass(&cpu_, &req, run_span, &span);
    }
    int store_pass(int keep = 1) { return pass(16384, kStore, end_of(kStore, kStoreWords), keep); }
    int cd_pass() { return pass(16384, kCdRead, end_of(kCdRead, kCdReadWords)); }
    static RenderPassStats stats() {
        RenderPassStats st{};
        render_pass_get_stats(&st);
        return st;
    }
    static std::string status_line() {
        return "pass=" + std::to_string(psx_mod_render_pass_status()) +
               " local=" + std::to_string(psx_mod_render_local_view_status()) +
               " stereo=" + std::to_string(psx_mod_render_stereo_status());
    }
    CPUState cpu_{};
};

TEST_F(RenderTransaction, StorePassIsKeptAndRolledBack) {
    // Switches on the state verification that the verify_checks and verify_mismatch counters
    // report on.
    core_test::ScopedEnv verify("PSX_RENDER_PASS_VERIFY", "1");
    ScriptedGl& gl = scripted_gl();
    gl.plan_n = 3;
    gl.plan_wanted = 5;
    gl.log = 1;
    uint32_t phases[16] = {};
    ASSERT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 3u);
    EXPECT_EQ(phases[0], 16384u);
    EXPECT_EQ(phases[1], 32768u);
    EXPECT_EQ(phases[2], 49152u);
    EXPECT_EQ(store_pass(), 1);
    EXPECT_THAT(gl.calls,
                ::testing::Contains("gl pass_begin 0,0,320,240 gen=1 span=2 unchanged=0"));
    // Keeping a pass does not keep its guest stores: the routine wrote 0x12345678 here and the
    // word is zero again.
    EXPECT_EQ(word_at(0x100000), 0u);
    RenderPassStats st = stats();
    EXPECT_EQ(st.plans, 1u);
    EXPECT_EQ(st.planned, 3u);
    EXPECT_EQ(st.wanted, 5u);
    EXPECT_EQ(st.passes, 1u);
    EXPECT_EQ(st.spans, 1u);
    EXPECT_EQ(st.verify_checks, 1u);
    EXPECT_EQ(st.verify_mismatch, 0u);
    // One drop each in classes 0 and 2 accounts for the routine's two device stores, to the SPU
    // and the timer. Its RAM and scratchpad stores are not counted as dropped.
    const uint64_t dropped[6] = {1, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(st.dropped, dropped, sizeof dropped), 0);

    // A second pass without a new plan is announced with gen=0 and unchanged=1. The log is cleared
    // so that the search covers this pass alone.
    gl.calls.clear();
    EXPECT_EQ(store_pass(), 1);
    EXPECT_THAT(gl.calls,
                ::testing::Contains("gl pass_begin 0,0,320,240 gen=0 span=2 unchanged=1"));
    // A callback that returns 0 discards its pass. That is counted apart from an abort and leaves
    // the count of passes at 2.
    EXPECT_EQ(store_pass(0), 0);
    st = stats();
    EXPECT_EQ(st.discarded, 1u);
    EXPECT_EQ(st.aborted, 0u);
    EXPECT_EQ(st.passes, 2u);
}

TEST_F(RenderTransaction, DeviceReadAbortsThePass) {
    ::testing::internal::CaptureStderr();
    // The callback is set to return 1, so the 0 here shows that the abort overrode its answer.
    EXPECT_EQ(cd_pass(), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass device read=0x1F801800 pc=0x"));
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass rolled back (read from an uncheckpointed "
                               "device"));
    const RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(st.last_device_read, 0x1F801800u);
    EXPECT_EQ(st.last_device_read_width, 1u);
    // The routine stored to this word before the device read, so zero proves that the rollback
    // ran.
    EXPECT_EQ(word_at(0x100004), 0u);
    EXPECT_EQ(g_cycle_accounting.g_psx_render_pass_active, 0);
    // Outside a pass every read is allowed.
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800, 1), 1);
}

// The console asks the transaction through the answers it registered; without them it sees no
// transaction: the read a pass refuses goes ahead, the statistics read zero, nothing is verified.
TEST_F(RenderTransaction, TheConsoleSeesNoTransactionWithoutItsAnswers) {
    ::testing::internal::CaptureStderr();
    // An aborted pass first gives the transaction a nonzero count, which the registered answers
    // must show and the default ones must hide.
    EXPECT_EQ(cd_pass(), 0);
    ::testing::internal::GetCapturedStderr();
    RenderPassStats st{};
    render_pass_answers().get_stats(&st);
    EXPECT_EQ(st.device_reads, 1u);
    render_pass_set_answers(nullptr);
    // Raising the flag by hand puts the default answer in the very situation where the registered
    // one refuses the read.
    g_cycle_accounting.g_psx_render_pass_active = 1;
    EXPECT_EQ(render_pass_answers().mmio_read_allowed(0x1F801800, 1), 1);
    g_cycle_accounting.g_psx_render_pass_active = 0;
    // Starting from 1 shows that the default answer writes zeroes into the structure and does not
    // just leave it alone.
    st.device_reads = 1;
    render_pass_answers().get_stats(&st);
    EXPECT_EQ(st.device_reads, 0u);
    EXPECT_EQ(render_pass_answers().verification_enabled(), 0);
    EXPECT_EQ(render_pass_answers().netplay_enabled(), 0);
    EXPECT_EQ(render_pass_answers().local_view_scope(), 0);
    EXPECT_EQ(stats().device_reads, 1u) << "the transaction itself still counts";
}

// A compiled function entered through the dispatcher: a word to 0x80100008, then the CD-ROM
// status byte through the bus, then back to its caller.
void compiled_cd_read(CPUState* ctx) {
    // Inside a pass the read below does not return, so the matching decrement is skipped and the
    // counter stays one too high. The test depends on that imbalance to see it repaired.
    ++g_psx_cyc_bb_defer;
    ctx->write32(0x80100008, 0x12345678);
    ctx->read8(0x1F801800);
    --g_psx_cyc_bb_defer;
    ctx->pc = ctx->gpr[31];
}
const PsxBiosImage kImage{0, 0, 0, 0, 0, 0x80000, 0, 0, "", "RPASS-FIXTURE", 0};
// The entry is keyed by the physical address. The test dispatches to 0xBFC00100, the uncached
// alias of 0x1FC00100.
const PsxDispatchEntry kTable[] = {{0x1FC00100, 0, compiled_cd_read}};
const PsxBiosDispatchUnit kUnit{&kImage, kTable, 1, 0, 0, 0};

// A device read reached through the dispatcher aborts too, and the console runs passes again.
TEST_F(RenderTransaction, DeviceReadThroughTheDispatcherAborts) {
    // The stack pointer, dispatch depth and deferral count are noted before the pass, because the
    // abort leaves the dispatcher's frames without their normal exits.
    const uint32_t sp = cpu_.gpr[29] = 0x801FFF00;
    const int32_t depth = g_dispatch.g_psx_dispatch_depth, defer = g_psx_cyc_bb_defer;
    const RenderPassRequest req{16, 16384, 0, 0, 320, 240};
    ::testing::internal::CaptureStderr();
    const int r = psx_mod_render_pass(
        &cpu_, &req,
        [](CPUState* cpu, void*, uint32_t) {
            // The return address equals the stop address handed to the dispatcher, so a function
            // that returned normally would end the dispatch there.
            cpu->gpr[31] = 0x80123100;
            psx_dispatch_impl(cpu, 0xBFC00100, 0x80123100, &kUnit);
            return 1;
        },
        nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass device read=0x1F801800"));
    const RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_EQ(word_at(0x100008), 0u);
    EXPECT_EQ(cpu_.gpr[29], sp);
    EXPECT_EQ(g_dispatch.g_psx_dispatch_depth, depth);
    // The abandoned frames are described, and the restore put them back.
    EXPECT_EQ(st.nesting_repairs, 1u);
    EXPECT_THAT(st.last_abort_detail, HasSubstr("cycle deferral +1"));
    EXPECT_THAT(err, HasSubstr("; restored skipped exits: cycle deferral +1"));
    EXPECT_EQ(g_psx_cyc_bb_defer, defer);
    // A kept pass straight after the abort shows that no flag or depth was left behind to block
    // it.
    EXPECT_EQ(store_pass(), 1);
}

// Any other escape from the callback travels on, after the pass was closed and the console put
// back.
TEST_F(RenderTransaction, OtherEscapesCloseThePassAndTravelOn) {
    Span span{kStore, end_of(kStore, kStoreWords)};
    const RenderPassRequest req{16, 16384, 0, 0, 320, 240};
    EXPECT_THROW(psx_mod_render_pass(
                     &cpu_, &req,
                     [](CPUState* cpu, void* user, uint32_t arg) -> int {
                         // The guest stores run before the throw, so there is something to put
                         // back when the exception leaves the callback.
                         run_span(cpu, user, arg);
                         throw std::runtime_error("guest escape");
                     },
                     &span),
                 std::runtime_error);
    EXPECT_EQ(word_at(0x100000), 0u);
    EXPECT_EQ(g_cycle_accounting.g_psx_render_pass_active, 0);
    // The session is still available: one such escape does not disable passes.
    EXPECT_EQ(psx_mod_render_pass_status(), 0);
    EXPECT_EQ(store_pass(), 1);
}

TEST_F(RenderTransaction, WatchdogCutsOffALoop) {
    core_test::ScopedEnv limit("PSX_RENDER_PASS_WATCHDOG", "100000");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pass(16384, kLoop, end_of(kLoop, kLoopWords)), 0);
    EXPECT_EQ(pass(16384, kLoop, end_of(kLoop, kLoopWords)), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string lowered = "fenwarp: render pass watchdog lowered to 100000 guest cycles "
                                "(PSX_RENDER_PASS_WATCHDOG)";
    // Equal first and last positions mean that the notice appears at most once over the two
    // passes. The next check rules out that it is absent.
    EXPECT_EQ(err.find(lowered), err.rfind(lowered));
    EXPECT_THAT(err, HasSubstr(lowered));
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass watchdog pc=0x"));
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass rolled back (guest-cycle watchdog"));
    const RenderPassStats st = stats();
    EXPECT_EQ(st.watchdog, 2u);
    EXPECT_GE(st.guest_cycles_last, 100000u);
    // The loop is not stopped on the exact cycle, so the count is held to a range from the limit
    // up to 131072.
    EXPECT_LE(st.guest_cycles_last, 131072u);
}

TEST_F(RenderTransaction, WatchdogSwitch) {
    struct Case {
        const char* value;
        uint64_t limit;
        bool message;
    };
    // The switch can lower the limit but not raise it. Both 500, which is too small, and 9000000,
    // which is above the standard 8000000, are ignored without a message.
    const Case cases[] = {
        {"500", 8000000, false}, {"9000000", 8000000, false}, {"2000000", 2000000, true}};
    for (const Case& c : cases) {
        core_test::ScopedEnv limit("PSX_RENDER_PASS_WATCHDOG", c.value);
        ::testing::internal::CaptureStderr();
        // The second call must give the same limit without printing again, since the captured text
        // is compared with exactly one line.
        EXPECT_EQ(watchdog_cycles(), c.limit);
        EXPECT_EQ(watchdog_cycles(), c.limit);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = "fenwarp: render pass watchdog lowered to 2000000 guest cycles "
                                 "(PSX_RENDER_PASS_WATCHDOG)\n";
        EXPECT_EQ(err, c.message ? line : "") << c.value;
    }
}

TEST_F(RenderTransaction, FaultsDisableTheSession) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cd_pass(), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Captures err by reference and counts by searching again from one character past each hit.
    auto count = [&err](const std::string& text) {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    };
    // Eight faults give one notice that passes are disabled, but just four detailed reports, so
    // the log stays short while faults go on being counted.
    EXPECT_EQ(count("fenwarp: render passes disabled for this session after 8 faults"), 1u);
    EXPECT_EQ(count("rolled back"), 4u);
    EXPECT_EQ(count("device read="), 4u);
    EXPECT_EQ(status_line(), "pass=3 local=3 stereo=3");
    // The ninth pass is turned away before its callback runs, so the recorded reason is the status
    // and no longer the device read.
    EXPECT_EQ(cd_pass(), 0);
    RenderPassStats st = stats();
    EXPECT_STREQ(st.last_failure.reason, "status");
    EXPECT_EQ(st.last_failure.status, 3u);
    render_pass_reset_session();
    EXPECT_EQ(status_line(), "pass=0 local=4 stereo=0");

    // One pass that leaks eight writes disables passes too.
    scripted_gl().next_leaks = 8;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(store_pass(), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats().vram_leaks, 8u);
    EXPECT_THAT(err, HasSubstr("fenwarp: render pass rolled back (VRAM write outside the pass "
                               "rect)"));
    EXPECT_THAT(err, HasSubstr("fenwarp: render passes disabled for this session after 8 faults"));
}

TEST_F(RenderTransaction, NestedCallsAreRefusedWithTheirOwnRecord) {
    // With start left at 0 the outer pass runs no guest code. It is still kept, so refusing the
    // inner call does not harm it.
    Span span;
    span.nest = true;
    const RenderPassRequest req{16, 16384, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass(&cpu_, &req, run_span, &span), 1);
    EXPECT_EQ(span.inner, 0);
    EXPECT_EQ(span.inner_status, 6);
    EXPECT_EQ(stats().status_refused, 1u);

    // Here the outer pass fails after the inner refusal. The final record must carry the outer
    // reason and its 320 by 240 size, not the inner 16 by 16.
    Span reading{kCdRead, end_of(kCdRead, kCdReadWords)};
    reading.nest = true;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&cpu_, &req, run_span, &reading), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reading.inner, 0);
    EXPECT_EQ(reading.inner_status, 6);
    const RenderPassStats st = stats();
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_EQ(st.last_failure.w, 320);
    EXPECT_EQ(st.last_failure.h, 240);
}

TEST_F(RenderTransaction, RefusedRequests) {
    Span span{kStore, end_of(kStore, kStoreWords)};
    RenderPassRequest req{16, 0, 0, 0, 64, 64};
    EXPECT_EQ(psx_mod_render_local_view(&cpu_, &req, run_span, &span), 0);
    RenderPassStats st = stats();
    EXPECT_EQ(st.local_attempts, 1u);
    EXPECT_STREQ(st.last_failure.reason, "status");
    EXPECT_EQ(st.last_failure.status, 4u);
    // 1000 + 64 runs past the 1024-pixel image. The reason changes from status to arguments, so
    // the rectangle is checked before availability.
    req.x = 1000;
    EXPECT_EQ(psx_mod_render_local_view(&cpu_, &req, run_span, &span), 0);
    EXPECT_STREQ(stats().last_failure.reason, "arguments");

    struct Case {
        uint32_t size, alpha;
        uint16_t w;
    };
    // The phase must lie strictly between 0 and 65536, the width must not be zero, and the
    // declared size must reach 16 bytes.
    const Case cases[] = {{16, 0, 64}, {16, 65536, 64}, {16, 100, 0}, {15, 100, 64}};
    for (const Case& c : cases) {
        const RenderPassRequest bad{c.size, c.alpha, 0, 0, c.w, 64};
        EXPECT_EQ(psx_mod_render_pass(&cpu_, &bad, run_span, &span), 0);
        st = stats();
        EXPECT_STREQ(st.last_failure.reason, "arguments");
        EXPECT_EQ(st.last_failure.struct_size, c.size);
        // When the declared size is too short the phase is not taken from the request, so the
        // record shows 0 even though the caller passed 100.
        EXPECT_EQ(st.last_failure.alpha_q16, c.size < 16 ? 0u : c.alpha);
    }
    EXPECT_EQ(psx_mod_render_pass(&cpu_, nullptr, run_span, &span), 0);
    // Six is the local view at x 1000, the four cases above and the null request.
    EXPECT_EQ(stats().argument_refused, 6u);

    // A refused OpenGL begin: the back end's reason and status, or "gl_begin" without a reason.
    ScriptedGl& gl = scripted_gl();
    gl.refuse = true;
    gl.refuse_reason = "capture_size";
    gl.refuse_status = 6;
    EXPECT_EQ(store_pass(), 0);
    st = stats();
    EXPECT_STREQ(st.last_failure.reason, "capture_size");
    EXPECT_EQ(st.last_failure.status, 6u);
    EXPECT_STREQ(st.last_failure.gl.reason, "capture_size");
    gl.refuse = true;
    gl.refuse_reason.clear();
    gl.refuse_status = 0;
    EXPECT_EQ(store_pass(), 0);
    st = stats();
    EXPECT_STREQ(st.last_failure.reason, "gl_begin");
    // Both failed begins are counted here, and neither counts as a pass.
    EXPECT_EQ(st.begin_refused, 2u);
    EXPECT_EQ(st.passes, 0u);
}

TEST_F(RenderTransaction, PlansAndFrames) {
    ScriptedGl& gl = scripted_gl();
    gl.plan_n = 2;
    gl.plan_wanted = 2;
    uint32_t phases[16] = {};
    // The scripted side offers two phases, so the zeroes come from the argument checks: 9 is
    // refused in either position, as are a capacity of 0 and a null array. None of these calls
    // counts as a plan.
    EXPECT_EQ(psx_mod_render_pass_plan(9, 0, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 9, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 0), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, nullptr, 16), 0u);
    EXPECT_EQ(stats().plans, 0u);
    EXPECT_EQ(stats().wanted, 0u);
    // Any plan is now withheld because the back end reports passes as unavailable, although the
    // arguments are valid.
    gl.avail[kGlPass] = 2;
    EXPECT_EQ(psx_mod_render_pass_plan(1, 0, phases, 16), 0u);
    EXPECT_EQ(stats().wanted, 0u);

    Span span{kStore, end_of(kStore, kStoreWords)};
    // A declared size of 16 is below the 20 used further down, so the frame is refused. The blend
    // notice is printed all the same, and its text follows the availability set just before each
    // call.
    const RenderFrameRequest short_req{16, 1, 0, 0, 0, 64, 64};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu_, &short_req, run_span, &span), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("fenwarp: frame-interpolation blend = motion-adaptive clarity"));
    gl.avail[kGlPass] = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu_, &short_req, run_span, &span), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("fenwarp: frame-interpolation blend = hold (render passes supply "
                          "in-between frames)"));
    // A whole frame: two planned passes, both kept.
    const RenderFrameRequest frame{20, 1, 0, 0, 0, 64, 64};
    // The result is the number of passes kept, one for each of the two planned phases.
    EXPECT_EQ(psx_mod_render_pass_frame(&cpu_, &frame, run_span, &span), 2);
    EXPECT_EQ(stats().passes, 2u);
    // Outside a pass the view offset is refused; the pose test shows the same call accepted while
    // the active flag is set.
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
}

TEST_F(RenderTransaction, RenderPoseChecks) {
    GteRenderPose pose{};
    pose.size = 176;
    EXPECT_EQ(psx_mod_render_view(&pose), 0); // outside a transaction
    // The pose checks need just the active flag, so the test raises it by hand without running a
    // whole pass, and must lower it again itself.
    g_cycle_accounting.g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_render_view(&pose), 1);
    pose.warp_matrix[0] = NAN; // not examined while warp is 0
    EXPECT_EQ(psx_mod_render_view(&pose), 1);
    struct Case {
        const char* what;
        void (*change)(GteRenderPose&);
    };
    // Each change is applied to a fresh copy of an accepted pose, so one altered property explains
    // the refusal. The base pose still holds the NaN, which is why setting warp alone is enough
    // for the "warp NaN" case.
    const Case cases[] = {
        {"rotation 4097", [](GteRenderPose& p) { p.rotation[4] = 4097; }},
        {"view", [](GteRenderPose& p) { p.view[1] = -65537; }},
        {"size", [](GteRenderPose& p) { p.size = 175; }},
        {"projective 2", [](GteRenderPose& p) { p.projective = 2; }},
        {"focal", [](GteRenderPose& p) { p.projective = 1; }},
        {"ref_h", [](GteRenderPose& p) { p.ref_h = 0x10000; }},
        {"warp NaN", [](GteRenderPose& p) { p.warp = 1; }},
        {"warp translation",
         [](GteRenderPose& p) {
             p.warp = 1;
             // Replaces the NaN inherited from the base pose; otherwise the refusal would not
             // prove that the translation of 70000 is checked.
             p.warp_matrix[0] = 0;
             p.warp_translation[2] = 70000;
         }},
    };
    for (const Case& c : cases) {
        GteRenderPose bad = pose;
        c.change(bad);
        EXPECT_EQ(psx_mod_render_view(&bad), 0) << c.what;
    }
    EXPECT_EQ(psx_mod_render_view(nullptr), 0);
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 1);
    g_cycle_accounting.g_psx_render_pass_active = 0;
    // The accepted calls left a pose and a view offset in shared state. Both are set back to zero
    // so that later tests project normally.
    const GteRenderPose none{};
    gte_render_pose_set(&none);
    const int32_t zero[3] = {};
    gte_render_view_set(zero);
}

TEST(RenderPassRate, OptionText) {
    struct Case {
        const char* text;
        uint32_t rate;
    };
    // The whole text must be a number that fits in 32 bits: 4294967295 is accepted and one more
    // gives 0. The word "display" gives 0 too, so the result alone does not tell it from malformed
    // text.
    const Case cases[] = {{"90", 90},  {"display", 0},    {"9x", 0},
                          {"", 0},     {"4294967296", 0}, {"4294967295", 4294967295u},
                          {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(render_pass_rate_from_text(c.text), c.rate) << (c.text ? c.text : "null");
    EXPECT_EQ(render_pass_option_rate("pkg", "feature", nullptr), 0u);
}

class RenderCheckpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        core_test::boot(&cpu_);
        gpu_init();
    }
    CPUState cpu_{};
};

TEST_F(RenderCheckpoint, ReusedSaveAfterRamSizeChange) {
    ASSERT_EQ(checkpoint_save(&cpu_, 0), 1);
    checkpoint_restore(&cpu_);
    EXPECT_EQ(checkpoint_ram_bytes(), 0x200000u);
    // This boot selects 8 MiB of RAM. The next save must follow the new size instead of reusing
    // the 2 MiB extent of the first one.
    core_test::boot(&cpu_, true);
    gpu_init();
    ASSERT_EQ(checkpoint_save(&cpu_, 1), 1);
    EXPECT_EQ(checkpoint_ram_bytes(), 0x800000u);
    checkpoint_restore(&cpu_);
    // Boots with the standard 2 MiB again, since RAM is shared with the tests that follow.
    core_test::boot(&cpu_);
}

TEST_F(RenderCheckpoint, StateHash) {
    const uint64_t h = state_hash(&cpu_);
    EXPECT_EQ(state_hash(&cpu_), h);
    // The program counter is left out of the hash, so this change is not undone before the later
    // comparisons.
    cpu_.pc += 4;
    EXPECT_EQ(state_hash(&cpu_), h);
    cpu_.hi ^= 1;
    EXPECT_NE(state_hash(&cpu_), h);
    cpu_.hi ^= 1;
    // Flipping one bit in RAM must change the hash, and flipping it back must bring the same value
    // again, so the hash depends on contents and not on the number of writes.
    ram[0x1234] ^= 0x80;
    EXPECT_NE(state_hash(&cpu_), h);
    ram[0x1234] ^= 0x80;
    EXPECT_EQ(state_hash(&cpu_), h);
}

TEST_F(RenderCheckpoint, NestingDescribedAndRestored) {
    ASSERT_EQ(checkpoint_save(&cpu_, 0), 1);
    EXPECT_EQ(nesting_balanced(), 1);
    const int32_t depth = g_dma_exec_depth;
    // Setting the depth through this helper also sets the DMA bit that blocks the fast RAM path.
    // Depth and bit must change together.
    psx_ram_fast_set(g_dma_exec_depth, depth + 2);
    EXPECT_EQ(nesting_balanced(), 0);
    EXPECT_EQ(g_psx_ram_fast_block & kPsxRamFastDma, kPsxRamFastDma);
    char text[192] = {};
    // The return value counts the differences from the saved nesting. Passing the present deferral
    // count keeps cycle deferral out of the list.
    EXPECT_EQ(nesting_describe(static_cast<uint32_t>(g_psx_cyc_bb_defer), text, sizeof text), 1);
    EXPECT_STREQ(text, "DMA depth +2");
    checkpoint_restore(&cpu_);
    EXPECT_EQ(g_dma_exec_depth, depth);
    EXPECT_EQ(g_psx_ram_fast_block & kPsxRamFastDma, depth != 0 ? kPsxRamFastDma : 0u)
        << "the restore reopens RAM's fast path";
    // The text is cut at its size.
    psx_ram_fast_set(g_dma_exec_depth, depth + 2);
    g_dirty_ram.g_call_unit_depth += 1;
    char small[8] = {};
    // Two differences are still counted although the eight-byte buffer holds seven characters and
    // the terminator. The count does not depend on how much text fits.
    EXPECT_EQ(nesting_describe(static_cast<uint32_t>(g_psx_cyc_bb_defer), small, sizeof small), 2);
    EXPECT_STREQ(small, "call un");
    // The same save is restored a second time, so a restore does not use it up, and both raised
    // depths are lowered before the next test.
    checkpoint_restore(&cpu_);
}

} // namespace
