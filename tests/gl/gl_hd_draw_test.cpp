// HD texture replacement in the OpenGL textured path: a hash-named pack's image is drawn in place
// of the uploaded texture while the CPU copy keeps the console's words, uploaded once into the GL
// cache, refused where the native texel is transparent; switching the authority on reads GL's
// drawing back and switching it off restages VRAM; the tracking notes travel through the render
// thread's ring; at scale 2 the image's own pixels are drawn, a texture the pack does not name is
// drawn as without the session, switching the session off releases the cached images, and the
// anisotropy setting reaches the replacement textures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/content_fixtures.h"
#include "content/gpu_hd_textures.h"
#include "content/hd_texture_pack.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "gl_test_support.h"
#include "psx/gpu/gr_backend.h"
#include "support/test_support_files.h"

namespace {

constexpr int kVramW = 1024, kVramH = 512;
constexpr int kSide = 16;
// A 15-bit texture page at x 64: the upload sits at its texel (0, 0).
constexpr int kPage = 1 | 2 << 7;
constexpr int kUploadX = 64;
constexpr uint16_t kWhite = 0x7FFF;
constexpr uint8_t kMagenta[4] = {248, 0, 248, 255};
constexpr uint32_t kMagentaRgb = 0xF800F8, kWhiteRgb = 0xF8F8F8, kRgbMask = 0xFFFFFF;
constexpr int kImageSide = 32;
constexpr int kRawModulation = 128;
constexpr int kFramesAhead = 2;
// The replacement cache holds 64 MiB here (the least it takes), and no texture side may pass
// 2,048, so four images of 2,048 x 2,048 fill it. Read once per process, before any context.
constexpr int kCacheSide = 2048;
const int kCacheEnv = setenv("PSX_HD_GL_CACHE_MIB", "1", 1) + setenv("PSX_GL_MAX_DIM", "2048", 1);

class GlHdDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gl_test_start(1, false));
        gr_set_backend(1);
        gpu_hd_textures_reset_for_tests();
        gpu_hd_textures_set_vram(gl_test_vram());
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gl_renderer_render_thread_stop();
        gpu_hd_textures_reset_for_tests();
        gl_test_stop();
    }
    // A pack replacing the 16 x 16 upload of `words` with a magenta image; the session opened
    // on it with replacements on.
    void open_pack(const std::vector<uint16_t>& words, const char* palette = "00000000",
                   const uint8_t* rgba = kMagenta) {
        add_image(words, palette, rgba, kImageSide, kImageSide);
        open_session();
    }
    // A replacement image file of one colour for the 16 x 16 upload of `words`.
    void add_image(const std::vector<uint16_t>& words, const char* palette, const uint8_t* rgba,
                   int width, int height) {
        char name[32];
        std::snprintf(name, sizeof name, "%08X-%s.png",
                      hd_texture_crc32_words_le(words.data(), words.size()), palette);
        fenwarp_test::write_bytes(folder() / name, content_test::png_colour(width, height, rgba));
    }
    std::filesystem::path folder() const { return dir_ / "p-texture-replacements"; }
    void open_session() {
        char err[512] = {};
        ASSERT_EQ(gpu_hd_textures_configure(folder().string().c_str(), 1, 0, err, sizeof err), 1)
            << err;
    }
    // The upload as the GPU core makes it, at texel u of the page: the words land in the
    // published image, then the back end and the session's tracking get them.
    static void upload(const std::vector<uint16_t>& words, int u = 0) {
        const int x = kUploadX + u;
        gr_vram_upload_begin(x, 0, kSide, kSide);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                gl_test_vram()[r * kVramW + x + c] = words[r * kSide + c];
        gr_vram_upload_commit(x, 0, kSide, kSide, words.data());
    }
    static void draw(int x, int y, int page = kPage, int clut_y = 0, int u = 0) {
        gr_set_color_modulation(kRawModulation, kRawModulation, kRawModulation, 1);
        gr_draw_textured_rect(x, y, kSide, kSide, u, 0, 0, clut_y, page);
    }
    // The drawn colours (0xRRGGBB) of the 16 x 16 square at (x, y).
    static std::vector<uint32_t> shown(int x, int y) {
        std::vector<uint32_t> px(kSide * kSide);
        int w = 0, h = 0;
        EXPECT_GT(
            gl_renderer_read_display_hires(x, y, kSide, kSide, px.data(), kSide * kSide, &w, &h),
            0);
        for (uint32_t& p : px)
            p &= kRgbMask;
        return px;
    }
    static GpuHdTextureDiag diag() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
    static uint16_t peek(int x, int y) {
        uint16_t w = 0;
        EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
        return w;
    }
    fenwarp_test::TempDir dir_{"gl-hd"};
};

std::vector<uint16_t> white_words() {
    return std::vector<uint16_t>(kSide * kSide, kWhite);
}

// The texel bounds of a 16 x 16 draw at texel (0, 0).
constexpr int32_t kBounds[4] = {0, 0, kSide - 1, kSide - 1};

// The session's answer for the 16 x 16 draw at texel (0, 0): the image keys, released again.
GpuHdTextureImage lent_keys() {
    GpuHdTextureImage img;
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(kPage, 0, 0, kBounds, 0, 0, &img), 1);
    GpuHdTextureImage keys;
    keys.key = img.key;
    keys.generation = img.generation;
    gpu_hd_textures_release_image(&img);
    return keys;
}

bool cached(const GpuHdTextureImage& keys) {
    int w = 0, h = 0;
    return gl_renderer_hd_texture_cached(keys.key, keys.generation, &w, &h) == 1;
}

TEST_F(GlHdDraw, ReplacementIsDrawnWhileTheNativeWordsStayFaithful) {
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 1);
    upload(words);
    draw(200, 100);
    for (uint32_t p : shown(200, 100))
        ASSERT_EQ(p, kMagentaRgb);
    EXPECT_EQ(peek(200, 100), kWhite);
    EXPECT_EQ(gl_test_vram()[100 * kVramW + 200], kWhite);
    EXPECT_EQ(diag().applied_draws, 1u);
    EXPECT_EQ(diag().gl_uploads, 1u);
    // The second draw finds the image in the cache; a cleared cache uploads it again.
    draw(240, 100);
    EXPECT_EQ(shown(240, 100)[0], kMagentaRgb);
    EXPECT_EQ(diag().applied_draws, 2u);
    EXPECT_EQ(diag().gl_uploads, 1u);
    gl_renderer_clear_hd_texture_cache();
    draw(280, 100);
    EXPECT_EQ(shown(280, 100)[0], kMagentaRgb);
    EXPECT_EQ(diag().gl_uploads, 2u);
}

TEST_F(GlHdDraw, AtScaleTwoEachOutputPixelShowsItsOwnReplacementPixel) {
    ASSERT_TRUE(gl_test_start(2, false));
    // A 32 x 32 checkerboard of one-pixel cells replaces the 16 x 16 texture: at scale 2 the
    // output has one pixel per image pixel, where the game's texture gives 2 x 2 blocks.
    constexpr uint8_t kOn[4] = {248, 0, 248, 255}, kOff[4] = {0, 248, 0, 255};
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x)
            rgba.insert(rgba.end(), std::begin((x + y) % 2 ? kOff : kOn),
                        std::end((x + y) % 2 ? kOff : kOn));
    const std::vector<uint16_t> words = white_words();
    char name[32];
    std::snprintf(name, sizeof name, "%08X-00000000.png",
                  hd_texture_crc32_words_le(words.data(), words.size()));
    fenwarp_test::write_bytes(folder() / name,
                              content_test::png_rgba(kImageSide, kImageSide, rgba));
    open_session();
    upload(words);
    draw(200, 100);
    std::vector<uint32_t> px(kImageSide * kImageSide);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(200, 100, kSide, kSide, px.data(),
                                             static_cast<int>(px.size()), &w, &h),
              kImageSide * kImageSide);
    ASSERT_EQ(w, kImageSide);
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x)
            ASSERT_EQ(px[y * kImageSide + x] & kRgbMask, (x + y) % 2 ? 0x00F800u : kMagentaRgb)
                << x << "," << y;
    // The native words stay the game's, one per 2 x 2 block.
    EXPECT_EQ(peek(200, 100), kWhite);
    EXPECT_EQ(diag().applied_draws, 1u);
}

TEST_F(GlHdDraw, ATextureThePackDoesNotNameIsDrawnAsWithoutTheSession) {
    // A 16 x 16 gradient drawn without the session, then under it (the pack names only the white
    // texture): the same colours, and nothing applied.
    std::vector<uint16_t> gradient(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        gradient[i] = static_cast<uint16_t>((i % kSide) | (i / kSide) << 5);
    upload(gradient);
    draw(200, 100);
    const std::vector<uint32_t> without = shown(200, 100);
    open_pack(white_words());
    ASSERT_EQ(gl_renderer_hd_texture_mode(), 1);
    upload(gradient);
    draw(240, 100);
    EXPECT_EQ(shown(240, 100), without);
    EXPECT_EQ(peek(240, 100), gradient[0]);
    EXPECT_EQ(diag().applied_draws, 0u);
    EXPECT_EQ(diag().gl_uploads, 0u);
}

TEST_F(GlHdDraw, SwitchingTheSessionOffReleasesTheCachedImages) {
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    upload(words);
    draw(200, 100);
    const GpuHdTextureImage keys = lent_keys();
    EXPECT_TRUE(cached(keys));
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    EXPECT_FALSE(cached(keys));
    // On again, the image is uploaded anew for its next draw.
    open_session();
    upload(words);
    EXPECT_FALSE(cached(lent_keys()));
    draw(240, 100);
    EXPECT_EQ(shown(240, 100)[0], kMagentaRgb);
    EXPECT_TRUE(cached(lent_keys()));
}

TEST_F(GlHdDraw, ReplacementTexturesTakeTheAnisotropySetting) {
    GLint most = 0;
    g_gl_api.p_glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &most);
    if (g_gl_api.p_glGetError() != GL_NO_ERROR || most <= 1)
        GTEST_SKIP() << "the driver has no anisotropic filtering";
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    upload(words);
    const struct {
        int setting;
        GLint want;
    } cases[] = {{1, 1}, {0, 1}, {8, std::min<GLint>(8, most)}, {64, std::min<GLint>(16, most)}};
    for (const auto& c : cases) {
        gl_renderer_set_texture_lod(0, c.setting);
        // A new texture is made with the setting in force (an old one keeps its own).
        gl_renderer_clear_hd_texture_cache();
        const ::GlHdDraw hd = gl_hd_draw_lookup(kPage, 0, 0, kBounds, -1);
        ASSERT_NE(hd.texture, 0u) << c.setting;
        GLint bound = 0, got = 0;
        g_gl_api.p_glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, hd.texture);
        g_gl_api.p_glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &got);
        g_gl_api.p_glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        EXPECT_EQ(got, c.want) << c.setting;
    }
    gl_renderer_set_texture_lod(0, 1);
}

TEST_F(GlHdDraw, TransparentNativeTexelsStayTransparent) {
    std::vector<uint16_t> words = white_words();
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide / 2; ++c)
            words[r * kSide + c] = 0;
    open_pack(words);
    upload(words);
    draw(200, 100);
    const std::vector<uint32_t> px = shown(200, 100);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            ASSERT_EQ(px[r * kSide + c], c < kSide / 2 ? 0u : kMagentaRgb) << c << "," << r;
}

TEST_F(GlHdDraw, IndexedReplacementTakesItsColoursFromTheLivePalette) {
    // A 4-bit page of index 1 everywhere; the palette row holds red at 1 and green at 2, and the
    // replacement's red channel names index 2.
    constexpr int kPage4 = 1;
    constexpr int kClutY = 300;
    constexpr uint16_t kIndexOnes = 0x1111;
    const uint16_t palette[3] = {0, 0x001F, 0x03E0};
    constexpr uint8_t kIndexTwo[4] = {2, 0, 0, 255};
    const std::vector<uint16_t> words(kSide * kSide, kIndexOnes);
    open_pack(words, "index", kIndexTwo);
    upload(words);
    for (int i = 0; i < 3; ++i)
        gl_test_vram()[kClutY * kVramW + i] = palette[i];
    gr_vram_transfer_in(0, kClutY, 3, 1, palette);
    draw(200, 100, kPage4, kClutY);
    EXPECT_EQ(shown(200, 100)[0], 0x00F800u);
    gpu_hd_textures_shutdown();
    draw(240, 100, kPage4, kClutY);
    EXPECT_EQ(shown(240, 100)[0], 0xF80000u);
}

TEST_F(GlHdDraw, CacheEvictsTheLeastRecentlyUsedImageAndSkipsImagesItCannotHold) {
    ASSERT_EQ(kCacheEnv, 0);
    // Five textures A..E (words 1..5, shades of red) side by side in the page, each replaced by an
    // image of its own green level; a sixth (words 6) by an image wider than the GPU limit.
    constexpr int kImages = 5;
    constexpr int kWide = 6;
    std::vector<std::vector<uint16_t>> words;
    for (int i = 0; i < kWide; ++i)
        words.emplace_back(kSide * kSide, static_cast<uint16_t>(i + 1));
    for (int i = 0; i < kImages; ++i) {
        const uint8_t rgba[4] = {0, static_cast<uint8_t>(8 * (i + 1)), 0, 255};
        add_image(words[i], "00000000", rgba, kCacheSide, kCacheSide);
    }
    add_image(words[kWide - 1], "00000000", kMagenta, 2 * kCacheSide, kImageSide);
    open_session();
    for (int i = 0; i < kWide; ++i)
        upload(words[i], kSide * i);
    // Each draw shows its image; the draws are A, B, C, D (the cache is full), A again, then E,
    // which evicts B, the least recently used, and B, which evicts C.
    const int order[] = {0, 1, 2, 3, 0, 4, 1};
    int x = 0;
    for (int i : order) {
        draw(x, 200, kPage, 0, kSide * i);
        EXPECT_EQ(shown(x, 200)[0], static_cast<uint32_t>(8 * (i + 1)) << 8) << "image " << i;
        x += kSide;
    }
    EXPECT_EQ(diag().gl_uploads, 6u);
    EXPECT_EQ(diag().gl_evictions, 2u);
    EXPECT_EQ(diag().applied_draws, 7u);
    // The image the GPU cannot hold is never uploaded: the game's own texture is drawn.
    draw(x, 200, kPage, 0, kSide * (kWide - 1));
    EXPECT_EQ(shown(x, 200)[0], static_cast<uint32_t>(8 * kWide) << 16);
    EXPECT_EQ(diag().gl_uploads, 6u);
    EXPECT_EQ(diag().applied_draws, 7u);
}

TEST_F(GlHdDraw, WithoutTheSessionTheGameTextureIsDrawn) {
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    upload(words);
    draw(200, 100);
    EXPECT_EQ(shown(200, 100)[0], kWhiteRgb);
}

TEST_F(GlHdDraw, SwitchingOnReadsBackAndSwitchingOffRestages) {
    constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;
    gr_draw_flat_rect(300, 300, 4, 4, kRed);
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    EXPECT_EQ(gl_test_vram()[300 * kVramW + 300], kRed);
    // Under the authority the CPU copy is drawn too; GL takes it over when it ends.
    gr_draw_flat_rect(310, 300, 4, 4, kGreen);
    EXPECT_EQ(gl_test_vram()[300 * kVramW + 310], kGreen);
    gpu_hd_textures_shutdown();
    EXPECT_EQ(peek(310, 300), kGreen);
    EXPECT_EQ(peek(300, 300), kRed);
}

TEST_F(GlHdDraw, TrackingNotesTravelThroughTheRenderThread) {
    const std::vector<uint16_t> words = white_words();
    open_pack(words);
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    gl_renderer_render_thread_frame_boundary();
    upload(words);
    draw(200, 100);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(shown(200, 100)[0], kMagentaRgb);
    EXPECT_EQ(diag().applied_draws, 1u);
    // What the render thread drew into its faithful image is what a borrow reads.
    gl_renderer_render_thread_frame_boundary();
    gr_draw_flat_rect(300, 300, 4, 4, 0x03E0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(gr_vram_read(301, 301), 0x03E0);
    EXPECT_EQ(gr_vram_read(201, 101), kWhite);
}

TEST_F(GlHdDraw, AnUploadOpenOnTheRenderThreadDefersTheSwitchOn) {
    const std::vector<uint16_t> words = white_words();
    ASSERT_EQ(gl_renderer_render_thread_start(kFramesAhead), 1);
    gl_renderer_render_thread_frame_boundary();
    gr_vram_upload_begin(kUploadX, 0, kSide, kSide);
    open_pack(words);
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 0);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            gl_test_vram()[r * kVramW + kUploadX + c] = words[r * kSide + c];
    gr_vram_upload_commit(kUploadX, 0, kSide, kSide, words.data());
    EXPECT_EQ(gl_renderer_hd_texture_mode(), 1);
    draw(200, 100);
    EXPECT_EQ(shown(200, 100)[0], kMagentaRgb);
    // Under the authority an upload takes the context from the render thread while it streams.
    gl_renderer_render_thread_frame_boundary();
    upload(words, kSide);
    std::string json(1 << 14, '\0');
    json.resize(static_cast<size_t>(
        gl_renderer_render_thread_json(json.data(), static_cast<int>(json.size()))));
    EXPECT_NE(json.find("\"reason\":\"hd_upload\""), std::string::npos) << json;
}

} // namespace
