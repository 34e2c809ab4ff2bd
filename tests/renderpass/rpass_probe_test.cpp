// The rpass-probe tool end to end: scripts with small guest routines run through the render
// transaction over the scripted OpenGL side.
#include "rpass_probe_run.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// STORE at 0x80120000: stores to RAM, the scratchpad, the SPU main volume and root counter 1.
const char* const kStore =
    "word 80120000 3C088010 3C091234 35295678 AD090000 3C0A1F80 AD490000 340B3FFF A54B1D80 "
    "AD401114\n";
// First address and the one just past the end: 9 words of 4 bytes make 0x24, so a routine that
// grows or shrinks needs its end address changed too.
const char* const kStoreRun = "80120000 80120024";
// CDREAD at 0x80121000: a word to 0x80100004, then the CD-ROM status byte.
const char* const kCdRead =
    "word 80121000 3C088010 3C091234 35295678 AD090004 3C0A1F80 814B1800 00000000\n";
// Seven words, so the end is 0x8012101C. The word store comes before the device read, which leaves
// something in RAM for a rollback to undo.
const char* const kCdReadRun = "80121000 8012101C";
// RED at 0x80130000 and BLUE at 0x80131000: a GP0 fill of (0, 0, 320, 240) in red or blue.
const char* const kColours =
    "word 80130000 3C081F80 3C090200 352900FF AD091810 AD001810 3C0900F0 35290140 AD091810 "
    "00000000\n"
    "word 80131000 3C081F80 3C0902FF 35290000 AD091810 AD001810 3C0900F0 35290140 AD091810 "
    "00000000\n";
// Two runs in eye order: eye 0 runs RED and eye 1 runs BLUE. Nine words each give the 0x24 ends.
const char* const kRedBlue = "80130000 80130024 80131000 80131024";

// Fixture for scripts run in a real child process. Each test gets its own instance, and so its own
// directory object, while several runs inside one test share that directory and overwrite the same
// script.txt.
class RpassProbe : public ::testing::Test {
  protected:
    RpassProbe() : dir_("rpass-probe") {}
    // Every call starts a new process, so fault counts, budgets and retained pairs begin afresh;
    // steps that must build on each other belong in one script. `env` is pasted before the command
    // as shell assignments, separated by spaces. When FENWARP_BINARY_DIR is unset the answer is
    // just that message, so the expected lines are missing and the failure text shows why.
    std::string run(const std::string& script, const std::string& env = "") {
        return rpass_test::run_probe(dir_.path(), "", script, env);
    }
    // Whole-line match, so "pairs=2" is not satisfied by "pairs=20". It ignores order: a line may
    // come from any command of the script.
    static bool has(const std::string& out, const std::string& line) {
        return rpass_test::has_line(out, line);
    }
    // Substring match, unlike has: a message counts wherever it stands in a line, whatever follows
    // it.
    static size_t count(const std::string& out, const std::string& text) {
        return rpass_test::count_of(out, text);
    }
    fenwarp_test::TempDir dir_;
};

// A pass that finishes must still leave guest state as it was: the routine writes 0x12345678 to
// 0x80100000, yet the word reads 00000000 afterwards. PSX_RENDER_PASS_VERIFY=1 adds the tool's own
// comparison, counted in verify_checks and verify_mismatch.
TEST_F(RpassProbe, VerifiedStorePass) {
    // 16384 is the phase in 1/65536 units, a quarter of the way between two frames. It is also the
    // first of the three phases that the plan command answers, which lie 65536 / 4 apart.
    const std::string pass = std::string("pass 0 0 320 240 16384 ") + kStoreRun;
    const std::string out =
        run(std::string("gl-plan 3 5\ngl-log 1\n") + kStore + "plan 2 0 16\n" + pass +
                "\nram 80100000 4\nstats\n" + pass + "\n" + pass + " discard\nstats\n",
            "PSX_RENDER_PASS_VERIFY=1");
    // The script prints stats twice. passes=1 describes the state after the first pass, and
    // discarded=1 can only appear after the last one. A discarded pass answers 0 but is no abort,
    // hence aborted=0.
    for (const char* line :
         {"plan -> 3 phases=16384,32768,49152",
          "gl pass_begin 0,0,320,240 gen=1 span=2 unchanged=0", "pass -> 1", "00000000", "plans=1",
          "planned=3", "wanted=5", "passes=1", "spans=1", "verify_checks=1", "verify_mismatch=0",
          "dropped=1 0 1 0 0 0", "gl pass_begin 0,0,320,240 gen=0 span=2 unchanged=1", "pass -> 0",
          "discarded=1", "aborted=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

// A read from a device cannot be undone, so it aborts the pass. The first run looks at a single
// fault in detail, the second repeats it until the session limit is reached.
TEST_F(RpassProbe, DeviceReadAndFaultLimit) {
    std::string script =
        std::string(kCdRead) + "pass 0 0 320 240 16384 " + kCdReadRun + "\nstats\nram 80100004 4\n";
    // The final 00000000 is the word at 0x80100004: the store made before the faulting read has
    // been rolled back as well.
    std::string out = run(script);
    for (const char* line :
         {"pass -> 0", "device_reads=1", "aborted=1", "last_failure.reason=device_read",
          "last_device_read=0x1F801800", "last_device_read_width=1", "00000000"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    // The pc value is left open, so only the text up to "pc=0x" is matched.
    EXPECT_NE(out.find("fenwarp: render pass device read=0x1F801800 pc=0x"), std::string::npos);
    EXPECT_NE(out.find("fenwarp: render pass rolled back (read from an uncheckpointed device"),
              std::string::npos);

    script = kCdRead;
    // Nine passes against a limit of 8 faults. Status is printed after the eighth (i == 7), when
    // passes are already disabled; the ninth is then turned away by status 3 and becomes the last
    // failure that stats shows.
    for (int i = 0; i < 9; ++i)
        script +=
            std::string("pass 0 0 320 240 16384 ") + kCdReadRun + "\n" + (i == 7 ? "status\n" : "");
    out = run(script + "stats\nreset\nstatus\n");
    // The disabling message comes once, and the per-fault messages stop after 4 of the 8 faults.
    // The stats field last_device_read is spelled with underscores, so it does not add to the
    // "device read=" count.
    EXPECT_EQ(count(out, "fenwarp: render passes disabled for this session after 8 faults"), 1u);
    EXPECT_EQ(count(out, "rolled back"), 4u);
    EXPECT_EQ(count(out, "device read="), 4u);
    // After reset, pass and stereo return to 0. The local value goes to 4, the same value a run
    // without any fault shows in PairOutcomes.
    for (const char* line : {"status pass=3 local=3 stereo=3", "last_failure.reason=status",
                             "last_failure.status=3", "status pass=0 local=4 stereo=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

// First a routine that never ends, then requests turned away for various reasons, all in one
// process so that the counters add up.
TEST_F(RpassProbe, WatchdogAndRefusals) {
    // 1000FFFF is a branch to itself with a nop in its delay slot. The end address 80122008 is
    // never reached, so only the watchdog can end this pass.
    std::string out = run("word 80122000 1000FFFF 00000000\npass 0 0 320 240 16384 80122000 "
                          "80122008\nstats\n",
                          "PSX_RENDER_PASS_WATCHDOG=100000");
    EXPECT_EQ(count(out, "fenwarp: render pass watchdog lowered to 100000 guest cycles "
                         "(PSX_RENDER_PASS_WATCHDOG)"),
              1u);
    EXPECT_TRUE(has(out, "pass -> 0")) << out;
    EXPECT_TRUE(has(out, "watchdog=1")) << out;
    EXPECT_NE(out.find("fenwarp: render pass watchdog pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("fenwarp: render pass rolled back (guest-cycle watchdog"),
              std::string::npos);

    // The nested request is refused while the outer pass still succeeds, which gives "inner -> 0"
    // beside "pass -> 1". Stats follows each refusal because last_failure holds only the latest
    // one.
    out = run(std::string(kStore) + "nest 0 0 320 240 16384\nstats\nlocal 0 0 64 64 " + kStoreRun +
              "\nstats\nreq-size 15\npass 0 0 320 240 16384 " + kStoreRun +
              "\nstats\ngl-refuse present_crop 0\npass 0 0 320 240 16384 " + kStoreRun +
              "\nstats\nplan 9 0 16\nview-offset 1 2 3\nfoo\n");
    // The unknown command foo is the 14th script line, counting kStore as one line since its
    // literals join into a single one. Adding or removing a command before it changes the number
    // expected here.
    for (const char* line :
         {"inner -> 0 status=6", "pass -> 1", "status_refused=1", "local -> 0", "local_attempts=1",
          "last_failure.reason=status", "last_failure.status=4", "last_failure.struct_size=15",
          "last_failure.alpha_q16=0", "last_failure.reason=present_crop", "begin_refused=1",
          "plan -> 0", "view-offset -> 0", "rpass-probe: line 14: cannot run 'foo'"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

// Each case: a script after RED and BLUE are placed, the environment, and lines the output holds.
TEST_F(RpassProbe, PairOutcomes) {
    const std::string pair = std::string("stereo 0 0 320 240 1 ") + kRedBlue;
    struct Case {
        std::string script;
        const char* env;
        std::vector<std::string> lines;
    };
    // In the first case four eyes need 2 checkpoint saves and 2 reuses, one of each per pair; with
    // PSX_STEREO_BASELINE=0 a single pair saves twice. The refused arguments are periods 9 and 0,
    // and a rectangle from x = 1 with width 1024, which ends at 1025. A refusal leaves failed=0,
    // whereas a failed publish or eye 1 counts as failed. When publishing fails, pair 1 stays
    // retained and one stale frame is counted.
    const Case cases[] = {
        {pair + "\n" + pair + "\nstereo-stats\n",
         "PSX_RENDER_PASS_VERIFY=1",
         {"stereo -> 1", "attempts=2", "pairs=2", "failed=0", "last_pair_id=2", "last_eye=1",
          "last_failure=null", "eye_view=-32,0,0,32,0,0", "checkpoint_saves=2",
          "checkpoint_reuses=2", "budget_ms=13.333", "budget_source=0"}},
        {pair + "\nstereo-stats\n",
         "PSX_RENDER_PASS_VERIFY=1 PSX_STEREO_BASELINE=0",
         {"stereo -> 1", "checkpoint_saves=2", "checkpoint_reuses=0"}},
        {"stereo 0 0 320 240 9 80130000 80130024\nstereo 0 0 320 240 0 80130000 80130024\n"
         "stereo 1 0 1024 240 1 80130000 80130024\nstereo-stats\n",
         "",
         {"stereo -> 0", "attempts=3", "refused=3", "failed=0", "last_failure=\"arguments\"",
          "last_eye=-1"}},
        {"gl-avail 1 2\n" + pair + "\nstereo-stats\n",
         "",
         {"stereo -> 0", "refused=1", "failed=0", "last_failure=\"status\""}},
        {pair + "\ngl-publish 0\n" + pair + "\nstereo-stats\n",
         "",
         {"stereo -> 0", "pairs=1", "failed=1", "last_failed_attempt=2",
          "last_failed_reason=\"pair_publish\"", "retained_pair_id=1", "stale_frames=1",
          "last_pair_id=1"}},
        {std::string(kCdRead) + pair + "\nstereo 0 0 320 240 1 80130000 80130024 " + kCdReadRun +
             "\nstereo-stats\n",
         "",
         {"pairs=1", "failed=1", "last_failed_eye=1", "last_failed_reason=\"eye_abort\""}},
        {pair + " discard1\nstereo-stats\n",
         "",
         {"stereo -> 0", "pairs=0", "failed=1", "last_failed_eye=1",
          "last_failed_reason=\"eye_refused_or_discarded\"", "retained_pair_id=0"}},
        {std::string("local-pair 0 0 320 240 1 ") + kRedBlue + "\nstereo-stats\nstatus\n",
         "",
         {"local-pair -> 1", "pairs=1", "status pass=0 local=4 stereo=0"}},
    };
    for (const Case& c : cases) {
        // Shedding is switched off so that the pair counts do not depend on how fast the host
        // runs.
        const std::string out = run(kColours + c.script, std::string("PSX_STEREO_SHED=0 ") + c.env);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has(out, line)) << c.script << line << "\n" << out;
    }
}

// Where a pair's time budget comes from: source 0 is the default for the period, 1 the
// stereo-budget command and 2 the environment variable.
TEST_F(RpassProbe, PairBudget) {
    const std::string pair = "stereo 0 0 320 240 ";
    const std::string spans = std::string(" ") + kRedBlue + "\nstereo-stats\n";
    // Four pairs, each followed by stats: period 2, period 1, period 1 with a budget of 5, and
    // period 1 after a budget of 1000.
    const std::string script = kColours + pair + "2" + spans + pair + "1" + spans +
                               "stereo-budget 5\n" + pair + "1" + spans + "stereo-budget 1000\n" +
                               pair + "1" + spans;
    struct Case {
        const char* env;
        std::vector<std::string> budgets; // budget_ms and budget_source of each pair in order
    };
    // The default doubles with the period: 13.333 ms for 1, 26.667 ms for 2. A value of 1000 is
    // not taken, neither from the command nor from the environment, and falls back to the default,
    // as does 0 from the environment. A valid 12.5 from the environment wins over the command's 5.
    const Case cases[] = {
        {"",
         {"budget_ms=26.667", "budget_source=0", "budget_ms=13.333", "budget_source=0",
          "budget_ms=5.000", "budget_source=1", "budget_ms=13.333", "budget_source=0"}},
        {"PSX_STEREO_SHED_BUDGET_MS=12.5",
         {"budget_ms=12.500", "budget_source=2", "budget_ms=12.500", "budget_source=2",
          "budget_ms=12.500", "budget_source=2", "budget_ms=12.500", "budget_source=2"}},
        {"PSX_STEREO_SHED_BUDGET_MS=1000", {"budget_ms=26.667", "budget_source=0"}},
        {"PSX_STEREO_SHED_BUDGET_MS=0", {"budget_ms=26.667", "budget_source=0"}},
    };
    for (const Case& c : cases) {
        const std::string out = run(script, std::string("PSX_STEREO_SHED=0 ") + c.env);
        size_t at = 0;
        for (const std::string& line : c.budgets) {
            // Searching onward from the previous match checks the order, which has cannot do, and
            // makes each repeated "budget_ms=12.500" need its own occurrence.
            at = ("\n" + out).find("\n" + line + "\n", at);
            // This must be an ASSERT: after a miss `at` is npos, and the increment below would
            // wrap it to 0 and restart the search at the top.
            ASSERT_NE(at, std::string::npos) << c.env << " " << line << "\n" << out;
            // Steps past the newline in front of the match only, because the newline that ends
            // this line also opens the next one.
            ++at;
        }
        // A change of pair geometry (period 2 to 1) starts the policy afresh.
        EXPECT_TRUE(has(out, "budget_resets=1")) << out;
    }
}

// A budget of 0.01 ms is far too small for a pair, so stereo pairs get skipped. How many depends
// on timing, hence lower bounds and a sum instead of exact counts.
TEST_F(RpassProbe, StereoPairsAreShedLocalPairsNever) {
    std::string stereo = kColours, local = kColours;
    // All 20 pairs go into one script because shedding acts on what earlier pairs of the same
    // process cost.
    for (int i = 0; i < 20; ++i) {
        stereo += std::string("stereo 0 0 320 240 1 ") + kRedBlue + "\n";
        local += std::string("local-pair 0 0 320 240 1 ") + kRedBlue + "\n";
    }
    const std::string out = run(stereo + "stereo-stats\n", "PSX_STEREO_SHED_BUDGET_MS=0.01");
    // Reads the first "name=value" line as a number, or -1 if there is none, which fails every
    // check below that reads a single field. The newline put in front shifts positions by one, so
    // `at` is the start of the name in `out` itself: for "shed=3" at the very start, 0 + 4 + 1
    // points to the 3.
    const auto field = [&out](const std::string& name) {
        const size_t at = ("\n" + out).find("\n" + name + "=");
        return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + name.size() + 1);
    };
    EXPECT_GE(field("shed"), 1) << out;
    // Every attempt ends either published or shed; shedding is not a failure.
    EXPECT_EQ(field("pairs") + field("shed"), 20) << out;
    EXPECT_EQ(field("failed"), 0) << out;
    EXPECT_GE(field("stale_frames"), field("shed")) << out;
    EXPECT_GE(field("shed_streak_max"), 1) << out;
    EXPECT_NE(out.find("fenwarp: stereo shed streak ended after "), std::string::npos) << out;

    // The same count and budget with local-pair: all 20 must complete.
    const std::string locals = run(local + "stereo-stats\n", "PSX_STEREO_SHED_BUDGET_MS=0.01");
    EXPECT_TRUE(has(locals, "shed=0")) << locals;
    EXPECT_TRUE(has(locals, "pairs=20")) << locals;
}

// A capture reads both eyes back into a buffer of the given size. At 4 bytes per pixel for two
// eyes, 320 x 240 needs exactly the 614400 bytes given.
TEST_F(RpassProbe, CapturePair) {
    const std::string out =
        run(std::string(kColours) + kCdRead + "gl-log 1\ncapture 0 0 320 240 614400 " + kRedBlue +
            "\ncapture 0 0 16 16 1024 " + kRedBlue + "\ncapture 0 0 16 16 2048 " + kRedBlue +
            "\ncapture 0 0 16 16 2048 80130000 80130024 " + kCdReadRun + "\nstereo-stats\n");
    // The scripted side draws nothing: its read-back fills each half with its own byte.
    EXPECT_TRUE(has(out, "left=111111 right=222222")) << out;
    // 16 x 16 needs 2,048 bytes: a 1 KiB buffer is refused before any eye runs; an eye 1 that
    // reads the CD-ROM is rolled back and nothing is read back.
    EXPECT_EQ(count(out, "capture -> 0"), 2u) << out;
    EXPECT_EQ(count(out, "capture -> 1"), 2u) << out;
    // Two eyes for each of the three captures that get past the size check, including the one
    // whose eye 1 is rolled back.
    EXPECT_EQ(count(out, "gl stereo_begin"), 6u) << out;
    // Captures are neither published nor counted as stereo attempts, so they leave the pair
    // statistics alone.
    EXPECT_EQ(count(out, "gl stereo_publish"), 0u) << out;
    EXPECT_TRUE(has(out, "attempts=0")) << out;
}

// Two frames of one matrix: the identity at translation 1000, then a quarter turn at 1100.
std::string two_matrix_frames(int first, int second) {
    // The order matters: the matrix is in RAM before track is called, mbegin opens the frame's set
    // first, and mprepare pairs it with the set before. 4096 stands for 1.0 in the rotation
    // entries.
    return "mset 8\nmatrix 80100000 4096,0,0,0,4096,0,0,0,4096 0,0,1000\nmbegin " +
           std::to_string(first) +
           "\ntrack 1 80100000 7\nmprepare\nmatrix 80100000 0,-4096,0,4096,0,0,0,0,4096 0,0,1100\n"
           "mbegin " +
           std::to_string(second) + "\ntrack 1 80100000 7\nmprepare\n";
}

TEST_F(RpassProbe, MotionMatrices) {
    std::string out = run("identity 1 2 3\n" + two_matrix_frames(1, 2) +
                          "mapply 0.5\nread-matrix 80100000\nmprepare 0 0.5\n");
    // Halfway through a quarter turn is 45 degrees: 4096 x 0.7071 gives 2896, and the translation
    // is (1000 + 1100) / 2 = 1050. The second mprepare, with 0 and 0.5 as arguments, rejects the
    // pair that the default accepted.
    for (const char* line :
         {"794671B5", "track=1", "entries=1 pairs=1 rejected=0 unmatched=0 delta=1",
          "rot=2896,-2896,0,2896,2896,0,0,0,4096 tr=0,0,1050",
          "entries=1 pairs=0 rejected=1 unmatched=0 delta=1"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_NE(out.find("entries=1 pairs=0 rejected=0 unmatched=1 delta="), std::string::npos);

    // Frame deltas of 0 and 9 pair nothing; 8 still pairs.
    const struct {
        int first, second;
        const char* line;
    } deltas[] = {
        {1, 10, "entries=1 pairs=0 rejected=0 unmatched=1 delta=0"},
        {1, 1, "entries=1 pairs=0 rejected=0 unmatched=1 delta=0"},
        {1, 9, "entries=1 pairs=1 rejected=0 unmatched=0 delta=8"},
    };
    for (const auto& d : deltas) {
        out = run(two_matrix_frames(d.first, d.second));
        EXPECT_TRUE(has(out, d.line)) << d.first << " " << d.second << "\n" << out;
    }

    // Angles blend the short way across 0 and are written masked to 12 bits; a row 5 % long is
    // not orthonormal and blends entry by entry; bad types, a set never begun, a full side and
    // capacity 0 are refused.
    out = run("mset 2\ntrack 1 80100000 1\nhalves 80100100 4090 0 0\nmbegin 1\n"
              "track 5 80100100 1\nmatrix 80100200 4300,0,0,0,4096,0,0,0,4096 0,0,0\n"
              "track 7 80100200 1\ntrack 6 80100300 1\nhalves 80100100 10 0 0\n"
              "matrix 80100200 4096,0,0,0,4096,0,0,0,4096 0,0,0\nmbegin 2\ntrack 5 80100100 1\n"
              "track 7 80100200 1\nmprepare\nmapply 0.5\nread-halves 80100100 3\n"
              "read-halves 80100200 1\ntrack 9 80100100 1\ntrack 0 80100100 1\nmset 0\n");
    // From 4090 to 10 the short way is +16, so halfway is 4098, written as 2 after masking with
    // 0xFFF. The matrix entry goes from 4300 to 4096, with 4198 halfway.
    for (const char* line :
         {"entries=2 pairs=2 rejected=0 unmatched=0 delta=1", "2 0 0", "4198", "mset=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    // Never begun, the third entry of a side of two, types 9 and 0.
    EXPECT_EQ(count(out, "track=0"), 4u) << out;
    // The entries of types 5 and 7, accepted once in each of the two frames.
    EXPECT_EQ(count(out, "track=1"), 4u) << out;
}

// Projections are recorded in one capture, compared with the next, and replayed blended inside a
// transaction. The depth sz3 makes the blend visible: at 32768, half of 65536, 1000 and 1100 give
// 1050.
TEST_F(RpassProbe, ProjectionCaptureAndReplay) {
    // Shared start of the projection commands; each use appends the z value. The later command at
    // 80010044 is a second projection, which overflows the history of one entry.
    const std::string at = "gte rtps 80010040 0,0,";
    const std::string out =
        run("proj-create 16\nproj-capture-begin\n" + at + "1000\nproj-capture-end 1 500\n" +
            "proj-capture-begin\n" + at + "1100\nproj-capture-end 1 500\nproj-stats\n" +
            "inpass 1\nproj-replay-begin 32768\n" + at + "1100\n" + at + "1100\nproj-stats\n" +
            "inpass 0\n" + at + "1100\nproj-capture-begin\n" + at +
            "1700\nproj-capture-end 1 500\nproj-stats\n" + "proj-create 1\nproj-capture-begin\n" +
            at + "1000\nproj-capture-end 1 500\nproj-capture-begin\n" + at + "1000\n" +
            "gte rtps 80010044 0,0,1000\nproj-capture-end 1 500\nproj-stats\n" +
            "proj-create 262145\nproj-create 0\n");
    // The last argument of proj-capture-end limits the depth change: 1000 to 1100 is within 500
    // and blends, 1100 to 1700 is 600 and is rejected. A history size of 262145, one above 2^18,
    // is refused like 0.
    const char* const expected[] = {
        "history=1",
        "sz3=1000",
        "sz3=1100",
        "captured=1 blended=1 changed=1 unmatched=0 rejected=0 overflow=0 replayed=0",
        // Replayed halfway once; the same projection again finds its record used.
        "sz3=1050",
        "sz3=1100",
        "captured=1 blended=1 changed=1 unmatched=0 rejected=0 overflow=0 replayed=1",
        // Outside a transaction the replay switches itself off.
        "sz3=1100",
        "sz3=1700",
        "captured=1 blended=0 changed=0 unmatched=0 rejected=1 overflow=0 replayed=0",
        "history=1",
        "sz3=1000",
        "sz3=1000",
        "sz3=1000",
        "captured=1 blended=0 changed=0 unmatched=1 rejected=0 overflow=1 replayed=0",
        "history=0",
        "history=0",
    };
    std::string want;
    for (const char* line : expected)
        want += std::string(line) + "\n";
    // Compares the complete output, order included. Standard error is part of it, so one
    // additional diagnostic line from the tool fails this test.
    EXPECT_EQ(out, want);
}

} // namespace
