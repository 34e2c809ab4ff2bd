/*
 * Drives the gr_* drawing calls through the choice of back end and checks which table answers and
 * what reaches VRAM. gr_set_backend picks the table and may print a line about it; OpenGL's table
 * and answers come from whichever renderer was last given to gr_set_opengl. The selection, that
 * renderer and vram are shared by the whole process, so a test selects what it needs first and
 * puts the real renderer back after replacing it. The texel-range tests at the end use none of
 * this state: they pass coordinates and compare the returned inclusive ranges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/gl_renderer.h"
#include "psx/gpu/gpu_diag.h"
#include "psx/gpu/gpu_vram.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/gr_hd_observe.h"

namespace {

// Returns exactly what the switch printed, an empty string if nothing. The selection stays in
// force afterwards, so callers also use this just to switch quietly.
std::string select_and_capture(int n) {
    ::testing::internal::CaptureStdout();
    gr_set_backend(n);
    return ::testing::internal::GetCapturedStdout();
}

TEST(GpuRendererBackend, SoftwareTableHasItsEmptySlotsOnly) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // Code that calls through the table has to allow for these null slots: gr_set_dither on this
    // same table answers 0 further down.
    EXPECT_EQ(SW_BACKEND.set_dither, nullptr);
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    EXPECT_NE(SW_BACKEND.wide_feedback_rect, nullptr);
    EXPECT_NE(SW_BACKEND.render_wide_display, nullptr);
    // Adding or removing a slot changes the size and stops the build here, a reminder to look at
    // the list of empty slots above.
    static_assert(sizeof(GpuRenderBackend) == sizeof(const char*) + 44 * sizeof(void (*)()));
}

// Once the renderer is registered, OpenGL's table always exists (its operations fall back to the
// software rasteriser until a context is ready); Vulkan's never does.
TEST(GpuRendererBackend, UnavailableRequestsFallBackToSoftware) {
    gl_renderer_register();
    struct Case {
        int request;
        const char* message;
        int effective;
    };
    const Case cases[] = {
        {2,
         "fenwarp: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to "
         "software\n",
         0},
        {1, "fenwarp: renderer = opengl (opengl)\n", 1},
        {0, "", 0},
        {7, "", 0},
    };
    // The effective number can differ from the request: 2 ends at 0 with a message, while the
    // unknown 7 ends at 0 silently.
    for (const Case& c : cases) {
        EXPECT_EQ(select_and_capture(c.request), c.message) << c.request;
        EXPECT_EQ(gr_backend(), c.effective) << c.request;
    }
    gr_refresh_backend();
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(vk_backend_get(), nullptr);
}

// A copy of the software table under another name, so the selection message can prove that this
// table was taken. It is static because callers keep using the pointer after the return, and the
// lambda fills it once.
const GpuRenderBackend* double_table() {
    static const GpuRenderBackend table = [] {
        GpuRenderBackend t = SW_BACKEND;
        t.name = "double";
        return t;
    }();
    return &table;
}
int say_yes() {
    return 1;
}
int accept_bank(int) {
    return 1;
}

// What the GPU core and the geometry engine ask of OpenGL goes to the registered renderer; a
// program without one falls back to software and gets the neutral answers.
TEST(GpuRendererBackend, OpenGlAnswersComeFromTheRegisteredRenderer) {
    // With no renderer registered, gr_opengl() yields the neutral functions. Copying those first
    // means that the members not replaced below, such as fg_source, remain callable.
    gr_set_opengl(nullptr);
    GpuGlRenderer yes = gr_opengl();
    yes.backend = double_table;
    yes.frame_generation = yes.pgxp_render_wanted = yes.texture_banks_supported =
        yes.projective_supported = say_yes;
    yes.select_texture_bank = yes.select_texture_bank_live_clut = accept_bank;
    struct Case {
        const GpuGlRenderer* renderer;
        const char* message;
        int effective;
        int answer;
    };
    const Case cases[] = {
        {nullptr,
         "fenwarp: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to "
         "software\n",
         0, 0},
        {&yes, "fenwarp: renderer = opengl (double)\n", 1, 1},
    };
    // Zeroed arguments for the three calls that return nothing. Those are checked only by getting
    // through them in both cases.
    const uint32_t keys[3] = {};
    const int32_t positions[9] = {}, distances[3] = {}, xs[3] = {}, ys[3] = {};
    const double vertices[24] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effective);
        gr_set_opengl(c.renderer);
        EXPECT_EQ(select_and_capture(1), c.message);
        EXPECT_EQ(gr_backend(), c.effective);
        const GpuGlRenderer& gl = gr_opengl();
        // backend itself can be called even when no renderer is registered; it then returns null.
        EXPECT_EQ(gl.backend() != nullptr, c.effective == 1);
        EXPECT_EQ(gl.frame_generation(), c.answer);
        EXPECT_EQ(gl.pgxp_render_wanted(), c.answer);
        EXPECT_EQ(gl.texture_banks_supported(), c.answer);
        EXPECT_EQ(gl.select_texture_bank(1), c.answer);
        EXPECT_EQ(gl.select_texture_bank_live_clut(1), c.answer);
        EXPECT_EQ(gl.projective_supported(), c.answer);
        EXPECT_EQ(psx_mod_texture_banks_supported(), c.answer) << "the mods' bank query";
        gl.fg_source(keys, positions, distances, xs, ys);
        gl.draw_projected_triangle(vertices, 0, 0, 0, 0, -1, 0);
        gl.note_wide_triangle_recovery(1);
        // Goes back to software before the next case swaps the renderer, so no case starts with
        // OpenGL selected.
        select_and_capture(0);
    }
    // yes is a local about to go out of scope, and later tests in the process expect the real
    // renderer.
    gl_renderer_register();
    EXPECT_EQ(gr_opengl().backend(), gl_backend_get());
}

TEST(GpuRendererBackend, ForwardersReachTheSoftwareRasteriser) {
    select_and_capture(0);
    // Starts from zeroed VRAM, so each non-zero value read below must come from the call being
    // tested.
    std::memset(vram, 0, sizeof vram);
    gr_init(vram);
    EXPECT_EQ(gr_set_dither(1), 0);
    EXPECT_EQ(gr_wide_supported(), 1);
    gr_set_scale(1);
    EXPECT_EQ(gr_scale(), 1);
    gr_set_draw_area(0, 0, 100, 100);
    gr_draw_flat_rect(0, 0, 0, 4, 0x001F); // width 0: reaches the back end, draws nothing
    EXPECT_EQ(vram[0], 0);
    gr_fill_rect(0, 0, 16, 1, 0x0123);
    gr_vram_write(20, 0, 0x0456);
    EXPECT_EQ(gr_vram_read(20, 0), 0x0456);
    gr_vram_upload_begin(30, 0, 2, 1);
    const uint16_t pixels[2] = {0x0001, 0x0002};
    // The upload starts at x 30, so its second pixel lands at 31; the copy to x 40 then puts it at
    // 41.
    gr_vram_upload_commit(30, 0, 2, 1, pixels);
    gr_vram_upload_set_open(0);
    EXPECT_EQ(vram[31], 0x0002);
    gr_copy_rect(30, 0, 40, 0, 2, 1);
    EXPECT_EQ(vram[41], 0x0002);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_draw_flat_triangle(0, 10, 4, 10, 0, 14, 0x03E0);
    // VRAM rows are 1024 pixels wide, so this is x 3, y 10: the last pixel on the triangle's top
    // row, before the corner at x 4.
    EXPECT_EQ(vram[10 * 1024 + 3], 0x03E0);
    int l = -1, t = -1, r = -1, b = -1;
    gr_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(r, 100);
    uint32_t argb = 0;
    EXPECT_EQ(gr_render_display(&argb, 4, 40, 0, 1, 1), 1);
    // The wide calls return 0 here although gr_wide_supported answered 1 above.
    EXPECT_EQ(gr_render_wide_display(&argb, 4, 0, 0, 1), 0);
    EXPECT_EQ(gr_wide_dump_full(&argb, 1, nullptr, nullptr, 0), 0);
}

struct RectTexelCase {
    int u_start, u_end, v_start, v_end;
    GrTexelRect want;
};

TEST(GpuHdTexelObservation, Rectangles) {
    // The start is included and the end is not, in either direction: 10 to 26 covers 10 to 25, and
    // 10 down to 2 covers 10 to 3. For 250 to 266 the last texel is 265, in the next block of 256,
    // so the whole page is given. For 260 to 270 both ends lie in one block, and taking off 256
    // leaves 4 to 13.
    const RectTexelCase cases[] = {
        {10, 26, 0, 16, {10, 0, 25, 15}}, // plain 16 x 16
        {10, 2, 5, 5, {3, 5, 10, 5}},     // mirrored u, one texel row
        {250, 266, 0, 1, {0, 0, 255, 0}}, // crosses a 256-texel block: whole page
        {260, 270, 0, 1, {4, 0, 13, 0}},  // same block beyond 255: wraps into the page
    };
    for (const RectTexelCase& c : cases) {
        const GrTexelRect got = gr_hd_rect_texels(c.u_start, c.u_end, c.v_start, c.v_end);
        EXPECT_EQ(got.u_min, c.want.u_min);
        EXPECT_EQ(got.u_max, c.want.u_max);
        EXPECT_EQ(got.v_min, c.want.v_min);
        EXPECT_EQ(got.v_max, c.want.v_max);
    }
}

TEST(GpuHdTexelObservation, Triangles) {
    const int xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
    const int us[3] = {0, 10, 0}, vs[3] = {0, 0, 10};
    // u follows x and v follows y. The pixels at x 10 and y 10 are not drawn, so texel 10 is never
    // reached and both maxima drop to 9.
    GrTexelRect r = gr_hd_triangle_texels(xs, ys, us, vs, 0);
    EXPECT_EQ(r.u_min, 0);
    EXPECT_EQ(r.u_max, 9);
    EXPECT_EQ(r.v_min, 0);
    EXPECT_EQ(r.v_max, 9);
    // u growing to the left trims the minimum instead.
    const int us_left[3] = {10, 0, 10};
    r = gr_hd_triangle_texels(xs, ys, us_left, vs, 0);
    EXPECT_EQ(r.u_min, 1);
    EXPECT_EQ(r.u_max, 10);
    // Perspective-corrected triangles keep the plain bounding box.
    r = gr_hd_triangle_texels(xs, ys, us, vs, 1);
    EXPECT_EQ(r.u_max, 10);
    // A rotated mapping (u changes along both axes) keeps it too.
    const int us_rot[3] = {0, 10, 10};
    r = gr_hd_triangle_texels(xs, ys, us_rot, vs, 0);
    EXPECT_EQ(r.u_min, 0);
    EXPECT_EQ(r.u_max, 10);
}

} // namespace
