// Widescreen engine configuration: mode, aspect, x-scale ratio, the per-side cull margin, the
// native-wide extra columns, the split-screen local viewport and the native-wide view anchor.
#pragma once

#include <cstdint>

// 0 off, 1 GTE x-scale, 2 native wide.
using WsMode = int32_t;

extern WsMode ws_mode;
extern int32_t ws_cfg_num, ws_cfg_den;
extern int32_t ws_xnum, ws_xden;
extern int32_t ws_anchor_addr, ws_hud_sprt;
extern int32_t ws_margin_override;
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int32_t ws_full_2d, ws_auto_ui_in_place, ws_auto_ui_proportional, ws_auto_ui_squash;
extern int32_t ws_clear_reveal, ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
extern int32_t ws_local_view_only, ws_local_view_scope;
extern int32_t ws_local_viewport_cfg, ws_local_viewport_native, ws_local_viewport_slot;
extern int32_t ws_view_manual;
extern int32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;
extern int32_t ws_view_bounds_override;

struct WsView {
    int32_t left_reveal;
    int32_t right_reveal;
    int32_t shift;
    int32_t left_pad;
    int32_t right_pad;
};
extern WsView ws_view;
extern int32_t ws_view_frame;

// Auto-UI grouping state reset when the squash switch changes (the grouping pass reads it).
struct WsUiPrepassState {
    int32_t item_count;
    int32_t node_count;
    uint32_t generation;
    uint16_t rank;
    int32_t dense;
    uint32_t candidates;
    uint32_t transforms;
};
extern WsUiPrepassState ws_ui_prepass_state;

void gpu_ws_configure(int num, int den, int anchor, int hud, int mode);
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_pgxp_rederive_enable();
int gpu_ws_precise_nclip_enabled();
int gpu_ws_local_view_only();
void gpu_ws_set_margin_override(int value);
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);

int psx_ws_x_margin();
int psx_ws_x_margin_320();
// 320-normalised form of margin m for display width w.
int ws_margin_320(int m, int w);
// Width the margin rules normalise against: local layout width, else the display width.
int ws_margin_width();

int ws_nw_configured_offset();
int gpu_ws_configured_x_reveal();
int ws_nw_extra();
int ws_nw_present_width();
int ws_native_wide_active();
void ws_nw_sync_target();

int ws_local_viewport_layout(int* base_x, int* width, int* present_width, int* offset);
int gpu_ws_netplay_local_viewport_base_x();
int ws_disp_x();
int gpu_ws_netplay_local_viewport_width();
int ws_disp_w();
int ws_vertical_split_active();
// A split screen is recent when both split ages are at most 8 frames.
int ws_split_recent();
// The local-viewport state gate matches (no gate, or the guest word equals one of its values).
int ws_local_viewport_gate_matches();
void gpu_ws_set_local_viewport_state_gate(int address, const int* values, int count);
void gpu_ws_set_netplay_local_viewport(int on, int slot);
void gpu_ws_set_local_viewport_width_sites(const int* sites, int count);
int psx_ws_is_local_viewport_width_site(int address);
int psx_ws_local_viewport_width(int loaded);

void gpu_ws_set_view_anchor(int camera, int min, int max, int active);
int gpu_ws_set_view_bounds_override(int on, int min, int max);
void gpu_ws_set_manual_view_anchor(int on, int anchor);
int ws_view_enabled();
void ws_view_sample();

// Whether an aspect num:den is wider than 4:3.
inline bool ws_aspect_wider(int num, int den) {
    return 3LL * num > 4LL * den;
}
