// The GPU side of the widescreen engine: the bookkeeping done for every GP0 packet before it is
// dispatched (background phase, census, overhang evidence), split-screen detection from the draw
// area, and the wide-surface clears that follow the game's fills in native-wide mode.
#pragma once

#include <cstdint>

// Frame of the last packet, whether a gouraud polygon was seen in it, and the last such frame.
extern uint32_t s_bg_phase_frame;
extern int32_t s_bg_phase_over;
extern int32_t ws_last_3d_stamp;
// Frame of the overhang count kept in the widescreen engine's evidence.
extern int32_t ws_ovh_frame;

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
// Called after every change of the draw area.
void split_trace_note_draw_area();
// A fill of a display buffer also clears that buffer's wide surface in native-wide mode.
void gpu_ws_fill_wide_clear(int x, int y, int h, uint16_t colour);
