// The OpenGL render-pass back end through its entry points: answers without a context, the dump
// switch, the budget switch, forced refusal, and local views whose writes outside the rectangle
// fill the whole journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "platform/platform_env.h"
#include "support/scoped_env.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;
constexpr uint16_t kGrey = 0x4210, kRed = 0x001F;

using EnvVar = fenwarp_test::ScopedEnv;

// The GL image's colour at a VRAM pixel, mask bit left out.
uint16_t gl_pixel(int x, int y) {
    uint16_t px = 0;
    EXPECT_TRUE(gl_renderer_fbo_peek(x, y, 1, 1, &px));
    return px & 0x7FFF;
}

std::string begin_reason() {
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    return d.reason ? d.reason : "";
}

TEST(GlRenderPass, WithoutAContextNothingBegins) {
    gl_test_stop();
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    EXPECT_EQ(gl_renderer_pass_ready(), 0);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 1);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 64, 64, 1, 1, 0), 0);
    EXPECT_EQ(begin_reason(), "gl_status");
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    EXPECT_EQ(d.status, 1u);
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 0);
    // Ends without an open transaction do nothing.
    gl_renderer_pass_end(1000, 1);
    EXPECT_EQ(gl_renderer_local_view_end(1), 0);
    uint64_t bytes = 1;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 0);
    EXPECT_EQ(bytes, 0u);
    uint32_t phases[4] = {}, wanted = 7;
    EXPECT_EQ(gl_renderer_pass_plan(1, 0, phases, 4, &wanted), 0u);
    EXPECT_EQ(wanted, 0u);
}

TEST(GlRenderPass, DumpArming) {
    EXPECT_EQ(gl_renderer_pass_dump_arm("", 3), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm(nullptr, 3), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm("dumps", 0), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm("dumps", 2), 2);
    EXPECT_EQ(gl_renderer_pass_dump_arm("dumps", -1), 0);
}

TEST(GlRenderPass, BudgetSwitch) {
    const struct {
        const char* value;
        int percent;
    } cases[] = {{nullptr, 80}, {"3", 80}, {"101", 80}, {"5", 5}, {"100", 100}, {"0", 80}};
    for (const auto& c : cases) {
        EnvVar env("PSX_RENDER_PASS_BUDGET", c.value);
        EXPECT_EQ(gl_renderer_pass_budget_percent(), c.percent) << (c.value ? c.value : "unset");
    }
}

class GlRenderPassDual : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, true));
        GL_BACKEND.fill_rect(0, 0, kVramW, kVramH, kGrey);
    }
};

TEST_F(GlRenderPassDual, ForcedRefusalOverridesTheEnvironment) {
    EnvVar env("PSX_RENDER_PASS_REFUSE", "1");
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 0);
    EXPECT_EQ(gl_renderer_pass_force_refuse(7), 1);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 2);
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 0);
    EXPECT_EQ(begin_reason(), "gl_status");
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 1024, 512), 1);
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
}

// A fill that wraps into all four corners of VRAM is journaled piece by piece (the corner
// inside the view needs no entry). Then writes outside the view until the 64th entry saves the
// whole VRAM, so the writes after it lie inside a journaled rectangle. The rollback leaves every
// image as before.
TEST_F(GlRenderPassDual, FullJournalRollsBackEveryWrite) {
    const uint64_t hash_before = gl_renderer_vram_hash();
    const uint64_t journaled = gl_renderer_pass_journaled();
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    GL_BACKEND.fill_rect(1000, 500, 48, 48, kRed);
    EXPECT_EQ(gl_renderer_pass_journaled() - journaled, 3u);
    EXPECT_EQ(gl_pixel(1023, 511), kRed);
    EXPECT_EQ(gl_pixel(0, 0), kRed);
    for (int i = 0; i < 70; ++i)
        GL_BACKEND.fill_rect(100 + (i % 8) * 100, 100 + (i / 8) * 40, 8, 8, kRed);
    EXPECT_EQ(gl_renderer_pass_journaled() - journaled, 64u);
    EXPECT_EQ(gl_renderer_pass_leaks(), 0u);
    EXPECT_EQ(gl_pixel(100, 100), kRed);
    ASSERT_EQ(gl_renderer_local_view_end(0), 1);
    EXPECT_EQ(gl_renderer_vram_hash(), hash_before);
    std::vector<uint16_t> gl(static_cast<size_t>(kVramW) * kVramH);
    ASSERT_TRUE(gl_renderer_fbo_peek(0, 0, kVramW, kVramH, gl.data()));
    EXPECT_EQ(std::memcmp(gl.data(), gl_test_vram(), gl.size() * sizeof(uint16_t)), 0);
}

// Drawing inside a local view is the view's, not the console's: under dual raster it reaches the
// GL image but leaves the CPU copy of VRAM alone; after the view, drawing reaches both again.
TEST_F(GlRenderPassDual, DrawingInsideAViewStaysOutOfTheCpuCopy) {
    constexpr int kAt = 20;
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    GL_BACKEND.draw_flat_rect(10, 10, 30, 30, kRed);
    EXPECT_EQ(gl_pixel(kAt, kAt), kRed);
    EXPECT_EQ(gl_test_vram()[kAt * kVramW + kAt], kGrey);
    ASSERT_EQ(gl_renderer_local_view_end(0), 1);
    GL_BACKEND.draw_flat_rect(10, 10, 30, 30, kRed);
    EXPECT_EQ(gl_pixel(kAt, kAt), kRed);
    EXPECT_EQ(gl_test_vram()[kAt * kVramW + kAt], kRed);
}

} // namespace
