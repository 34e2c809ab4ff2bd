#include "platform/platform_fiber.h"
#include "platform/platform_stack.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PingPong {
    PlatformFiber* main = nullptr;
    int rounds = 0;
    std::vector<int> trace;
};

void ping_pong_body(void* arg) {
    auto* state = static_cast<PingPong*>(arg);
    for (int i = 0; i < state->rounds; ++i) {
        state->trace.push_back(2 * i + 1);
        platform_fiber_switch(state->main);
    }
}

TEST(PlatformFiber, PingPongSwitchesBothWays) {
    PingPong state;
    state.main = platform_fiber_main();
    state.rounds = 10000;
    PlatformFiber* fiber = platform_fiber_create(64 * 1024, ping_pong_body, &state);
    ASSERT_NE(fiber, nullptr);
    EXPECT_EQ(platform_fiber_current(), state.main);
    for (int i = 0; i < state.rounds; ++i) {
        state.trace.push_back(2 * i);
        ASSERT_TRUE(platform_fiber_switch(fiber));
        EXPECT_EQ(platform_fiber_current(), state.main);
    }
    EXPECT_FALSE(platform_fiber_finished(fiber));
    ASSERT_TRUE(platform_fiber_switch(fiber)); // the loop ends and the entry returns
    EXPECT_TRUE(platform_fiber_finished(fiber));
    EXPECT_EQ(platform_fiber_error(fiber), nullptr);
    ASSERT_EQ(state.trace.size(), 2u * state.rounds);
    for (size_t i = 0; i < state.trace.size(); ++i)
        ASSERT_EQ(state.trace[i], static_cast<int>(i));
    EXPECT_FALSE(platform_fiber_switch(fiber)); // an ended fiber cannot be entered again
    EXPECT_TRUE(platform_fiber_delete(fiber));
}

// Two fibers hand control straight to each other without passing through the main fiber.
struct Relay {
    PlatformFiber* other = nullptr;
    std::vector<char>* log = nullptr;
    char mark = 0;
};

void relay_body(void* arg) {
    auto* relay = static_cast<Relay*>(arg);
    for (int i = 0; i < 3; ++i) {
        relay->log->push_back(relay->mark);
        platform_fiber_switch(relay->other);
    }
}

TEST(PlatformFiber, FibersSwitchToEachOther) {
    std::vector<char> log;
    Relay a{nullptr, &log, 'a'};
    Relay b{nullptr, &log, 'b'};
    PlatformFiber* fa = platform_fiber_create(32 * 1024, relay_body, &a);
    PlatformFiber* fb = platform_fiber_create(32 * 1024, relay_body, &b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    a.other = fb;
    b.other = fa;
    // a ends and returns to b, its last switcher; b then ends, and since a has ended too,
    // control comes back to the main fiber.
    ASSERT_TRUE(platform_fiber_switch(fa));
    EXPECT_EQ(std::string(log.begin(), log.end()), "ababab");
    EXPECT_EQ(platform_fiber_current(), platform_fiber_main());
    EXPECT_TRUE(platform_fiber_finished(fa));
    EXPECT_TRUE(platform_fiber_finished(fb));
    EXPECT_TRUE(platform_fiber_delete(fa));
    EXPECT_TRUE(platform_fiber_delete(fb));
}

struct Depth {
    int levels = 0;
    long result = 0;
};

long deep(int level) {
    volatile char frame[1024];
    std::memset(const_cast<char*>(frame), level & 0x7f, sizeof(frame));
    if (level == 0) return frame[0];
    return frame[512] + deep(level - 1);
}

void depth_body(void* arg) {
    auto* depth = static_cast<Depth*>(arg);
    depth->result = deep(depth->levels);
}

TEST(PlatformFiber, StackHoldsDeepRecursion) {
    Depth depth;
    depth.levels = 200; // about 200 KiB of frames on a 256 KiB stack
    PlatformFiber* fiber = platform_fiber_create(256 * 1024, depth_body, &depth);
    ASSERT_NE(fiber, nullptr);
    ASSERT_TRUE(platform_fiber_switch(fiber));
    EXPECT_TRUE(platform_fiber_finished(fiber));
    long expected = 0;
    for (int level = 0; level <= depth.levels; ++level)
        expected += level & 0x7f;
    EXPECT_EQ(depth.result, expected);
    platform_fiber_delete(fiber);
}

// The overflow must fault (a sanitizer build reports it instead of dying by the signal) rather than
// run on over whatever memory lies below the stack.
TEST(PlatformFiber, OverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Depth depth;
            depth.levels = 1000; // about 1 MiB on a 64 KiB stack
            PlatformFiber* fiber = platform_fiber_create(64 * 1024, depth_body, &depth);
            platform_fiber_switch(fiber);
            std::exit(0);
        },
        "");
}

void throwing_body(void* arg) {
    if (arg != nullptr) throw std::runtime_error(static_cast<const char*>(arg));
    throw 42;
}

TEST(PlatformFiber, ExceptionIsContainedInItsFiber) {
    struct Case {
        const char* message;
        const char* recorded;
    };
    const Case cases[] = {{"guest thread failed", "guest thread failed"},
                          {nullptr, "unknown exception"}};
    for (const Case& c : cases) {
        PlatformFiber* fiber =
            platform_fiber_create(64 * 1024, throwing_body, const_cast<char*>(c.message));
        ASSERT_NE(fiber, nullptr);
        bool caught_here = false;
        try {
            EXPECT_TRUE(platform_fiber_switch(fiber));
        } catch (...) {
            caught_here = true;
        }
        EXPECT_FALSE(caught_here);
        EXPECT_EQ(platform_fiber_current(), platform_fiber_main());
        EXPECT_TRUE(platform_fiber_finished(fiber));
        ASSERT_NE(platform_fiber_error(fiber), nullptr);
        EXPECT_STREQ(platform_fiber_error(fiber), c.recorded);
        EXPECT_TRUE(platform_fiber_delete(fiber));
    }
}

// The fiber is switched out in the middle of a catch block while the main fiber handles an
// exception of its own; each must still see its own exception afterwards.
struct Interleave {
    std::string fiber_saw;
};

std::string rethrown_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    }
}

void interleave_body(void* arg) {
    auto* state = static_cast<Interleave*>(arg);
    try {
        throw std::runtime_error("fiber's");
    } catch (const std::exception&) {
        platform_fiber_switch(platform_fiber_main());
        state->fiber_saw = rethrown_text();
    }
}

TEST(PlatformFiber, HandledExceptionsStayWithTheirFiber) {
    Interleave state;
    PlatformFiber* fiber = platform_fiber_create(64 * 1024, interleave_body, &state);
    ASSERT_NE(fiber, nullptr);
    ASSERT_TRUE(platform_fiber_switch(fiber)); // the fiber stops inside its catch block
    std::string main_saw;
    try {
        throw std::logic_error("main's");
    } catch (const std::exception&) {
        platform_fiber_switch(fiber); // the fiber ends its catch block and returns
        main_saw = rethrown_text();
    }
    EXPECT_EQ(state.fiber_saw, "fiber's");
    EXPECT_EQ(main_saw, "main's");
    EXPECT_EQ(std::uncaught_exceptions(), 0);
    EXPECT_EQ(std::current_exception(), nullptr);
    EXPECT_TRUE(platform_fiber_finished(fiber));
    EXPECT_EQ(platform_fiber_error(fiber), nullptr);
    platform_fiber_delete(fiber);
}

void return_to_main_body(void*) {}

TEST(PlatformFiber, EachThreadHasItsOwnMainFiber) {
    PlatformFiber* main_here = platform_fiber_main();
    PlatformFiber* main_there = nullptr;
    bool finished = false;
    std::thread([&] {
        main_there = platform_fiber_main();
        PlatformFiber* fiber = platform_fiber_create(16 * 1024, return_to_main_body, nullptr);
        platform_fiber_switch(fiber);
        finished = platform_fiber_finished(fiber);
        platform_fiber_delete(fiber);
    }).join();
    EXPECT_NE(main_here, main_there);
    EXPECT_TRUE(finished);
}

TEST(PlatformFiber, DeleteRefusesRunningAndMainFibers) {
    EXPECT_FALSE(platform_fiber_delete(platform_fiber_main()));
    EXPECT_FALSE(platform_fiber_delete(nullptr));
    EXPECT_FALSE(platform_fiber_switch(nullptr));
    std::string error;
    EXPECT_EQ(platform_fiber_create(16 * 1024, nullptr, nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// ---- Stack in use ----

constexpr size_t kFiberStack = 256 * 1024;
constexpr size_t kDeeper = 64 * 1024;

// The stack in use with kDeeper more bytes of locals below the caller.
uintptr_t in_use_deeper() {
    volatile char locals[kDeeper];
    locals[0] = 1;
    const uintptr_t used = platform_stack_in_use();
    return used + (locals[0] - 1);
}

struct StackReadings {
    uintptr_t shallow = 0;
    uintptr_t deeper = 0;
};

void read_stack(void* arg) {
    auto* r = static_cast<StackReadings*>(arg);
    r->shallow = platform_stack_in_use();
    r->deeper = in_use_deeper();
}

void expect_readings(const StackReadings& r, size_t stack_size) {
    EXPECT_GT(r.shallow, 0u);
    EXPECT_GE(r.deeper, r.shallow + kDeeper);
    EXPECT_LT(r.deeper, stack_size) << "measured on the stack it runs on";
}

// The bytes of stack in use are measured from the base of the stack the caller runs on: the
// thread's own, a thread that never noted its bounds before, or a fiber's.
TEST(PlatformStack, InUseIsMeasuredOnTheStackTheCallerRunsOn) {
    constexpr size_t kThreadStackAtMost = size_t{1} << 30;
    StackReadings main_thread;
    read_stack(&main_thread);
    expect_readings(main_thread, kThreadStackAtMost);

    StackReadings other_thread;
    std::thread([&] { read_stack(&other_thread); }).join();
    expect_readings(other_thread, kThreadStackAtMost);

    StackReadings on_fiber;
    struct Run {
        StackReadings* readings;
        PlatformFiber* back;
    } run{&on_fiber, platform_fiber_main()};
    PlatformFiber* fiber = platform_fiber_create(
        kFiberStack,
        [](void* arg) {
            auto* r = static_cast<Run*>(arg);
            read_stack(r->readings);
            platform_fiber_switch(r->back);
        },
        &run);
    ASSERT_NE(fiber, nullptr);
    ASSERT_TRUE(platform_fiber_switch(fiber));
    expect_readings(on_fiber, kFiberStack);
    platform_fiber_delete(fiber);
}

} // namespace
