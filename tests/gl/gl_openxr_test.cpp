// The renderer's side of OpenXR output: the desktop mirror's mode and activity, the colour draw
// into a session's image, and the native-surface picture handed to a stand-in session at the swap
// and copied into its surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"

namespace {

// The table fixes how strictly values are matched. A leading 0 is enough for off, so "0x" counts
// as "0", while the other values must match in full: "2x" and "rr" fall back to the left eye, as
// do null and the empty string.
TEST(XrMirror, ModeFromTheVariable) {
    const struct {
        const char* value;
        int mode;
    } cases[] = {
        {nullptr, kXrMirrorLeft}, {"", kXrMirrorLeft},     {"0", kXrMirrorOff},
        {"0x", kXrMirrorOff},     {"2", kXrMirrorBoth},    {"2x", kXrMirrorLeft},
        {"sbs", kXrMirrorBoth},   {"both", kXrMirrorBoth}, {"r", kXrMirrorRight},
        {"rr", kXrMirrorLeft},    {"3", kXrMirrorRight},   {"right", kXrMirrorRight},
        {"left", kXrMirrorLeft},  {"1", kXrMirrorLeft},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xr_mirror_mode_parse(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

// A stand-in session: running with a chosen swapchain format; its frame end hands the copy
// routine a 16 x 12 RGBA8 target and keeps the result and the target's centre pixel.
constexpr int kImageW = 16, kImageH = 12;
// The test sets format and quad before the renderer runs; the remaining members record what the
// renderer did and are read back by the expectations.
struct Session {
    int64_t format = 0;
    int quad = 1;
    // copy starts at -1 so that a copy routine that was never called can be told from one that
    // returned 0 for failure or 1 for success.
    int begins = 0, ends = 0, submits = 0, copy = -1;
    uint32_t begin_w = 0, begin_h = 0;
    uint8_t pixel[4] = {};
};
// Global because the bridge's callbacks are lambdas without captures, used as plain function
// pointers, and so have no other place to keep state.
Session s_session;

// Reads one pixel at (w / 2, h / 2), which is (8, 6) for the 16 x 12 image, through a temporary
// framebuffer. The read framebuffer is left at 0 afterwards, not at what was bound before.
void centre_of(GLuint tex, int w, int h, uint8_t* rgba) {
    GLuint fbo = 0;
    g_gl_api.p_glGenFramebuffers(1, &fbo);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl_api.p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex,
                                      0);
    g_gl_api.p_glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_gl_api.p_glDeleteFramebuffers(1, &fbo);
}

// The initialiser is positional, so the lambdas must stay in the order of GlXrBridge's members.
const GlXrBridge kSession = {
    [](PsxOpenXrStats* out) {
        *out = PsxOpenXrStats{};
        out->compiled = out->enabled = out->initialized = out->running = 1;
        out->swapchain_format = s_session.format;
    },
    [](uint32_t w, uint32_t h, double) {
        ++s_session.begins;
        s_session.begin_w = w;
        s_session.begin_h = h;
        return 1;
    },
    [] { return s_session.quad; },
    [](int submit, PsxOpenXrCopyFn copy) {
        // Counted before the early return, so a frame ended without a picture shows as ends 1 and
        // submits 0.
        ++s_session.ends;
        if (!submit || copy == nullptr) return 0;
        ++s_session.submits;
        // The target lives only for this call: it is made, filled by the copy routine, sampled and
        // deleted before returning, so the pixel has to be read before the delete. It is RGBA8
        // whatever format the session reports; that format only affects how the renderer converts
        // the picture.
        const GLuint tex = gl_make_texture(GL_RGBA8, kImageW, kImageH, GL_RGBA, GL_UNSIGNED_BYTE);
        s_session.copy = copy(0, tex, kImageW, kImageH);
        centre_of(tex, kImageW, kImageH, s_session.pixel);
        g_gl_api.p_glDeleteTextures(1, &tex);
        return 1;
    },
};

struct SessionScope {
    explicit SessionScope(int64_t format, int quad = 1) {
        s_session = Session{};
        s_session.format = format;
        s_session.quad = quad;
        gl_openxr_set_bridge(&kSession);
    }
    ~SessionScope() {
        psx_mod_openxr_native_surface(0, 0, 0);
        gl_openxr_set_bridge(nullptr);
    }
};

TEST(XrMirror, ActiveOnlyWhileASessionRuns) {
    // The run's variable is unset or names a mode; with the store no session runs either way.
    EXPECT_EQ(xr_mirror_active(), 0);
    const SessionScope session(0);
    // The mode comes from the environment of the run, so the expected value follows it: even with
    // a session running, the mirror stays inactive when the mode is off.
    EXPECT_EQ(xr_mirror_active(), xr_mirror_mode() != kXrMirrorOff ? 1 : 0);
}

class OpenXrGl : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below can use the GL
        // entry points without checking for a context.
        if (!gl_test_start(1, false)) GTEST_SKIP() << "no OpenGL 3.3 context";
    }
    // A 1 x 2 texture: the bottom row (GL's first) `bottom`, the top row `top`, RGBA bytes.
    static GLuint two_rows(const uint8_t bottom[4], const uint8_t top[4]) {
        const GLuint tex = gl_make_texture(GL_RGBA8, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE);
        uint8_t px[8];
        for (int i = 0; i < 4; ++i) {
            px[i] = bottom[i];
            px[4 + i] = top[i];
        }
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, tex);
        g_gl_api.p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
        return tex;
    }
    // A w x h RGBA8 target bound for drawing through a new framebuffer.
    static GLuint bind_target(GLuint* tex, int w, int h) {
        *tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        // GL_FRAMEBUFFER binds for both drawing and reading, and the framebuffer is still bound on
        // return. The caller has to delete both it and the texture.
        GLuint fbo = 0;
        g_gl_api.p_glGenFramebuffers(1, &fbo);
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        g_gl_api.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex,
                                          0);
        return fbo;
    }
};

TEST_F(OpenXrGl, ColorDrawFlipsAppliesGammaAndDecodes) {
    // Red's channels are 0 or 255, which neither curve moves, so the bottom row shows the flip
    // alone. The three different values of the other row show the curve applied to each channel.
    const uint8_t red[4] = {255, 0, 0, 255}, mid[4] = {128, 188, 10, 255};
    const GLuint src = two_rows(red, mid);
    GLuint target = 0;
    const GLuint fbo = bind_target(&target, 1, 2);
    const struct {
        int flip;
        float gamma;
        int linear;
        int bottom_r; // red of the bottom row
        uint8_t top[3];
    } cases[] = {
        {0, 1.0f, 0, 255, {128, 188, 10}},
        {1, 1.0f, 0, 128, {255, 0, 0}},
        // 1/2.2: 128 -> 186, 188 -> 222, 10 -> 58.
        {0, 2.2f, 0, 255, {186, 222, 58}},
        // The sRGB decode: 128 -> 55, 188 -> 128, 10 -> 1 (the straight part, 10/12.92).
        {0, 1.0f, 1, 255, {55, 128, 1}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(openxr_color_draw(src, 1, 2, c.flip, c.gamma, c.linear), 1);
        uint8_t px[8] = {};
        g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        // Rows are read from the bottom up, so px[0..3] is the bottom row and px[4..7] the top
        // one. With flip set, the bottom red is therefore 128, from the source's top row.
        g_gl_api.p_glReadPixels(0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_NEAR(px[0], c.bottom_r, 1) << c.flip << " " << c.gamma << " " << c.linear;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(px[4 + k], c.top[k], 1)
                << "channel " << k << ": " << c.flip << " " << c.gamma << " " << c.linear;
    }
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glDeleteFramebuffers(1, &fbo);
    g_gl_api.p_glDeleteTextures(1, &target);
    g_gl_api.p_glDeleteTextures(1, &src);
}

TEST_F(OpenXrGl, ColorDrawLeavesTheStateItTouches) {
    // Both rows are equal, so the result read back at the end does not depend on orientation.
    const uint8_t grey[4] = {90, 90, 90, 255};
    const GLuint src = two_rows(grey, grey);
    const GLuint other = gl_make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint target = 0;
    const GLuint fbo = bind_target(&target, 1, 2);
    GLuint vao = 0;
    g_gl_api.p_glGenVertexArrays(1, &vao);
    g_gl_api.p_glBindVertexArray(vao);
    g_gl_api.p_glUseProgram(g_gl_present_program.process.s_present.prog);
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, other);
    // Unit 3 is left active while the texture to be preserved sits on unit 0, so both the active
    // unit and unit 0's own binding are checked after the draw.
    g_gl_api.p_glActiveTexture(GL_TEXTURE3);
    g_gl_api.p_glViewport(1, 2, 3, 4);
    // Green and alpha are held back here; the green value read back later depends on the draw
    // opening the mask for itself.
    g_gl_api.p_glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE})
        g_gl_api.p_glEnable(cap);

    ASSERT_EQ(openxr_color_draw(src, 1, 2, 0, 1.0f, 0), 1);

    // For single-value state only. The viewport and the colour mask write four integers each and
    // are queried into arrays below.
    const auto get = [](GLenum name) {
        GLint v = 0;
        g_gl_api.p_glGetIntegerv(name, &v);
        return v;
    };
    EXPECT_EQ(get(GL_CURRENT_PROGRAM),
              static_cast<GLint>(g_gl_present_program.process.s_present.prog));
    EXPECT_EQ(get(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao));
    EXPECT_EQ(get(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    GLint viewport[4] = {}, mask[4] = {};
    g_gl_api.p_glGetIntegerv(GL_VIEWPORT, viewport);
    g_gl_api.p_glGetIntegerv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<GLint>(mask, mask + 4), (std::vector<GLint>{1, 0, 1, 0}));
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE})
        EXPECT_EQ(get(cap), 1) << cap;
    // The 2D binding is queried for the active unit, so unit 0 is selected here, after the active
    // unit itself has been checked.
    g_gl_api.p_glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), static_cast<GLint>(other));
    // Filters are stored in the texture object, so the source has to be bound to read them.
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, src);
    GLint min_filter = 0, mag_filter = 0;
    g_gl_api.p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    g_gl_api.p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    EXPECT_EQ(min_filter, GL_NEAREST);
    EXPECT_EQ(mag_filter, GL_NEAREST);
    // All four channels were written although the caller's mask held two back.
    uint8_t px[4] = {};
    g_gl_api.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_gl_api.p_glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 90);

    // The draw gave the caller's state back, so the test has to undo its own settings. Unit 0 is
    // active by now, which is where the texture is unbound.
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE})
        g_gl_api.p_glDisable(cap);
    g_gl_api.p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl_api.p_glUseProgram(0);
    g_gl_api.p_glBindVertexArray(0);
    g_gl_api.p_glDeleteVertexArrays(1, &vao);
    g_gl_api.p_glBindTexture(GL_TEXTURE_2D, 0);
    g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl_api.p_glDeleteFramebuffers(1, &fbo);
    for (GLuint t : {target, src, other})
        g_gl_api.p_glDeleteTextures(1, &t);
}

// A 16 x 16 CPU picture of one grey value, presented.
void present_grey(uint8_t v) {
    // The same value goes into all three colour bytes under a full alpha, so the order of red and
    // blue does not matter: 128 gives 0xFF808080.
    const uint32_t word = 0xFF000000u | v << 16 | v << 8 | v;
    const std::vector<uint32_t> px(16 * 16, word);
    gl_renderer_present(px.data(), 16, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(OpenXrGl, NativeSurfacePictureIsHandedToTheSession) {
    const struct {
        int64_t format;
        int value; // the surface's centre, red channel
    } cases[] = {
        {GL_SRGB8_ALPHA8, 128}, // blitted as it is
        {GL_RGBA8, 55},         // decoded to linear values
    };
    for (const auto& c : cases) {
        // A new scope for each format clears the counters and, through the previous scope's
        // destructor, turns the native surface off again, which the first check in the loop relies
        // on.
        const SessionScope session(c.format);
        // Without the native surface nothing is handed over.
        present_grey(128);
        EXPECT_EQ(s_session.begins, 0);
        ASSERT_EQ(psx_mod_openxr_native_surface(2.0, 1.5, 100.0), 1);
        present_grey(128);
        EXPECT_EQ(s_session.begins, 1) << c.format;
        // The size asked of the session is 512 x 240, not the 16 x 16 of the presented picture.
        EXPECT_EQ(s_session.begin_w, 512u);
        EXPECT_EQ(s_session.begin_h, 240u);
        EXPECT_EQ(s_session.submits, 1);
        EXPECT_EQ(s_session.copy, 1);
        EXPECT_NEAR(s_session.pixel[0], c.value, 1) << c.format;
        // The held picture is not a new present: nothing is pending.
        ASSERT_EQ(gl_renderer_present_hold_last(), 1);
        EXPECT_EQ(s_session.begins, 1);
    }
}

TEST_F(OpenXrGl, RefusedQuadEndsTheFrameEmpty) {
    // With quad at 0 the session accepts the frame but offers no quad. A begun frame must still be
    // ended, so one end is expected, with no submit and the copy routine never called.
    const SessionScope session(GL_RGBA8, 0);
    ASSERT_EQ(psx_mod_openxr_native_surface(2.0, 1.5, 100.0), 1);
    present_grey(200);
    EXPECT_EQ(s_session.begins, 1);
    EXPECT_EQ(s_session.ends, 1);
    EXPECT_EQ(s_session.submits, 0);
    EXPECT_EQ(s_session.copy, -1);
}

TEST_F(OpenXrGl, CopyIntoAnIncompleteTargetFails) {
    const SessionScope session(GL_RGBA8);
    // Two refusals are covered: no texture at all, and a real texture with a width of zero.
    EXPECT_EQ(openxr_copy_native(0, 0, 16, 16), 0);
    const GLuint tex = gl_make_texture(GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(openxr_copy_native(0, tex, 0, 4), 0);
    g_gl_api.p_glDeleteTextures(1, &tex);
    // Starting at -1 keeps a query that wrote nothing from passing as binding 0. Both bindings
    // must be back at the default framebuffer after the failed copies.
    GLint read = -1, draw = -1;
    g_gl_api.p_glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    g_gl_api.p_glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(draw, 0);
}

} // namespace
