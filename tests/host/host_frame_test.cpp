// The host frame body in a headless run: every frame is counted and opened in the latency ring,
// the pads read released, the frame hooks run, and nothing is presented or paced.
#include "debug/debug_input.h"
#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host/host_latency.h"
#include "host/host_present.h"
#include "host_base/host_session.h"
#include "psx/sio/sio_pad.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The hooks stay registered after the first test, so frames run by later tests keep raising this
// count. Compare it with a fixed number in the first test alone.
int g_hook_calls = 0;
void hook() {
    ++g_hook_calls;
}

// Starts at 0, a word the test doesn't expect, so a hook that failed to run would show.
uint16_t g_pad_seen_by_hook = 0;
void read_pad() {
    g_pad_seen_by_hook = sio_get_pad_buttons_slot(0);
}

TEST(HostFrameHeadless, FramesAreCountedNotPresentedAndHooksRunInOrder) {
    g_host_session.headless = true;
    // A null hook must be ignored, without a crash and without adding to the count.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook);
    mod_register_frame_hook(hook);
    mod_register_frame_hook(read_pad);
    // A leftover word that the frame has to replace. Pad bits are active low, so the released pads
    // read 0xFFFF when the hook looks, which also shows that the pads are written before the hooks
    // run.
    sio_set_pad_state_slot(0, 0x1234);
    // Both counters run for the whole process, so the test measures from where they stand.
    const uint64_t frames = s_frame_count, opened = latency_ring_head();
    for (int i = 0; i < 3; ++i) {
        // Filled with 7 so that a field the body forgot to write would fail its check.
        HostFrameResult r{7, 7, 7};
        sdl_vblank_present_body(&r);
        EXPECT_EQ(r.netplay_active, 0);
        EXPECT_EQ(r.not_presented, 1);
        EXPECT_EQ(r.pad_override, -1);
    }
    // The outer entry point goes through the same counting: three bodies and this call make 4
    // frames, and a hook registered twice runs 8 times.
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, frames + 4);
    EXPECT_EQ(latency_ring_head(), opened + 4);
    EXPECT_EQ(g_hook_calls, 8); // registered twice: twice per frame
    EXPECT_EQ(g_pad_seen_by_hook, 0xFFFF);
    EXPECT_EQ(g_host_frame.digital_pad_injected_frame, 0);

    char dump[1024];
    // Asks for the last 4 records, the number of frames run above.
    latency_ring_dump_json(dump, sizeof dump, 4);
    EXPECT_EQ(std::string(dump).find("\"paced\":1"), std::string::npos) << dump;
    EXPECT_EQ(std::string(dump).find("\"swap_begin\":1"), std::string::npos) << dump;
    g_host_session.headless = false;
}

TEST(HostFrameHeadless, ADebugServerPadOverrideMarksTheFrameInjected) {
    g_host_session.headless = true;
    // Both ports get a word, and the result reports the one for port 1.
    debug_server_set_pad_word(1, 0xFFBF, 0);
    debug_server_set_pad_word(2, 0xFFFE, 0);
    HostFrameResult r{};
    sdl_vblank_present_body(&r);
    EXPECT_EQ(r.pad_override, 0xFFBF);
    EXPECT_EQ(g_host_frame.digital_pad_injected_frame, 1);
    // With the override gone, the next body reports -1 and clears the mark, so the injected flag
    // describes the current frame and does not latch.
    debug_input_reset();
    sdl_vblank_present_body(&r);
    EXPECT_EQ(r.pad_override, -1);
    EXPECT_EQ(g_host_frame.digital_pad_injected_frame, 0);
    g_host_session.headless = false;
}

TEST(HostFrameOuter, ARenderThreadThatCannotStartIsReportedOnce) {
    g_host_session.headless = true;
    g_host_frame.render_thread = 1;
    g_host_frame.frame_generation = 1;
    testing::internal::CaptureStdout();
    sdl_vblank_present();
    // The second frame meets the same unmet request and must add no text. Frame generation is
    // reported too, because it depends on the render thread.
    sdl_vblank_present();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fenwarp: render thread requested but not started (needs the OpenGL backend without "
              "netplay, frame interpolation or a 24-bit display)\n"
              "fenwarp: Smooth motion (frame generation) needs the render thread; off\n");
    g_host_frame.render_thread = 0;
    g_host_frame.frame_generation = 0;
    g_host_session.headless = false;
}

TEST(HostFrameWindowed, AdaptiveViewFollowsTheWindowShapeOnce) {
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO));
    g_host_session.sdl_window = SDL_CreateWindow("adaptive", 640, 480, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(g_host_session.sdl_window, nullptr);
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    g_host_cadence.frame_period_ms = 0; // no pacing wait
    g_host_session.ws_adaptive_view = 1;
    struct Case {
        int w, h;
        int max_num, max_den;
        int num, den, logical_w;
    };
    // The window size is reduced to its simplest ratio and the logical width is 480 * num / den,
    // cut to an integer: 1280x720 gives 16:9 and 853, 1000x500 gives 2:1 and 960. A 0/0 maximum
    // sets no limit; 2560x1080 is wider than 16:9 and is held to it.
    const Case cases[] = {
        {1280, 720, 0, 0, 16, 9, 853},
        {800, 600, 0, 0, 4, 3, 640},
        {2560, 1080, 16, 9, 16, 9, 853}, // wider than the configured widest
        {1000, 500, 0, 0, 2, 1, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SDL_SetWindowSize(g_host_session.sdl_window, c.w, c.h);
        g_host_session.ws_adaptive_max_num = c.max_num;
        g_host_session.ws_adaptive_max_den = c.max_den;
        HostFrameResult r{};
        sdl_vblank_present_body(&r);
        EXPECT_EQ(g_host_session.video_aspect_num, c.num);
        EXPECT_EQ(g_host_session.video_aspect_den, c.den);
        EXPECT_EQ(g_host_session.logical_w, c.logical_w);
        int lw = 0, lh = 0;
        SDL_GetRenderLogicalPresentation(g_host_session.sdl_renderer, &lw, &lh, nullptr);
        EXPECT_EQ(lw, c.logical_w);
        EXPECT_EQ(lh, 480);
        // Unchanged on the next frame: the logical size is not set again.
        SDL_RenderSetLogicalSize(g_host_session.sdl_renderer, 1, 1);
        sdl_vblank_present_body(&r);
        SDL_GetRenderLogicalPresentation(g_host_session.sdl_renderer, &lw, &lh, nullptr);
        EXPECT_EQ(lw, 1);
        // Undoes the 1x1 marker, so the next case starts with a renderer that matches logical_w
        // again.
        SDL_SetRenderLogicalPresentation(g_host_session.sdl_renderer, g_host_session.logical_w, 480,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    g_host_session.ws_adaptive_view = 0;
    g_host_session.ws_adaptive_max_num = g_host_session.ws_adaptive_max_den = 0;
    // The texture goes first and the window last, because destroying a renderer also frees its
    // textures. The pointers are then cleared, as the session is global and must not keep freed
    // handles.
    SDL_DestroyTexture(g_host_session.sdl_texture);
    SDL_DestroyRenderer(g_host_session.sdl_renderer);
    SDL_DestroyWindow(g_host_session.sdl_window);
    g_host_session.sdl_texture = nullptr;
    g_host_session.sdl_renderer = nullptr;
    g_host_session.sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
