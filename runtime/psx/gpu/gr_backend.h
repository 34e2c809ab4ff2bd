// The renderer back-end interface: one constant table of 44 operations, selected once at
// start-up, through which the GPU core does every state change, draw, transfer and scan-out.
// The gr_ forwarders call the active table and add what every back end needs alike: HD-texture
// tracking and the upload bracket around CPU-to-VRAM transfers.
#pragma once

#include <cstdint>

struct GpuRenderBackend {
    const char* name;
    void (*init)(uint16_t* vram);
    void (*set_scale)(int scale);
    int (*scale)();
    void (*set_texture_filter)(int mode);
    int (*texture_filter)();
    void (*set_semi_transparency)(int on, int mode);
    void (*set_mask_bits)(int set, int check);
    void (*set_texture_window)(uint32_t value);
    void (*set_color_modulation)(int r, int g, int b, int raw);
    void (*set_precise_triangle)(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2);
    void (*set_perspective_triangle)(int on, float q0, float q1, float q2);
    void (*set_dither)(int on);
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                  int y2, uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, int clut_x, int clut_y,
                                   int page);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, int clut_x, int clut_y,
                                          int page, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                               int page);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      int clut_x, int clut_y, int page);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
    int (*render_display)(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* pixels);
    void (*set_draw_area)(int left, int top, int right, int bottom);
    void (*get_draw_area)(int* left, int* top, int* right, int* bottom);
    void (*set_draw_offset)(int x, int y);
    void (*wide_configure)(int width, int margin);
    void (*wide_set_view)(int on, int shift, int pad_left, int pad_right);
    void (*wide_set_target)(int fb_x);
    void (*wide_disable_target)();
    void (*wide_clear)(int fb_x, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int fb_x, int y, int h, uint16_t colour, int flags);
    int (*render_wide_display)(uint32_t* out, int stride_bytes, int fb_x, int y, int h);
    int (*wide_dump_full)(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x);
    void (*set_depth_triangle)(int on, float z0, float z1, float z2);
    void (*hd_texture_note)(int kind, int x, int y, int w, int h, int a, int b);
    void (*vram_upload_open)(int open);
    void (*wide_feedback_rect)(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                               int b, int raw, int mode);
};

// Kinds of hd_texture_note.
enum GrHdNote : int {
    kGrHdNoteInvalidate = 0,
    kGrHdNoteUploadDone = 1,
    kGrHdNoteUploadBegin = 2,
    kGrHdNoteCopyBegin = 3,
    kGrHdNoteCopyEnd = 4,
};

extern const GpuRenderBackend SW_BACKEND;

// The OpenGL renderer, a library above the console: its back-end table (the direct one or the
// render thread's recording one, whichever draws now) and what the GPU core and the geometry
// engine ask of it whichever back end draws. The renderer registers it at start-up; until then
// OpenGL is unavailable and every answer is the neutral one (no table, 0, nothing drawn).
struct GpuGlRenderer {
    const GpuRenderBackend* (*backend)();
    int (*frame_generation)();
    // The source records of a triangle's vertices for frame generation.
    void (*fg_source)(const uint32_t keys[3], const int32_t positions[9],
                      const int32_t distances[3], const int32_t xs[3], const int32_t ys[3]);
    int (*pgxp_render_wanted)();
    // Texture banks: selecting index 0 (low 16 bits) deselects; 1 selected, 0 refused.
    int (*texture_banks_supported)();
    int (*select_texture_bank)(int bank);
    int (*select_texture_bank_live_clut)(int bank);
    // Triangles from homogeneous vertices onto the native-wide surface (eight values a vertex).
    int (*projective_supported)();
    void (*draw_projected_triangle)(const double* vertices, int texpage, int clut_x, int clut_y,
                                    int raw, int semi, int perspective);
    void (*note_wide_triangle_recovery)(int kept);
};

// Installs the OpenGL renderer (null: none again).
void gr_set_opengl(const GpuGlRenderer* renderer);
// The installed OpenGL renderer, or the one of neutral answers.
const GpuGlRenderer& gr_opengl();

// The Vulkan table; this system has none.
const GpuRenderBackend* vk_backend_get();

// 1 asks for OpenGL, 2 for Vulkan, anything else the software rasteriser; an unmet request
// falls back to software with a message on standard output.
void gr_set_backend(int n);
// The effective back end: 0 software, 1 OpenGL.
int gr_backend();
void gr_refresh_backend();
int gr_wide_supported();

void gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale();
void gr_set_texture_filter(int mode);
int gr_texture_filter();
void gr_set_semi_transparency(int on, int mode);
void gr_set_mask_bits(int set, int check);
void gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int on, float q0, float q1, float q2);
// Returns 1 when the active back end dithers on request, 0 when it has no dithering.
int gr_set_dither(int on);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, int clut_x, int clut_y, int page);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, int clut_x, int clut_y, int page, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, int clut_x, int clut_y,
                           int page);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  int clut_x, int clut_y, int page);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h);
void gr_vram_write(int x, int y, uint16_t value);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* pixels);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
void gr_wide_set_view(int on, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int fb_x);
void gr_wide_disable_target();
void gr_wide_clear(int fb_x, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags);
int gr_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h);
int gr_wide_dump_full(uint32_t* out, int capacity, int* out_w, int* out_h, int fb_x);
void gr_set_depth_triangle(int on, float z0, float z1, float z2);
void gr_wide_feedback_rect(int fb_x, int sx, int sy, int dx, int dy, int w, int h, int r, int g,
                           int b, int raw, int mode);
// CPU-to-VRAM upload bracket.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int open);
