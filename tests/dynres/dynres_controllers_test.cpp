// The two dynamic-resolution controllers: sample scripts with the level changes they print, and
// the growing blocks after relapses and after step downs that did not help.
#include "dynres/dynres.h"
#include "dynres/dynrt.h"
#include "dynres_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// Scripts write the same period rounded, as 0.016667, so times printed to three digits agree with
// steps of 1/60 s.
constexpr double kPeriod = 1.0 / 60.0;
constexpr double kEps = 1e-6;

struct ScriptRun {
    // Stays -1 when the memory stream cannot be opened, which differs from both statuses the tests
    // expect, 0 and 1.
    int status = -1;
    std::string out;
};

// Feeds the text to the script runner as an input stream and collects what it prints in a memory
// stream, so a case needs no files.
ScriptRun run_script(const std::string& text) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ScriptRun run;
    if (out == nullptr) return run;
    std::istringstream in(text);
    run.status = dynres_script_run(in, out);
    // The stream sets buffer and size when it is flushed or closed, so closing has to come before
    // the copy. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    run.out.assign(buffer, size);
    std::free(buffer);
    return run;
}

struct ScriptCase {
    const char* name;
    const char* script;
    const char* out;
};

// Uses EXPECT, not ASSERT, so one failing case does not hide the ones after it. Each script here
// must also end with status 0.
void expect_scripts(const ScriptCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        const ScriptRun run = run_script(cases[i].script);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, cases[i].out);
    }
}

// A sample line holds the time, the target period, the measured frame interval and the work time.
// A samples line puts a count and a start in front, then the spacing: 30 samples from 1.0 end at
// 1.0 + 29/60 = 1.483, the time printed for a step in the first window.
TEST(DynresDirect, Scripts) {
    // Work of 0.0155 in a period of 0.016667 is a load of 0.93, which needs two windows if no
    // frame is late. Intervals of 0.02, 1.2 periods, bring the step after one window. Headroom is
    // slower: work of 0.003 steps up three seconds in. In the undo case the load falls just from
    // 1.0 to 0.98 after the step down, and the level comes back 2.5 s later.
    const ScriptCase cases[] = {
        {"init clamps", "init direct 0 40 50\nstate\ninit direct 8 4 6\nstate\n",
         "level=32 floor=1 ceiling=32 forced=0 reason=\"start\" downs=0 ups=0 undos=0 "
         "relapses=0 windows=0\n"
         "level=4 floor=4 ceiling=4 forced=0 reason=\"start\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=0\n"},
        {"gap holds", "init direct 1 4 4\nsample 1.0 0.016667 0.070 0.010\nstate\n",
         "level=4 floor=1 ceiling=4 forced=0 reason=\"gap\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=0\n"},
        {"busy for two windows",
         "init direct 1 4 4\nsamples 30 1.0 0.016667 0.016667 0.016667 0.015833\n"
         "samples 30 1.5 0.016667 0.016667 0.016667 0.0155\n",
         "t=1.983 level 4 -> 3 \"busy for two windows\"\n"},
        {"one busy window is not enough",
         "init direct 1 4 4\nsamples 30 1.0 0.016667 0.016667 0.016667 0.0155\n", ""},
        {"busy with late frames", "init direct 1 4 4\nsamples 30 1 0.016667 0.016667 0.02 0.016\n",
         "t=1.483 level 4 -> 3 \"busy with late frames\"\n"},
        {"busy at the floor", "init direct 2 4 2\nsamples 60 1 0.016667 0.016667 0.02 0.016\n", ""},
        {"headroom steps up",
         "init direct 1 4 2\nsamples 240 10 0.016667 0.016667 0.016667 0.003\n",
         "t=13.000 level 2 -> 3 \"headroom\"\n"},
        {"no headroom at the ceiling",
         "init direct 1 4 4\nsamples 240 10 0.016667 0.016667 0.016667 0.003\n", ""},
        {"skipped frames never close a window",
         "init direct 1 4 4\nsamples 90 1 0.016667 0.016667 0.02 0.016 skip\nstate\n",
         "level=4 floor=1 ceiling=4 forced=0 reason=\"start\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=0\n"},
        {"a hold keeps the level",
         "init direct 1 4 4\nhold 1 2\nsamples 60 1 0.016667 0.016667 0.02 0.016\n", ""},
        {"a step down that did not help is undone",
         "init direct 1 4 4\nsamples 30 1 0.016667 0.016667 0.02 0.016667\n"
         "samples 60 1.5 0.016667 0.016667 0.016667 0.0163\n"
         "samples 90 3 0.016667 0.016667 0.016667 0.0163\n",
         "t=1.483 level 4 -> 3 \"busy with late frames\"\nt=3.983 level 3 -> 4 \"undo\"\n"},
        {"forced levels and release",
         "init direct 1 4 4\nforce 2\nsamples 60 1 0.016667 0.016667 0.02 0.016667\nstate\n"
         "force 9\nforce 0\nstate\n",
         "level=2 floor=1 ceiling=4 forced=2 reason=\"forced\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=0\n"
         "level=4 floor=1 ceiling=4 forced=0 reason=\"force released\" downs=0 ups=0 undos=0 "
         "relapses=0 windows=0\n"},
        {"levels outside the table are never blocked",
         "init direct 1 4 4\nblocked -1 0\n"
         "blocked 33 0\nblocked 40 0\n",
         "0.0\n0.0\n0.0\n"},
    };
    expect_scripts(cases, std::size(cases));
}

// These samples carry period, interval, a measured flag, the render cost and a queue wait. Fifteen
// of them fill a window, so the first step is printed at 1.0 + 14/60 = 1.233.
TEST(DynresRenderThread, Scripts) {
    // A cost of two periods at level 8 drops straight to 4, while 0.02, or 1.2 periods, at level 4
    // goes down one level per two windows. A cost of 0.015, 0.9 of the period, has to last two
    // windows. A late frame with a cost of 0.010 does not step, since the render thread is not
    // what makes it late. In the undo case the second batch prints nothing: the block on down
    // steps holds.
    const ScriptCase cases[] = {
        {"fast descent", "init rt 1 8 8\nsamples 15 1.0 0.016667 0.016667 0.016667 1 0.033333 0\n",
         "t=1.233 level 8 -> 4 \"fast descent (predicted from area)\"\n"},
        {"queue full",
         "init rt 1 8 4\nsamples 15 1.0 0.016667 0.016667 0.016667 1 0.008333 0.001\n",
         "t=1.233 level 4 -> 3 \"queue full (render thread behind)\"\n"},
        {"guest-bound", "init rt 1 8 4\nsamples 15 1.0 0.016667 0.016667 0.020 1 0.010 0\nstate\n",
         "level=4 floor=1 ceiling=8 forced=0 reason=\"guest-bound (no step)\" downs=0 ups=0 "
         "undos=0 relapses=0 windows=1\n"},
        {"over budget needs two windows",
         "init rt 1 8 4\nsamples 15 1 0.016667 0.016667 0.016667 1 0.015 0\nstate\n"
         "samples 15 1.25 0.016667 0.016667 0.016667 1 0.015 0\n",
         "level=4 floor=1 ceiling=8 forced=0 reason=\"start\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=1\n"
         "t=1.483 level 4 -> 3 \"render cost over budget\"\n"},
        {"over budget at the floor",
         "init rt 2 8 2\nsamples 15 1 0.016667 0.016667 0.016667 1 0.033 0\nstate\n",
         "level=2 floor=2 ceiling=8 forced=0 reason=\"over budget at the floor\" downs=0 ups=0 "
         "undos=0 relapses=0 windows=1\n"},
        {"two strikes undo and block",
         "init rt 1 8 4\nsamples 75 1 0.016667 0.016667 0.016667 1 0.02 0\n"
         "samples 60 2.25 0.016667 0.016667 0.016667 1 0.02 0\n",
         "t=1.233 level 4 -> 3 \"render cost over the interval\"\n"
         "t=1.733 level 3 -> 2 \"render cost over the interval\"\n"
         "t=2.233 level 2 -> 4 \"two down steps did not lower the cost: undone, down steps "
         "blocked\"\n"},
        {"thin window", "init rt 1 8 4\nsamples 15 1 0.016667 0.016667 0.016667 0 0.033 0\n", ""},
        {"gap", "init rt 1 8 4\nsample 1 0.016667 0.2 1 0.01 0\nstate\n",
         "level=4 floor=1 ceiling=8 forced=0 reason=\"gap\" downs=0 ups=0 undos=0 relapses=0 "
         "windows=0\n"},
        {"bad lines",
         "sample 1 1 1 1\ninit rt 1 8 4\nsample 1 x 1 1 1 1\ncost 1\n"
         "init sideways 1 2 3\n",
         ""},
    };
    // The bad-lines case has to stay last: it ends with status 1, which expect_scripts would
    // reject, so it is left out here and run by itself below.
    expect_scripts(cases, std::size(cases) - 1);
    const ScriptRun bad = run_script(cases[std::size(cases) - 1].script);
    EXPECT_EQ(bad.status, 1);
}

// One closed window of the direct controller at `load`, late frames or not, from `t`.
double direct_window(DynresController* c, double t, double load, bool late) {
    // A late frame stretches the measured interval to 1.2 periods. The load is a share of the
    // target period, so it does not depend on lateness.
    const DynresSample s{kPeriod, late ? kPeriod * 1.2 : kPeriod, kPeriod * load, 0};
    // Thirty frames of 1/60 s make half a second. The clock moves on by one period per frame, late
    // or not, so a window covers the same time in both cases.
    for (int i = 0; i < 30; ++i, t += kPeriod)
        dynres_sample(c, t, &s);
    // The time of the next frame, so that the following window joins on without a hole.
    return t;
}

TEST(DynresDirect, RelapsesBlockTheLevelLongerEachTime) {
    DynresController c{};
    // Floor 1, ceiling 4, start at level 2: there is room to climb to 3 and to fall back.
    dynres_init(&c, nullptr, 1, 4, 2);
    double t = 100.0;
    // The block doubles with each relapse and is capped: after 80 comes 160, and the sixth relapse
    // gives 160 again.
    const double expected[] = {10, 20, 40, 80, 160, 160};
    for (double block : expected) {
        // Headroom until the step up to 3, then late frames step back down within 10 s.
        while (c.level != 3)
            t = direct_window(&c, t, 0.1, false);
        while (c.level == 3)
            t = direct_window(&c, t, 1.0, true);
        // Asked at the moment of the step down, the remaining time equals the whole block.
        EXPECT_NEAR(dynres_up_blocked_s(&c, 3, c.last_down), block, kEps);
        // Jumps the clock past the end of the block, so the next round can step up to 3 again.
        t = c.last_down + block + 10.0;
    }
    EXPECT_EQ(c.relapses, std::size(expected));
    // Held for a minute after a step up, the level's block starts again at 10 s.
    while (c.level != 3)
        t = direct_window(&c, t, 0.1, false);
    // One window stamped a minute later stands for the whole minute; feeding it in full would take
    // 120 windows. The backoff is read directly because no further relapse happens to show it.
    t = direct_window(&c, t + 60.0, 0.1, false);
    EXPECT_NEAR(c.blocks.up_backoff[3], 10.0, kEps);
}

TEST(DynresDirect, StepsThatDidNotHelpBlockStepDownsLongerEachTime) {
    DynresController c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    double t = 10.0;
    // Repeats within 300 s double the block up to 480 s; waiting out 480 s starts again at 30.
    const double expected[] = {30, 60, 120, 240, 480, 30};
    for (double block : expected) {
        // The counter keeps growing over the rounds, so the loop below waits for a change from
        // this value, not for a fixed number.
        const uint64_t undos = c.undos;
        while (c.level == 4)
            t = direct_window(&c, t, 1.0, true);
        // A load of 0.98 after 1.0 is too small a gain for the step down to count as a help, so
        // the controller takes it back.
        while (c.undos == undos)
            t = direct_window(&c, t, 0.98, false);
        EXPECT_EQ(c.level, 4);
        EXPECT_NEAR(c.down_block.until - c.down_block.last_at, block, kEps);
        t = c.down_block.until;
    }
}

TEST(DynresRenderThread, ThinWindowsCountAndDoNotStep) {
    DynrtController c{};
    dynrt_init(&c, nullptr, 1, 8, 4);
    double t = 1.0;
    for (int i = 0; i < 15; ++i, t += kPeriod) {
        // 3 of every 10 frames measured, each far over budget.
        const DynrtSample s{kPeriod, kPeriod, i % 10 < 3 ? 1 : 0, kPeriod * 3, 0.0, 0, 0.0};
        dynrt_sample(&c, t, &s);
    }
    // Of the 15 frames, numbers 0 to 2 and 10 to 12 are measured, 6 in all. That is too few to
    // judge by, so the window is counted as thin and the cost of three periods moves nothing.
    EXPECT_EQ(c.thin_windows, 1u);
    EXPECT_EQ(c.level, 4);
    // A disabled descent window leaves the descent unarmed.
    DynrtParams p = dynrt_default_params();
    p.descent_window_s = 0.0;
    // Initialising again replaces the state left by the thin window, now with the changed
    // parameters and the level at its ceiling.
    dynrt_init(&c, &p, 1, 8, 8);
    dynrt_arm_descent(&c);
    EXPECT_EQ(c.descent_armed, 0);
    // The target is computed even while the descent is unarmed: a cost of 2.0 periods at level 8
    // gives 4, as in the fast descent script.
    EXPECT_EQ(dynrt_descent_target(&c, 2.0, 8), 4);
    // A level below the table reads as not blocked instead of indexing outside it.
    EXPECT_EQ(dynrt_up_blocked_s(&c, -5, 0.0), 0.0);
}

} // namespace
