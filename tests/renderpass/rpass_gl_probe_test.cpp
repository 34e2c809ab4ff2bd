// rpass-probe with the OpenGL renderer (--gl) end to end: local views with commit and rollback,
// begin refusals, generations of pass images, the journal of writes outside the pass and a whole
// pass through the render transaction.
#include "rpass_probe_run.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

// A grey fill of (0, 0, 320, 240), a red one of (0, 0, 64, 64) and one of (512, 0, 64, 64).
const char* const kGreyFill = "gp0 02808080 00000000 00F00140\n";
const char* const kRedFill = "gp0 020000FF 00000000 00400040\n";
const char* const kRedFillOutside = "gp0 020000FF 00000200 00400040\n";
// The grey word and the red word as the raw image and the CPU image hold them.
const char* const kGrey = "4210";
const char* const kRed = "001F";
const char* const kInterp = "interp 1 144 0 59.94 2\ninterp-source 1\n";
// FILL at 0x80122000: a GP0 fill of (0, 0, 64, 64) in red through 0x1F801810, then 0x12345678
// stored at 0x80100000.
const char* const kFill = "word 80122000 3C081F80 3C090200 352900FF AD091810 AD001810 3C090040 "
                          "35290040 AD091810 3C088010 3C091234 35295678 AD090000\n";
const char* const kFillRun = "80122000 80122030";

class RpassGlProbe : public ::testing::Test {
  protected:
    RpassGlProbe() : dir_("rpass-gl-probe") {}
    std::string run(const std::string& options, const std::string& script,
                    const std::string& env = "") {
        return rpass_test::run_probe(dir_.path(), options, script, "PSX_GL_HIRES_WINDOW=0 " + env);
    }
    static bool has(const std::string& out, const std::string& line) {
        return rpass_test::has_line(out, line);
    }
    static size_t count(const std::string& out, const std::string& text) {
        return rpass_test::count_of(out, text);
    }
    // The lines after the first line that begins with `marker`.
    static std::string after(const std::string& out, const std::string& marker) {
        const size_t at = ("\n" + out).find("\n" + marker);
        return at == std::string::npos ? std::string() : out.substr(at);
    }
    fenwarp_test::TempDir dir_;
};

// The grey picture presented twice, the presenter's counters taken, and the reads of the pixel
// at the origin: the raw image (packed from the high-resolution image first), the raw image as
// it is, the CPU image and the high-resolution image. Then a local view draws it red.
std::string local_setup() {
    return std::string(kGreyFill) +
           "present 0 0 320 240\npresent 0 0 320 240\nprobe-take\npass-avail\n"
           "peek 0 0 1 1\nraw-peek 0 0\nvram-peek 0 0\nhr-peek 0 0\nlv-begin 0 0 64 64\n" +
           kRedFill + "peek 0 0 1 1\n";
}

TEST_F(RpassGlProbe, LocalViewRolledBackLeavesEverythingAsBefore) {
    const std::string out =
        run("--gl --dual", local_setup() + "lv-end 0\npeek 0 0 1 1\nvram-peek 0 0\n"
                                           "hr-peek 0 0\npresent 0 0 320 240\nprobe-take\n");
    for (const char* line : {"pass=1 local=0", "lv-begin -> 1", "lv-end -> 1"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    // During the view the pixel is red; afterwards every image shows what it showed before.
    const std::string view = after(out, "lv-begin -> 1");
    EXPECT_TRUE(has(view, kRed)) << out;
    const std::string end = after(out, "lv-end -> 1");
    EXPECT_EQ(count(end, std::string("\n") + kGrey + "\n"), 2u) << out;
    EXPECT_TRUE(has(out, "raw 0,0 = 4210")) << out;
    EXPECT_EQ(count(out, "hr 0,0 = 128 128 128"), 2u) << out;
    EXPECT_EQ(count(out, std::string("\n") + kGrey + "\n"), 4u) << out;
    // Nothing changed, so the next present is skipped.
    EXPECT_NE(end.find("skipped=1 swapped=0 "), std::string::npos) << out;
}

TEST_F(RpassGlProbe, LocalViewCommitKeepsOnlyTheHighResolutionColour) {
    const std::string out =
        run("--gl --dual", local_setup() + "lv-end 1\nraw-peek 0 0\nvram-peek 0 0\nhr-peek 0 0\n"
                                           "present 0 0 320 240\nprobe-take\npass-stats\n");
    // (A peek would pack the kept red colour into the raw image first, so the raw image is read
    // as it is.)
    const std::string end = after(out, "lv-end -> 1");
    ASSERT_FALSE(end.empty()) << out;
    EXPECT_TRUE(has(end, "raw 0,0 = 4210")) << out;
    EXPECT_TRUE(has(end, kGrey)) << out;
    EXPECT_TRUE(has(end, "hr 0,0 = 248 0 0")) << out;
    // The covered tiles were marked, so the next present draws.
    EXPECT_NE(end.find("skipped=0 swapped=1"), std::string::npos) << out;
    EXPECT_NE(end.find("local_commits=1"), std::string::npos) << out;
}

// The wide target covering the view's x is backed up over the view's rows: a rollback puts its
// colour back, a commit keeps the colour drawn there.
TEST_F(RpassGlProbe, LocalViewRestoresTheWideTargetRows) {
    const std::string out =
        run("--gl --dual", "wide 426 53\nwide-target 0\nwide-clear 0 0 512 8000\n"
                           "lv-begin 0 0 64 64\nwide-clear 0 0 64 0000\nwide-dump 0\nlv-end 0\n"
                           "wide-dump 0\nlv-begin 0 0 64 64\nwide-clear 0 0 64 0000\nlv-end 1\n"
                           "wide-dump 0\n");
    EXPECT_EQ(count(out, "wide-dump 0 pixels=218112 size=426x512 top=mixed"), 2u) << out;
    EXPECT_EQ(count(out, "wide-dump 0 pixels=218112 size=426x512 top=FF"), 1u) << out;
}

// A committed view keeps its colour but not its mask bits: a mask-checked draw afterwards goes
// through where the view drew with the mask bit set, as it does not outside a view.
TEST_F(RpassGlProbe, LocalViewCommitRestoresTheMaskStencil) {
    const char* const masked_red = "gp0 E6000001\ngp0 600000FF 00000000 00080008\n";
    const char* const checked_blue = "gp0 E6000002\ngp0 60FF0000 00000000 00080008\n";
    const std::string out =
        run("--gl --dual", std::string(kGreyFill) + "lv-begin 0 0 64 64\n" + masked_red +
                               "gp0 E6000000\nlv-end 1\nhr-peek 0 0\n" + checked_blue +
                               "hr-peek 0 0\n" + masked_red + checked_blue + "hr-peek 0 0\n");
    const std::string end = after(out, "lv-end -> 1");
    EXPECT_EQ(count(end, "hr 0,0 = 248 0 0"), 2u) << out;
    EXPECT_EQ(count(end, "hr 0,0 = 0 0 248"), 1u) << out;
    EXPECT_LT(end.find("hr 0,0 = 0 0 248"), end.rfind("hr 0,0 = 248 0 0")) << out;
}

TEST_F(RpassGlProbe, LocalViewRefusals) {
    std::string out = run("--gl --dual", "lv-begin 1 0 1024 64\nlv-begin 0 -1 64 64\n"
                                         "lv-begin 0 0 1024 512\nlv-begin 0 0 64 64\nlv-end 0\n"
                                         "lv-end 0\n");
    EXPECT_EQ(count(out, "lv-begin -> 0 reason=rect_range status=0"), 2u) << out;
    EXPECT_TRUE(has(out, "lv-begin -> 1")) << out;
    EXPECT_TRUE(has(out, "lv-begin -> 0 reason=gl_active status=0")) << out;
    // Ending twice: the second end finds no open view.
    EXPECT_TRUE(has(out, "lv-end -> 1")) << out;
    EXPECT_TRUE(has(out, "lv-end -> 0")) << out;

    out = run("--gl", "pass-avail\nlv-begin 0 0 64 64\n");
    EXPECT_TRUE(has(out, "pass=1 local=2")) << out;
    EXPECT_TRUE(has(out, "lv-begin -> 0 reason=gl_status status=2")) << out;
}

TEST_F(RpassGlProbe, RefusalSwitch) {
    const char* const notice =
        "fenwarp: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)";
    std::string out = run("--gl --dual", "pass-avail\npass-avail\n", "PSX_RENDER_PASS_REFUSE=1");
    EXPECT_EQ(count(out, "pass=1 local=2"), 2u) << out;
    EXPECT_EQ(count(out, notice), 1u) << out;
    out = run("--gl --dual", "pass-avail\n", "PSX_RENDER_PASS_REFUSE=0");
    EXPECT_TRUE(has(out, "pass=1 local=0")) << out;
    EXPECT_EQ(count(out, notice), 0u) << out;
}

TEST_F(RpassGlProbe, PassAvailabilityAndGenerations) {
    const std::string out =
        run("--gl", std::string(kInterp) + "pass-avail\n" + kGreyFill +
                        "present 0 0 320 240\npass-avail\n"
                        "pass-begin 0 0 64 64 1 1 0\npass-begin 1 0 1024 64 1 1 0\n"
                        "pass-begin 0 0 320 240 0 1 0\n"
                        "pass-begin 0 0 320 240 1 1 0\npass-end 30000 1\n"
                        "pass-begin 0 0 320 240 0 1 1\npass-end 10000 1\n"
                        "pass-begin 0 0 320 240 0 1 1\npass-end 20000 1\ngen\npass-stats\n"
                        "pass-begin 0 0 320 240 0 1 1\npass-end 0 1\ngen\n");
    for (const char* line :
         {"fenwarp: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest "
          "frames/s on the render thread (hold, in-between frames from render passes; no motion "
          "vectors)",
          "fenwarp: GL temporal blending follows guest frame flips (flip-aware source)",
          "pass=6 local=2", "pass=0 local=2", "pass-begin -> 0 reason=present_crop status=0",
          "pass-begin -> 0 reason=rect_range status=0",
          "pass-begin -> 0 reason=generation_state status=0",
          "leaks=0 journaled=0 reused=2 verify=1 textures=4 local_commits=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    // Phases arrive out of order and are kept in order; a pass end at phase 0 adds nothing.
    EXPECT_EQ(count(out, "gen slot=1 valid=1 promoted=0 images=4 alphas=0,10000,20000,30000"), 2u)
        << out;
}

// With the render thread running, every entry borrows the context: the recorded drawing is
// drained first and the pass sees (and restores) what the render thread drew.
TEST_F(RpassGlProbe, PassWhileTheRenderThreadRuns) {
    const std::string out =
        run("--gl", std::string("render-thread 2\n") + kInterp + kGreyFill +
                        "present 0 0 320 240\nframe\npass-avail\npass-begin 0 0 320 240 1 1 0\n" +
                        kRedFillOutside + "pass-end 30000 1\ngen\npass-stats\npeek 512 0 1 1\n" +
                        "peek 0 0 1 1\nstop\n");
    for (const char* line :
         {"1", "pass=0 local=2", "pass-begin -> 1",
          "gen slot=1 valid=1 promoted=0 images=2 alphas=0,30000", "0000", kGrey})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_NE(out.find("leaks=0 journaled=1 reused=0 verify=1 textures=2"), std::string::npos)
        << out;
}

// A generation opened on the shown frame is promoted when the guest presents that frame again
// with new drawing, and an armed dump writes its images once.
TEST_F(RpassGlProbe, GenerationPromotedAndDumped) {
    const auto dumps = dir_ / "dumps";
    std::filesystem::create_directories(dumps);
    const std::string out =
        run("--gl", std::string(kInterp) + kGreyFill + "present 0 0 320 240\npass-dump " +
                        dumps.string() + " 1\npass-begin 0 0 320 240 1 1 0\npass-end 30000 1\n" +
                        kGreyFill + "present 0 0 320 240\ngen\npass-diag\n" + kGreyFill +
                        "present 0 0 320 240\n");
    EXPECT_TRUE(has(out, "pass-dump -> 1")) << out;
    EXPECT_TRUE(has(out, "gen slot=1 valid=1 promoted=1 images=2 alphas=0,30000")) << out;
    EXPECT_NE(out.find("promotions=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("frame_images=2"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dumps / "g000_00_a00000.png"));
    EXPECT_TRUE(std::filesystem::exists(dumps / "g000_01_a30000.png"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dumps),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(RpassGlProbe, JournaledWriteOutsideThePassIsUndoneAndVerifies) {
    const std::string out =
        run("--gl",
            std::string(kInterp) + kGreyFill + "present 0 0 320 240\npeek 512 0 1 1\n" +
                "pass-begin 0 0 320 240 1 1 0\n" + kRedFillOutside +
                "pass-end 1000 1\npass-stats\npeek 512 0 1 1\ngen\n",
            "PSX_RENDER_PASS_VERIFY=1");
    EXPECT_TRUE(has(out, "pass-begin -> 1")) << out;
    EXPECT_NE(out.find("leaks=0 journaled=1 reused=0 verify=1"), std::string::npos) << out;
    EXPECT_EQ(count(out, "\n0000\n"), 2u) << out;
    EXPECT_TRUE(has(out, "gen slot=1 valid=1 promoted=0 images=2 alphas=0,1000")) << out;
}

// One rpass-probe --gl run that reads its script from a pipe, so that later lines can depend
// on what earlier lines printed: `first` is sent, the output is read up to the first line that
// begins with `marker`, then `rest(that line)` is sent. Returns the whole output and the exit
// status.
struct PipedRun {
    std::string text;
    int status = -1;
};

template <typename Rest>
PipedRun run_piped(const std::string& first, const std::string& marker, Rest rest) {
    PipedRun r;
    const char* bin = std::getenv("FENWARP_BINARY_DIR");
    if (bin == nullptr) return r;
    const std::string probe = std::string(bin) + "/bin/rpass-probe";
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return r;
    if (pipe(from_child) != 0) return r;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        dup2(from_child[1], STDERR_FILENO);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
            close(fd);
        setenv("PSX_GL_HIRES_WINDOW", "0", 1);
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        execl(probe.c_str(), "rpass-probe", "--gl", "--script", "/dev/stdin",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    FILE* in = fdopen(to_child[1], "w");
    FILE* out = fdopen(from_child[0], "r");
    std::fputs(first.c_str(), in);
    std::fflush(in);
    char buf[512];
    while (std::fgets(buf, sizeof buf, out) != nullptr) {
        r.text += buf;
        if (std::string(buf).rfind(marker, 0) != 0) continue;
        std::fputs(rest(std::string(buf)).c_str(), in);
        break;
    }
    std::fclose(in);
    while (std::fgets(buf, sizeof buf, out) != nullptr)
        r.text += buf;
    std::fclose(out);
    waitpid(pid, &r.status, 0);
    return r;
}

// The plan's phase depends on the clock, so the pass is sent once the plan was read. A run whose
// presents fell so far behind (a loaded machine) that no present lies in the planned window plans
// nothing; such a run is repeated.
TEST_F(RpassGlProbe, WholePassThroughTheTransaction) {
    constexpr int kAttempts = 5;
    std::string script = std::string(kInterp) + kFill;
    for (int i = 0; i < 3; ++i)
        script += std::string(kGreyFill) + "present 0 0 320 240\nframe\n";
    script += "pass-idle 50\nplan 1 0 16\n";
    const std::string planned = "plan -> 1 phases=";
    std::string q;
    PipedRun run;
    for (int attempt = 0; attempt < kAttempts && q.empty(); ++attempt)
        run = run_piped(script, "plan -> ", [&](const std::string& line) {
            if (line.rfind(planned, 0) != 0) return std::string();
            q = line.substr(planned.size(), line.size() - planned.size() - 1);
            return "pass 0 0 320 240 " + q + " " + kFillRun +
                   "\ngen\nram 80100000 4\npeek 0 0 1 1\nvram-peek 0 0\nstats\n";
        });
    const std::string& text = run.text;
    ASSERT_FALSE(q.empty()) << text;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << text;
    for (const std::string& line :
         {std::string("pass -> 1"), "gen slot=1 valid=1 promoted=0 images=2 alphas=0," + q,
          std::string("00000000"), std::string("passes=1"), std::string("vram_leaks=0"),
          std::string("verify_checks=1"), std::string("verify_mismatch=0")})
        EXPECT_TRUE(has(text, line)) << line << "\n" << text;
    EXPECT_EQ(count(after(text, "pass -> 1"), std::string("\n") + kGrey + "\n"), 2u) << text;
}

} // namespace
