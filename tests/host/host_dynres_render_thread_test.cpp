// The host's dynamic-resolution sampling when the OpenGL render thread starts and stops, on a
// real renderer in a hidden window (llvmpipe) with the recording double of the controllers: the
// render-thread controller takes over with the renderer's range and level, held for the start,
// and the direct controller takes back over when the thread stops.
#include "dynres_recorder.h"
#include "gl/gl_renderer.h"
#include "gl_probe_commands.h"
#include "host/host_dynres.h"
#include "host/host_dynres_sample.h"
#include "host_base/host_session.h"
#include "psx/gpu/gpu.h"
#include "psx/trace/debug_fntrace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string status() {
    char buf[4096];
    psx_dynres_status_json(buf, sizeof buf);
    return buf;
}

TEST(DynresRenderThread, TheControllerFollowsTheRenderThread) {
    GlProbeSetup setup;
    setup.scale = 2;
    setup.dynres = true;
    bool ready = false;
    SDL_Window* window = gl_probe_open("dynres-rt", setup, &ready);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ready) << "no OpenGL context";
    constexpr uint32_t kDisplayOn = 0x03000000;
    gpu_write_gp1(kDisplayOn); // a dark display holds every sample for its own reason
    g_host_session.gl_active = 1;
    dynres_setup();
    ASSERT_TRUE(g_dynres.active);
    dynres_frame_sample(); // the baseline
    fntrace_restore_game_started(1);
    dynres_frame_sample(); // the game entry, so that later samples have no reason of their own
    ASSERT_FALSE(g_dynres.render_thread);
    EXPECT_EQ(status().find("\"mode\""), std::string::npos) << status();

    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    ASSERT_EQ(gl_renderer_render_thread_active(), 1);
    const uint64_t direct_holds = g_dynres_record.holds;
    gl_renderer_render_thread_frame_boundary();
    dynres_frame_sample();
    EXPECT_TRUE(g_dynres.render_thread);
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    EXPECT_EQ(g_dynres.render.level, stats.level) << "it starts from the current level";
    EXPECT_EQ(g_dynres_record.rt_holds, 1u) << "held for the start";
    EXPECT_EQ(g_dynres_record.holds, direct_holds) << "the direct controller is left alone";
    const std::string rt = status();
    EXPECT_EQ(rt.rfind("\"mode\":\"render_thread\",\"enabled\":1,", 0), 0u) << rt;
    EXPECT_NE(rt.find("\"hold\":\"render thread started\""), std::string::npos) << rt;

    gl_renderer_render_thread_stop();
    ASSERT_EQ(gl_renderer_render_thread_active(), 0);
    dynres_frame_sample();
    EXPECT_FALSE(g_dynres.render_thread);
    EXPECT_EQ(g_dynres_record.holds, 1u) << "the direct controller, initialised again and held";
    const std::string direct = status();
    EXPECT_EQ(direct.find("\"mode\""), std::string::npos) << direct;
    EXPECT_NE(direct.find("\"hold\":\"render thread stopped\""), std::string::npos) << direct;

    if (g_dynres.trace != nullptr) std::fclose(g_dynres.trace);
    g_dynres = HostDynres{};
    fntrace_restore_game_started(0);
    g_host_session.gl_active = 0;
    gl_probe_close(window, ready);
}

} // namespace
