// The launcher's artwork: image files decoded to RGBA pixel buffers and uploaded as OpenGL
// textures. PNG, JPEG and TGA are recognised by content.
#pragma once

#include <cstdint>

// The largest image the texture loader accepts, in pixels.
inline constexpr int64_t kLauncherImageMaxPixels = 16 * 1024 * 1024;

struct LauncherTexture {
    uint32_t id; // 0: none
    int32_t width;
    int32_t height;
};

// Tightly packed RGBA rows, top row first, or null; width and height (each optional) are stored
// only on success. Files whose header does not declare a sane size are not decoded.
void* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(void* pixels);
// Loads the image into a new texture (the launcher's context must be current); on any failure
// `*t` stays all-zero. Returns `t`.
LauncherTexture* launcher_texture_load(LauncherTexture* t, const char* path);
// The same, with every pixel within `tolerance` (per channel) of the top-left pixel's colour made
// fully transparent; a negative tolerance counts as 0.
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* t, const char* path,
                                                int tolerance);
// Deletes the texture and zeroes its name; width and height stay. Null is ignored.
void launcher_texture_free(LauncherTexture* t);
