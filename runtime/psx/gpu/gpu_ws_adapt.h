// The GPU side of the widescreen engine: the bookkeeping done for every GP0 packet before it is
// dispatched (background phase, wide view, census, overhang evidence, backdrop grid, shared
// split-screen UI), split-screen detection from the draw area, the packets of the 2D background
// host buffer, and the wide-surface clears that follow the game's fills in native-wide mode.
#pragma once

#include "psx/geometry/ws_decision.h"

#include <cstdint>

// No background phase has started yet.
constexpr uint32_t kWsNoPhaseFrame = 0xFFFFFFFF;
inline constexpr int kWsClearRows = 512;

struct GpuWsAdaptRecord {
    // Frame of the last packet, whether a gouraud polygon was seen in it, and the last such frame.
    uint32_t s_bg_phase_frame = kWsNoPhaseFrame;
    int32_t s_bg_phase_over = 0;
    int32_t ws_last_3d_stamp = -1000;
    // Frame of the overhang count kept in the widescreen engine's evidence.
    int32_t ws_ovh_frame = -1000;
    // -1 normally; 0 or 1 while a split-screen UI item shared by both halves is drawn for the left
    // or the right copy.
    int32_t ws_shared_ui_copy = -1;
    // Frame (+1), or host-buffer generation (+1), in which the wide margins of the draw area
    // starting at each row were last cleared; 0 means never.
    uint32_t s_clear_frame[kWsClearRows] = {};
    uint32_t s_clear_generation[kWsClearRows] = {};
};
extern GpuWsAdaptRecord g_gpu_ws_adapt;

// Low 31 bits of the tag word the background plugin stores 24 bytes after the first command
// word of each host-buffer slot; the next value also marks a signed 16-bit x origin.
constexpr uint32_t kWsHostSlotTag = 0x42473244;

// The packet's wide view: left and right extents, then the shift and the two pads handed to the
// back end's wide_set_view.
struct WsPacketView {
    int32_t left;
    int32_t right;
    int32_t shift;
    int32_t pad_left;
    int32_t pad_right;
};
void ws_view_packet(WsPacketView* view);

// Runs before the dispatch of every complete GP0 command.
void gpu_ws_packet_work(uint32_t opcode);
// 1 when the packet is a split-screen UI item shared by both halves: it is dispatched twice.
int gpu_ws_shared_ui_packet(uint32_t opcode);
// Called after every change of the draw area.
void split_trace_note_draw_area();
// A fill of a display buffer also clears that buffer's wide surface in native-wide mode.
void gpu_ws_fill_wide_clear(int x, int y, int h, uint16_t colour);

// The tag word of the current packet when it is a host-buffer packet (never 0), else 0.
uint32_t gpu_ws_host_packet_tag();
// Bits of a vertex word's x for the current packet: 16 in wide coordinates, else 11.
int gpu_ws_vertex_x_bits();

// Shared terms of the adaptations: native wide (mode 2, the frame not shown 4:3), the width W of
// the split-screen viewport or display, and the visible height H.
bool gpu_ws_native_wide();
// x of the split-screen viewport, 0 without one.
int gpu_ws_view_x();
int gpu_ws_view_width();
int gpu_ws_view_height();
bool gpu_ws_is_fb_base(int x);

// The widescreen engine's per-frame scalars that an extra render pass may disturb.
struct GpuWsPassState {
    int32_t gte_frame;
    uint32_t gte_count, gte_prev_verts;
    WsWorldScale world_scale;
    int32_t last_world3d, sust_world3d, last_gte, last_ovh, sust_ovh, last_tag;
    uint32_t ovh_count, ovh_prev;
    int32_t ovh_frame;
    WsSceneLatch latch;
    WsSceneHold hold;
    uint32_t bg_phase_frame;
    int32_t bg_phase_over, last_3d;
};
GpuWsPassState gpu_ws_pass_capture();
void gpu_ws_pass_apply(const GpuWsPassState& s);
// Starts the widescreen detection afresh (a GPU reset, a loaded state): the evidence of the frames
// before says nothing about the frames after.
void gpu_ws_detection_reset();
