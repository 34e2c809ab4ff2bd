/*
 * Keeps one window, one VRAM image and the scale of the live context in statics, so that a start
 * at the same scale only sets the mode and clears the image, while another scale shuts the
 * renderer down and builds a new context.
 */
#include "gl_test_support.h"

#include <cstring>
#include <map>

#include "gl/gl_renderer.h"
#include "gl/gl_window.h"

namespace {

constexpr int kWindowW = 640, kWindowH = 480;
constexpr size_t kVramWords = 1024 * 512;

SDL_Window* s_window = nullptr;
int s_scale = 0;
uint16_t s_image[kVramWords];

bool open_window() {
    if (s_window == nullptr) s_window = gl_window_open_hidden("gl-test", kWindowW, kWindowH);
    return s_window != nullptr;
}

} // namespace

bool gl_test_start(int scale, bool dual) {
    gl_renderer_register();
    gl_hd_register();
    if (!open_window()) return false;
    if (scale != s_scale) {
        gl_renderer_shutdown();
        // Zero until the new context is up, so that after a failed start the next one tries again.
        s_scale = 0;
        GL_BACKEND.set_scale(scale);
        gl_renderer_set_cpu_auth_dual(0);
        if (!gl_renderer_init_context(s_window)) return false;
        s_scale = scale;
    }
    gl_renderer_set_cpu_auth_dual(dual ? 1 : 0);
    std::memset(s_image, 0, sizeof s_image);
    GL_BACKEND.init(s_image);
    gl_renderer_flush_cpu_uploads();
    return true;
}

void gl_test_stop() {
    gl_renderer_shutdown();
    s_scale = 0;
}

uint16_t* gl_test_vram() {
    return s_image;
}
