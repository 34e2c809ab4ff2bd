// Backdrop and world queries for the packet being drawn, the native-wide switches start-up sets
// from the game's configuration, the frame's source range and the debug server's diagnostic
// selection, and the split-screen answer of the last frame.
#pragma once

#include <cstdint>

extern int32_t ws_nw_phase_backdrop, ws_nw_textured_edges, ws_nw_hud_corners, ws_nw_hud_tag_rects,
    ws_nw_backdrop, ws_nw_flat_backdrop;
// Packets of the left HUD in native wide: [lo, hi), 29-bit, empty unless lo < hi.
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;
// Percentage of the renderers' textured-edge treatment.
extern int32_t g_ws_tex_edge_pct;

// Lowest and highest source address among the packets of frame bdg_src_frame asked about.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
extern int32_t bdg_src_frame;

// Diagnostic selection of the debug server (mode 0 = off) and its counts.
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint32_t g_dbg_clut;
extern uint32_t s_dbg_match_n, s_dbg_match_tagged, g_dbg_match_n, g_dbg_match_tagged;

// 0, 1 (backdrop) or 2 (textured edge) for the current packet.
int psx_ws_prim_in_backdrop();
// The world byte of the current packet's fresh role tag.
int ws_tagged_world_primitive();
int gpu_ws_background_requires_full_composite();
int gpu_ws_background_stretch_active();
// The width the window aspect is fitted to: local viewport width, else the display width.
int gpu_ws_display_width();
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_nw_textured_edges(int on, int percentage);
int gpu_ws_nw_flat_backdrop_enabled();
void gpu_ws_set_nw_left_hud_packet_range(int lo, int hi);
int gpu_last_frame_vertical_split_screen();
int gpu_vertical_split_debug(int* out_answer, int* out_left_age, int* out_right_age);
void psx_ws_dbg_gate_frame_snapshot();
// The background phase update for a command byte (the GPU core does the same per packet).
void ws_bg_phase_note(uint32_t command);
