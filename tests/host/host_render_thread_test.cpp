// The host frame's start of the OpenGL render thread when the renderer accepts it, with the
// renderer's entry points recorded by this test. The start is tried once per process, so this
// program holds one test.
#include "host/host_cadence.h"
#include "host/host_frame.h"
#include "host_base/host_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct RendererSpy {
    std::vector<std::pair<int, int>> present_thread;
    std::vector<int> starts, swap_intervals, methods, generation;
    std::vector<std::pair<double, double>> configured;
    int boundaries = 0;
} s_spy;

} // namespace

// The renderer's entry points are C++ functions: their wraps carry the mangled names.
extern "C" {
int __wrap__Z10gr_backendv() {
    return 1; // the OpenGL back end
}
int __wrap__Z31gl_renderer_render_thread_starti(int frames) {
    s_spy.starts.push_back(frames);
    return 1;
}
void __wrap__Z30gl_renderer_set_present_threadii(int on, int slots) {
    s_spy.present_thread.emplace_back(on, slots);
}
void __wrap__Z29gl_renderer_set_swap_intervali(int interval) {
    s_spy.swap_intervals.push_back(interval);
}
void __wrap__Z39gl_renderer_set_frame_generation_methodi(int method) {
    s_spy.methods.push_back(method);
}
void __wrap__Z32gl_renderer_set_frame_generationi(int on) {
    s_spy.generation.push_back(on);
}
void __wrap__Z31gl_renderer_frame_gen_configuredd(double host_hz, double guest_hz) {
    s_spy.configured.emplace_back(host_hz, guest_hz);
}
void __wrap__Z40gl_renderer_render_thread_frame_boundaryv() {
    ++s_spy.boundaries;
}
}

namespace {

// The first frame starts the thread and frame generation and says so once; every frame then
// configures frame generation with the variable-refresh maximum and the guest rate, and marks
// the frame boundary.
TEST(HostRenderThread, AnAcceptedStartIsAppliedAndReportedOnce) {
    constexpr double kGuestPeriodMs = 20.0, kPanelHz = 60.0, kPanelMaxHz = 144.0;
    g_host_session.headless = true;
    g_host_session.gl_active = 1;
    g_host_frame.render_thread = 1;
    g_host_frame.render_thread_frames = 2;
    g_host_frame.present_thread = 1;
    g_host_frame.present_thread_slots = 3;
    g_host_frame.frame_generation = 1;
    g_host_frame.frame_generation_method = 1;
    g_host_cadence.video_vsync = 2;
    g_host_cadence.host_refresh_hz = kPanelHz;
    g_host_cadence.host_refresh_max_hz = kPanelMaxHz;
    g_host_cadence.guest_frame_period_ms = kGuestPeriodMs;
    testing::internal::CaptureStdout();
    sdl_vblank_present();
    sdl_vblank_present();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(s_spy.present_thread, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(s_spy.starts, std::vector<int>{2});
    EXPECT_EQ(s_spy.swap_intervals, std::vector<int>{present_effective_swap_interval()})
        << "the effective swap interval applied to the renderer once";
    EXPECT_EQ(s_spy.methods, std::vector<int>{1});
    EXPECT_EQ(s_spy.generation, std::vector<int>{1});
    const std::pair<double, double> rates{kPanelMaxHz, 1000.0 / kGuestPeriodMs};
    EXPECT_EQ(s_spy.configured, (std::vector<std::pair<double, double>>{rates, rates}));
    EXPECT_EQ(s_spy.boundaries, 2);
    const size_t cadence = out.find("fenwarp: present cadence: ");
    const size_t on = out.find("fenwarp: render thread on (OpenGL, 2 frame(s) in flight)\n");
    const size_t smooth =
        out.find("fenwarp: Smooth motion (frame generation) on (render thread, from surplus "
                 "only)\n");
    ASSERT_NE(cadence, std::string::npos) << out;
    EXPECT_LT(cadence, on) << out;
    EXPECT_LT(on, smooth) << out;
    EXPECT_EQ(out.find("fenwarp: render thread on", on + 1), std::string::npos) << "said once";
    EXPECT_EQ(out.find("not started"), std::string::npos) << out;
    g_host_session.gl_active = 0;
    g_host_frame.render_thread = 0;
    g_host_frame.frame_generation = 0;
    g_host_session.headless = false;
}

} // namespace
