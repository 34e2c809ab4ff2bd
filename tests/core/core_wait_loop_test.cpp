// Wait loops on a device register: which loops the skip takes, and its worked-out passes against
// the loop's code run pass by pass.
#include "core_test_support.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_wait_loop.h"
#include "psx/sio/sio_port.h"
#include "psx_block_end.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHead = 0x80010000;
constexpr uint32_t kGpuStatus = 0x1F801814;

// Registers by their conventional names.
enum : uint32_t { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9 };

// The few encodings these loops need.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (static_cast<uint32_t>(imm) & 0xFFFF);
}
uint32_t r_type(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd) {
    return rs << 21 | rt << 16 | rd << 11 | fn;
}
constexpr uint32_t nop = 0;
uint32_t beq(uint32_t s, uint32_t t, int32_t off) {
    return i_type(0x04, s, t, off);
}
uint32_t bne(uint32_t s, uint32_t t, int32_t off) {
    return i_type(0x05, s, t, off);
}
uint32_t blez(uint32_t s, int32_t off) {
    return i_type(0x06, s, 0, off);
}
uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) {
    return i_type(0x09, s, t, imm);
}
uint32_t lw(uint32_t t, int32_t off, uint32_t s) {
    return i_type(0x23, s, t, off);
}
uint32_t lbu(uint32_t t, int32_t off, uint32_t s) {
    return i_type(0x24, s, t, off);
}
uint32_t sw(uint32_t t, int32_t off, uint32_t s) {
    return i_type(0x2B, s, t, off);
}
uint32_t and_(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(0x24, s, t, d);
}
uint32_t addu(uint32_t d, uint32_t s, uint32_t t) {
    return r_type(0x21, s, t, d);
}
uint32_t jal(uint32_t target) {
    return 3u << 26 | (target >> 2 & 0x3FFFFFF);
}

// The offset of a branch at word `at` to word `to`.
int32_t to(uint32_t at, uint32_t target) {
    return static_cast<int32_t>(target) - static_cast<int32_t>(at) - 1;
}

// The loop a program's "wait for the GPU, give up after a while" compiles to: the counter is
// tested at the head and counted down in the back branch's delay slot; the status word (base
// a1, mask a0) ends the loop when a bit comes up.
std::vector<uint32_t> countdown_loop(int32_t step = -1) {
    return {beq(v1, zero, to(0, 7)), nop,
            lw(v0, 0x1814, a1),      nop,
            and_(v0, v0, a0),        beq(v0, zero, to(5, 0)),
            addiu(v1, v1, step)};
}

class CoreWaitLoop : public ::testing::Test {
  protected:
    void SetUp() override { core_test::boot(&cpu_); }
    PsxWaitLoop place(const std::vector<uint32_t>& words, uint32_t head = kHead) {
        for (size_t i = 0; i < words.size(); ++i)
            std::memcpy(ram + (head & 0x1FFFFF) + 4 * i, &words[i], 4);
        // What follows the loop is no loop of its own.
        const uint32_t trap = jal(0);
        for (size_t i = words.size(); i < kPsxWaitLoopWords; ++i)
            std::memcpy(ram + (head & 0x1FFFFF) + 4 * i, &trap, 4);
        PsxWaitLoop loop{};
        loop.head = head;
        return loop;
    }
    CPUState cpu_{};
};

TEST_F(CoreWaitLoop, DecodeTakesOnlyLoopsItCanRunAlike) {
    const auto with = [](std::vector<uint32_t> w, size_t at, uint32_t word) {
        w[at] = word;
        return w;
    };
    const std::vector<uint32_t> base = countdown_loop();
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool taken;
    };
    const Case cases[] = {
        {"the countdown loop", base, true},
        {"a byte load of the drive's flags", with(base, 2, lbu(v0, 0x1803, a1)), true},
        {"a store in the loop", with(base, 3, sw(t0, 0, a1)), false},
        {"a second load", with(base, 1, lw(t0, 0x1810, a1)), false},
        {"the loaded value read right after the load", with(base, 3, and_(v0, v0, a0)), false},
        {"the load's base moved by the loop", with(base, 6, addiu(a1, a1, 4)), false},
        {"a branch into the loop's middle", with(base, 0, beq(v1, zero, to(0, 4))), false},
        {"a branch back before the last", with(base, 0, beq(v1, zero, to(0, 0))), false},
        {"a call in the loop", with(base, 3, jal(0x80020000)), false},
        {"a load in a delay slot", with(base, 6, lw(t0, 0, a1)), false},
        {"no branch back", with(base, 5, beq(v0, zero, to(5, 7))), false},
    };
    for (const Case& c : cases) {
        PsxWaitLoop loop = place(c.words);
        EXPECT_EQ(psx_wait_loop_decode(loop), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(loop.count, c.words.size()) << c.what;
        }
    }
}

// Passes run one by one from `gpr` until one leaves (at most `most`): how many came back, and the
// registers after them.
uint64_t passes_one_by_one(const PsxWaitLoop& loop, uint32_t gpr[32], uint32_t value,
                           uint64_t most) {
    uint64_t n = 0;
    while (n < most) {
        uint32_t next[32];
        std::memcpy(next, gpr, sizeof next);
        if (!psx_wait_loop_pass(loop, next, kGpuStatus, 4, value)) break;
        std::memcpy(gpr, next, sizeof next);
        ++n;
    }
    return n;
}

// The worked-out passes of loops whose counters count either way, against the code run pass by
// pass: where it is worked out, as many passes come back as it says, each as far as the
// registers' steps say; where it is not (a sign test, a counter stepping by two), it says so.
TEST_F(CoreWaitLoop, WorkedOutPassesMatchThePassesRunOneByOne) {
    constexpr uint64_t kMost = 5000;
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        uint32_t t1; // the limit or the step in t1
        bool worked_out;
    };
    const Case cases[] = {
        {"counting down to zero", countdown_loop(), 0, true},
        {"counting up with the limit tested by equality",
         {beq(t0, t1, to(0, 7)), nop, lw(v0, 0x1814, a1), nop, and_(v0, v0, a0),
          beq(v0, zero, to(5, 0)), addiu(t0, t0, 1)},
         300,
         true},
        {"a counter moved by a register",
         {beq(t0, zero, to(0, 7)), nop, lw(v0, 0x1814, a1), nop, and_(v0, v0, a0),
          beq(v0, zero, to(5, 0)), addu(t0, t0, t1)},
         0xFFFFFFFF,
         true},
        {"waiting for a bit to drop",
         {beq(v1, zero, to(0, 7)), nop, lw(v0, 0x1814, a1), nop, and_(v0, v0, a0),
          bne(v0, zero, to(5, 0)), addiu(v1, v1, -1)},
         0,
         true},
        {"counting down by two", countdown_loop(-2), 0, false},
        {"a sign test on the counter",
         {blez(v1, to(0, 7)), nop, lw(v0, 0x1814, a1), nop, and_(v0, v0, a0),
          beq(v0, zero, to(5, 0)), addiu(v1, v1, -1)},
         0,
         false},
        {"a counter no test follows",
         {lw(v0, 0x1814, a1), nop, and_(v0, v0, a0), beq(v0, zero, to(3, 0)), addiu(t0, t0, 1)},
         0,
         true},
    };
    for (const Case& c : cases) {
        PsxWaitLoop loop = place(c.words);
        ASSERT_TRUE(psx_wait_loop_decode(loop)) << c.what;
        for (const uint32_t start : {0u, 1u, 2u, 77u, 0xFFFFFFFEu}) {
            for (const uint32_t value : {0u, 0x04000000u}) {
                const std::string at = std::string(c.what) + " from " + std::to_string(start) +
                                       " reading " + std::to_string(value);
                uint32_t gpr[32]{};
                gpr[a1] = 0x1F800000;
                gpr[a0] = 0x04000000;
                gpr[v1] = start;
                gpr[t0] = start;
                gpr[t1] = c.t1;
                // The two passes the skip sees run before it works anything out.
                uint32_t first[32], second[32];
                std::memcpy(first, gpr, sizeof first);
                if (!psx_wait_loop_pass(loop, first, kGpuStatus, 4, value)) continue;
                std::memcpy(second, first, sizeof second);
                if (!psx_wait_loop_pass(loop, second, kGpuStatus, 4, value)) continue;
                const uint64_t alike =
                    psx_wait_loop_passes_alike(loop, first, second, kGpuStatus, 4, value);
                uint32_t run[32];
                std::memcpy(run, first, sizeof run);
                const uint64_t back = passes_one_by_one(loop, run, value, kMost);
                if (!c.worked_out) {
                    EXPECT_EQ(alike, 0u) << at;
                    continue;
                }
                ASSERT_NE(alike, 0u) << at;
                EXPECT_EQ(std::min<uint64_t>(alike, kMost), back) << at;
                // The registers after the passes that came back, from the steps.
                const uint32_t later = static_cast<uint32_t>(back);
                for (uint32_t r = 0; r < 32; ++r)
                    EXPECT_EQ(run[r], first[r] + later * (second[r] - first[r]))
                        << at << " register " << r;
            }
        }
    }
}

// A program waiting on the serial port's status with nothing on the wire, pass after pass as its
// generated code runs them: each pass's load block reads the register through the bus and ends at
// the loop head, where the take-up makes the passes that answer alike at once. The passes made
// move the count exactly as the loop's code does, also at a second loop between, and after the
// first loop's code changed at its head (a count by one, then by two).
TEST_F(CoreWaitLoop, SerialStatusWaitsAreMadeAtOnceAsTheirCodeSays) {
    constexpr uint32_t kSerialStatus = 0x1F801044, kRxReady = 2, kStart = 1000000;
    constexpr uint32_t kPassCycles = 9;
    constexpr uint32_t kOtherHead = kHead + 0x100;
    sio_init();
    timers_init();
    interrupts_init();
    psx_devices_service_to_now();
    struct Wait {
        uint32_t head;
        int32_t step;
    };
    for (const Wait& wait : {Wait{kHead, -1}, Wait{kOtherHead, -1}, Wait{kHead, -2}}) {
        const uint32_t head = wait.head;
        const int32_t step = wait.step;
        SCOPED_TRACE(testing::Message() << std::hex << head << " " << step);
        std::vector<uint32_t> words = countdown_loop(step);
        words[2] = i_type(0x25, a1, v0, 0x1044); // lhu v0, 0x1044(a1)
        PsxWaitLoop loop = place(words, head);
        ASSERT_TRUE(psx_wait_loop_decode(loop));
        cpu_.gpr[a0] = kRxReady;
        cpu_.gpr[a1] = 0x1F800000;
        cpu_.gpr[v1] = kStart;
        const PsxWaitLoopStats before = psx_wait_loop_stats();
        PsxBlockRun run{};
        uint32_t iterations = 0;
        for (; iterations < 200 && cpu_.gpr[v1] > 100000; ++iterations) {
            PsxBlockCharge charge = psx_block_run_charge(run, &cpu_, kPassCycles);
            psx_block_run_load(run, charge, kSerialStatus, 2);
            ASSERT_TRUE(
                psx_wait_loop_pass(loop, cpu_.gpr, kSerialStatus, 2, psx_read_half(kSerialStatus)));
            psx_block_end_after_loads(&cpu_, head, charge, run, true);
        }
        const PsxWaitLoopStats after = psx_wait_loop_stats();
        EXPECT_GT(after.steps, before.steps) << "passes were made at once";
        const uint64_t made = after.passes - before.passes;
        EXPECT_GT(made, 10 * uint64_t{iterations});
        EXPECT_EQ(kStart - cpu_.gpr[v1], (made + iterations) * static_cast<uint32_t>(-step))
            << "each pass, run or made at once, counted by the loop's own step";
    }
}

} // namespace
