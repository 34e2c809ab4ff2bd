// Stereo and local pairs on the OpenGL renderer (rpass-probe --gl, which shares gl-probe's
// commands): availability, eye passes that roll back, the staged read-back, publication with its
// dumps, the presentation switches and the side-by-side present, and whole pairs run through the
// pair transaction.
#include "rpass_probe_run.h"
#include "support/png_pixels.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fenwarp_test::png_pixel;

const std::vector<uint8_t> kRedPx = {248, 0, 0}, kBluePx = {0, 0, 248}, kBlackPx = {0, 0, 0};

// A red left eye and a blue right eye over (0, 0, 320, 240), both kept.
const char* const kEyes = "stereo-begin 0 0 320 240\ngp0 020000FF 00000000 00F00140\n"
                          "stereo-end 0 1\nstereo-begin 0 0 320 240 1\n"
                          "gp0 02FF0000 00000000 00F00140\nstereo-end 1 1\n";
// RED at 0x80130000 and BLUE at 0x80131000: a GP0 fill of (0, 0, 320, 240) in red or blue.
const char* const kColours =
    "word 80130000 3C081F80 3C090200 352900FF AD091810 AD001810 3C0900F0 35290140 AD091810 "
    "00000000\n"
    "word 80131000 3C081F80 3C0902FF 35290000 AD091810 AD001810 3C0900F0 35290140 AD091810 "
    "00000000\n";
const char* const kRedBlue = "80130000 80130024 80131000 80131024";

class RpassGlStereo : public ::testing::Test {
  protected:
    RpassGlStereo() : dir_("rpass-gl-stereo") {}
    // Runs in the test's folder, which is also where dump folders are named from.
    std::string run(const std::string& options, const std::string& script,
                    const std::string& env = "") {
        return rpass_test::run_probe(dir_.path(), "--gl " + options, script,
                                     "cd '" + dir_.path().string() + "' && PSX_GL_HIRES_WINDOW=0 " +
                                         env);
    }
    static bool has(const std::string& out, const std::string& line) {
        return rpass_test::has_line(out, line);
    }
    std::vector<uint8_t> png(const std::string& name, uint32_t* w, uint32_t* h) {
        const std::vector<uint8_t> bytes = fenwarp_test::read_bytes(dir_.path() / name);
        fenwarp_test::png_size(bytes, w, h);
        return bytes;
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    fenwarp_test::TempDir dir_;
};

TEST_F(RpassGlStereo, AvailabilityOfBothEyeKinds) {
    const struct {
        const char* options;
        const char* setup;
        const char* env;
        const char* want;
    } cases[] = {
        {"", "", "", "stereo=0 local=0"},
        // Wide targets and dual raster refuse a stereo eye but not a local-pair eye.
        {"", "wide 426 53\n", "", "stereo=2 local=0"},
        {"--dual", "", "", "stereo=2 local=0"},
        {"", "", "PSX_RENDER_PASS_REFUSE=1", "stereo=2 local=2"},
    };
    for (const auto& c : cases) {
        const std::string out = run(c.options, std::string(c.setup) + "stereo-avail\n", c.env);
        EXPECT_TRUE(has(out, c.want)) << c.options << " " << c.setup << c.env << "\n" << out;
    }
}

TEST_F(RpassGlStereo, EyesRollBackAndReadBackAsOnePicture) {
    const std::string out =
        run("", std::string("peek 0 0 2 1\n") + kEyes +
                    "peek 0 0 2 1\nstereo-readback 320 240\nstereo-readback 1025 512\n"
                    "stereo-readback 320 0\nstereo-readback 1024 512\n");
    // Both eyes ran, and VRAM shows what it showed before the first.
    EXPECT_EQ(rpass_test::count_of(out, "begin=1\nend=1\n"), 2u) << out;
    EXPECT_EQ(rpass_test::count_of(out, "\n0000 0000\n"), 2u) << out;
    EXPECT_EQ(rpass_test::count_of(out, "readback=1 left=F80000 right=0000F8\n"), 2u) << out;
    EXPECT_EQ(rpass_test::count_of(out, "readback=0\n"), 2u) << out;
}

TEST_F(RpassGlStereo, PublishedPairIsDumpedAndRecorded) {
    std::filesystem::create_directory(dir_.path() / "pairs");
    const std::string out =
        run("", std::string("stereo-dump-arm pairs 2\n") + kEyes +
                    "stereo-publish 1 0 -32 0 0 32 0 0\nstereo-records 100\nstereo-diag\n"
                    // Only the left eye kept: nothing is published, the pair stays.
                    "stereo-stage-reset\nstereo-begin 0 0 320 240\nstereo-end 0 1\n"
                    "stereo-publish 2 0 0 0 0 0 0 0\nstereo-diag\n"
                    // Eyes too large to keep at this size are refused at the begin.
                    "stereo-begin 1 0 1024 512\n");
    for (const char* line :
         {"publish=1", "records=1",
          "record pair_id=1 guest_cycle=0 width=320 height=240 view=-32,0,0,32,0,0",
          "pair_id=1 guest_cycle=0 presents=0 valid=1 staged_mask=0 mode=0 width=320 height=240",
          "publish=0",
          "pair_id=1 guest_cycle=0 presents=0 valid=1 staged_mask=1 mode=0 width=320 height=240",
          "begin=0"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    const struct {
        const char* name;
        uint32_t w;
        std::vector<uint8_t> left, right;
    } files[] = {
        {"pairs/p000001_left.png", 320, kRedPx, kRedPx},
        {"pairs/p000001_right.png", 320, kBluePx, kBluePx},
        {"pairs/p000001_sbs.png", 640, kRedPx, kBluePx},
    };
    for (const auto& f : files) {
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> bytes = png(f.name, &w, &h);
        EXPECT_EQ(w, f.w) << f.name;
        EXPECT_EQ(h, 240u) << f.name;
        EXPECT_EQ(png_pixel(bytes, 0, 0), f.left) << f.name;
        EXPECT_EQ(png_pixel(bytes, static_cast<int>(w) - 1, 239), f.right) << f.name;
    }
    // Published whole: no temporary file is left beside them.
    int entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(dir_.path() / "pairs"))
        ++entries;
    EXPECT_EQ(entries, 3);
}

// At scale 8 a 640 x 480 eye (four such images pass 256 MiB) rolls back without being kept, so
// its pair can neither be read back nor published; a 320 x 240 eye is kept.
TEST_F(RpassGlStereo, EyeTooLargeToKeep) {
    const std::string out =
        run("--scale 8", "stereo-begin 0 0 640 480\nstereo-end 0 1\nstereo-begin 0 0 640 480 1\n"
                         "stereo-end 1 1\nstereo-readback 320 240\n"
                         "stereo-publish 1 0 0 0 0 0 0 0\nstereo-begin 0 0 320 240\n"
                         "stereo-end 0 1\nstereo-diag\n");
    EXPECT_NE(out.find("begin=1\nend=0\nbegin=1\nend=0\nreadback=0\npublish=0\nbegin=1\nend=1\n"
                       "pair_id=0 guest_cycle=0 presents=0 valid=0 staged_mask=1 "),
              std::string::npos)
        << out;
}

// 500 dumps arm 100; the 101st pair still writes its files but adds no capture record.
TEST_F(RpassGlStereo, DumpsAreCappedAtOneHundredRecords) {
    std::filesystem::create_directory(dir_.path() / "small");
    std::string script = "stereo-dump-arm small 500\n";
    for (int id = 1; id <= 101; ++id)
        script += "stereo-stage-reset\nstereo-begin 0 0 8 8\nstereo-end 0 1\n"
                  "stereo-begin 0 0 8 8 1\nstereo-end 1 1\nstereo-publish " +
                  std::to_string(id) + " 0 0 0 0 0 0 0\n";
    const std::string out = run("", script + "stereo-records 200\n");
    EXPECT_TRUE(has(out, "records=100")) << out;
    EXPECT_TRUE(exists("small/p000100_sbs.png"));
    EXPECT_FALSE(exists("small/p000101_sbs.png"));
    // Without a folder (or with a link in its place) the pair is published without files.
    std::filesystem::create_directory(dir_.path() / "real");
    std::filesystem::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
    const std::string linked =
        run("", std::string("stereo-dump-arm link 1\n") + kEyes +
                    "stereo-publish 7 0 0 0 0 0 0 0\nstereo-dump-arm missing 1\n"
                    "stereo-stage-reset\n" +
                    kEyes + "stereo-publish 8 0 0 0 0 0 0 0\n");
    EXPECT_EQ(rpass_test::count_of(linked, "publish=1\n"), 2u) << linked;
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "real"));
    EXPECT_FALSE(exists("missing"));
}

TEST_F(RpassGlStereo, PairPresentedSideBySideWhileFresh) {
    const std::string out = run(
        "", std::string(kEyes) +
                "stereo-publish 1 0 -32 0 0 32 0 0\nstereo-mode 2\nstereo-mode 1\n"
                "screenshot shot.png\npresent 0 0 320 240\npres\nstereo-diag\n"
                // One cycle more than 24 frames later the pair is stale; at 24 frames it is not.
                "cycle 13547521\npresent 0 0 320 240\npres\ncycle 13547520\n"
                "present 0 0 320 240\npres\n"
                // The local-pair presentation withdraws the stereo pair.
                "local-pair-mode 1\nstereo-diag\nlocal-pair-mode 1\n");
    EXPECT_TRUE(has(out, "mode=0")) << out;
    EXPECT_EQ(rpass_test::count_of(out, "kind=5 src=0,0,320,240 dst=0,120,640,240\n"), 2u) << out;
    EXPECT_TRUE(has(out, "kind=0 src=0,0,320,240 dst=0,0,640,480")) << out;
    EXPECT_TRUE(has(out, "pair_id=1 guest_cycle=0 presents=1 valid=1 staged_mask=0 mode=1 "
                         "width=320 height=240"))
        << out;
    EXPECT_NE(out.find("valid=0 staged_mask=0 mode=2"), std::string::npos) << out;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> shot = png("shot.png", &w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(png_pixel(shot, 160, 240), kRedPx);
    EXPECT_EQ(png_pixel(shot, 480, 240), kBluePx);
    EXPECT_EQ(png_pixel(shot, 320, 60), kBlackPx);
}

// With the local-pair presentation on, an ordinary present shows its picture in both halves of an
// 8:3 box; switched off, the picture fills its 4:3 box again.
TEST_F(RpassGlStereo, LocalPairPresentationSharesOnePicture) {
    const std::string out =
        run("", "gp0 020000FF 00000000 00F00140\nlocal-pair-mode 1\nscreenshot shot.png\n"
                "present 0 0 320 240\npres\nlocal-pair-mode 0\npresent 0 0 320 240\npres\n");
    EXPECT_TRUE(has(out, "kind=0 src=0,0,320,240 dst=0,120,640,240")) << out;
    EXPECT_TRUE(has(out, "kind=0 src=0,0,320,240 dst=0,0,640,480")) << out;
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> shot = png("shot.png", &w, &h);
    EXPECT_EQ(png_pixel(shot, 160, 240), kRedPx);
    EXPECT_EQ(png_pixel(shot, 480, 240), kRedPx);
    EXPECT_EQ(png_pixel(shot, 320, 60), kBlackPx);
}

// The OpenXR hooks keep their guards; the store answers "not_compiled" and refuses frames, and
// the eye copy fills a target from the published pair: decoded to linear values for a swapchain
// that is not sRGB (248 -> 239), blitted as it is into an sRGB one.
TEST_F(RpassGlStereo, OpenXrHooks) {
    const std::string out =
        run("", std::string("xr-enable 1\nxr-enable 0\nxr-begin 1025 512\nxr-begin 640 0\n"
                            "xr-native 0 0 0\nxr-native 1 1 nan\nxr-begin 640 480\nxr-end 1\n"
                            "xr-copy-eye 0 64 64\n"
                            // Inside a pass even disabling is refused.
                            "stereo-begin 0 0 320 240\nxr-enable 0\nstereo-end 0 0\n") +
                    kEyes +
                    "stereo-publish 1 0 -32 0 0 32 0 0\nxr-copy-eye 0 64 64\nxr-copy-eye 1 64 64\n"
                    "xr-copy-eye 2 64 64\nxr-session 0x8C43\nxr-copy-eye 1 64 64\n"
                    "xr-session off\nstereo-reset\nxr-copy-eye 0 64 64\n");
    const char* const want = "enable=0 stage=not_compiled\nenable=1 stage=not_compiled\n"
                             "xr-begin=0\nxr-begin=0\nxr-native=0\nxr-native=0\nxr-begin=0\n"
                             "xr-end=0\ncopy=0 pixel=000000\nbegin=1\n"
                             "enable=0 stage=not_compiled\nend=1\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    const std::string copies = "copy=1 pixel=EF0000\ncopy=1 pixel=0000EF\ncopy=0 pixel=000000\n"
                               "copy=1 pixel=0000F8\ncopy=0 pixel=000000\n";
    EXPECT_NE(out.find(copies), std::string::npos) << out;
}

// With a (stand-in) OpenXR session running, the desktop mirror shows the eye that
// PSX_VR_DESKTOP_MIRROR names over the whole 4:3 box, or both eyes for "sbs" and when it is off.
TEST_F(RpassGlStereo, DesktopMirrorShowsTheChosenEye) {
    const struct {
        const char* env;
        const char* mirror;
        const char* dst;
        std::vector<uint8_t> left, right; // pixels at x 160 and 480 of row 240
    } cases[] = {
        {"", "mirror=1 active=1", "dst=0,0,640,480", kRedPx, kRedPx},
        {"PSX_VR_DESKTOP_MIRROR=r", "mirror=3 active=1", "dst=0,0,640,480", kBluePx, kBluePx},
        {"PSX_VR_DESKTOP_MIRROR=sbs", "mirror=2 active=1", "dst=0,120,640,240", kRedPx, kBluePx},
        {"PSX_VR_DESKTOP_MIRROR=0x", "mirror=0 active=0", "dst=0,120,640,240", kRedPx, kBluePx},
    };
    for (const auto& c : cases) {
        const std::string out =
            run("",
                std::string("xr-mirror\n") + kEyes +
                    "stereo-publish 1 0 -32 0 0 32 0 0\nstereo-mode 1\nxr-session 0x8058\n"
                    "xr-mirror\nscreenshot shot.png\npresent 0 0 320 240\npres\n",
                c.env);
        EXPECT_NE(out.find(std::string("mirror=") + c.mirror[7] + " active=0\n"), std::string::npos)
            << c.env << "\n"
            << out;
        EXPECT_TRUE(has(out, c.mirror)) << c.env << "\n" << out;
        EXPECT_TRUE(has(out, std::string("kind=5 src=0,0,320,240 ") + c.dst)) << c.env << "\n"
                                                                              << out;
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> shot = png("shot.png", &w, &h);
        EXPECT_EQ(png_pixel(shot, 160, 240), c.left) << c.env;
        EXPECT_EQ(png_pixel(shot, 480, 240), c.right) << c.env;
    }
}

// The native surface with a stand-in session: each present that draws is handed over as one
// 512 x 240 frame whose end copies the picture (sRGB swapchain: as it is; otherwise decoded to
// linear values, 248 -> 239); a refused quad ends the frame empty; an unchanged frame is not
// skipped while the surface is on.
TEST_F(RpassGlStereo, NativeSurfaceHandedToTheSession) {
    const std::string out =
        run("", "gp0 020000FF 00000000 00F00140\nxr-native 2 1.5 100\nxr-session 0x8C43\n"
                "xr-native 2 1.5 100\npresent 0 0 320 240\nxr-copy-native 64 48\n"
                "xr-session 0x8058\npresent 0 0 320 240\nxr-copy-native 64 48\n"
                "xr-session 0x8058 0\npresent 0 0 320 240\nxr-native 0 0 0\n"
                "present 0 0 320 240\nxr-session off\nxr-copy-native 64 48\n");
    // Switched off, the next present hands nothing over; the copy still reads the picture.
    const char* const want = "xr-native=0\nxr-native=1\nxr-frame-begin 512x240\n"
                             "xr-frame-end submit=1\ncopy=1 pixel=F80000\n"
                             "copy=1 pixel=F80000\nxr-frame-begin 512x240\n"
                             "xr-frame-end submit=1\ncopy=1 pixel=EF0000\n"
                             "copy=1 pixel=EF0000\nxr-frame-begin 512x240\n"
                             "xr-frame-end submit=0\nxr-native=1\ncopy=1 pixel=EF0000\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_EQ(rpass_test::count_of(out, "xr-frame-begin"), 3u) << out;
}

// Whole pairs through the pair transaction: the eyes roll back, the pairs are published and
// dumped, presented, read back by a capture pair, and a local pair counts too.
TEST_F(RpassGlStereo, PairsThroughTheTransaction) {
    std::filesystem::create_directory(dir_.path() / "pairs");
    const std::string pair = std::string("stereo 0 0 320 240 1 ") + kRedBlue + "\n";
    const std::string out =
        run("",
            std::string(kColours) + "peek 0 0 2 1\nstereo-dump-arm pairs 2\n" + pair + pair + pair +
                "peek 0 0 2 1\nstereo-stats\nstereo-present 1\npresent 0 0 320 240\n"
                "pres\nlocal-pair 0 0 320 240 1 " +
                kRedBlue + "\ncapture 0 0 320 240 614400 " + kRedBlue +
                "\ncapture 0 0 16 16 1024 " + kRedBlue + "\nstereo-stats\n",
            "PSX_RENDER_PASS_VERIFY=1 PSX_STEREO_SHED=0");
    EXPECT_EQ(rpass_test::count_of(out, "stereo -> 1\n"), 3u) << out;
    EXPECT_EQ(rpass_test::count_of(out, "\n0000 0000\n"), 2u) << out;
    for (const char* line :
         {"pairs=3", "failed=0", "last_pair_id=3", "checkpoint_saves=3", "checkpoint_reuses=3",
          "kind=5 src=0,0,320,240 dst=0,120,640,240", "local-pair -> 1", "capture -> 1",
          "left=F80000 right=0000F8", "capture -> 0", "pairs=4", "attempts=4"})
        EXPECT_TRUE(has(out, line)) << line << "\n" << out;
    EXPECT_TRUE(exists("pairs/p000001_left.png"));
    EXPECT_TRUE(exists("pairs/p000002_sbs.png"));
    EXPECT_FALSE(exists("pairs/p000003_sbs.png"));
}

// The debug server's view of the same pairs: the published pair, the capture records of the two
// dumped pairs and one frame-trace record per published pair; without baseline reuse every eye
// saves its own checkpoint.
TEST_F(RpassGlStereo, DebugRepliesAboutPairs) {
    std::filesystem::create_directory(dir_.path() / "pairs");
    const std::string pair = std::string("stereo 0 0 320 240 1 ") + kRedBlue + "\n";
    const std::string script = std::string(kColours) +
                               R"(dbg {"cmd":"stereo_dump","count":2,"path":"pairs","id":1})" +
                               "\n" + pair + pair + pair + R"(dbg {"cmd":"stereo_stats","id":2})" +
                               "\n" + R"(dbg {"cmd":"frame_trace","id":3})" + "\n";
    const std::string env =
        "PSX_RENDER_PASS_VERIFY=1 PSX_FRAME_TRACE=1 PSX_STEREO_SHED=0 PSX_STEREO_SHED_BUDGET_MS=999";
    const std::string out = run("", script, env);
    EXPECT_TRUE(has(out, R"({"id":1,"ok":true,"count":2})")) << out;
    for (const char* piece :
         {R"("attempts":3,"pairs":3,"refused":0,"failed":0,"shed":0,)", R"("last_pair_id":3,)",
          R"("eye_view":[[-32,0,0],[32,0,0]],"last_eye":1,"last_failure":"",)",
          R"("budget_ms":999.000,"budget_source":2,"checkpoint_saves":3,"checkpoint_reuses":3,)",
          R"("published":{"valid":1,"pair_id":3,)", R"("width":320,"height":240,)",
          R"({"pair_id":1,"guest_cycle":0,"width":320,"height":240,"left_eye":0,"right_eye":1,)"
          R"("view_offset":[[-32,0,0],[32,0,0]]},{"pair_id":2,)",
          R"("enabled":1,"capacity":)", R"("count":3,)"})
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    EXPECT_EQ(out.find(R"("eye_hashes":["0000000000000000")"), std::string::npos) << out;
    // Every traced pair was published (flag bit 0).
    EXPECT_EQ(rpass_test::count_of(out, R"("flags":)"), 3u) << out;
    for (size_t at = out.find(R"("flags":)"); at != std::string::npos;
         at = out.find(R"("flags":)", at + 1))
        EXPECT_EQ(std::strtoul(out.c_str() + at + 8, nullptr, 10) & 1u, 1u) << out;
    const std::string fresh = run("",
                                  std::string(kColours) + pair + pair + pair +
                                      R"(dbg {"cmd":"stereo_stats","id":2})" + "\n",
                                  env + " PSX_STEREO_BASELINE=0");
    EXPECT_NE(fresh.find(R"("checkpoint_saves":6,"checkpoint_reuses":0,)"), std::string::npos)
        << fresh;
}

} // namespace
