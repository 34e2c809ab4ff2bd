// Stand-in declarations of content replacement (HD texture tracking and dumping) until it lands.
#pragma once

#include <cstddef>
#include <cstdint>

int gpu_hd_textures_active();
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy();
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
int gpu_hd_textures_dump_enabled();
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_observe_draw(int page, int clut_x, int clut_y, int u_min, int v_min, int u_max,
                                  int v_max, uint32_t texture_window, int semi);
void gpu_hd_textures_set_vram(uint16_t* vram);

// HD texture session configuration: nothing is configured until the session lands.
int gpu_hd_textures_configure(const char* path, int replacements, int dump, char* message,
                              int message_size);
void gpu_hd_textures_shutdown();

// The HD texture session's diagnostics; the texts stay valid while the session lives.
struct GpuHdTextureDiag {
    const char* root;
    int32_t active;
    int32_t replacements;
    int32_t dump;
    int32_t format;
    uint64_t draw_queries;
    uint64_t matched_draws;
    uint64_t ready_draws;
    uint64_t applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources;
    uint64_t composition_hits;
    uint64_t composition_builds;
    uint64_t composition_pixels;
    uint64_t gl_uploads;
    uint64_t gl_evictions;
    uint64_t decoded_images;
    uint64_t decode_evictions;
    uint64_t decoded_bytes;
};
// Without a session: a zeroed record with empty texts, no dump switch, and a reload that fails
// (0) with an empty message.
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
void gpu_hd_textures_set_dump_enabled(int enabled);
int gpu_hd_textures_reload(char* error, int error_size);

// HD texture residency beside a save state: nothing is resident to record (0), and a recorded
// residency is refused (0), since no texture pack is loaded.
int gpu_hd_textures_residency_save(uint8_t** blob, size_t* length);
int gpu_hd_textures_residency_load(const uint8_t* blob, size_t length);
