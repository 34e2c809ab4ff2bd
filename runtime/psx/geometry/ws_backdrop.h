// Backdrop and world queries for the packet being drawn, the native-wide switches start-up sets
// from the game's configuration, the frame's source range and the debug server's diagnostic
// selection, and the split-screen answer of the last frame.
#pragma once

#include <cstdint>

// The native-wide switches start-up sets and the debug server's selection (process state), the
// frame's source range (console state) and the selection's counts (diagnostics).
struct WsBackdropRecord {
    // Lowest and highest source address among the packets of frame bdg_src_frame asked about.
    uint32_t g_bdg_src_lo = 0xFFFFFFFF, g_bdg_src_hi = 0;
    int32_t bdg_src_frame = -1;
    struct {
        int32_t ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0, ws_nw_hud_corners = 0,
                ws_nw_hud_tag_rects = 0, ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0;
        // Packets of the left HUD in native wide: [lo, hi), 29-bit, empty unless lo < hi.
        uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
        // Percentage of the renderers' textured-edge treatment.
        int32_t g_ws_tex_edge_pct = 0;
        // The renderers' backdrop stretch: on or off, and its percentage (0: the default).
        int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0;
        // Diagnostic selection of the debug server (mode 0 = off).
        int32_t g_dbg_mode = 0;
        uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
        uint32_t g_dbg_clut = 0;
    } process;
    struct {
        uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0, g_dbg_match_n = 0,
                 g_dbg_match_tagged = 0;
    } stats;
};
extern WsBackdropRecord g_ws_backdrop;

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
