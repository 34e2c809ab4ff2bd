// Stand-in declarations of the OpenGL renderer's presentation, render thread and display
// settings until they land.
#pragma once

#include <cstdint>

// ---- What the host frame asks of the OpenGL renderer: it never starts here (g_gl_active stays
// 0), so these are called only behind that flag and answer as an absent renderer would ----
void gl_renderer_set_present_thread(int on, int slots);
int gl_renderer_render_thread_start(int frames);
int gl_renderer_render_thread_active();
void gl_renderer_render_thread_frame_boundary();
void gl_renderer_set_frame_generation(int on);
void gl_renderer_set_frame_generation_method(int method);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
void gl_renderer_set_interpolation(int on, double host_hz, double present_fps, double guest_fps,
                                   int blend);
void gl_renderer_set_interpolation_suspended(int suspended);
int gl_renderer_interpolation_owns_cadence();
void gl_renderer_set_interpolation_blend(int blend);
// Writes an empty text; returns its length (0).
int gl_renderer_swap_timing_json(char* buffer, int size);
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
void gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
int gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int wide_projection);
void gl_renderer_set_fmv_filter(int filter);
// The post passes: anti-aliasing mode, bloom strength and the post shader (empty for none).
void gl_renderer_set_post_aa(int mode);
void gl_renderer_set_bloom(float strength);
void gl_renderer_set_post_shader(const char* path);
void gl_renderer_note_present_depth24(int flag);
void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int pillarbox,
                         int reserved, uint64_t cycles, uint32_t frame, uint32_t fmv_epoch,
                         uint64_t stream_generation, int32_t stream_start_lba,
                         int32_t delivered_lba, uint32_t decode_count);
void gl_renderer_present_blank();
// Presents the last image again (a paused game); 0 when there is none, as here.
int gl_renderer_present_hold_last();
// The scanline overlay: taken (1); the host keeps the values.
int gl_renderer_set_scanlines(int on, float strength);

// ---- Live internal scale and dynamic resolution: the absent renderer cannot change its scale
// while running (0), its dynamic-resolution ceiling is 0 and it never steps. Tests hand in a fake
// renderer's answers through gl_stub_set_live (null restores the absent renderer's). ----
struct GlStubLive {
    int (*internal_scale_live_capable)();
    // The scale the renderer took, 0 when it did not.
    int (*set_internal_scale_live)(int scale);
    int (*dynamic_resolution_ceiling)();
    // 1 when the renderer stepped to the level.
    int (*step_internal_scale_now)(int level);
    // The current level and the allocated scale.
    void (*dynres_stats)(int* level, int* alloc_scale);
};
void gl_stub_set_live(const GlStubLive* live);
int gl_renderer_internal_scale_live_capable();
int gl_renderer_set_internal_scale_live(int scale);
int gl_renderer_dynamic_resolution_ceiling();
int gl_renderer_step_internal_scale_now(int level);
void gl_renderer_dynres_stats(int* level, int* alloc_scale);
