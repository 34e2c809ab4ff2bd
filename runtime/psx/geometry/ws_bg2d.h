// Column streaming of scrolling 2D backgrounds in native wide: the game keeps each background
// layer as a ring of 16x16 tile columns and streams a column in just before it scrolls into the
// 4:3 picture. Hooks at the game's streaming sites report more and earlier columns, a refill pass
// writes the revealed ring columns from the tile map, and the native-wide view of each layer is
// clamped to the layer's extent and recorded for the GPU core.
#pragma once

#include "psx/geometry/ws_config.h"

#include <cstdint>

// One background layer's view, valid for the packets in [start, end) of its frame.
struct WsViewLayer {
    int32_t start;
    int32_t end;
    int32_t frame;
    WsView view;
};
constexpr int kWsViewLayers = 8;

// The layer views and streaming progress of the frames (console state); the game's layer layout,
// the switches and the host buffer the configuration installs (process state).
struct WsBg2dRecord {
    WsViewLayer ws_view_layers[kWsViewLayers] = {};
    int32_t ws_view_layer = -1;
    uint32_t ws_view_independent_mask = 0;
    int s_native_cols = 0;
    int s_refill_cols = 0;
    int32_t s_refill_frame = -1, s_void_frame = -1;
    uint32_t s_void_generation = 0;
    struct {
        // 2D background host buffer (29-bit base; size 0 = off) and its per-frame generation.
        uint32_t g_bg2d_host_base = 0;
        uint32_t g_bg2d_host_size = 0;
        uint32_t g_bg2d_host_generation = 0;
        uint32_t s_layer_base = 0, s_ring_base = 0, s_map_size_addr = 0, s_layer_stride_addr = 0;
        int s_ring_cols = 0, s_layer_count = 0, s_layer_struct_stride = 0, s_packet_cap = 0;
        int s_parent_links = 0;
        int s_freshfix = 1;
    } process;
};
extern WsBg2dRecord g_ws_bg2d;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, int ring_cols, int layer_count,
                           int layer_struct_stride, int packet_cap);
int gpu_ws_bg2d_set_parent_links(int on);
int gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t address, uint32_t independent_mask);
int gpu_ws_bg2d_end_view_layer(int index, uint32_t address);
int gpu_ws_bg2d_get_view(int layer, WsView* out);
void ws_bg2d_layer_view(WsView* out, int layer);

int psx_ws_bg2d_cols(int native_cols);
int ws_bg2d_left_cols();
int psx_ws_bg2d_startcol(int column, int mask);
int psx_ws_bg2d_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bg2d_undercap(int count, int limit);

int psx_ws_tkp9_bg_cols(int native_cols);
int psx_ws_tkp9_bg_startx(int x);
int psx_ws_tkp9_bg_stream_left(int x);
int psx_ws_tkp9_bg_stream_right(int x);
int psx_ws_tkp9_bg_startcol(int column);
int psx_ws_tkp9_bg_undercap(int count);
int psx_ws_tkp9_bg_bufbase(int x);
void psx_ws_tkp9_bg_stage_init();
void psx_ws_tkp9_bg_refill_all();
// Fills (write 1) or compares one ring column of a layer from the tile map: 1 done, 2 outside
// the layer's pages, 0 nothing to read.
int bg2d_fill_column(int layer, int x, int y, int scroll_x, int write, int* count_out,
                     int* mismatch_out);
int gpu_ws_tkp9_set_freshfix(int on);
int gpu_ws_tkp9_freshfix_get();
int gpu_ws_tkp9_refill_cols();
int gpu_ws_tkp9_validate(int* mismatches_out);
