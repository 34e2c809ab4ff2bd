// hostclock-probe end to end: the sleep allowance, waits on the platform clock, sleeps and the
// build's idle-wait answer as the command prints them.
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct ProbeRun {
    int status = -1;
    std::string out;
};

ProbeRun probe(const std::string& args) {
    ProbeRun run;
    run.out = fenwarp_test::run_capture("'" + std::string(HOSTCLOCK_PROBE_PATH) + "' " + args,
                                        &run.status);
    return run;
}

// The number after "KEY=" in the probe's output (-1 when missing).
double value(const std::string& out, const std::string& key) {
    const size_t at = out.find(key + "=");
    return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + at + key.size() + 1, nullptr);
}

TEST(HostClockProbe, DeadlineAllowanceTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"0 300 1000000 10000000", "0\n"},
        {"0 301 1000000 10000000", "101\n"},
        {"0 3000000 1000000 10000000", "999800\n"},
        {"500 500 1000000 10000000", "0\n"},
        {"900 500 1000000 10000000", "0\n"},
        {"0 3000 0 10000000", "0\n"},
        {"0 3000 1000000 0", "0\n"},
    };
    for (const auto& [args, out] : cases)
        EXPECT_EQ(probe(std::string("deadline-us ") + args).out, out) << args;
}

// A timed run whose KEY lies in lo..hi. A wait is never short, but a loaded machine can wake a
// process late, so an overshoot is tried again a few times before it counts.
void expect_timed(const std::string& args, const std::string& key, double lo, double hi) {
    constexpr int kTries = 3;
    ProbeRun run;
    for (int i = 0; i < kTries; ++i) {
        run = probe(args);
        const double v = value(run.out, key);
        ASSERT_GE(v, lo) << args << ": " << run.out;
        if (v <= hi) break;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_LE(value(run.out, key), hi) << args << ": " << run.out;
}

TEST(HostClockProbe, WaitsAreCappedAndPassedDeadlinesReturn) {
    expect_timed("wait 5000 1000", "waited_ms", 1000.0, 1100.0);
    expect_timed("wait 20 1000", "elapsed_ms", 20.0, 25.0);
    const ProbeRun passed = probe("wait -1 1000");
    EXPECT_NE(passed.out.find("waited_ms=0.000\n"), std::string::npos) << passed.out;
}

TEST(HostClockProbe, SleepsAndIdleWait) {
    const ProbeRun none = probe("sleep-us 0");
    EXPECT_GE(value(none.out, "elapsed_us"), 0.0) << none.out;
    EXPECT_LT(value(none.out, "elapsed_us"), 500.0) << none.out;
    EXPECT_GE(value(probe("sleep-ms 2").out, "elapsed_us"), 2000.0);
    EXPECT_EQ(probe("idle-wait").out, "-1\n");
}

TEST(HostClockProbe, BadArgumentsPrintUsage) {
    for (const char* args : {"", "bogus", "wait x 1", "deadline-us 1 2 3", "sleep-us -1"})
        EXPECT_EQ(probe(std::string(args) + " 2>/dev/null").status, 2) << args;
}

} // namespace
