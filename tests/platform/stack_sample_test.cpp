/*
 * Samples the stack of one parked thread from the test's own thread and turns the addresses into
 * names. Target owns that thread: send hands it a command through command_ and waits on done_
 * until it was carried out, after which the thread parks again in stack_sample_test_park. The
 * tests use these commands to block the sampling signal, to unblock it, or to make the thread
 * sample itself. A sample taken while it is parked should therefore contain the park function's
 * name.
 */
#include "platform/platform_stack_sample.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

// Where the target thread waits: an exported function, so the dynamic symbol table names it.
__attribute__((noinline)) void stack_sample_test_park(const std::atomic<int>* command, int current);

namespace {

constexpr uint32_t kWaitMs = 100;
constexpr uint32_t kNoWaitMs = 1;

enum Command { kPark, kBlock, kUnblock, kSampleSelf, kExit };

// One target thread for the whole binary: the sampler keeps the thread it was given.
class Target {
  public:
    Target() {
        thread_ = std::thread([this] { run(); });
        // ready_ takes the result of platform_stack_sample_set_target, so the constructor returns
        // only after the thread has been registered.
        while (!ready_.load())
            std::this_thread::yield();
    }
    ~Target() {
        send(kExit);
        thread_.join();
    }
    // Runs `command` on the target and waits until it was done.
    void send(int command) {
        // If done_ is 4, the ticket is 5 and send returns once done_ reaches it. This counts on
        // one sender at a time, since two could take the same ticket.
        const int ticket = done_.load() + 1;
        command_.store(command);
        while (done_.load() < ticket)
            std::this_thread::yield();
    }
    int self_sample_count() const { return self_count_.load(); }

  private:
    void run() {
        ready_.store(platform_stack_sample_set_target());
        for (;;) {
            const int c = command_.load();
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, platform_stack_sample_signal());
            if (c == kBlock) pthread_sigmask(SIG_BLOCK, &set, nullptr);
            if (c == kUnblock) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            if (c == kSampleSelf) {
                uintptr_t frames[kStackSampleMaxFrames];
                self_count_.store(platform_stack_sample(frames, kStackSampleMaxFrames, kWaitMs));
            }
            if (c != kPark) {
                // The reset must come before the count. The other way round, a sender released by
                // done_ could store its next command and have it overwritten with kPark, and would
                // then wait forever.
                command_.store(kPark);
                done_.fetch_add(1);
            }
            // Leaves after done_ was raised, so the destructor's send returns and join can follow.
            if (c == kExit) return;
            stack_sample_test_park(&command_, kPark);
        }
    }

    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<int> command_{kPark};
    std::atomic<int> done_{0};
    // Starts at -1 so that the 0 the test expects can only come from a sample that was really
    // tried.
    std::atomic<int> self_count_{-1};
};

Target& target() {
    static Target t;
    return t;
}

bool names(const uintptr_t* frames, int n, const char* prefix) {
    for (int i = 0; i < n; ++i) {
        PlatformSymbolInfo info;
        // Comparing only the prefix lets the symbol carry more text after the name, such as a
        // parameter list.
        if (platform_symbolize(frames[i], &info) && info.has_symbol &&
            std::strncmp(info.symbol, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

TEST(StackSample, TheTargetsStackIsSampledFromAnotherThreadAndNamed) {
    target();
    uintptr_t frames[kStackSampleMaxFrames];
    const int n = platform_stack_sample(frames, kStackSampleMaxFrames, kWaitMs);
    ASSERT_GE(n, 2);
    EXPECT_TRUE(names(frames, n, "stack_sample_test_park")) << n;
    PlatformSymbolInfo info;
    ASSERT_TRUE(platform_symbolize(frames[n - 1], &info));
    EXPECT_TRUE(info.has_module);
    EXPECT_EQ(std::strchr(info.module, '/'), nullptr) << info.module;
    // A smaller room keeps the innermost frames.
    uintptr_t two[2];
    EXPECT_EQ(platform_stack_sample(two, 2, kWaitMs), 2);
}

TEST(StackSample, TheTargetCannotSampleItself) {
    target().send(kSampleSelf);
    EXPECT_EQ(target().self_sample_count(), 0);
}

TEST(StackSample, AnUnansweredRequestGivesNothingAndALateAnswerIsNotTaken) {
    // A blocked signal stays pending, so the request gets no answer within its 1 ms and the sample
    // is empty.
    target().send(kBlock);
    uintptr_t frames[kStackSampleMaxFrames];
    EXPECT_EQ(platform_stack_sample(frames, kStackSampleMaxFrames, kNoWaitMs), 0);
    // Unblocked, the pending signal runs the handler for the abandoned request: it posts nothing,
    // so the next request waits for its own answer.
    target().send(kUnblock);
    const int n = platform_stack_sample(frames, kStackSampleMaxFrames, kWaitMs);
    EXPECT_GE(n, 2);
    EXPECT_TRUE(names(frames, n, "stack_sample_test_park"));
}

TEST(StackSample, AnAddressOutsideEveryModuleHasNoName) {
    PlatformSymbolInfo info;
    EXPECT_FALSE(platform_symbolize(1, &info));
    EXPECT_FALSE(info.has_symbol);
    EXPECT_FALSE(info.has_module);
}

} // namespace

void stack_sample_test_park(const std::atomic<int>* command, int current) {
    // One million nanoseconds is 1 ms, the longest a new command normally waits to be noticed.
    const timespec nap{0, 1000000};
    while (command->load() == current)
        nanosleep(&nap, nullptr);
}
