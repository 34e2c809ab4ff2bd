#include "host/host_look.h"

#include "stubs/stub_opengl.h"

namespace {
constexpr float kDefaultScanlineStrength = 0.5f;
} // namespace

int32_t g_video_scanlines = 0;
float g_video_scanline_strength = kDefaultScanlineStrength;

int psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on ? 1 : 0;
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
    if (strength != nullptr) *strength = g_video_scanline_strength;
    return g_video_scanlines;
}
