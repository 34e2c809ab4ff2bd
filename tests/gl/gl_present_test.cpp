// Presentation in process: the present-thread wish, the swap-gap histogram, the bezel, gamma
// and scanline settings, and the present ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_dynres.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "gl_test_support.h"
#include "host_base/diag_file.h"
#include "host_base/host_png.h"
#include "platform/platform_sdl3.h"
#include "psx/content/fmv_hd.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/host_shot.h"
#include "support/png_pixels.h"
#include "support/test_support_files.h"

namespace {

// The swap timing switch is read once per process, at the first swap of whichever case runs
// first, so it is set before any case.
const int kTimingOn = setenv("PSX_PRESENT_TIMING", "1", 1);

int counted_gaps() {
    char buf[1024];
    gl_renderer_swap_timing_json(buf, sizeof buf);
    const std::string json = buf;
    EXPECT_EQ(json.rfind("\"measured\":1,\"gap_ms\":[", 0), 0u) << json;
    int total = 0;
    for (size_t at = json.find('[') + 1; at < json.size() && json[at] != ']';) {
        total += std::stoi(json.substr(at));
        at = json.find_first_of(",]", at);
        if (json[at] == ',') ++at;
    }
    return total;
}

std::string present_thread_json() {
    char buf[512];
    gl_renderer_present_thread_json(buf, sizeof buf);
    return buf;
}

TEST(GlPresent, PresentThreadWishKeepsTwoToFourSlots) {
    const struct {
        int on, slots;
        const char* want;
    } cases[] = {{1, 9, "\"slots\":4,"},
                 {1, 0, "\"slots\":2,"},
                 {0, 3, "\"slots\":3,"},
                 {1, 2, "\"slots\":2,"},
                 {1, 4, "\"slots\":4,"}};
    for (const auto& c : cases) {
        gl_renderer_set_present_thread(c.on, c.slots);
        const std::string json = present_thread_json();
        EXPECT_EQ(json.rfind("\"present_thread\":{\"active\":0,", 0), 0u) << json;
        EXPECT_NE(json.find(c.want), std::string::npos) << c.on << "," << c.slots << ": " << json;
        EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    }
}

TEST(GlPresent, JsonWritersNeverWritePastTheBuffer) {
    char big[1024];
    const int whole = gl_renderer_present_thread_json(big, sizeof big);
    ASSERT_GT(whole, 16);
    std::vector<char> small(17, 'x');
    small.push_back('#');
    EXPECT_EQ(gl_renderer_present_thread_json(small.data(), 17), whole);
    EXPECT_EQ(small[16], '\0');
    EXPECT_EQ(small[17], '#');
    char swaps[40];
    swaps[sizeof swaps - 1] = '#';
    const int n = gl_renderer_swap_timing_json(swaps, sizeof swaps - 1);
    EXPECT_GE(n, static_cast<int>(sizeof swaps - 1));
    EXPECT_EQ(swaps[sizeof swaps - 1], '#');
}

class GlPresentContext : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(gl_test_start(1, false)); }
    void TearDown() override { gl_test_stop(); }
};

TEST_F(GlPresentContext, SwapGapsAreCountedWhenTimingIsOn) {
    ASSERT_EQ(kTimingOn, 0);
    gl_renderer_present_blank();
    const int before = counted_gaps();
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_blank();
    // One gap per swap after the first, whichever millisecond bucket it fell in.
    EXPECT_EQ(counted_gaps() - before, 3);
}

TEST_F(GlPresentContext, BezelIsSetAndClearedAndGammaForcesRedraws) {
    const std::vector<uint8_t> rgba(4 * 4 * 4, 0x80);
    EXPECT_EQ(gl_renderer_set_bezel(rgba.data(), 4, 4), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);

    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t skipped = 0, swapped = 0;
    int32_t forced = -1;
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, &forced);
    EXPECT_EQ(skipped, 1u);
    const struct {
        float in, want;
    } gammas[] = {{2.2f, 2.2f}, {0.1f, 0.5f}, {9.0f, 3.0f}, {1.004f, 1.0f}};
    for (const auto& g : gammas) {
        gl_renderer_set_post_gamma(g.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), g.want);
    }
    // A changed gamma asks for two full redraws.
    gl_renderer_set_post_gamma(2.0f);
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, &forced);
    EXPECT_EQ(swapped, 2u);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(forced, 0);
    gl_renderer_set_post_gamma(1.0f);

    float strength = 0.0f;
    EXPECT_EQ(gl_renderer_set_scanlines(5, 1.5f), 1);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    EXPECT_EQ(gl_renderer_set_scanlines(0, 0.5f), 0);
}

// Following guest frame flips, a VBlank without a new frame captures nothing (its interval still
// presents blends), and the held picture is then a copy of the frame.
TEST_F(GlPresentContext, FlipTimingSkipsRepeatedFramesAndHoldsTheLastOne) {
    gl_renderer_set_interpolation(1, 60.0, 60.0, 20.0, 0);
    gl_renderer_set_interpolation_source(1);
    gl_renderer_invalidate_present();
    uint64_t swaps0 = 0, swaps1 = 0, captures0 = 0, duplicates0 = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps0);
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures0, &duplicates0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    int32_t history = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, &history, nullptr, nullptr, &swaps1);
    gl_renderer_interpolation_source_diag(nullptr, nullptr, &captures, &duplicates);
    EXPECT_EQ(history, 1);
    EXPECT_GE(swaps1 - swaps0, 3u);
    EXPECT_EQ(captures - captures0, 1u);
    EXPECT_EQ(duplicates - duplicates0, 1u);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    gl_renderer_set_interpolation(0, 60.0, 0.0, 20.0, 0);
    gl_renderer_set_interpolation_source(0);
}

TEST_F(GlPresentContext, PresentRingKeepsTheLast4096Records) {
    const uint64_t start = gl_renderer_pres_total();
    for (int i = 0; i < 4097; ++i)
        gl_renderer_present_blank();
    GlPresRecord r{};
    EXPECT_EQ(gl_renderer_pres_total() - start, 4097u);
    EXPECT_EQ(gl_renderer_pres_get(start, &r), 0);
    EXPECT_EQ(gl_renderer_pres_get(start + 1, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total(), &r), 0);
}

// The host's pictures over a present, read back from the unswapped window inside the host's own
// draw callback (which runs after the pictures and before the swap). The window is 640 x 480, so
// images are drawn 1:1 with an 8-pixel margin.
constexpr int kWinW = 640, kWinH = 480;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

struct OverlayFake {
    std::vector<uint32_t> message = std::vector<uint32_t>(16 * 8, kRed);
    std::vector<uint32_t> volume = std::vector<uint32_t>(4 * 10, kGreen);
    std::vector<uint32_t> menu;
    int needs = 0;
    int done = 0;
    std::vector<std::pair<int, int>> probes; // top-left window coordinates read in the callback
    std::vector<uint32_t> seen;              // 0xRRGGBB of each probe
};
OverlayFake g_fake;

int fake_image(std::vector<uint32_t>& v, int w, uint32_t** p, int* pw, int* ph) {
    if (v.empty()) return 0;
    *p = v.data();
    *pw = w;
    *ph = static_cast<int>(v.size()) / w;
    return 1;
}

uint32_t window_rgb(int x, int y) {
    using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
    static const auto read = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
    constexpr unsigned kRgba = 0x1908, kUnsignedByte = 0x1401;
    uint8_t px[4] = {};
    read(x, kWinH - 1 - y, 1, 1, kRgba, kUnsignedByte, px);
    return static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2];
}

const GlHostOverlay kFakeOverlay{
    [] { return g_fake.needs; },
    [](uint32_t** p, int* w, int* h) { return fake_image(g_fake.message, 16, p, w, h); },
    [](uint32_t** p, int* w, int* h) { return fake_image(g_fake.volume, 4, p, w, h); },
    nullptr,
    nullptr,
    [](uint32_t** p, int* w, int* h) { return fake_image(g_fake.menu, 2, p, w, h); },
    nullptr,
    [](int w, int h) {
        EXPECT_EQ(w, kWinW);
        EXPECT_EQ(h, kWinH);
        for (const auto& [x, y] : g_fake.probes)
            g_fake.seen.push_back(window_rgb(x, y));
    },
    [] { ++g_fake.done; }};

class GlHostOverlayTest : public GlPresentContext {
  protected:
    void SetUp() override {
        GlPresentContext::SetUp();
        g_fake = OverlayFake{};
        gl_renderer_set_host_overlay(&kFakeOverlay);
    }
    void TearDown() override {
        gl_renderer_set_host_overlay(nullptr);
        GlPresentContext::TearDown();
    }
};

TEST_F(GlHostOverlayTest, MessageAndVolumeImagesAreDrawnWhereTheHostPlacesThem) {
    g_fake.probes = {{8, 8}, {23, 15}, {24, 8}, {628, 235}, {631, 244}, {627, 235}, {320, 240}};
    gl_renderer_present_blank();
    const std::vector<uint32_t> want = {0xFF0000, 0xFF0000, 0, 0x00FF00, 0x00FF00, 0, 0};
    EXPECT_EQ(g_fake.seen, want);
    EXPECT_EQ(g_fake.done, 1) << "the host hears once per present";

    // The menu picture covers the whole window, over the other images.
    g_fake.menu = std::vector<uint32_t>(2 * 2, kBlue);
    g_fake.seen.clear();
    gl_renderer_present_blank();
    EXPECT_EQ(g_fake.seen, std::vector<uint32_t>(want.size(), 0x0000FF));
}

TEST_F(GlHostOverlayTest, AnImagePastTheRightEdgeIsSqueezedIntoWhatRemains) {
    // 400 columns, red then blue, at x = 600 of a 640-pixel window: drawn into 40 columns.
    std::vector<uint32_t> image(400 * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 400; ++x)
            image[y * 400 + x] = x < 200 ? kRed : kBlue;
    gl_renderer_present_blank();
    gl_draw_osd_image(image.data(), 400, 2, 400, 20, 600, 100, kWinW, kWinH);
    EXPECT_EQ(window_rgb(600, 100), 0xFF0000u);
    EXPECT_EQ(window_rgb(619, 110), 0xFF0000u);
    EXPECT_EQ(window_rgb(620, 110), 0x0000FFu);
    EXPECT_EQ(window_rgb(639, 119), 0x0000FFu);
    EXPECT_EQ(window_rgb(599, 110), 0u);
    EXPECT_EQ(window_rgb(620, 120), 0u);
}

TEST_F(GlHostOverlayTest, APictureTheHostMustShowIsNotSkipped) {
    uint64_t skipped = 0, swapped = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    g_fake.needs = 1;
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(swapped, 3u);
    g_fake.needs = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    EXPECT_EQ(skipped, 1u);
}

// The host's present hooks: latency stages 2 and 3 around each swap of a present, one swap
// result per window swap, the composition of each recorded present, and vsync owning the cadence
// keeps an unchanged frame from being skipped.
struct HookFake {
    std::vector<int> stages;
    int swaps = 0, vsync = 0;
    std::vector<std::vector<int>> composed;
};
HookFake g_hooks;

const GlHostPresentHooks kFakeHooks{
    [](int stage) { g_hooks.stages.push_back(stage); }, [](int ok) { g_hooks.swaps += ok; },
    [](int path, int scale, int sw, int sh, int ww, int wh, int dw, int dh) {
        g_hooks.composed.push_back({path, scale, sw, sh, ww, wh, dw, dh});
    },
    [] { return g_hooks.vsync; }};

TEST_F(GlPresentContext, HostHooksHearEachPresent) {
    g_hooks = HookFake{};
    gl_renderer_set_host_present_hooks(&kFakeHooks);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_hooks.stages, (std::vector<int>{2, 3}));
    EXPECT_EQ(g_hooks.swaps, 1);
    ASSERT_EQ(g_hooks.composed.size(), 1u);
    EXPECT_EQ(g_hooks.composed[0], (std::vector<int>{2, 1, 320, 240, 640, 480, 640, 480}));
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(g_hooks.stages, (std::vector<int>{2, 3, 2, 3}));
    EXPECT_EQ(g_hooks.swaps, 2);

    uint64_t skipped = 0, swapped = 0;
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    g_hooks.vsync = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skipped, &swapped, nullptr, nullptr);
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(swapped, 1u);
    gl_renderer_set_host_present_hooks(nullptr);
    g_hooks.vsync = 0;
}

// The whole window as presented.
std::vector<uint32_t> window_picture() {
    std::vector<uint32_t> px;
    for (int y = 0; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x)
            px.push_back(window_rgb(x, y));
    return px;
}

// A held VRAM picture is the window its present showed, though VRAM, the scanlines and the bezel
// changed before the hold asked for it: smooth or not, in the whole window or in a box beside a
// bezel.
TEST_F(GlPresentContext, HeldVramPictureIsTheWindowItsPresentShowed) {
    constexpr int kW = 320, kH = 240;
    std::vector<uint8_t> bezel(2 * 2 * 4); // 2 x 2 RGBA texels of distinct colours
    for (size_t i = 0; i < bezel.size(); ++i)
        bezel[i] = static_cast<uint8_t>(i * 67);
    const struct {
        int smooth, scanlines, wide;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        for (int i = 0; i < 8; ++i)
            GL_BACKEND.fill_rect(i * 40, i * 30, kW - i * 80, kH - i * 60,
                                 static_cast<uint16_t>(0x1234 * (i + 1) & 0x7FFF));
        gl_renderer_set_scanlines(c.scanlines, 0.7f);
        gl_renderer_set_display_aspect(c.wide ? 16 : 4, c.wide ? 9 : 3);
        gl_renderer_set_bezel(c.wide ? bezel.data() : nullptr, 2, 2);
        gl_renderer_invalidate_present();
        ASSERT_EQ(gl_renderer_present_vram(0, 0, kW, kH, c.smooth, 0), 1);
        const std::vector<uint32_t> shown = window_picture();
        GL_BACKEND.fill_rect(0, 0, kW, kH, 0x7C00);
        gl_renderer_set_scanlines(!c.scanlines, 0.3f);
        gl_renderer_set_bezel(nullptr, 0, 0);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        const std::vector<uint32_t> held = window_picture();
        ASSERT_EQ(held.size(), shown.size());
        size_t differing = 0;
        for (size_t i = 0; i < held.size(); ++i)
            differing += held[i] != shown[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "smooth " << c.smooth << " scanlines " << c.scanlines
                                 << " wide " << c.wide;
    }
    gl_renderer_set_scanlines(0, 0.5f);
    gl_renderer_set_display_aspect(4, 3);
}

// A held game picture (published by interpolation) is shown in its 4:3 box, and in both halves
// of the 8:3 pair box while the local-pair presentation is on.
TEST_F(GlPresentContext, HeldGamePictureIsSharedWithALocalPair) {
    const std::vector<uint32_t> red(4 * 3, 0xFFFF0000u);
    const GLuint tex = gl_make_texture(GL_RGBA8, 4, 3, GL_BGRA, GL_UNSIGNED_BYTE);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 3, GL_BGRA, GL_UNSIGNED_BYTE, red.data());
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    const struct {
        int local;
        uint32_t top_middle; // (320, 60): inside the 4:3 box, above the pair box
    } cases[] = {{0, 0xFF0000u}, {1, 0u}};
    for (const auto& c : cases) {
        gl_renderer_local_pair_set_presentation(c.local);
        hold_publish(tex, 4, 3, 0, 0);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        // The window copy the hold keeps now is what was shown: show it again and read it.
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(window_rgb(160, 240), 0xFF0000u) << c.local;
        EXPECT_EQ(window_rgb(480, 240), 0xFF0000u) << c.local;
        EXPECT_EQ(window_rgb(320, 60), c.top_middle) << c.local;
    }
    gl_renderer_local_pair_set_presentation(0);
    g_gl_api.p_glDeleteTextures(1, &tex);
}

// The picture program built for one kind of draw shows exactly what the general program shows:
// every sharpening mode, with and without chroma smoothing, scanlines and gamma, at a shrink
// and at an enlargement.
TEST_F(GlPresentContext, EachPictureVariantDrawsWhatTheGeneralProgramDraws) {
    constexpr int kW = 24, kH = 16;
    std::vector<uint32_t> texels(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
        texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u) >> 8;
    const GLuint tex = gl_make_texture(GL_RGBA8, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
    g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE,
                               texels.data());
    const struct { int w, h; } boxes[] = {{200, 150}, {13, 9}};
    const auto draw = [&](const glr::PictureDraw& d, int w, int h) {
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        g_gl_api.p_glViewport(0, 0, 640, 480);
        g_gl_api.p_glClearColor(0, 0, 0, 1);
        g_gl_api.p_glClear(GL_COLOR_BUFFER_BIT);
        g_gl_api.p_glViewport(0, 0, w, h);
        g_gl_api.p_glActiveTexture(GL_TEXTURE0);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
        g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g_gl_api.p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        present_program_draw(d);
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl_api.p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        g_gl_api.p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return rgba;
    };
    for (int mode = 0; mode < glr::kPictureVariants; ++mode) {
        for (const auto& box : boxes) {
            glr::PictureDraw d;
            d.sharp = mode & 3;
            d.chroma = (mode & 4) != 0;
            d.tex_size[0] = kW;
            d.tex_size[1] = kH;
            d.sharp_scale[0] = static_cast<float>(box.w) / kW;
            d.sharp_scale[1] = static_cast<float>(box.h) / kH;
            if ((mode & 8) != 0) {
                d.scanline_strength = 0.6f;
                d.scanline_lines = kH;
                d.scanline_scale = static_cast<float>(box.h) / kH;
            }
            d.gamma = (mode & 16) != 0 ? 2.2f : 1.0f;
            d.uv[0] = 0.5f / kW;
            d.uv[1] = 0.5f / kH;
            d.uv[2] = 1.0f - 0.5f / kW;
            d.uv[3] = 1.0f - 0.5f / kH;
            const std::vector<uint8_t> variant = draw(d, box.w, box.h);
            // Without variants every draw falls back to the general program.
            glr::PictureVariant kept[glr::kPictureVariants];
            std::copy(std::begin(g_gl_present_program.process.s_present_variants),
                      std::end(g_gl_present_program.process.s_present_variants), kept);
            for (glr::PictureVariant& v : g_gl_present_program.process.s_present_variants)
                v = glr::PictureVariant{{}, true};
            const std::vector<uint8_t> general = draw(d, box.w, box.h);
            std::copy(std::begin(kept), std::end(kept),
                      std::begin(g_gl_present_program.process.s_present_variants));
            ASSERT_NE(g_gl_present_program.process.s_present_variants[mode].program.prog, 0u)
                << mode;
            EXPECT_EQ(variant, general) << "mode " << mode << " box " << box.w << "x" << box.h;
        }
    }
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    g_gl_api.p_glDeleteTextures(1, &tex);
}

// A present recorded for the render thread carries the host's pictures: the host hears of the
// present when it is recorded, and the render thread draws the copies without asking the host
// (its draw callbacks, main-thread code, do not run there).
TEST_F(GlHostOverlayTest, ARecordedPresentCarriesTheHostsPictures) {
    const fenwarp_test::TempDir dir("osd-rth");
    diag_file_set_folder(dir.path().c_str());
    g_fake.probes = {{8, 8}};
    gr_set_backend(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(present_shot_request("shot.png"), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_fake.done, 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_stop();
    gr_set_backend(0);
    EXPECT_TRUE(g_fake.seen.empty());
    const std::vector<uint8_t> png = fenwarp_test::read_bytes(dir / "shot.png");
    uint32_t w = 0, h = 0;
    fenwarp_test::png_size(png, &w, &h);
    ASSERT_EQ(w, 640u);
    EXPECT_EQ(fenwarp_test::png_pixel(png, 8, 8), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(fenwarp_test::png_pixel(png, 23, 15), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(fenwarp_test::png_pixel(png, 631, 244), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(fenwarp_test::png_pixel(png, 320, 240), (std::vector<uint8_t>{0, 0, 0}));
}

// A pack of one movie whose only source frame is red (mean luma 76 in every fingerprint cell) and
// whose HD frame is a blue 32 x 24 PNG: a red 24-bit picture is replaced by it, letterboxed.
void write_red_to_blue_pack(const fenwarp_test::TempDir& pack) {
    constexpr int kHdW = 32, kHdH = 24, kCells = 64, kRedLuma = 76;
    fenwarp_test::write_file(pack / "liste.txt", "m1\n");
    std::vector<uint8_t> index(64 + kCells + 4, 0);
    std::memcpy(index.data(), "FMVHD003", 8);
    const uint32_t header[] = {1, 8, 8, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1000};
    std::memcpy(index.data() + 8, header, sizeof header);
    std::memset(index.data() + 64, kRedLuma, kCells);
    fenwarp_test::write_bytes(pack / "m1" / "index.bin", index);
    std::vector<uint8_t> blue;
    for (int i = 0; i < kHdW * kHdH; ++i)
        blue.insert(blue.end(), {0, 0, 255, 255});
    std::filesystem::create_directories(pack / "m1" / "frames");
    std::FILE* f = std::fopen((pack / "m1" / "frames" / "000000.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(png_write_channels(f, blue.data(), kHdW, kHdH, 4));
    std::fclose(f);
}

TEST_F(GlHostOverlayTest, AMovieFrameIsReplacedByItsHdFrame) {
    const fenwarp_test::TempDir pack("fmv-pack");
    write_red_to_blue_pack(pack);
    ASSERT_EQ(setenv("PSX_FMV_HD_DIR", pack.path().c_str(), 1), 0);
    const std::vector<uint32_t> red(16 * 16, kRed);
    // The 4:3 HD frame fills the 640 x 480 window; decoding runs on the workers, so the console's
    // own frame shows until the HD frame is ready.
    g_fake.probes = {{320, 240}, {2, 2}};
    gl_renderer_note_present_depth24(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        g_fake.seen.clear();
        gl_renderer_present(red.data(), 16, 16, 0, 1, 0, 1000, 1, 0, 1, 5, 5, 1);
        if (g_fake.seen == std::vector<uint32_t>{0x0000FF, 0x0000FF}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(g_fake.seen, (std::vector<uint32_t>{0x0000FF, 0x0000FF}));
    // Another display mode forgets the movie and shows the console's picture.
    gl_renderer_note_present_depth24(0);
    g_fake.seen.clear();
    gl_renderer_present(red.data(), 16, 16, 0, 1, 0, 2000, 2, 0, 1, 5, 5, 1);
    EXPECT_EQ(g_fake.seen.at(0), 0xFF0000u);
    char json[512];
    ASSERT_LT(gl_renderer_fmv_hd_debug_json(json, sizeof json), static_cast<int>(sizeof json));
    EXPECT_NE(std::string(json).find("\"enabled\":1,\"movies\":1,"), std::string::npos) << json;
    EXPECT_EQ(std::string(json).find("\"hd_frames\":0,"), std::string::npos) << json;
    gpu_fmv_hd_shutdown();
    unsetenv("PSX_FMV_HD_DIR");
}

// The host's present ledger counts only while dynamic resolution is on: each swap with its time,
// and each interpolated present with its own cost and the waits for its present time.
TEST(GlPresentLedger, CountsSwapsAndInterpolatedPresentsOnlyWithDynamicResolution) {
    ASSERT_TRUE(gl_test_start(2, false));
    gl_renderer_host_ledger(nullptr);
    GlHostLedger start{};
    gl_renderer_host_ledger(&start);
    gl_renderer_present_blank();
    GlHostLedger off{};
    gl_renderer_host_ledger(&off);
    EXPECT_EQ(std::memcmp(&off, &start, sizeof off), 0);

    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_blank();
    GlHostLedger swaps{};
    gl_renderer_host_ledger(&swaps);
    EXPECT_EQ(swaps.swaps - start.swaps, 3u);
    EXPECT_GT(swaps.swap_ticks, start.swap_ticks);
    EXPECT_EQ(swaps.pairs, start.pairs);
    EXPECT_EQ(swaps.pair_ticks, start.pair_ticks);

    // 60 presents/s from 20 guest frames/s: one new frame is shown as three blends, each waiting
    // for its present time within the frame's 50 ms.
    gl_renderer_set_interpolation(1, 60.0, 60.0, 20.0, 0);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    GlHostLedger blended{};
    gl_renderer_host_ledger(&blended);
    EXPECT_EQ(blended.pairs - swaps.pairs, 3u);
    EXPECT_EQ(blended.swaps - swaps.swaps, 3u);
    EXPECT_GT(blended.interp_source_ticks, swaps.interp_source_ticks);
    EXPECT_EQ(blended.render_pass_ticks, start.render_pass_ticks);
    gl_renderer_set_interpolation(0, 60.0, 60.0, 20.0, 0);

    gl_renderer_set_dynamic_resolution(0);
    gl_renderer_present_blank();
    GlHostLedger after{};
    gl_renderer_host_ledger(&after);
    EXPECT_EQ(std::memcmp(&after, &blended, sizeof after), 0);
    gl_test_stop();
}

} // namespace
