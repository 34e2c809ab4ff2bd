// The render thread: the shared back-end fixture table drawn through the table the renderer
// hands out (the recording one while the thread runs) gives the same VRAM words as direct
// drawing; the start is refused while interpolation is on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_frame_fence.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "gpu_raster_fixtures.h"
#include "psx/gpu/gr_backend.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;
constexpr size_t kVramWords = static_cast<size_t>(kVramW) * kVramH;
constexpr int kFramesAhead = 2;
// Frame costs on CPU time only in this process (read once, at the first measured frame), so that
// every measured frame is counted at once.
const int kNoGpuTimer = setenv("PSX_DYNRES_GPU_TIMER", "0", 1);

// The GPU core writes the pixels of a VRAM transfer into its own image (the published one) as
// they stream in, then hands them to the back end; the fixtures call the table directly, so the
// table they get does both.
void store_in_published(int x, int y, int w, int h, const uint16_t* pixels) {
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            gl_test_vram()[static_cast<size_t>((y + r) & (kVramH - 1)) * kVramW +
                           ((x + c) & (kVramW - 1))] = pixels[static_cast<size_t>(r) * w + c];
}

void transfer_like_the_core(int x, int y, int w, int h, const uint16_t* pixels) {
    store_in_published(x, y, w, h, pixels);
    gl_backend_get()->vram_transfer_in(x, y, w, h, pixels);
}

void write_like_the_core(int x, int y, uint16_t value) {
    store_in_published(x, y, 1, 1, &value);
    gl_backend_get()->vram_write(x, y, value);
}

// Draws one fixture through the renderer's current table on a cleared image and returns the
// words GL holds. With the render thread on, a frame boundary hands the context back before the
// drawing (the init borrows it) and another ends the frame, so the drawing is recorded and
// replayed on the render thread.
std::vector<uint16_t> draw_fixture(const RasterFixture& f) {
    const GpuRenderBackend* b = gl_backend_get();
    std::memset(gl_test_vram(), 0, kVramWords * sizeof(uint16_t));
    b->init(gl_test_vram());
    gl_renderer_flush_cpu_uploads();
    gl_renderer_render_thread_frame_boundary();
    GpuRenderBackend table = *b;
    table.vram_transfer_in = transfer_like_the_core;
    table.vram_write = write_like_the_core;
    f.draw(table);
    gl_renderer_render_thread_frame_boundary();
    std::vector<uint16_t> words(kVramWords);
    if (!gl_renderer_fbo_peek(0, 0, kVramW, kVramH, words.data())) words.clear();
    return words;
}

class GlRenderThread : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        gr_set_backend(1);
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_test_stop();
    }
};

TEST_F(GlRenderThread, FixturesDrawTheSameWordsThroughTheRing) {
    std::vector<std::vector<uint16_t>> direct;
    for (const RasterFixture& f : gpu_raster_fixtures())
        direct.push_back(draw_fixture(f));
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    ASSERT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    size_t i = 0;
    for (const RasterFixture& f : gpu_raster_fixtures()) {
        const std::vector<uint16_t> threaded = draw_fixture(f);
        ASSERT_EQ(threaded.size(), kVramWords) << f.name;
        EXPECT_TRUE(threaded == direct[i]) << f.name;
        ++i;
    }
    char json[4096];
    gl_renderer_render_thread_json(json, sizeof json);
    EXPECT_EQ(std::string(json).find("\"records\":0,"), std::string::npos) << json;
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
}

TEST_F(GlRenderThread, FramesAreMeasuredAndBorrowedOnesDropped) {
    ASSERT_EQ(kNoGpuTimer, 0);
    GlRenderThreadCosts before{};
    gl_renderer_render_thread_costs(&before);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    const GpuRenderBackend* b = gl_backend_get();
    for (int i = 0; i < 3; ++i) {
        b->fill_rect(0, 0, 16, 16, static_cast<uint16_t>(i));
        gl_renderer_render_thread_frame_boundary();
    }
    // A frame during which the emulation thread borrows the context is not measured.
    b->fill_rect(0, 0, 16, 16, 0x7FFF);
    EXPECT_EQ(b->vram_read(0, 0), 0x7FFF);
    gl_renderer_render_thread_frame_boundary();
    // A boundary with nothing recorded since the last one opens no frame.
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
    GlRenderThreadCosts after{};
    gl_renderer_render_thread_costs(&after);
    EXPECT_EQ(after.frames - before.frames, 3u);
    EXPECT_EQ(after.dropped - before.dropped, 1u);
    EXPECT_EQ(after.gpu_frames, 0u);
    EXPECT_EQ(after.cost_ns - before.cost_ns, after.cpu_ns - before.cpu_ns);
}

// The driver never holds more undrawn guest frames than the frames-ahead limit: drawing directly,
// through the render thread, and after the limit is lowered.
TEST_F(GlRenderThread, TheDriverHoldsAtMostTheLimitOfUndrawnFrames) {
    const GpuRenderBackend* b = gl_backend_get();
    const unsigned long long waits0 = gl_frame_fence_waits();
    for (int i = 0; i < 5; ++i) {
        b->fill_rect(0, 0, 64, 64, static_cast<uint16_t>(i));
        gl_renderer_guest_frame_end(kFramesAhead);
        EXPECT_LE(gl_frame_fence_pending(), kFramesAhead) << i;
    }
    EXPECT_EQ(gl_frame_fence_pending(), kFramesAhead);
    EXPECT_EQ(gl_frame_fence_waits() - waits0, 3u) << "frames 3 to 5 each waited for one";

    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    b = gl_backend_get();
    const unsigned long long waits1 = gl_frame_fence_waits();
    for (int i = 0; i < 4; ++i) {
        b->fill_rect(0, 0, 64, 64, static_cast<uint16_t>(i));
        // The render thread fences the frame itself; this call leaves the ring's frame alone.
        gl_renderer_guest_frame_end(kFramesAhead);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_frame_fence_pending(), kFramesAhead);
    EXPECT_EQ(gl_frame_fence_waits() - waits1, 4u);

    gl_renderer_guest_frame_end(1);
    EXPECT_EQ(gl_frame_fence_pending(), 1);
}

TEST_F(GlRenderThread, StartIsRefusedWhileInterpolating) {
    gl_renderer_set_interpolation(1, 144.0, 0.0, 59.94, 0);
    EXPECT_EQ(gl_renderer_render_thread_start(kFramesAhead), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    gl_renderer_set_interpolation(0, 144.0, 0.0, 59.94, 0);
    EXPECT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    EXPECT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
}

} // namespace
