// The present profiler with frame tracing on: records appear four presents late, the read-outs
// summarise them by kind, and every present publishes the native-wide state for the debug gate.
#include <gtest/gtest.h>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl/gl_stereo.h"
#include "gl_test_support.h"
#include "psx/gpu/gr_backend.h"

namespace {

constexpr int kPage15 = 8 | 2 << 7;

void present(int wide) {
    gl_perf_present_enter();
    gl_perf_present_exit(wide);
}

// One textured batch drawn before the present.
void frame_with_one_batch() {
    GL_BACKEND.draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, kPage15);
    uint16_t w = 0;
    gl_renderer_fbo_peek(0, 0, 1, 1, &w);
}

TEST(GlPerf, TheFourthPresentRecordsTheFirst) {
    // A new context starts the profiler afresh.
    gl_test_stop();
    ASSERT_TRUE(gl_test_start(1, false));
    gl_renderer_take_frame_counters(nullptr);
    GlPerfAggregate a{};
    for (int i = 0; i < 3; ++i) {
        frame_with_one_batch();
        present(0);
        EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0) << "present " << i;
        EXPECT_EQ(a.count, 0.0);
        EXPECT_EQ(gl_renderer_perf_latest_gpu(nullptr, nullptr, nullptr), 0);
    }
    present(1);
    ASSERT_EQ(gl_renderer_perf_aggregate(-1, &a), 1);
    EXPECT_EQ(a.count, 1.0);
    EXPECT_EQ(a.batches_avg, 1.0) << "the first present's frame drew one batch";
    EXPECT_GT(a.prims_avg, 0.0);
    EXPECT_GE(a.present_gpu_ms_avg, 0.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(0, &a), 1) << "the first present was 4:3";
    EXPECT_EQ(gl_renderer_perf_aggregate(1, &a), 0) << "no wide present recorded yet";
    EXPECT_EQ(a.count, 0.0);
    EXPECT_EQ(a.batches_avg, 0.0);
    double scene = -1, present_ms = -1;
    int32_t age = -1;
    EXPECT_EQ(gl_renderer_perf_latest_gpu(&scene, &present_ms, &age), 1);
    EXPECT_GE(scene, 0.0);
    EXPECT_GE(present_ms, 0.0);
    EXPECT_EQ(age, 0);
    for (int i = 0; i < 3; ++i)
        present(0);
    EXPECT_EQ(gl_renderer_perf_aggregate(1, &a), 1) << "the wide present, three presents on";
}

// The renderer's own presents open and close the spans: a drawn frame, a skipped unchanged one
// and a wide one each write a record once three more presents follow.
TEST(GlPerf, RealPresentsAreProfiledSkippedOnesToo) {
    gl_test_stop();
    ASSERT_TRUE(gl_test_start(1, false));
    GlPerfAggregate a{};
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0); // unchanged: skipped, still profiled
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0) << "three presents: no record yet";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_perf_aggregate(-1, &a), 1);
    EXPECT_EQ(a.count, 1.0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_perf_aggregate(1, &a), 1) << "the wide present was recorded as wide";
    EXPECT_EQ(a.count, 1.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(0, &a), 2) << "the drawn and the skipped 4:3 presents";
    EXPECT_EQ(a.count, 2.0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
}

// Each mirror draw into a native-wide surface takes a pair of GPU timestamps in its frame.
TEST(GlPerf, MirrorDrawsAreCountedInTheirFramesRecord) {
    gl_test_stop();
    ASSERT_TRUE(gl_test_start(1, false));
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_view(1, 0, 0, 0); // the centre is drawn wide too
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x001F);
    frame_with_one_batch();
    present(1);
    for (int i = 0; i < 3; ++i)
        present(1);
    GlPerfAggregate a{};
    ASSERT_EQ(gl_renderer_perf_aggregate(1, &a), 1);
    EXPECT_EQ(a.mirror_passes_avg, 2.0) << "the flat and the textured batch";
    EXPECT_GE(a.mirror_gpu_ms_avg, 0.0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_set_view(0, 0, 0, 0);
    GL_BACKEND.wide_configure(0, 0);
}

TEST(GlPerf, PrimitiveSplitCountsTexturedTriangles) {
    ASSERT_TRUE(gl_test_start(1, false));
    double before_fraction = 0;
    const uint64_t before = gl_renderer_perf_prim_split(&before_fraction);
    GL_BACKEND.draw_flat_rect(0, 0, 4, 4, 0x001F);
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, kPage15);
    double fraction = 0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&fraction), before + 2);
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
}

TEST(GlPerf, PresentsPublishTheWideStateForTheDebugGate) {
    ASSERT_TRUE(gl_test_start(1, false));
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(320);
    present(1);
    EXPECT_EQ(g_gl_perf.g_bdg_cur, 1);
    EXPECT_EQ(g_gl_perf.g_bdg_base, 320);
    EXPECT_EQ(g_gl_perf.g_bdg_w, 426);
    EXPECT_EQ(g_gl_perf.g_bdg_off, 53);
    EXPECT_EQ(g_gl_perf.g_bdg_applied, 0);
    GL_BACKEND.wide_disable_target();
    GL_BACKEND.wide_configure(0, 0);
    present(0);
    EXPECT_EQ(g_gl_perf.g_bdg_cur, 0);
    EXPECT_EQ(g_gl_perf.g_bdg_w, 0);
}

// While the render thread measures its frames it owns the GPU timer queries: its frames get GPU
// times, and the profiler records nothing; once measurement ends the profiler times again.
TEST(GlPerf, TheRenderThreadsFrameMeasurementOwnsTheTimerQueries) {
    constexpr int kFrames = 8, kFramesAhead = 2;
    gl_test_stop();
    ASSERT_TRUE(gl_test_start(1, false));
    gr_set_backend(1);
    // A scene query runs from this present on, as when measurement starts mid-run.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    GlRenderThreadCosts before{};
    gl_renderer_render_thread_costs(&before);
    gl_renderer_render_thread_measure(1);
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    const GpuRenderBackend* b = gl_backend_get();
    for (int i = 0; i < kFrames; ++i) {
        b->fill_rect(0, 0, 16, 16, static_cast<uint16_t>(i));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("test");
    gl_renderer_render_thread_stop();
    gl_renderer_render_thread_measure(0);
    GlRenderThreadCosts after{};
    gl_renderer_render_thread_costs(&after);
    EXPECT_GT(after.gpu_frames, before.gpu_frames);
    GlPerfAggregate a{};
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0);
    for (int i = 0; i < 4; ++i)
        present(0);
    EXPECT_GT(gl_renderer_perf_aggregate(-1, &a), 0);
    gr_set_backend(0);
}

} // namespace
