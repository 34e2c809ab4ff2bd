// Post-effect presets: the "pfx 1" parser's errors and defaults, the built-in presets, loading
// presets and shaders from files, and the FXAA stage counted per drawn present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "gl/gl_pfx.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "support/test_support_files.h"

namespace {

using fenwarp_test::TempDir;

// Owns one chain for a scope and frees it on the way out, also when a failed ASSERT returns from
// the test early. The chain starts zeroed because it is freed even when a parse or load failed and
// left nothing in it.
struct ChainHolder {
    PfxChain chain{};
    ~ChainHolder() { pfx_chain_free(&chain); }
};

// Gives the parser's message, or "ok" when it succeeds, so one table can compare both outcomes as
// strings. A failed parse must also leave the chain without passes, even when the error comes
// after some passes were already read.
std::string parse_error(const std::string& text) {
    ChainHolder h;
    char err[256] = {};
    if (pfx_chain_parse(text.c_str(), "t", nullptr, "", &h.chain, err, sizeof err)) return "ok";
    EXPECT_EQ(h.chain.count, 0);
    return err;
}

TEST(PfxParse, ErrorsNameTheirLine) {
    const std::string head = "pfx 1\npass a\nshader builtin:fxaa\n";
    // Comment lines and blank lines count towards the line number. A missing shader and a blend
    // before the last pass are reported by pass name, with no line. Number parsing differs by
    // directive: `scale 0.5abc` is accepted, while the uniform value `1x` is an error.
    const struct {
        std::string text, want;
    } cases[] = {
        {"pfx 2\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1.0\n", "line 1: expected 'pfx 1' first"},
        {"# a\n\n   # b\n", "line 3: empty preset"},
        {"", "line 0: empty preset"},
        {"pfx 1\n", "line 1: no passes"},
        {"pfx 1\nshader builtin:fxaa\n", "line 2: 'shader' outside a pass"},
        {head + "frobnicate\n", "line 4: unknown directive 'frobnicate'"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {head + "pass a\n", "line 4: duplicate pass 'a'"},
        {head + "shader\n", "line 4: shader needs an argument"},
        {head + "shader builtin:nope\n", "line 4: unknown built-in shader 'nope'"},
        {head + "shader some/file.glsl\n",
         "line 4: built-in presets take built-in shaders only: 'some/file.glsl'"},
        {head + "input u_tex\n", "line 4: input <sampler> <source>"},
        {head + "input u_tex previous\n", "line 4: the first pass has no previous"},
        {head + "input u_tex a\n",
         "line 4: unknown input 'a' (source, mask, depth, history, previous or an earlier pass)"},
        {head + "input a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 8: more than 4 inputs"},
        {head + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {head + "scale 4.5\n", "line 4: scale must be in (0, 4]"},
        {head + "scale\n", "line 4: scale must be in (0, 4]"},
        {head + "format rgb8\n", "line 4: format must be rgba8 or rgba16f"},
        {head + "filter cubic\n", "line 4: filter must be linear or nearest"},
        {head + "generated skip\n", "line 4: generated must be reuse or run"},
        {head + "blend add\n", "line 4: blend must be replace or screen"},
        {head + "uniform\n", "line 4: uniform needs a name"},
        {head + "uniform u_x\n", "line 4: uniform 'u_x' needs 1..4 values"},
        {head + "uniform u_x 1x\n", "line 4: bad number '1x'"},
        {"pfx 1\npass a\n", "pass 'a' has no shader"},
        {head + "blend screen\npass b\nshader builtin:fxaa\n",
         "pass 'a': only the last pass may blend"},
        {head + "scale 4\nscale 0.5abc\nuniform u 1 2 3 4 5\n", "ok"},
        {"pfx 1\r\npass a # comment\nshader builtin:fxaa\n", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.want) << c.text;
}

TEST(PfxParse, SeventeenPassesAreTooMany) {
    std::string text = "pfx 1\n";
    for (int i = 0; i < 17; ++i)
        text += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
    EXPECT_EQ(parse_error(text), "line 34: more than 16 passes");
}

TEST(PfxParse, LastPassRunsAtFullSizeAndUniformsKeepFourValues) {
    ChainHolder h;
    char err[256] = {};
    ASSERT_EQ(pfx_chain_parse("pfx 1\npass a\nshader builtin:blur\ninput u_tex source\nuniform u 1 "
                              "2 3 4 5\npass b\nshader builtin:blur\ninput u_tex a\nscale 0.5\n"
                              "generated reuse\ninput m mask\n",
                              "t", nullptr, "", &h.chain, err, sizeof err),
              1)
        << err;
    ASSERT_EQ(h.chain.count, 2);
    // Five values were given: the first four are kept and the fifth is dropped without an error.
    EXPECT_EQ(h.chain.passes[0].uniforms[0].count, 4);
    EXPECT_FLOAT_EQ(h.chain.passes[0].uniforms[0].v[3], 4.0f);
    // An input that names an earlier pass is stored as that pass's index, here 0 for `a`.
    EXPECT_EQ(h.chain.passes[1].inputs[0].source, 0);
    // The preset asked for 0.5, but this is the last pass, so its scale is forced to 1.
    EXPECT_FLOAT_EQ(h.chain.passes[1].scale, 1.0f);
    EXPECT_EQ(h.chain.passes[1].generated, 0);
    // One pass reading the mask is enough to mark the whole chain.
    EXPECT_EQ(h.chain.uses_mask, 1);
    const float v[2] = {7.0f, 8.0f};
    // Setting a uniform by name replaces its count as well as its values: `u` shrinks from four
    // values to two.
    EXPECT_EQ(pfx_chain_set_uniform(&h.chain, "u", 2, v), 1);
    EXPECT_EQ(h.chain.passes[0].uniforms[0].count, 2);
}

TEST(PfxParse, BuiltInPresets) {
    for (const char* name : {"bloom", "fxaa", "fxaa_hq"}) {
        // A fresh holder for each preset, so one chain is freed before the next is built.
        ChainHolder h;
        char err[256] = {};
        EXPECT_EQ(pfx_chain_builtin(name, &h.chain, err, sizeof err), 1) << name << ": " << err;
    }
    ChainHolder bloom;
    char err[256] = {};
    ASSERT_EQ(pfx_chain_builtin("bloom", &bloom.chain, err, sizeof err), 1);
    EXPECT_EQ(bloom.chain.count, 8);
    EXPECT_EQ(bloom.chain.uses_mask, 1);
    // Index 7 is the last of the eight passes; the parser rejects a blend on an earlier one.
    EXPECT_EQ(bloom.chain.passes[7].blend, 1);
    ChainHolder none;
    EXPECT_EQ(pfx_chain_builtin("sepia", &none.chain, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
}

TEST(PfxFiles, ShadersAreReadBesideThePresetAndSizeIsBounded) {
    TempDir dir("pfx-files");
    fenwarp_test::write_file(dir / "s.glsl", "void main() { o = vec4(1.0); }\n");
    const std::string abs = (dir / "s.glsl").string();
    // A relative shader path is resolved against the preset's own folder, not the working
    // directory; an absolute path is used as it stands.
    fenwarp_test::write_file(dir / "rel.pfx", "pfx 1\npass a\nshader s.glsl\n");
    fenwarp_test::write_file(dir / "abs.pfx", "pfx 1\npass a\nshader " + abs + "\n");
    fenwarp_test::write_file(dir / "missing.pfx", "pfx 1\npass a\nshader nope.glsl\n");
    for (const char* name : {"rel.pfx", "abs.pfx"}) {
        ChainHolder h;
        char err[256] = {};
        EXPECT_EQ(pfx_chain_load_file((dir / name).string().c_str(), &h.chain, err, sizeof err), 1)
            << name << ": " << err;
    }
    ChainHolder h;
    // The messages checked below carry a full path and are compared exactly, so the buffer must
    // hold them whole.
    char err[512] = {};
    EXPECT_EQ(
        pfx_chain_load_file((dir / "missing.pfx").string().c_str(), &h.chain, err, sizeof err), 0);
    // A shader that cannot be opened is reported with the preset line that names it, and with the
    // path already joined to the preset's folder. A preset that cannot be opened itself has no
    // line to name.
    EXPECT_EQ(std::string(err), "line 3: cannot open '" + (dir / "nope.glsl").string() + "'");
    EXPECT_EQ(pfx_chain_load_file((dir / "absent.pfx").string().c_str(), &h.chain, err, sizeof err),
              0);
    EXPECT_EQ(std::string(err), "cannot open '" + (dir / "absent.pfx").string() + "'");

    // The limit is inclusive: 1,048,576 bytes are read, one byte more is refused.
    const std::string mib(size_t{1} << 20, ' ');
    fenwarp_test::write_file(dir / "mib.txt", mib);
    fenwarp_test::write_file(dir / "over.txt", mib + " ");
    char* text = pfx_read_file((dir / "mib.txt").string().c_str(), err, sizeof err);
    EXPECT_NE(text, nullptr);
    // The text belongs to the caller, who releases it with free.
    std::free(text);
    EXPECT_EQ(pfx_read_file((dir / "over.txt").string().c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "'" + (dir / "over.txt").string() + "' too large");
}

// Each present that draws runs the FXAA stage once; a skipped present runs nothing.
TEST(PfxPresent, FxaaRunsOncePerDrawnPresent) {
    ASSERT_TRUE(gl_test_start(1, false));
    gl_renderer_set_bloom(0.0f);
    gl_renderer_set_post_aa(1);
    // The counter keeps running, so the checks below use differences from this value.
    const uint64_t before = gl_renderer_post_aa_passes();
    gl_renderer_invalidate_present();
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes() - before, 3u);
    // Only five of these eight presents draw: with the three above that makes 8 passes, and the
    // remaining three are skipped as unchanged.
    for (int i = 0; i < 8; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes() - before, 8u);
    // A mode outside the accepted range turns the stage off and reads back as 0.
    gl_renderer_set_post_aa(7);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    // Forces the next present to draw. Without this the unchanged count could come from a skipped
    // present and would not show that the stage is off.
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes() - before, 8u);
    gl_test_stop();
}

// Bloom reads the mask: each present that draws runs the bloom stage once.
TEST(PfxPresent, BloomRunsWithItsMask) {
    ASSERT_TRUE(gl_test_start(1, false));
    gl_renderer_set_post_aa(0);
    gl_renderer_set_bloom(1.0f);
    GlBloomDebug before{}, after{};
    // Both readings pass the same arguments, so the difference in passes comes from the presents
    // between them.
    gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &before);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 2; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_bloom_debug(-1.0f, 0.0f, 0, &after);
    EXPECT_EQ(after.passes - before.passes, 2u);
    gl_renderer_set_bloom(0.0f);
    gl_test_stop();
}

// A user pass that shows its mask or depth input in the red channel: the input is mapped from the
// internal-resolution surface's stencil bit 2 (or its depth) onto the presented picture, with
// VRAM's top rows at the picture's top.
TEST(PfxPresent, MaskAndDepthAreMappedFromTheSurface) {
    ASSERT_TRUE(gl_test_start(2, false));
    TempDir dir("pfx-inputs");
    const struct {
        const char* input;
        int top_left; // red at the marked quarter; 0 elsewhere
    } cases[] = {{"mask", 255}, {"depth", 64}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.input) + ".pfx";
        // texelFetch reads a single texel without filtering, and subtracting u_org turns window
        // coordinates into coordinates within the picture. The sampler name must match the
        // preset's `input u_in` line.
        fenwarp_test::write_file(dir / (std::string(c.input) + ".glsl"),
                                 "void main() { o = vec4(texelFetch(u_in, ivec2(gl_FragCoord.xy) - "
                                 "u_org, 0).r, 0.0, 0.0, 1.0); }\n");
        fenwarp_test::write_file(dir / name, std::string("pfx 1\npass show\nshader ") + c.input +
                                                 ".glsl\ninput u_in " + c.input + "\n");
        gl_renderer_set_post_shader((dir / name).string().c_str());
        ASSERT_EQ(gl_renderer_post_shader_loaded(), 1) << c.input;
        // Stencil bit 2 and depth 0.25 over VRAM (0, 0)-(159, 119), the rest 0 and 1.
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, g_gl_context.process.s_hr_fbo);
        // Clears obey the write masks, so both are opened first; a mask left by earlier drawing
        // would let old stencil or depth values survive.
        g_gl_api.p_glStencilMask(0xFF);
        g_gl_api.p_glDepthMask(GL_TRUE);
        g_gl_api.p_glClearStencil(0);
        g_gl_api.p_glClearDepth(1.0);
        g_gl_api.p_glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g_gl_api.p_glEnable(GL_SCISSOR_TEST);
        // The scissor counts surface pixels, so the VRAM size is multiplied by the internal scale.
        g_gl_api.p_glScissor(0, 0, 160 * g_gl_context.s_hr_scale, 120 * g_gl_context.s_hr_scale);
        g_gl_api.p_glClearStencil(2);
        g_gl_api.p_glClearDepth(0.25);
        g_gl_api.p_glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g_gl_api.p_glDisable(GL_SCISSOR_TEST);
        // Clear values are context state: they go back to 0 and 1 so that later clears do not
        // repeat the marked quarter's values.
        g_gl_api.p_glClearStencil(0);
        g_gl_api.p_glClearDepth(1.0);
        // The marks were written straight into the surface with raw GL calls, so the present is
        // told to draw rather than skip an unchanged picture.
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        // Read before the next swap: the window of 640 x 480, rows counted from the top.
        g_gl_api.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const auto red_at = [](int x, int y_top) {
            uint8_t px[4] = {};
            // OpenGL counts rows from the bottom: top row 60 of 480 is read at 479 - 60 = 419.
            g_gl_api.p_glReadPixels(x, 479 - y_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            return static_cast<int>(px[0]);
        };
        // The picture is doubled, so window (80, 60) shows VRAM (40, 30), inside the marked
        // quarter. Depth 0.25 becomes 0.25 * 255 = 63.75, hence 64 with a tolerance of 1.
        EXPECT_NEAR(red_at(80, 60), c.top_left, 1) << c.input;
        // Window (400, 60) shows VRAM (200, 30), right of the quarter. There the mask is 0, but
        // the cleared depth of 1.0 shows as 255.
        EXPECT_EQ(red_at(400, 60), c.input == std::string("mask") ? 0 : 255) << c.input;
        // Window (80, 300) shows VRAM (40, 150), below the quarter; a picture mapped upside down
        // would show the mark here.
        EXPECT_EQ(red_at(80, 300), c.input == std::string("mask") ? 0 : 255) << c.input;
    }
    gl_renderer_set_post_shader(nullptr);
    gl_test_stop();
}

} // namespace
