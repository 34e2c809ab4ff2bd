// Widescreen diagnostics: the JSON of the auto-UI groups for the debug server and the engine's
// debug record read by the host's presentation ring.
#pragma once

#include <cstdint>

struct GpuWsDebug {
    uint32_t frame;
    int32_t game_mode;
    int32_t native43;
    int32_t nw_extra;        // native-wide extra columns
    uint32_t last_tag_frame; // frame of the last tagged widescreen primitive
    uint32_t prev_vertices;  // previous frame's GTE vertex count
    uint32_t prev_overhead;  // previous frame's overhang count
    uint32_t backdrop_frame; // last frame a background tag was made (0 never)
};
void gpu_ws_get_debug(GpuWsDebug* out);

// The auto-UI state as a JSON fragment; returns the length written.
int psx_ws_ui_groups_json(char* buffer, int size);
