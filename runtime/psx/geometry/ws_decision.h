// The 2D/3D presentation decision: whether the current frame is shown at 4:3 (menus, video, still
// screens) or widened (gameplay), from predicates, a gameplay-state word and 3D evidence.
#pragma once

#include <cstdint>

using WsScenePredicate = int (*)();

// Evidence stamps are frame numbers; -1000 means "long ago".
struct WsWorldScale {
    int32_t last;
    int32_t sustained;
};

struct WsSceneLatch {
    int32_t last_eval_frame;
    int32_t refresh_frame;
    int32_t evaluated;
    int32_t is_3d;
};

struct WsSceneHold {
    int32_t valid;
    int32_t held_result;
    int32_t pinned;
    int32_t pinned_key;
};

// Backdrop coverage detector record (filled by the detector; read here).
struct WsBdx {
    int32_t frame;
    int32_t active, open;
    int32_t width, height;
    int32_t margin;
    int32_t origin_x;
    int32_t columns;
    int32_t row_height, rows;
    int32_t min_x, max_x;
    int32_t rect_count;
    uint32_t cells[1024];
    int32_t eval_frame, eval_rects, eval_min_x, eval_max_x, eval_margin;
    int32_t full, positive;
    uint32_t coverage_pct, left_pct, right_pct;
    int32_t had_positive, sustained;
    int32_t last_positive_frame, last_sustained_frame;
    uint64_t evaluations, positives;
};

extern int32_t ws_gte_frame;
extern uint32_t ws_gte_count;
extern uint32_t ws_gte_prev_verts;
extern WsWorldScale ws_world_scale;
extern int32_t ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern int32_t ws_last_gte_stamp;
// Kept by the GPU core (overhang evidence) and by primitive tagging (sprite tags).
extern int32_t ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern uint32_t ws_ovh_count, ws_ovh_prev;
extern int32_t ws_last_tag_stamp;
extern WsBdx ws_bdx;

extern int32_t ws_gameplay_state_addr;
extern int32_t ws_gameplay_state_values[16];
extern int32_t ws_gameplay_state_value_count;
extern WsSceneLatch ws_scene_latch;
extern WsSceneHold s_ws_scene_hold;

// Frame number: the low 32 bits of the host frame counter.
int32_t ws_frame_number();

int gpu_ws_present_native_43();
int ws_game_mode();
int ws_full_2d_mode();
// 1 when something can tell gameplay apart from still screens (a world predicate, a gameplay-state
// gate, full 2D or GTE game mode); without it (and without sprite tags) every frame is 4:3.
int ws_gameplay_recognisable();
void psx_ws_note_gte_project(uint32_t count);
void gpu_ws_set_gameplay_state_gate(int address, const int* values, int count);
void gpu_ws_set_native_scene_predicate(WsScenePredicate fn);
void psx_mod_set_world_scene_predicate(WsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(WsScenePredicate fn);
