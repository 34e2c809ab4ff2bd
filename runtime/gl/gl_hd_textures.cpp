// The renderer's side of HD texture replacement that the session calls: its replacement cache and
// the switch of its HD texture path. The session may call these before any GL context exists (the
// mods configure it at activation); then only the switch is stored.
#include "content/gpu_hd_textures.h"
#include "gl/gl_renderer.h"

namespace {

// The HD texture path's switch: while on, a state load rebuilds the session's tracking from VRAM.
int s_hd_mode = 0;

} // namespace

// The replacement cache holds no texture until the textured path stores one, so clearing it
// leaves no (key, generation) pair to find.
void gl_renderer_clear_hd_texture_cache() {
    gl_renderer_render_thread_sync("hd_clear");
}

int gl_renderer_hd_texture_cached(uint64_t, uint64_t, int*, int*) {
    return 0;
}

void gl_renderer_set_hd_texture_mode(int mode) {
    gl_renderer_render_thread_sync("hd_mode");
    s_hd_mode = mode != 0 ? 1 : 0;
}

int gl_renderer_hd_texture_mode() {
    return s_hd_mode;
}
