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

constexpr int kWsGameplayStateValues = 16;

// The decision's evidence, latch and hold (console state), the gameplay-state gate and the scene
// predicates the configuration and mods install (process state).
struct WsDecisionRecord {
    int32_t ws_gte_frame = -1;
    uint32_t ws_gte_count = 0;
    uint32_t ws_gte_prev_verts = 0;
    WsWorldScale ws_world_scale = {-1000, -1000};
    int32_t ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;
    int32_t ws_last_gte_stamp = -1000;
    // Kept by the GPU core (overhang evidence) and by primitive tagging (sprite tags).
    int32_t ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
    uint32_t ws_ovh_count = 0, ws_ovh_prev = 0;
    int32_t ws_last_tag_stamp = -1000;
    WsBdx ws_bdx = {};
    WsSceneLatch ws_scene_latch = {0, 0, 0, 0};
    WsSceneHold s_ws_scene_hold = {0, 0, 0, 0};
    int32_t s_ws_fmv_frame_cache = -1;
    int32_t s_ws_fmv_cached = 0;
    struct {
        int32_t ws_gameplay_state_addr = 0;
        int32_t ws_gameplay_state_values[kWsGameplayStateValues]{};
        int32_t ws_gameplay_state_value_count = 0;
        WsScenePredicate s_ws_native_scene_predicate = nullptr;
        WsScenePredicate s_ws_world_scene_predicate = nullptr;
        WsScenePredicate s_ws_retained_scene_predicate = nullptr;
    } process;
};
extern WsDecisionRecord g_ws_decision;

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
