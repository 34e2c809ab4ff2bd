// The renderer's services that the HD texture session calls: its replacement cache and the switch
// of the HD texture authority. The session may call them before any GL context exists (the mods
// configure it at activation); then only the switch is stored, and the cache stays empty.
#include "content/gpu_hd_textures.h"
#include "gl/gl_hd_draw.h"
#include "gl/gl_renderer.h"

void gl_renderer_clear_hd_texture_cache() {
    gl_renderer_render_thread_sync("clear_hd_texture_cache");
    gl_hd_cache_clear();
}

int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int* width, int* height) {
    return gl_hd_cache_find(key, generation, width, height);
}

void gl_renderer_set_hd_texture_mode(int mode) {
    gl_renderer_render_thread_sync("set_hd_texture_mode");
    gl_hd_set_authority(mode);
}

void gl_hd_register() {
    static constexpr GpuHdTextureRenderer kServices = {
        gl_renderer_clear_hd_texture_cache, gl_renderer_hd_texture_cached,
        gl_renderer_set_hd_texture_mode, gl_renderer_render_thread_sync};
    gpu_hd_textures_set_renderer(&kServices);
}
