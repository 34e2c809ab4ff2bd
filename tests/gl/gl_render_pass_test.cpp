// The OpenGL render-pass back end through its entry points: answers without a context, the dump
// switch, the budget switch, forced refusal, and local views whose writes outside the rectangle
// fill the whole journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_render_pass.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "platform/platform_clock.h"
#include "platform/platform_env.h"
#include "psx/core/psx_video_timing.h"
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

std::string begin_resource() {
    GlPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    return d.resource ? d.resource : "";
}

// Texture creation that runs out after `s_textures_left` more textures: a name of 0, as a driver
// without memory answers.
PFNGLGENTEXTURESPROC s_real_gen_textures = nullptr;
int s_textures_left = 0;

void gen_textures_running_out(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) {
        if (s_textures_left > 0) {
            --s_textures_left;
            s_real_gen_textures(1, &names[i]);
        } else {
            names[i] = 0;
        }
    }
}

// Texture creation gives out after `left` more textures while it lives.
struct TexturesRunOut {
    explicit TexturesRunOut(int left) {
        s_real_gen_textures = g_gl_api.p_glGenTextures;
        s_textures_left = left;
        g_gl_api.p_glGenTextures = gen_textures_running_out;
    }
    ~TexturesRunOut() { g_gl_api.p_glGenTextures = s_real_gen_textures; }
    TexturesRunOut(const TexturesRunOut&) = delete;
    TexturesRunOut& operator=(const TexturesRunOut&) = delete;
};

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

// A begin whose backup cannot be made is refused with the copy that failed, and nothing is open.
TEST_F(GlRenderPassDual, ABackupThatCannotBeMadeRefusesTheBegin) {
    const struct {
        int textures_left;
        const char* reason;
    } cases[] = {{0, "backup_hr"}, {1, "backup_raw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        {
            const TexturesRunOut run_out(c.textures_left);
            EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 48, 40), 0);
        }
        EXPECT_EQ(begin_reason(), c.reason);
        EXPECT_EQ(begin_resource(), c.reason);
        EXPECT_EQ(gl_pass_active(), 0);
        EXPECT_EQ(gl_renderer_local_view_end(0), 0);
    }
    // With textures to be had again the same begin succeeds.
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 48, 40), 1);
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
}

constexpr double kGuestHz = 59.94, kHostHz = 144.0;

// Passes over the interpolated presentation: blending 144 presents a second from 59.94 guest
// frames, with one grey 320 x 240 frame presented, so a pass over it is ready.
class GlRenderPassInterp : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        gl_pass_forget_backup();
        gl_renderer_set_interpolation(1, kHostHz, 0, kGuestHz, 2);
        gl_renderer_set_interpolation_source(1);
        GL_BACKEND.fill_rect(0, 0, 320, 240, kGrey);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        ASSERT_EQ(gl_renderer_pass_unavailable(), 0);
    }
    void TearDown() override {
        gl_renderer_set_host_present_hooks(nullptr);
        gl_renderer_set_interpolation(0, kHostHz, 0, kGuestHz, 2);
        gl_renderer_set_interpolation_source(0);
        gl_pass_forget_backup();
    }
    // The presentation's schedule, for the tests to place its presents.
    static FrameInterpSchedule& schedule() {
        GlInterpView v{};
        gl_interp_view(&v);
        EXPECT_NE(v.schedule, nullptr);
        return *v.schedule;
    }
    static double ticks_per_guest_frame() {
        return static_cast<double>(PLATFORM_CLOCK_FREQUENCY) / kGuestHz;
    }
};

// A begin that opens a generation whose first texture cannot be made is refused.
TEST_F(GlRenderPassInterp, AGenerationTextureThatCannotBeMadeRefusesTheBegin) {
    {
        const TexturesRunOut run_out(0);
        EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    }
    EXPECT_EQ(begin_reason(), "generation_reserve");
    EXPECT_EQ(begin_resource(), "generation_texture");
    EXPECT_EQ(gl_pass_active(), 0);
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 0);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1);
    gl_renderer_pass_end(30000, 1);
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 2);
}

std::vector<int> s_latency_marks;

// Every present the service attempts lies between latency marks 2 and 3 of the host's hooks; it
// stops at the first one that shows nothing (here no generation was promoted).
TEST_F(GlRenderPassInterp, TheServiceMarksLatencyAroundEachAttempt) {
    static const GlHostPresentHooks hooks{[](int stage) { s_latency_marks.push_back(stage); },
                                          nullptr, nullptr, nullptr};
    gl_renderer_set_host_present_hooks(&hooks);
    s_latency_marks.clear();
    FrameInterpSchedule& s = schedule();
    const double now = static_cast<double>(platform_clock_ticks());
    s.period = ticks_per_guest_frame() / 3.0;
    s.interval_start = now - ticks_per_guest_frame();
    s.interval_end = now;
    s.next_present = now - 2.0 * s.period;
    gl_renderer_pass_service_presents();
    EXPECT_EQ(s_latency_marks, (std::vector<int>{2, 3}));
    // Nothing due: nothing attempted, nothing marked.
    s_latency_marks.clear();
    s.next_present = now + 4.0 * ticks_per_guest_frame();
    gl_renderer_pass_service_presents();
    EXPECT_TRUE(s_latency_marks.empty());
}

// Once the pass cost is learnt, every 30th plan that wants passes re-learns it: that plan counts
// a re-warm and is made without a cost; the estimate then starts again from its samples.
TEST_F(GlRenderPassInterp, ThePlanReWarmsTheCostEveryThirtiethPlan) {
    // Samples taken while passes still allocate count once in nine: 27 give the three the
    // estimate needs either way.
    constexpr int kSamples = 27, kRewarmPlans = 30;
    constexpr uint64_t kPassTicks = 1000;
    // A cost is learnt per capture size: one noted at another size first leaves the model fresh.
    gl_renderer_present_vram(0, 0, 256, 240, 0, 0);
    gl_renderer_pass_note_cost(kPassTicks);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    for (int i = 0; i < kSamples; ++i)
        gl_renderer_pass_note_cost(kPassTicks);
    FrameInterpSchedule& s = schedule();
    s.period = ticks_per_guest_frame() / 3.0;
    s.interval_start = ticks_per_guest_frame();
    s.interval_end = 2.0 * ticks_per_guest_frame();
    s.next_present = s.interval_end;
    GlPassDiag before{};
    gl_renderer_pass_diag(&before);
    uint32_t phases[4] = {};
    for (int plan = 1; plan <= kRewarmPlans + 1; ++plan) {
        SCOPED_TRACE(plan);
        pass_gen_on_source_interval(s.interval_start, ticks_per_guest_frame());
        uint32_t wanted = 0;
        gl_renderer_pass_plan(1, 0, phases, 4, &wanted);
        ASSERT_EQ(wanted, 2u);
        GlPassDiag d{};
        gl_renderer_pass_diag(&d);
        GlPassPlanDiag p{};
        gl_renderer_pass_plan_diag(&p);
        const bool rewarmed = plan >= kRewarmPlans;
        EXPECT_EQ(d.cost_rewarms - before.cost_rewarms, rewarmed ? 1u : 0u);
        EXPECT_EQ(p.cost_ms > 0.0, plan < kRewarmPlans);
    }
}

} // namespace
