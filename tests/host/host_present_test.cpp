// The software presentation path on SDL's dummy video driver, with the GPU showing a display set
// up through GP1.
#include "host/host_cadence.h"
#include "host/host_osd.h"
#include "host/host_present.h"
#include "host/host_savestate_notice.h"
#include "host/host_video_telemetry.h"
#include "host_base/diag_file.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "psx/gpu/gpu.h"
#include "psx/ports/host_shot.h"
#include "psx/trace/host_rings.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// The test's hands on SDL: presents that take longer than the slow-present bound when asked, the
// renderer's vsync switch recorded and answered, and the rows uploaded into the texture kept.
namespace present_spy {
bool slow = false;
int vsync_answer = -1; // -1: the real renderer answers
std::vector<int> vsync_calls;
struct Upload {
    SDL_Rect rect;
    std::vector<uint32_t> first_row;
};
std::vector<Upload> uploads;
} // namespace present_spy

// SDL's own calls are spied on in front of the real ones: each SDL call's name stands for its
// entry in the program's table of SDL entry points, which may be set.
namespace present_spy {
void(SDLCALL* real_present)(SDL_Renderer*) = nullptr;
int(SDLCALL* real_update_texture)(SDL_Texture*, const SDL_Rect*, const void*, int) = nullptr;

void SDLCALL render_present(SDL_Renderer* renderer) {
    constexpr auto kSlowerThanTheBound = std::chrono::milliseconds(260);
    if (slow) std::this_thread::sleep_for(kSlowerThanTheBound);
    real_present(renderer);
}

int SDLCALL update_texture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                           int pitch) {
    if (rect != nullptr && pixels != nullptr) {
        const auto* row = static_cast<const uint32_t*>(pixels);
        uploads.push_back({*rect, std::vector<uint32_t>(row, row + rect->w)});
    }
    return real_update_texture(texture, rect, pixels, pitch);
}

void install() {
    if (real_present != nullptr) return;
    real_present = SDL_RenderPresent;
    real_update_texture = SDL_UpdateTexture;
    SDL_RenderPresent = render_present;
    SDL_UpdateTexture = update_texture;
}
} // namespace present_spy

// SDL_SetRenderVSync is the program's own SDL3-style call, a C++ function.
extern "C" bool __real__Z18SDL_SetRenderVSyncP12SDL_Rendereri(SDL_Renderer* renderer, int vsync);
extern "C" bool __wrap__Z18SDL_SetRenderVSyncP12SDL_Rendereri(SDL_Renderer* renderer, int vsync) {
    present_spy::vsync_calls.push_back(vsync);
    if (present_spy::vsync_answer >= 0) return present_spy::vsync_answer != 0;
    return __real__Z18SDL_SetRenderVSyncP12SDL_Rendereri(renderer, vsync);
}

namespace {

void show_display(uint32_t mode, uint32_t lines, bool on) {
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000000u | mode);
    gpu_write_gp1(0x06000000u | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + lines) << 10 | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(on ? 0x03000000u : 0x03000001u);
}

uint64_t presents() {
    VideoTelemetrySnapshot s{};
    psx_video_telemetry_snapshot(&s);
    return s.presents;
}

PresentRingRecord last_record() {
    PresentRingRecord r{};
    EXPECT_EQ(present_ring_get(present_ring_total() - 1, &r), 1);
    return r;
}

class SoftwarePresent : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        present_spy::install();
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
        g_host_session.sdl_window = SDL_CreateWindow("present", 640, 480, 0);
        ASSERT_NE(g_host_session.sdl_window, nullptr);
        ASSERT_EQ(ensure_sw_sdl_present(), 0);
        gpu_init();
    }
    static void TearDownTestSuite() {
        SDL_DestroyTexture(g_host_session.sdl_texture);
        SDL_DestroyRenderer(g_host_session.sdl_renderer);
        SDL_DestroyWindow(g_host_session.sdl_window);
        g_host_session.sdl_texture = nullptr;
        g_host_session.sdl_renderer = nullptr;
        g_host_session.sdl_window = nullptr;
        g_host_session.sdl_texture_width = g_host_session.sdl_texture_height = 0;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void SetUp() override { present_session_reset(); }
};

TEST_F(SoftwarePresent, StandardDisplaysFillTheLogicalWidth) {
    struct Case {
        uint32_t mode, lines;
        int width, height;
    };
    for (const Case c : {Case{1, 240, 320, 240}, Case{0, 224, 256, 224}, Case{3, 240, 640, 240}}) {
        SCOPED_TRACE(c.width);
        show_display(c.mode, c.lines, true);
        const uint64_t before = presents();
        host_present_frame();
        EXPECT_EQ(presents(), before + 1);
        const PresentRingRecord r = last_record();
        EXPECT_EQ(r.kind, kPresentStandard);
        EXPECT_EQ(r.display_width, c.width);
        EXPECT_EQ(r.presented_height, c.height);
        EXPECT_EQ(r.presented_width, c.width);
        EXPECT_EQ(g_host_present.sw_hold_valid, 1);
        EXPECT_EQ(g_host_present.sw_hold_src.w, c.width);
        EXPECT_EQ(g_host_present.sw_hold_src.h, c.height);
        EXPECT_EQ(g_host_present.sw_hold_dst.x, 0);
        EXPECT_EQ(g_host_present.sw_hold_dst.y, 0);
        EXPECT_EQ(g_host_present.sw_hold_dst.w, 640);
        EXPECT_EQ(g_host_present.sw_hold_dst.h, 480);
    }
}

TEST_F(SoftwarePresent, PillarBoxingOnlyForNative43OrTheProjection) {
    // A wide logical width (16:9): a plain frame fills it, a pillar-boxed one is 640 wide and
    // centred; a short pillar-boxed frame is also letter-boxed.
    g_host_session.logical_w = 853;
    struct Case {
        const char* name;
        int engaged, native_wide;
        uint32_t lines;
        SDL_Rect dst;
    };
    const Case cases[] = {
        {"plain", 0, 0, 240, {0, 0, 853, 480}},
        {"native_43", 1, 0, 240, {106, 0, 640, 480}},
        {"projection", 0, 1, 240, {106, 0, 640, 480}},
        {"short_native_43", 1, 0, 200, {106, 40, 640, 400}},
        {"short_plain", 0, 0, 200, {0, 0, 853, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_host_session.ws_engaged = c.engaged;
        g_host_session.ws_native_wide = c.native_wide;
        show_display(3, c.lines, true); // 640 wide
        host_present_frame();
        EXPECT_EQ(last_record().kind, c.engaged ? kPresentNative43 : kPresentStandard);
        EXPECT_EQ(g_host_present.sw_hold_dst.x, c.dst.x);
        EXPECT_EQ(g_host_present.sw_hold_dst.y, c.dst.y);
        EXPECT_EQ(g_host_present.sw_hold_dst.w, c.dst.w);
        EXPECT_EQ(g_host_present.sw_hold_dst.h, c.dst.h);
    }
    g_host_session.ws_engaged = 0;
    g_host_session.ws_native_wide = 0;
    g_host_session.logical_w = 640;
}

TEST_F(SoftwarePresent, ADarkDisplayShowsOneBlackFrameUntilALoadForcesAnother) {
    show_display(1, 240, false);
    const uint64_t before = presents();
    host_present_frame();
    host_present_frame();
    host_present_frame();
    EXPECT_EQ(presents(), before + 1);
    EXPECT_EQ(last_record().kind, kPresentBlank);
    g_host_present.force_present_after_load = 1;
    host_present_frame();
    EXPECT_EQ(presents(), before + 2);
    EXPECT_EQ(g_host_present.force_present_after_load, 0);
    show_display(1, 240, true);
    host_present_frame();
    EXPECT_EQ(presents(), before + 3);
    EXPECT_EQ(g_host_present.disabled_frame_presented, 0);
}

// Movie timelines restart on every load of a long session: the epoch never wraps to an old value.
TEST_F(SoftwarePresent, MovieTimelineEpochCountsPast32Bits) {
    constexpr uint64_t kLast32 = 0xFFFFFFFFull;
    const auto kept = g_host_present.fmv_timeline_epoch;
    g_host_present.fmv_timeline_epoch = kLast32;
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(g_host_present.fmv_timeline_epoch, kLast32 + 1);
    psx_frontend_on_rb_snap_loaded();
    EXPECT_EQ(g_host_present.fmv_timeline_epoch, kLast32 + 2);
    g_host_present.fmv_timeline_epoch = kept;
}

TEST_F(SoftwarePresent, AfterAStateLoadTheNextFramePresentsThoughTheDisplayIsDark) {
    show_display(1, 240, false);
    host_present_frame();
    const uint64_t before = presents();
    const uint64_t epoch = g_host_present.fmv_timeline_epoch;
    host_present_frame();
    EXPECT_EQ(presents(), before);
    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(g_host_present.fmv_timeline_epoch, epoch + 1);
    host_present_frame();
    EXPECT_EQ(presents(), before + 1);
    host_present_frame();
    EXPECT_EQ(presents(), before + 1);
}

TEST_F(SoftwarePresent, AScreenshotIsTakenBeforeThePresent) {
    fenwarp_test::TempDir dir;
    diag_file_set_folder(dir.path().c_str());
    show_display(1, 240, true);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request("frame.png"), 1);
    host_present_frame();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_GT(std::filesystem::file_size(dir.path() / "frame.png"), 640u * 480 * 3);
    host_present_frame(); // taken once
    EXPECT_EQ(present_shot_seq(), seq + 1);
    diag_file_set_folder(nullptr);
}

// A window wider than 4:3 letterboxes the picture between two black bars; the shot holds the
// window as it is shown, bars on both sides and the picture between them.
TEST_F(SoftwarePresent, AShotOfALetterboxedWindowHoldsBothBars) {
    constexpr int kWide = 800, kBar = (kWide - 640) / 2;
    SDL_SetWindowSize(g_host_session.sdl_window, kWide, 480);
    show_display(1, 240, true);
    gpu_write_gp0(0x02FFFFFFu); // fill the displayed 320 x 240 with white
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(240u << 16 | 320u);
    host_present_frame();
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    const bool read = present_read_output_rgb(g_host_session.sdl_renderer, &rgb, &w, &h);
    SDL_SetWindowSize(g_host_session.sdl_window, 640, 480);
    ASSERT_TRUE(read);
    ASSERT_EQ(w, kWide);
    ASSERT_EQ(h, 480);
    const int row = 240;
    for (const int x : {0, kBar - 1, kBar, kBar + 639, kBar + 640, kWide - 1}) {
        SCOPED_TRACE(x);
        const uint8_t want = x >= kBar && x < kBar + 640 ? 0xFF : 0x00;
        const size_t at = (static_cast<size_t>(row) * w + x) * 3;
        EXPECT_EQ(rgb[at], want);
        EXPECT_EQ(rgb[at + 1], want);
        EXPECT_EQ(rgb[at + 2], want);
    }
}

// The pixel at (x, y) of what the renderer drew, as 0xRRGGBB.
uint32_t drawn(int x, int y) {
    uint8_t rgb[3] = {};
    const SDL_Rect one{x, y, 1, 1};
    EXPECT_EQ(
        SDL_RenderReadPixels(g_host_session.sdl_renderer, &one, SDL_PIXELFORMAT_RGB24, rgb, 3), 0);
    return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
}

TEST_F(SoftwarePresent, TheOsdIsDrawnAtTheMarginAndTheVolumeBarAtTheRightEdge) {
    host_osd_push("OSD", 5000);
    host_volume_set(100);
    host_volume_adjust(0);
    SDL_SetRenderDrawColor(g_host_session.sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_host_session.sdl_renderer);
    host_osd_draw_sdl(g_host_session.sdl_renderer);
    EXPECT_EQ(drawn(7, 7), 0x000000u);
    EXPECT_EQ(drawn(8, 8), 0x202020u);              // the text image's background, 8 px in
    EXPECT_EQ(drawn(8 + 16 * 3 + 8, 8), 0x000000u); // past the image: 3 cells and its padding
    EXPECT_EQ(drawn(600, 120), 0xE0E0E0u); // the bar's border: 640 - 8 - 32, (480 - 240) / 2
    EXPECT_EQ(drawn(604, 200), 0xFFFFFFu); // full volume
    EXPECT_EQ(drawn(599, 200), 0x000000u);
    host_osd_push("x", 1);
    host_volume_set(100);
}

TEST_F(SoftwarePresent, BuffersGrowOnlyAndReportFailures) {
    const int w = g_host_session.sdl_texture_width, h = g_host_session.sdl_texture_height;
    EXPECT_EQ(ensure_sdl_present_texture(16, 16), 0);
    EXPECT_EQ(g_host_session.sdl_texture_width, w);
    EXPECT_EQ(ensure_sdl_present_texture(w + 8, 4), 0);
    EXPECT_EQ(g_host_session.sdl_texture_width, w + 8);
    EXPECT_EQ(g_host_session.sdl_texture_height, h);

    EXPECT_TRUE(ensure_sdl_pixel_buf_capacity(1));
    const size_t capacity = g_host_session.sdl_pixel_buf_capacity;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensure_sdl_pixel_buf_capacity(~0ull));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("fenwarp: failed to allocate ", 0), 0u);
    EXPECT_EQ(g_host_session.sdl_pixel_buf_capacity, capacity);
}

// A 256 x 224 frame at output scale 1 leaves one opaque black row right below it in the texture,
// so that linear filtering never reaches what a taller earlier frame left there.
TEST_F(SoftwarePresent, AShortFrameGetsABlackRowBelowItInTheTexture) {
    show_display(1, 240, true); // 320 x 240 first: the texture holds rows below 224
    host_present_frame();
    present_spy::uploads.clear();
    show_display(0, 224, true);
    host_present_frame();
    ASSERT_EQ(present_spy::uploads.size(), 2u);
    const present_spy::Upload& image = present_spy::uploads[0];
    EXPECT_EQ(image.rect.y, 0);
    EXPECT_EQ(image.rect.w, 256);
    EXPECT_EQ(image.rect.h, 224);
    const present_spy::Upload& row = present_spy::uploads[1];
    EXPECT_EQ(row.rect.x, 0);
    EXPECT_EQ(row.rect.y, 224);
    EXPECT_EQ(row.rect.w, 256);
    EXPECT_EQ(row.rect.h, 1);
    EXPECT_EQ(row.first_row, std::vector<uint32_t>(256, 0xFF000000u));
}

// Three presents slower than 250 ms switch the renderer's vsync off for the rest of the run,
// silently; a renderer that refuses the switch is asked again at the next slow present.
TEST_F(SoftwarePresent, ThreeSlowPresentsSwitchVsyncOffSilently) {
    show_display(1, 240, true);
    const struct {
        int answer;
        int32_t disabled;
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? "the renderer switches" : "the renderer refuses");
        g_host_present.present_slow_count = 0;
        g_host_cadence.present_vsync_disabled = 0;
        present_spy::vsync_calls.clear();
        present_spy::vsync_answer = c.answer;
        present_spy::slow = true;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        host_present_frame();
        host_present_frame();
        EXPECT_EQ(g_host_present.present_slow_count, 2);
        EXPECT_TRUE(present_spy::vsync_calls.empty());
        host_present_frame();
        EXPECT_EQ(present_spy::vsync_calls, std::vector<int>{0});
        EXPECT_EQ(g_host_cadence.present_vsync_disabled, c.disabled);
        host_present_frame();
        EXPECT_EQ(g_host_present.present_slow_count, c.disabled ? 3 : 4)
            << "counted while vsync is on";
        EXPECT_EQ(present_spy::vsync_calls.size(), c.disabled ? 1u : 2u);
        present_spy::slow = false;
        host_present_frame();
        EXPECT_EQ(g_host_present.present_slow_count, c.disabled ? 3 : 4)
            << "a quick present is not counted";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    present_spy::vsync_answer = -1;
    g_host_present.present_slow_count = 0;
    g_host_cadence.present_vsync_disabled = 0;
}

// The renderer strings of OpenGL implementations: Mesa's CPU rasterisers against GPU drivers,
// one of which is compiled by LLVM as llvmpipe is.
TEST(SoftwarePresentDriver, OnlyACpuRasterisingOpenGlIsLeft) {
    const struct {
        const char* gl;
        bool cpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gl != nullptr ? c.gl : "(none)");
        EXPECT_EQ(present_gl_rasterises_on_cpu(c.gl), c.cpu);
    }
}

} // namespace
