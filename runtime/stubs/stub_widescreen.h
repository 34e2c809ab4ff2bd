// Stand-in declarations of the widescreen engine's linked-list bookkeeping until it lands: the
// walk is neither tracked nor checked.
#pragma once

#include "psx/geometry/ws_config.h"

#include <cstdint>

void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t words);
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t words);
void gpu_ws_restore_linked_list_rank(int32_t rank);

// Whether the primitive being drawn belongs to the game's backdrop: never, until the engine lands.
int psx_ws_prim_in_backdrop();

// Per-packet answers of the tag tables: nothing is tagged, and the polygon's screen-x extent is
// reported empty (0, 0), so no overhang is ever seen.
int psx_ws_prim_is_tagged();
void prim_sx_extent(uint32_t opcode, int32_t* min_x, int32_t* max_x);

// ---- Answers the GP0 packet adaptation asks of the widescreen engine ----------------------------
// Until the engine lands: no host buffer, no view layers, empty tag tables and UI pre-pass, no tag,
// no anchor, transforms that leave vertices unchanged, reveal flags 0 and margin 0. Tests supply
// answers through ws_stub_set_answers.

// 2D background host buffer (29-bit base; size 0 = off) and its per-frame generation.
extern uint32_t g_bg2d_host_base;
extern uint32_t g_bg2d_host_size;
extern uint32_t g_bg2d_host_generation;

// One background layer's view, valid for the packets in [start, end) of its frame.
struct WsViewLayer {
    int32_t start;
    int32_t end;
    int32_t frame;
    WsView view;
};
extern WsViewLayer ws_view_layers[8];

// Packets of the left HUD in native wide: [lo, hi), 29-bit, empty unless lo < hi.
extern uint32_t ws_nw_left_hud_packet_lo;
extern uint32_t ws_nw_left_hud_packet_hi;

struct WsPacketGuard {
    uint32_t count;
    uint64_t fingerprint;
};
struct WsAnchorTag {
    uint32_t key;
    uint32_t stamp;
    int8_t side;
    uint8_t used;
    uint8_t projected;
    WsPacketGuard guard;
};
struct WsRectTag {
    uint32_t key;
    uint32_t stamp;
    int32_t value;
    uint8_t used;
    WsPacketGuard guard;
};
struct WsScreenTag {
    uint32_t key;
    uint32_t stamp;
    int32_t anchor_x;
    int32_t tile_period;
    int32_t tile_width;
    uint32_t guarded;
    WsPacketGuard guard;
    int32_t stretch_x0, stretch_x1;
    int32_t stretch_left_anchor, stretch_right_anchor;
};
struct WsUiItem {
    uint32_t class_key;
    int32_t x, w, y, h;
    int32_t anchor_x;
    uint32_t group;
    uint32_t key;
    uint16_t rank;
    int32_t y_copy, h_copy;
    int32_t offset_x;
    uint8_t command;
    uint8_t full_width_area;
    uint8_t shared;
    uint8_t not_rect;
    int32_t anchor_y;
    uint32_t words;
    uint64_t fingerprint;
};
extern WsAnchorTag ws_screen_mask_tags[4096];
extern WsAnchorTag ws_reveal_clear_tags[4096];
extern WsRectTag ws_repeat_rect_tags[256];
extern WsRectTag ws_feedback_rect_tags[256];
extern WsUiItem ws_ui_prepass[2048];
extern int32_t ws_ui_prepass_count;

// A strip of a feedback rectangle redirected into a margin.
struct WsFeedbackSpan {
    int32_t dst_x;
    int32_t src_x;
    int32_t width;
};

int ws_tagged_world_primitive();
int ws_explicit_hud_anchor_ex(int* out_side, int* out_projected);
int ws_hud_anchor_lookup_result_ex(const WsAnchorTag* table, uint32_t key, uint32_t count,
                                   uint32_t now, int* out_side, int* out_projected);
int ws_repeat_rect_tag_lookup(const WsRectTag* table, uint32_t key, uint32_t count, uint32_t now);
const WsScreenTag* ws_screen_tag();
int ws_tagged_anchor(int32_t* out_x);
const WsUiItem* ws_auto_ui_item();
int ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int n);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
int ws_auto_ui_transform_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
int ws_sprt_fixed_transform(int32_t* x, int32_t* y, int size, int32_t* h);
void ws_screen_transform_quad(int32_t* xs);
int ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t* xs, int n);
int draw_area_wide_x_margin();
void ws_expand_fullscreen_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys);
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
int ws_nw_reveal_edges(int words);
int ws_feedback_rect_spans(int32_t dst_x, int32_t w, int32_t src_x, int32_t area_left,
                           int32_t disp_w, int32_t margin, WsFeedbackSpan* spans);
void ws_bdx_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void ws_bdx_evaluate();

// Back-drop answers the interpreter asks: no back-drop store sites, preloading off (so the
// classifier never runs), the base value unchanged, and nothing recorded. The interpreter sets
// g_ws_bd_from_interp when it produced a back-drop value and publishes the guest range of the
// back-drop data in g_ws_backdrop_lo/hi.
int psx_ws_is_backdrop_site(uint32_t address);
int psx_ws_backdrop_x(int value);
int psx_ws_backdrop_preload();
int psx_ws_backdrop_value(int base, int descending, int parameter);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int parameter, int base, int value, int s7,
                               int scratch, int byte, uint32_t s4, uint32_t s0);
extern int32_t g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo;
extern uint32_t g_ws_backdrop_hi;

// Test hooks: a null entry keeps the neutral answer.
struct WsStubAnswers {
    int (*prim_is_tagged)();
    int (*tagged_world_primitive)();
    int (*explicit_hud_anchor)(int* out_side, int* out_projected);
    int (*anchor_lookup)(const WsAnchorTag* table, uint32_t key, uint32_t count, uint32_t now,
                         int* out_side, int* out_projected);
    int (*rect_lookup)(const WsRectTag* table, uint32_t key, uint32_t count, uint32_t now);
    const WsScreenTag* (*screen_tag)();
    int (*tagged_anchor)(int32_t* out_x);
    const WsUiItem* (*auto_ui_item)();
    int (*auto_ui_transform_part)(int32_t* xs, int32_t* ys, int n);
    void (*auto_ui_transform_quad)(int32_t* xs, int32_t* ys);
    int (*auto_ui_transform_rect)(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    int (*sprt_fixed_transform)(int32_t* x, int32_t* y, int size, int32_t* h);
    void (*screen_transform_quad)(int32_t* xs);
    int (*nw_hud_shift)(int32_t x, int32_t w);
    void (*nw_hud_shift_vertices)(int32_t* xs, int n);
    int (*wide_x_margin)();
    void (*expand_fullscreen_rect)(int32_t* x, int32_t* y, int32_t* w, int32_t* h);
    void (*backdrop_stretch_quad)(int32_t* xs, int32_t* ys);
    int (*radial_mask_transform)(int32_t* xs, int32_t* ys);
    int (*reveal_edges)(int words);
    int (*feedback_rect_spans)(int32_t dst_x, int32_t w, int32_t src_x, int32_t area_left,
                               int32_t disp_w, int32_t margin, WsFeedbackSpan* spans);
    void (*bdx_rect)(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void (*bdx_evaluate)();
};
// Installs answers (copied); null restores the neutral ones.
void ws_stub_set_answers(const WsStubAnswers* answers);

// The widescreen engine's debug record for the present ring: zeroed until the engine lands.
struct GpuWsDebug {
    uint32_t frame;
    int32_t game_mode;
    int32_t native43;
    int32_t nw_extra;        // native-wide extra columns
    uint32_t last_tag_frame; // frame of the last tagged widescreen primitive
    uint32_t prev_vertices;  // previous frame's GTE vertex count
    uint32_t prev_overhead;  // previous frame's widescreen overhead count
    uint32_t backdrop_frame; // last frame the native-wide backdrop was active (0 never)
};
void gpu_ws_get_debug(GpuWsDebug* out);
// The widescreen display width that the window aspect is fitted to: 0 (no native-wide image).
int gpu_ws_display_width();
// Whether the background needs the whole wide surface composited: never, until the engine lands.
int gpu_ws_background_requires_full_composite();
// Whether flat backdrop primitives are drawn native-wide: never, until the engine lands.
int gpu_ws_nw_flat_backdrop_enabled();
