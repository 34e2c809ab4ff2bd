// Stand-in declarations of the OpenGL renderer until it lands.
#pragma once

#include "psx/gpu/gr_backend.h"

#include <cstdint>

// The OpenGL back-end table, or null when there is none.
const GpuRenderBackend* gl_backend_get();

// Texture banks of the OpenGL renderer: none.
int gl_renderer_texture_banks_supported();

// Backdrop stretch settings of the renderers: off, automatic factor.
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;

// Texture banks selected for one draw: refused (0) until the renderer lands; bank 0 restores the
// default.
int gl_renderer_select_texture_bank_live_clut(int bank);
int gl_renderer_select_texture_bank(int bank);

// Test hooks: a back-end table to stand in for OpenGL (null: none), and the bank answer (null:
// refuse).
void gl_stub_set_backend(const GpuRenderBackend* backend);
void gl_stub_set_bank_answer(int (*answer)(int bank));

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
int gl_renderer_vendor_is_nvidia();
void gl_renderer_set_swap_interval(int interval);
// Writes an empty text; returns its length (0).
int gl_renderer_swap_timing_json(char* buffer, int size);
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_flush_cpu_uploads();
int gl_renderer_present_wide_fbo(int x, int y, int height, int smooth);
int gl_renderer_present_vram(int x, int y, int width, int height, int smooth, int wide_projection);
void gl_renderer_sync_cpu();
void gl_renderer_set_fmv_filter(int filter);
void gl_renderer_note_present_depth24(int flag);
void gl_renderer_present(const uint32_t* pixels, int width, int height, int smooth, int pillarbox,
                         int reserved, uint64_t cycles, uint32_t frame, uint32_t fmv_epoch,
                         uint64_t stream_generation, int32_t stream_start_lba,
                         int32_t delivered_lba, uint32_t decode_count);
void gl_renderer_present_blank();

// The Vulkan renderer is absent from this build: its entry points do nothing.
void vk_renderer_present_vram(int x, int y, int width, int height);
void vk_renderer_present_wide(int x, int y, int height);
void vk_renderer_present_cpu(const uint32_t* pixels, int width, int height);
void vk_renderer_present_blank();
void vk_renderer_set_display_aspect(int num, int den);
void vk_renderer_set_present_mode(int interval);
