// The renderer's read-only probes: the present-dirty test of a VRAM rectangle over the tile
// bitmap, the count of chroma-smoothed presents, the scene primitive counts (also as the render
// passes read them), the peek recorded in order with the render thread's drawing, the VRAM
// comparison's samples, and present-ring reads while the render thread runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "psx/gpu/gr_backend.h"
#include "renderpass/render_pass_gl.h"

namespace {

constexpr int kFramesAhead = 2;
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00;
// A 15-bit texture page at x 64.
constexpr int kPage15 = 1 | 2 << 7;

void clear_present_dirty() {
    std::fill(std::begin(g_gl_present_vram.s_present_dirty),
              std::end(g_gl_present_vram.s_present_dirty), 0);
}

TEST(GlDiag, PresentRectDirtyTestsTheTilesTheClippedRectangleTouches) {
    ASSERT_TRUE(gl_test_start(1, false));
    struct Case {
        int word;      // the one band marked (row tiles 16 * word ..)
        uint64_t bits; // its marked column tiles
        int x, y, w, h;
        int want;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 16, 16, 1},
        {0, 2, 0, 0, 16, 16, 0}, // only tile column 0 is tested
        {1, 1, 0, 0, 16, 16, 0}, // only band 0
        {1, 2, 15, 15, 2, 2, 1}, // columns 0 and 1 of bands 0 and 1
        {0, 2, 15, 15, 2, 2, 1},
        {1, 1, 15, 15, 2, 2, 1},
        {1, 4, 15, 15, 2, 2, 0}, // column 2 lies outside
        {0, 1, -5, -5, 6, 6, 1}, // clipped to (0, 0) .. (0, 0)
        {0, 1, -20, -20, 10, 10, 0},
        {0, 1, 0, 0, 0, 16, 0}, // empty
        {0, 1, 0, 0, 16, -1, 0},
        {31, uint64_t{1} << 63, 1020, 500, 100, 100, 1},
        {31, uint64_t{1} << 63, 1024, 500, 1, 1, 0},
        {0, uint64_t{1} << 63, 1000, 0, INT_MAX, 1, 1}, // the far edge does not wrap
        {0, 1, INT_MAX, 0, INT_MAX, 1, 0},
    };
    for (const Case& c : cases) {
        clear_present_dirty();
        g_gl_present_vram.s_present_dirty[c.word] = c.bits;
        EXPECT_EQ(gl_renderer_present_rect_dirty(c.x, c.y, c.w, c.h), c.want)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " word " << c.word;
    }
    // Nothing is dirty without a ready pipeline.
    std::fill(std::begin(g_gl_present_vram.s_present_dirty),
              std::end(g_gl_present_vram.s_present_dirty), ~uint64_t{0});
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 16, 16), 1);
    gl_test_stop();
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 16, 16), 0);
}

TEST(GlDiag, PresentRectDirtyFollowsDrawingAndPresents) {
    ASSERT_TRUE(gl_test_start(1, false));
    // The first present shows the whole display area; then only what is drawn is dirty.
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
    GL_BACKEND.draw_flat_rect(100, 100, 4, 4, kRed);
    EXPECT_EQ(gl_renderer_present_rect_dirty(96, 96, 16, 16), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 96, 240), 0);
    gl_test_stop();
}

TEST(GlDiag, ChromaSmoothedPresentsAreCountedFor24BitPicturesOnly) {
    ASSERT_TRUE(gl_test_start(1, false));
    const std::vector<uint32_t> picture(16 * 16, 0xFF804020u);
    const auto present = [&] {
        gl_renderer_present(picture.data(), 16, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    const struct {
        int smoothing, depth24;
        uint64_t counted;
    } cases[] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        gl_renderer_set_fmv_chroma_smoothing(c.smoothing);
        gl_renderer_note_present_depth24(c.depth24);
        const uint64_t before = gl_renderer_fmv_chroma_frames();
        present();
        EXPECT_EQ(gl_renderer_fmv_chroma_frames() - before, c.counted)
            << "smoothing " << c.smoothing << " 24-bit " << c.depth24;
    }
    gl_renderer_set_fmv_chroma_smoothing(0);
    gl_renderer_note_present_depth24(0);
    gl_test_stop();
}

TEST(GlDiag, ScenePrimitiveCountsReachTheRenderPasses) {
    ASSERT_TRUE(gl_test_start(1, false));
    uint64_t all = 0, textured = 0;
    gl_renderer_scene_prim_counts(&all, &textured);
    gl_renderer_scene_prim_counts(nullptr, nullptr);
    GL_BACKEND.draw_flat_rect(0, 0, 4, 4, kRed);
    GL_BACKEND.draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, kPage15);
    uint64_t all_after = 0, textured_after = 0;
    gl_renderer_scene_prim_counts(&all_after, &textured_after);
    EXPECT_EQ(all_after - all, 2u);
    EXPECT_EQ(textured_after - textured, 1u);
    EXPECT_EQ(gl_renderer_perf_prim_split(nullptr), all_after);
    int32_t prims = 0, tex = 0;
    rp_gl_scene_prims(&prims, &tex);
    EXPECT_EQ(prims, static_cast<int32_t>(all_after));
    EXPECT_EQ(tex, static_cast<int32_t>(textured_after));
    // Post anti-aliasing time is not measured, running or not.
    gl_renderer_set_post_aa(1);
    EXPECT_EQ(gl_renderer_post_aa_gpu_us(), 0.0);
    gl_renderer_set_post_aa(0);
    gl_test_stop();
}

TEST(GlDiag, DeferredPeekReadsInOrderWithTheRenderThreadsDrawing) {
    ASSERT_TRUE(gl_test_start(1, false));
    uint16_t words[4] = {};
    // Without a render thread the peek is direct, with the direct peek's refusals.
    GL_BACKEND.draw_flat_rect(0, 0, 2, 1, kRed);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 2, 1, words), 1);
    EXPECT_EQ(words[0], kRed);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1020, 0, 5, 1, words), 0);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(-1, 0, 1, 1, words), 0);
    gr_set_backend(1);
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    gl_renderer_render_thread_frame_boundary();
    ASSERT_EQ(rth_record_mode(), 1);
    // Recorded between two draws of the same pixels: the peek sees the first, not the second.
    gl_backend_get()->draw_flat_rect(0, 0, 4, 1, kBlue);
    std::fill(std::begin(words), std::end(words), 0);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 4, 1, words), 1);
    gl_backend_get()->draw_flat_rect(0, 0, 4, 1, kRed);
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(1020, 0, 5, 1, words), 0);
    gl_renderer_render_thread_sync("test");
    for (uint16_t w : words)
        EXPECT_EQ(w, kBlue);
    gl_renderer_render_thread_stop();
    gl_test_stop();
}

TEST(GlDiag, VramDiffCountsBoundsAndSamplesEvery977thMismatch) {
    constexpr int kVramW = 1024;
    constexpr uint32_t kMismatches = 2000;
    ASSERT_TRUE(gl_test_start(1, false));
    GlVramDiff d{};
    ASSERT_EQ(gl_renderer_vram_diff(&d), 1);
    EXPECT_EQ(d.mismatches, 0u);
    EXPECT_EQ(d.box[0], 1024);
    EXPECT_EQ(d.box[1], 512);
    EXPECT_EQ(d.box[2], -1);
    EXPECT_EQ(d.box[3], -1);
    // The CPU copy alone changes in its first 2,000 words (rows 0 and 1).
    for (uint32_t i = 0; i < kMismatches; ++i)
        gl_test_vram()[i] = kRed;
    ASSERT_EQ(gl_renderer_vram_diff(&d), 4);
    EXPECT_EQ(d.mismatches, kMismatches);
    EXPECT_EQ(d.box[0], 0);
    EXPECT_EQ(d.box[1], 0);
    EXPECT_EQ(d.box[2], kVramW - 1);
    EXPECT_EQ(d.box[3], 1);
    const int32_t want[3][2] = {{0, 0}, {977, 0}, {1954 - kVramW, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.sample_pos[i][0], want[i][0]) << i;
        EXPECT_EQ(d.sample_pos[i][1], want[i][1]) << i;
        EXPECT_EQ(d.sample_words[i][0], 0u) << i;
        EXPECT_EQ(d.sample_words[i][1], kRed) << i;
    }
    gl_test_stop();
}

TEST(GlDiag, PresentRingReadsWaitForTheRenderThread) {
    ASSERT_TRUE(gl_test_start(1, false));
    gr_set_backend(1);
    const uint64_t before = gl_renderer_pres_total();
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    gl_renderer_render_thread_frame_boundary();
    gl_backend_get()->draw_flat_rect(0, 0, 4, 4, kRed);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    // The reads borrow the context, so the recorded present has been replayed.
    EXPECT_EQ(gl_renderer_pres_total(), before + 1);
    GlPresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(before, &r), 1);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.src[2], 320);
    gl_renderer_render_thread_stop();
    gl_test_stop();
}

} // namespace
