/*
 * Decodes image files with stb_image into RGBA buffers or OpenGL textures. Both routes read the
 * header first, so a file that is too large is refused before its pixels are decoded. The texture
 * route also checks the GL size limit, optionally makes a key colour transparent, uploads, and
 * frees the decoded buffer itself. A buffer handed out by launcher_image_load_rgba belongs to the
 * caller until it goes to launcher_image_free.
 */
#include "launcher/launcher_images.h"

#include "launcher/launcher_gl.h"

#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>

namespace {

constexpr int kRgbaChannels = 4;

// Whether the file's header declares an image of a size the launcher decodes.
bool header_fits(const char* path, int* width, int* height) {
    int w = 0, h = 0, channels = 0;
    if (!path || !stbi_info(path, &w, &h, &channels)) return false;
    // The product is taken in 64 bits because two int sides can overflow 32. A 4096 x 4096 image
    // is exactly 16,777,216 pixels and passes; 4097 x 4096 is refused.
    if (w < 1 || h < 1 || static_cast<int64_t>(w) * h > kLauncherImageMaxPixels) return false;
    *width = w;
    *height = h;
    return true;
}

unsigned char* decode(const char* path, int* width, int* height) {
    int w = 0, h = 0, channels = 0;
    // Four channels are forced whatever the file holds, as the colour key and the upload step
    // through four bytes per pixel.
    unsigned char* pixels = stbi_load(path, &w, &h, &channels, kRgbaChannels);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

int channel_distance(unsigned char a, unsigned char b) {
    return std::abs(static_cast<int>(a) - static_cast<int>(b));
}

// The top-left pixel is at distance 0 from itself, so it always becomes transparent. With a key
// red of 200 and tolerance 10, reds from 190 to 210 match, but green and blue must match too. Only
// alpha changes.
void apply_colorkey(unsigned char* pixels, int width, int height, int tolerance) {
    const unsigned char key[3] = {pixels[0], pixels[1], pixels[2]};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* px = pixels + i * kRgbaChannels;
        if (channel_distance(px[0], key[0]) <= tolerance &&
            channel_distance(px[1], key[1]) <= tolerance &&
            channel_distance(px[2], key[2]) <= tolerance)
            px[3] = 0;
    }
}

LauncherTexture* load_texture(LauncherTexture* t, const char* path, int tolerance, bool keyed) {
    if (!t) return t;
    *t = LauncherTexture{};
    int w = 0, h = 0;
    if (!header_fits(path, &w, &h)) return t;
    const int32_t limit = launcher_gl_max_texture_size();
    if (w > limit || h > limit) return t;
    unsigned char* pixels = decode(path, &w, &h);
    if (!pixels) return t;
    if (keyed) apply_colorkey(pixels, w, h, tolerance < 0 ? 0 : tolerance);
    const uint32_t id = launcher_gl_texture_create(pixels, w, h);
    stbi_image_free(pixels);
    // A zero name means the upload gave no texture, so `*t` keeps the zeros set at the start.
    if (id != 0) *t = LauncherTexture{id, w, h};
    return t;
}

} // namespace

void* launcher_image_load_rgba(const char* path, int* width, int* height) {
    int w = 0, h = 0;
    if (!header_fits(path, &w, &h)) return nullptr;
    unsigned char* pixels = decode(path, &w, &h);
    if (!pixels) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

void launcher_image_free(void* pixels) {
    if (pixels) stbi_image_free(pixels);
}

LauncherTexture* launcher_texture_load(LauncherTexture* t, const char* path) {
    return load_texture(t, path, 0, false);
}

LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* t, const char* path,
                                                int tolerance) {
    return load_texture(t, path, tolerance, true);
}

void launcher_texture_free(LauncherTexture* t) {
    // The name is zeroed after deletion, so freeing the same texture again does nothing.
    if (!t || t->id == 0) return;
    launcher_gl_texture_delete(t->id);
    t->id = 0;
}
