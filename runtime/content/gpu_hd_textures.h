// The HD texture session: the one front through which the GPU, the OpenGL renderer, the save-state
// code, the debug server and the mods use texture replacement and dumping. At most one session
// exists; it is opened on a texture-pack folder of either layout (hash-named or texupload/texpage),
// follows every VRAM write, lends a replacement image to each textured draw and carries its upload
// tracking across save states. Results: 1 success, 0 failure; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

struct GpuHdTextureLease;

// Where a lent image comes from.
enum GpuHdTextureKind : int32_t {
    kGpuHdTextureNone = 0,
    kGpuHdTextureHashed = 1,      // hash-named entry with a palette hash
    kGpuHdTexturePart = 2,        // texupload/texpage entry covering the whole draw
    kGpuHdTexturePartSemi = 3,    // the same for an entry marked semi-transparent
    kGpuHdTextureComposition = 4, // several parts composed into one image
    kGpuHdTextureHashedIndex = 5, // hash-named "index" entry (any palette)
};

// The image lent to one draw. Image pixel (i, j) shows texel (origin_u + i * span_u / width,
// origin_v + j * span_v / height) of the draw's texture page. The renderer keys its cache by
// (key, generation).
struct GpuHdTextureImage {
    const uint8_t* pixels = nullptr; // RGBA8, top row first; null when the renderer holds it
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint64_t key = 0;
    uint64_t generation = 0;
    int32_t origin_u = 0;
    int32_t origin_v = 0;
    int32_t span_u = 0;
    int32_t span_v = 0;
    int32_t kind = kGpuHdTextureNone;
    GpuHdTextureLease* lease = nullptr;
};

// Diagnostics, named after the keys the debug server reports. The texts stay valid while the
// session lives.
struct GpuHdTextureDiag {
    const char* root = nullptr;
    int32_t active = 0;
    int32_t replacements = 0;
    int32_t dump = 0;
    int32_t format = 0; // 1 hash-named, 2 texupload/texpage, 0 no session
    uint64_t draw_queries = 0;
    uint64_t matched_draws = 0;
    uint64_t ready_draws = 0;
    uint64_t applied_draws = 0;
    uint64_t dumped_textures = 0;
    uint64_t replacement_count = 0;
    const char* diagnostic = nullptr;
    uint64_t pending_dump_sources = 0;
    uint64_t composition_hits = 0;
    uint64_t composition_builds = 0;
    uint64_t composition_pixels = 0;
    uint64_t gl_uploads = 0;
    uint64_t gl_evictions = 0;
    uint64_t decoded_images = 0;
    uint64_t decode_evictions = 0;
    uint64_t decoded_bytes = 0;
};

// Session configuration.
int gpu_hd_textures_configure(const char* path, int replacements, int dump, char* err,
                              size_t err_size);
int gpu_hd_textures_reload(char* err, size_t err_size);
void gpu_hd_textures_shutdown();
void gpu_hd_textures_set_dump_enabled(int enabled);
int gpu_hd_textures_dump_enabled();
int gpu_hd_textures_replacements_enabled();
int gpu_hd_textures_active();
void gpu_hd_textures_reset_tracking();
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
int gpu_hd_textures_debug_uploads_at(int x, int y, char* out, size_t capacity);
void gpu_hd_textures_note_applied();
void gpu_hd_textures_note_gl_cache(int evicted);
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_suppress_dumps(int suppress);

// Tracking hooks (VRAM words and rows).
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy();
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_restage();

// Residency beside a save slot: save hands out a malloc'd payload (free it).
int gpu_hd_textures_residency_save(uint8_t** out, size_t* out_size);
int gpu_hd_textures_residency_load(const uint8_t* data, size_t size);

// Draw service. `uv` holds the least u, least v, greatest u and greatest v (inclusive).
int gpu_hd_textures_acquire_gl_draw(uint16_t attribute, uint16_t clut_x, uint16_t clut_y,
                                    const int32_t* uv, uint32_t texture_window, int semi,
                                    GpuHdTextureImage* out);
int gpu_hd_textures_acquire_draw(uint16_t attribute, uint16_t clut_x, uint16_t clut_y,
                                 const int32_t* uv, uint32_t texture_window, int semi,
                                 GpuHdTextureImage* out);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
void gpu_hd_textures_observe_draw(int attribute, int clut_x, int clut_y, int u_min, int v_min,
                                  int u_max, int v_max, uint32_t texture_window, int semi);

// Forgets the process-wide session state without calling the renderer; for tests.
void gpu_hd_textures_reset_for_tests();

// The renderer services the session calls, one table the renderer registers at start-up (probes
// and tests register their own). Until one is registered, and after nullptr, the session sees a
// renderer with nothing cached, no mode to switch and no thread to wait for.
struct GpuHdTextureRenderer {
    // Forgets every replacement image the renderer holds.
    void (*clear_cache)();
    // 1 with the image's size when the renderer holds the image of `key` at `generation`, else 0.
    int (*cached)(uint64_t key, uint64_t generation, int* width, int* height);
    // Switches the renderer's HD texture authority (1 on, 0 off).
    void (*set_mode)(int mode);
    // Waits until the renderer's thread lets the caller touch what it shares with it.
    void (*render_thread_sync)(const char* reason);
};
void gpu_hd_textures_set_renderer(const GpuHdTextureRenderer* renderer);
