// Widescreen diagnostics: the JSON of the auto-UI groups for the debug server and the engine's
// debug record read by the host's presentation ring.
#pragma once

#include <cstdint>

#include "psx/geometry/ws_cone.h"

// The engine's debug record: first what the host's presentation ring reads, then the rest of
// the widescreen state the debug server reports.
struct GpuWsDebug {
    uint32_t frame;
    int32_t game_mode;
    int32_t native43;
    int32_t nw_extra;        // native-wide extra columns
    uint32_t last_tag_frame; // frame of the last tagged widescreen primitive
    uint32_t prev_vertices;  // previous frame's GTE vertex count
    uint32_t prev_overhead;  // previous frame's overhang count
    uint32_t backdrop_frame; // last frame a background tag was made (0 never)

    // Configuration and margins.
    int32_t configured, active, x_margin, activation_margin;
    int32_t squash_num, squash_den, mode;
    // The native-wide view: its anchor switch and the view in force.
    int32_t view_anchor, view_left, view_right, view_shift, view_pad_left, view_pad_right;
    uint64_t cur_frame;
    uint32_t bg2d_generations;
    // Evidence stamps of the 2D/3D decision.
    uint32_t last_3d_frame, last_world3d_frame, last_ovh_frame;
    // Auto-UI.
    int32_t auto_ui_configured, auto_ui_in_place, auto_ui_dense, ot_rank;
    uint64_t auto_ui_candidates, auto_ui_transforms;
    // Aspect cone and angle widening.
    WsAspectConeCounters cone;
    uint32_t cone_queue_max[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
    // Backdrop coverage detector.
    int32_t bdx_veto;
    uint32_t bdx_eval_frame, bdx_rects, bdx_last_short;
    int32_t bdx_full, bdx_short, bdx_x0, bdx_x1, bdx_reveal;
    uint32_t bdx_canon_pct, bdx_left_pct, bdx_right_pct;
    uint64_t bdx_evaluations, bdx_short_frames;
};
void gpu_ws_get_debug(GpuWsDebug* out);

// The auto-UI state as a JSON fragment; returns the length written.
int psx_ws_ui_groups_json(char* buffer, int size);
