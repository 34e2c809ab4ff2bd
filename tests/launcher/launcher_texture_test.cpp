// The launcher's texture loader on a real OpenGL context (SDL's offscreen driver): the header
// check, the colour key and freeing.
#include "launcher/launcher_images.h"
#include "launcher/launcher_platform.h"
#include "platform/platform_sdl3.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fenwarp_test::TempDir;
using fenwarp_test::write_file;

// Each test writes a small image into its own temporary directory, loads it with the launcher's
// functions and checks the fields of the LauncherTexture. The colour key test also reads the alpha
// bytes back from GL. All tests share one platform, opened before the first and closed after the
// last, since the GL calls need its context.
constexpr int kWindowSide = 64;

// An uncompressed 24-bit TGA, top row first, from RGB triples in reading order.
std::string tga(int width, int height, const std::vector<uint32_t>& rgb) {
    // The 18 header bytes start at zero, so only the fields in use are set. Width and height get
    // just their low byte here, which limits a side to 255.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width);
    bytes[14] = static_cast<char>(height);
    bytes[16] = 24;
    // Bit 5 puts the first row at the top; without it a TGA runs from the bottom up.
    bytes[17] = 0x20;
    for (uint32_t c : rgb) {
        // TGA stores blue, green, red, so 0x123456 is written as 56 34 12.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
        bytes += static_cast<char>((c >> 16) & 0xFF);
    }
    return bytes;
}

std::string png_header(uint32_t width, uint32_t height) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the leading zero bytes, which would otherwise end the literal. The
    // chunk length 0x0d is 13: two 4-byte sizes and the five bytes after them.
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((v >> shift) & 0xFF);
    bytes += std::string("\x08\x06\0\0\0", 5);
    // The checksum is left at zero and no image data follows, so there are no pixels to decode.
    bytes += std::string(4, '\0');
    return bytes;
}

class LauncherTextures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        launcher_platform_set_quit_sdl(1);
        ASSERT_TRUE(
            launcher_platform_open(&platform, "launcher-texture-test", kWindowSide, kWindowSide));
    }
    static void TearDownTestSuite() { launcher_platform_close(&platform); }

    // The alpha bytes of the texture's pixels.
    static std::vector<uint8_t> alphas(const LauncherTexture& t) {
        auto bind = reinterpret_cast<PFNGLBINDTEXTUREPROC>(SDL_GL_GetProcAddress("glBindTexture"));
        auto read = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(SDL_GL_GetProcAddress("glGetTexImage"));
        std::vector<uint8_t> rgba(static_cast<size_t>(t.width * t.height) * 4);
        bind(GL_TEXTURE_2D, t.id);
        read(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        bind(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> out;
        // Alpha is the last of each pixel's four bytes, so a 4x1 texture gives indices 3, 7, 11
        // and 15.
        for (size_t i = 3; i < rgba.size(); i += 4)
            out.push_back(rgba[i]);
        return out;
    }

    static inline LauncherPlatform platform{};
    TempDir dir{"launcher_texture"};
};

TEST_F(LauncherTextures, ColourKeyWithinTheTolerance) {
    const std::string path = (dir / "keyed.tga").string();
    // Magenta, magenta off by 24 in each channel, off by 25 in one, and green.
    write_file(path, tga(4, 1, {0xFF00FF, 0xE718E7, 0xE600FF, 0x00FF00}));
    LauncherTexture t{};
    // 0xE7 and 0x18 are each exactly 24 from magenta's FF and 00, so the limit is inclusive; 0xE6
    // is 25 away, and that one channel keeps the pixel opaque.
    EXPECT_EQ(launcher_texture_load_colorkey(&t, path.c_str(), 24), &t);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(alphas(t), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    launcher_texture_free(&t);
    launcher_texture_load_colorkey(&t, path.c_str(), -5);
    EXPECT_EQ(alphas(t), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0xFF})) << "negative counts as 0";
    launcher_texture_free(&t);
    launcher_texture_load(&t, path.c_str());
    EXPECT_EQ(alphas(t), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    launcher_texture_free(&t);
}

TEST_F(LauncherTextures, RefusedFilesLeaveItAllZero) {
    const std::string big = (dir / "big.png").string();
    write_file(big, png_header(4097, 4097));
    const std::string broken = (dir / "broken.png").string();
    write_file(broken, png_header(16, 16));
    for (const std::string& path : {big, broken, (dir / "missing.png").string()}) {
        // Nonzero starting values prove that the failed load itself clears all three fields.
        LauncherTexture t{7, 8, 9};
        launcher_texture_load(&t, path.c_str());
        EXPECT_EQ(t.id, 0u) << path;
        EXPECT_EQ(t.width, 0) << path;
        EXPECT_EQ(t.height, 0) << path;
    }
    EXPECT_EQ(launcher_texture_load(nullptr, big.c_str()), nullptr);
}

TEST_F(LauncherTextures, FreeingTwice) {
    const std::string path = (dir / "one.tga").string();
    write_file(path, tga(1, 1, {0x123456}));
    LauncherTexture t{};
    launcher_texture_load(&t, path.c_str());
    ASSERT_NE(t.id, 0u);
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 1) << "the size stays";
    // The first call left the id at 0, so this one has no texture to delete.
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    launcher_texture_free(nullptr);
}

} // namespace
