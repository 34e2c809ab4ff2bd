// gl-probe's frame-generation report, each case in a fresh process: the body before anything
// ran, the switches, the forced switch from the environment, the method and rates, and the holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/png_pixels.h"
#include "support/test_support_files.h"

namespace {

using fenwarp_test::TempDir;

std::string probe_path() {
    const char* dir = std::getenv("FENWARP_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/gl-probe";
}

// Runs the script lines in a fresh gl-probe and answers its whole output.
std::string probe_output(const std::string& env, const std::vector<std::string>& script) {
    TempDir dir("fg-probe");
    std::string text;
    for (const std::string& line : script)
        text += line + "\n";
    fenwarp_test::write_file(dir / "script.txt", text);
    int status = -1;
    const std::string out = fenwarp_test::run_capture(
        "env -u PSX_FRAME_GEN_FORCE " + env + " '" + probe_path() +
            "' --scale 1 --window 640x480 --script '" + (dir / "script.txt").string() + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// The output's lines that begin with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix) {
    std::vector<std::string> found;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return found;
}

// Runs the script lines in a fresh gl-probe and answers the last line that starts a report.
std::string last_report(const std::string& env, const std::vector<std::string>& script) {
    const std::string out = probe_output(env, script);
    const std::vector<std::string> reports = lines_starting(out, "\"enabled\":");
    EXPECT_FALSE(reports.empty()) << out;
    return reports.empty() ? std::string() : reports.back();
}

// The whole number after `name` (e.g. "\"generated\":") in the report; -1 when it has none.
long report_number(const std::string& report, const char* name) {
    const size_t at = report.find(name);
    return at == std::string::npos ? -1 : std::atol(report.c_str() + at + std::strlen(name));
}

double held_s(const std::string& report) {
    const size_t at = report.find("\"held_s\":");
    return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 9);
}

TEST(GlFgProbe, ReportBeforeAnythingRan) {
    const std::string r = last_report("", {"fg-json"});
    EXPECT_EQ(r.rfind("\"enabled\":0,\"active\":0,\"forced\":0,\"generated\":0,\"real\":0,"
                      "\"flips\":0,\"dups\":0,\"flushed\":0,\"not_planned\":0,\"last_n\":0,"
                      "\"slots\":0,\"flip_vblanks\":1,\"refresh_hz\":0.0,",
                      0),
              0u)
        << r;
    for (const char* part :
         {"\"ceiling\":15,", "\"last_trip\":\"\",", "\"last_hold\":\"\",", "\"reject_why\":\"\",",
          "\"noplan_why\":\"\",", "\"rp_ms\":[0.000,0.000,0.000],", "\"np\":[0,0,0,0],"})
        EXPECT_NE(r.find(part), std::string::npos) << part << " in " << r;
    const std::string tail = "\"end_ahead\":0,\"end_bp\":0,\"end_phase\":0";
    EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
}

TEST(GlFgProbe, SwitchesMethodAndRates) {
    struct Case {
        const char* env;
        std::vector<std::string> script;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"", {"fg 1", "fg-json"}, {"\"enabled\":1,\"active\":0,\"forced\":0,"}},
        {"PSX_FRAME_GEN_FORCE=1", {"fg 1", "fg-json"}, {"\"forced\":1,"}},
        {"PSX_FRAME_GEN_FORCE=0", {"fg 1", "fg-json"}, {"\"forced\":0,"}},
        {"PSX_FRAME_GEN_FORCE=yes", {"fg 1", "fg-json"}, {"\"forced\":0,"}},
        {"PSX_FRAME_GEN_FORCE=", {"fg 1", "fg-json"}, {"\"forced\":0,"}},
        {"", {"fg-method 1", "fg-json"}, {"\"reproject\":1,"}},
        {"", {"fg-method 1", "fg-method 2", "fg-json"}, {"\"reproject\":0,"}},
        {"", {"fg-configure 144 0", "fg-json"}, {"\"refresh_hz\":144.0,"}},
        {"", {"fg-counts", "fg-json"}, {"\"generated\":0,\"real\":0,"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.front() + " " + c.env);
        const std::string r = last_report(c.env, c.script);
        for (const std::string& part : c.parts)
            EXPECT_NE(r.find(part), std::string::npos) << part << " in " << r;
    }
}

// Timed: the report follows the hold at once, so the hold has barely begun to run down.
TEST(GlFgProbe, HoldsByMethodAndKind) {
    struct Case {
        std::vector<std::string> script;
        double min_s, max_s;
    };
    const Case cases[] = {
        {{"fg 1", "fg-hold 0 0.25", "fg-json"}, 0.20, 0.25},
        {{"fg 1", "fg-hold 0 0", "fg-json"}, 0.05, 0.10},
        {{"fg 1", "fg-method 1", "fg-hold 0 0.25", "fg-json"}, 0.0, 0.05},
        {{"fg 1", "fg-method 1", "fg-hold 1 0.1", "fg-json"}, 0.0, 0.0},
        {{"fg-hold 0 0.25", "fg-json"}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script[c.script.size() - 2]);
        const double held = held_s(last_report("", c.script));
        EXPECT_GE(held, c.min_s);
        EXPECT_LE(held, c.max_s);
    }
}

// The real frames' spacing on the wall clock, in ms.
constexpr int kFrameSpacingMs = 300;
// A depth warp on llvmpipe takes about 200 ms on an idle machine and up to 600 ms on a loaded one.
// A real frame that arrives while the render thread still warps the previous interval keeps that
// interval's display step, so its own slot has nearly passed and it loses its generated frame:
// frames that are warped get this spacing instead.
constexpr int kWarpedFrameSpacingMs = 1000;

// The first `presents` real frames of the sequence: odd frames drawn into buffer 0 by a camera at
// x = 0, even frames into buffer 1 by a camera 94 units to the left (turned by `even_yaw`), one
// every `spacing_ms`; with `wide` presented through the native-wide surface of display x 0.
std::vector<std::string> sequence(int presents, const char* even_yaw = "0", bool wide = false,
                                  int spacing_ms = kFrameSpacingMs) {
    std::vector<std::string> lines;
    for (int k = 1; k <= presents; ++k) {
        const bool odd = k % 2 == 1;
        lines.push_back(odd ? "fg-scene 0 0 0" : std::string("fg-scene 1 -94 ") + even_yaw);
        lines.push_back("frame");
        if (wide)
            lines.push_back(odd ? "present-wide 0 0 240 0" : "present-wide 0 240 240 0");
        else
            lines.push_back(odd ? "present 0 0 320 240" : "present 0 240 320 240");
        lines.push_back("wait-ms " + std::to_string(spacing_ms));
    }
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The last present waits in the ring until the render thread is woken: a frame boundary wakes it.
// The `peeks` take the context from the render thread, which ends the running interval: the
// report after them tells what they saw.
std::vector<std::string> settled_report(const std::vector<std::string>& peeks = {}) {
    std::vector<std::string> lines = {"frame", "wait-ms 300"};
    lines.insert(lines.end(), peeks.begin(), peeks.end());
    lines.push_back("fg-json");
    return lines;
}

enum Colour { kRed, kGreen };

// The fg-peek lines of the output, each red (R at least F0, G and B at most 10) or green.
void expect_pixels(const std::string& out, const std::vector<Colour>& want) {
    std::vector<Colour> got;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? end : end - at);
        unsigned r = 0, g = 0, b = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "%2X,%2X,%2X%c", &r, &g, &b, &tail) == 3 &&
            line.size() == 8) {
            if (r >= 0xF0 && g <= 0x10 && b <= 0x10)
                got.push_back(kRed);
            else if (g >= 0xF0 && r <= 0x10 && b <= 0x10)
                got.push_back(kGreen);
            else
                ADD_FAILURE() << "neither red nor green: " << line;
        }
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(got, want) << out;
}

void expect_parts(const std::string& report, const std::vector<std::string>& parts) {
    for (const std::string& part : parts)
        EXPECT_NE(report.find(part), std::string::npos) << part << " in " << report;
}

// Frame generation only takes the render thread's spare time. On a slow software renderer an
// interval can lose its generated frame to the clock: the real frame, or the previous interval's
// warp, used up the slot, and the report counts the interval as flushed. Such a run is tried
// again, up to this many runs.
constexpr int kAttempts = 6;

struct FgRun {
    std::string out;    // the whole output
    std::string report; // its last report
};

// Runs the script until a run generates at least `wanted` frames, or until a run falls short
// without any interval flushed (that is no longer the clock), up to kAttempts runs; answers the
// last run. Whatever the clock did, every run presents each of its `intervals` real frames
// through frame generation and either generates that interval's frame or flushes it.
FgRun run_generating(const std::string& env, const std::vector<std::string>& script, long intervals,
                     long wanted) {
    FgRun run;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        run.out = probe_output(env, script);
        const std::vector<std::string> reports = lines_starting(run.out, "\"enabled\":");
        EXPECT_FALSE(reports.empty()) << run.out;
        run.report = reports.empty() ? std::string() : reports.back();
        const long generated = report_number(run.report, "\"generated\":");
        const long flushed = report_number(run.report, "\"flushed\":");
        EXPECT_EQ(report_number(run.report, "\"real\":"), intervals) << run.report;
        EXPECT_EQ(generated + flushed, intervals) << run.report;
        if (generated >= wanted || flushed <= 0 || ::testing::Test::HasFailure()) break;
        std::printf("attempt %d: %ld of %ld intervals flushed by the clock, trying again: %s\n",
                    attempt, flushed, intervals, run.report.c_str());
    }
    return run;
}

// Forced geometry replay on a 15 Hz display at a 7.5 Hz guest rate: every real frame is recorded,
// the camera fit between the last two finds the 94-unit move, the list checks follow the
// displayed buffers, and each real frame from the second pair on is followed by one generated
// frame and then its kept image.
TEST(GlFgProbe, RecordsAndFitsTheRealFrames) {
    const std::vector<std::string> start = {"fg-method 0", "fg 1", "fg-configure 15 7.5",
                                            "render-thread 2"};
    constexpr long kIntervals = 5;
    const FgRun run = run_generating("PSX_FRAME_GEN_FORCE=1",
                                     start + sequence(8) + settled_report() +
                                         std::vector<std::string>{"fg-counts"},
                                     kIntervals, kIntervals);
    const std::string& r = run.report;
    EXPECT_EQ(lines_starting(run.out, "generated="), std::vector<std::string>{"generated=5 real=5"})
        << run.out;
    expect_parts(r,
                 {"\"generated\":5,\"real\":5,\"flips\":8,\"dups\":0,\"flushed\":0,",
                  "\"last_n\":1,\"slots\":2,\"flip_vblanks\":1,",
                  "\"prims\":96,\"views\":1,\"pairs\":63,\"inliers\":63,", "\"src_triangles\":768,",
                  "\"place_camera\":288,", "\"cam_angle_deg\":0.000,\"cam_shift\":94.0,",
                  "\"verdict_ok\":1,", "\"rejected\":0,", "\"noplan_why\":\"\","});
    // The real frames' cost is measured while frame generation is on.
    EXPECT_EQ(r.find("\"real_ms\":0.000,"), std::string::npos) << r;
    const FgRun dup = run_generating(
        "PSX_FRAME_GEN_FORCE=1",
        start + sequence(8) + std::vector<std::string>{"present 0 240 320 240"} + settled_report(),
        kIntervals, kIntervals);
    expect_parts(dup.report, {"\"generated\":5,", "\"flips\":8,\"dups\":1,"});
    // The last generated frame lies halfway between the older picture (red and green meet at
    // column 160) and the newer (at 184): red at 166, green at 182.
    const FgRun resized = run_generating(
        "PSX_FRAME_GEN_FORCE=1",
        start + sequence(8) +
            std::vector<std::string>{"fg-scene 0 0 0", "frame", "present 0 0 256 240"} +
            settled_report({"fg-peek 166 360", "fg-peek 182 360"}),
        kIntervals, kIntervals);
    expect_parts(resized.report,
                 {"\"generated\":5,",
                  "\"noplan_why\":\"display size changed 320x240@0,240 -> 256x240@0,0\""});
    expect_pixels(resized.out, {kRed, kGreen});
}

// The same real frames presented through a native-wide surface are generated in between too (how
// many depends on when the ticks ran: at least one).
TEST(GlFgProbe, NativeWideFramesAreGeneratedToo) {
    const FgRun run = run_generating(
        "PSX_FRAME_GEN_FORCE=1",
        std::vector<std::string>{"fg-method 0", "fg 1", "fg-configure 15 7.5", "wide 400 40",
                                 "wide-target 0", "render-thread 2"} +
            sequence(8, "0", true) + settled_report() + std::vector<std::string>{"fg-counts"},
        5, 1);
    const std::vector<std::string> counts = lines_starting(run.out, "generated=");
    ASSERT_EQ(counts.size(), 1u) << run.out;
    EXPECT_GE(std::atoi(counts[0].c_str() + std::strlen("generated=")), 1) << run.out;
    expect_parts(run.report, {"\"flips\":8,", "\"noplan_why\":\"\","});
}

// Without force: a long hold keeps every real frame unplanned, and a camera turned by more than
// 0.35 radian between two frames fails the fit.
TEST(GlFgProbe, GatesWithoutForce) {
    const std::string held =
        last_report("", std::vector<std::string>{"fg 1", "fg-configure 15 7.5", "fg-hold 0 10",
                                                 "render-thread 2"} +
                            sequence(6) + settled_report());
    expect_parts(held, {"\"generated\":0,", "\"not_planned\":3,", "\"np\":[0,0,3,0]",
                        "\"last_hold\":\"dynres stepped down\""});
    EXPECT_GT(held_s(held), 5.0);
    const std::string turned =
        last_report("", std::vector<std::string>{"fg 1", "fg-configure 15 7.5", "render-thread 2"} +
                            sequence(6, "21") + settled_report());
    expect_parts(turned, {"\"generated\":0,", "\"rejected\":3,",
                          "\"reject_why\":\"camera turned too far\""});
}

// Forced depth reprojection: from the third real frame on each generated frame moves the kept
// picture of the newer frame along its depth map, with the older frame's map filling the holes;
// the last generated frame lies halfway between the two pictures.
TEST(GlFgProbe, ReprojectsTheKeptPictures) {
    constexpr long kIntervals = 3;
    const FgRun run = run_generating(
        "PSX_FRAME_GEN_FORCE=1",
        std::vector<std::string>{"fg-method 1", "fg 1", "fg-configure 15 7.5", "render-thread 2"} +
            sequence(6, "0", false, kWarpedFrameSpacingMs) +
            settled_report({"fg-peek 166 360", "fg-peek 182 360"}),
        kIntervals, kIntervals);
    const std::string& r = run.report;
    expect_parts(r, {"\"reproject\":1,", "\"generated\":3,", "\"reproject_fallback\":0,",
                     "\"rp_zn\":288,", "\"pz_scale\":1.0000,"});
    // Every generated frame is a reprojection.
    EXPECT_EQ(report_number(r, "\"reprojected\":"), kIntervals) << r;
    EXPECT_GE(report_number(r, "\"rp_older\":"), 1) << r;
    expect_pixels(run.out, {kRed, kGreen});
}

// A generated frame shows the on-screen message of the real frame it follows: the screenshot of
// the first generated frame has the blue 64 x 32 message block at the top left (a 480-line window
// draws it 1:1 at the 8-pixel margin).
TEST(GlFgProbe, GeneratedFramesKeepTheOverlay) {
    TempDir dir("fg-probe-osd");
    const std::string shot = (dir / "generated.png").string();
    const FgRun run = run_generating(
        "PSX_FRAME_GEN_FORCE=1 PSX_PRESENT_SHOT_GENERATED=1",
        std::vector<std::string>{"fg-method 0", "fg 1", "fg-configure 15 7.5", "render-thread 2",
                                 "osd-message FF0000FF", "screenshot " + shot} +
            sequence(8) + settled_report() + std::vector<std::string>{"fg-counts"},
        5, 1);
    const std::vector<std::string> counts = lines_starting(run.out, "generated=");
    ASSERT_EQ(counts.size(), 1u) << run.out;
    ASSERT_GE(std::atoi(counts[0].c_str() + std::strlen("generated=")), 1) << run.out;
    const std::vector<uint8_t> png = fenwarp_test::read_bytes(shot);
    ASSERT_FALSE(png.empty()) << run.out;
    EXPECT_EQ(fenwarp_test::png_pixel(png, 20, 20), (std::vector<uint8_t>{0x00, 0x00, 0xFF}));
    // Beside the block the generated picture itself shows: the red half of the scene.
    EXPECT_EQ(fenwarp_test::png_pixel(png, 100, 20), (std::vector<uint8_t>{0xF8, 0x00, 0x00}));
}

} // namespace
