// GP0 command execution: decodes a complete command collected by the port and drives the renderer
// back end; owns the transfer set-up and completion and the small captures the debug server reads.
#pragma once

#include "psx/gpu/gpu_vram.h"

#include <cstdint>

void gp0_execute_command();
void gp0_dispatch_command(uint32_t opcode);
void gp0_commit_cpu_to_vram();
void gp0_exec_fill_rect();
void gp0_exec_draw_mode();
void gp0_exec_draw_area_tl();
void gp0_exec_draw_area_br();
void gp0_exec_draw_offset();

// A vertex word: x in bits 0-10 and y in bits 16-26, each sign-extended from 11 bits; x takes
// bits 0-15 for packets in the widescreen engine's wide coordinates.
void gp0_decode_vertex(uint32_t word, int32_t* x, int32_t* y);
// A command's 24-bit colour as BGR555.
uint16_t gp0_colour555(uint32_t word);

// A decoded polygon: up to four vertices with their colours and texture coordinates.
struct GpuPolygon {
    int n;
    bool textured, gouraud, semi, raw;
    int32_t x[4], y[4];
    uint32_t colour[4];
    int u[4], v[4];
    int vertex_word[4];
    int clut_x, clut_y, page;
};

// A decoded rectangle, before the draw offset.
struct GpuRect {
    uint32_t opcode;
    uint32_t word0;
    bool textured;
    int32_t x, y, w, h;
    int u, v, clut_x, clut_y, page;
    // A host-buffer sprite drawn mirrored, and the texture bank it was drawn with (0 none).
    bool mirrored;
    int bank;
};

// The texel column the first column of a textured rectangle from texel column u samples: u, or
// u + 1 when the draw mode flips it in x (GP0 E1h bit 12), as the console draws it; a flip in y
// starts at the row itself.
int gp0_rect_first_u(int u);
// The texels of a textured rectangle's span of tw x th texels from the coordinates (u, v) a
// command gives, as the scaled back-end draw takes them: the first column's (u0, from
// gp0_rect_first_u) and the ends one past the last texel, backwards on an axis the draw mode flips
// (GP0 E1h bits 12 and 13), where column j samples u0 - j (row i, v - i).
void gp0_rect_texel_ends(int u, int v, int tw, int th, int* u0, int* u1, int* v1);
// Draws a w x h piece of the textured rectangle r at screen (x, y) with the texel coordinates
// (u, v) a command gives for its first column and row: the texels follow 1:1 in the directions
// the flips give, from gp0_rect_first_u(u).
void gp0_draw_rect_texels(const GpuRect& r, int x, int y, int w, int h, int u, int v);

// Transfer captures, fed by the ports.
void gp0_a0_capture_word(uint32_t word);
void gp0_c0_capture_word(uint32_t word, bool transfer_done);

// One CPU-to-VRAM transfer as the capture saw it.
struct GpuA0HistoryEntry {
    uint16_t x, y, w, h;
    uint32_t first_words[4];
    uint32_t words;
    uint32_t func_addr;
    uint32_t sp, ra, s1, s2, a0, a1;
    uint32_t frame;
    uint32_t stack[10];
};

// One VRAM-to-CPU transfer as the capture saw it.
struct GpuC0HistoryEntry {
    uint16_t x, y, w, h;
    uint32_t func_addr;
    uint32_t sp, s1;
    uint32_t first_words[4];
    uint32_t words;
    uint32_t frame;
};

// One drawn gouraud quad, after every transform and the draw offset.
struct GpuShadedQuadCapture {
    int32_t x[4];
    int32_t y[4];
    uint32_t colour[4];
};

// The command decoder's own: the histories of VRAM uploads and downloads and the shaded quad
// capture the debug server reads, and the staging buffer of an upload.
struct GpuCommandsRecord {
    GpuA0HistoryEntry a0_history[128];
    int32_t a0_history_count = 0, a0_capture_slot = -1;
    GpuC0HistoryEntry c0_history_fwd[256];
    uint64_t c0_history_count_fwd = 0;
    int32_t c0_capture_slot_fwd = -1;
    GpuShadedQuadCapture sq_cap_buf[32];
    uint32_t sq_cap_armed = 0, sq_cap_count = 0;
    uint16_t vram_write_pixels[kVramPixels];
};
extern GpuCommandsRecord g_gpu_commands;
