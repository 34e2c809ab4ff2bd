// Plugin entries that pass a request to the widescreen engine or read the display geometry
// unchanged, so that plugins ask everything through the one plugin interface.
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_tags.h"
#include "psx/gpu/gpu.h"
#include "psx_mod_plugin.h"

int psx_mod_widescreen_x_margin() {
    return psx_ws_x_margin();
}

int psx_mod_widescreen_view_x_margin() {
    // This is a different engine query from the margin above, so the two results are not
    // interchangeable.
    return gpu_ws_configured_x_reveal();
}

void psx_mod_set_widescreen_view_anchor(int enable, int anchor) {
    gpu_ws_set_manual_view_anchor(enable, anchor);
}

void psx_mod_tag_hud_primitive(uint32_t packet, int side) {
    // The second argument is a side here but an anchor in the next two entries, which reach other
    // taggers; do not pass one for the other.
    gpu_ws_tag_hud_primitive(packet, side);
}

void psx_mod_anchor_hud_primitive(uint32_t packet, int anchor) {
    gpu_ws_tag_hud_prim(packet, anchor);
}

void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int anchor) {
    gpu_ws_tag_hud_prim_projected(packet, anchor);
}

int psx_mod_set_gte_sxy_tracking(int enable) {
    return gpu_ws_set_gte_sxy_tracking(enable);
}

int psx_mod_gte_sxy_recent(uint32_t x, uint32_t y) {
    // The casts keep the bits, so a negative coordinate survives the unsigned interface:
    // 0xFFFFFFF0 arrives as -16.
    return gpu_ws_gte_sxy_recent(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void psx_mod_tag_screen_mask_quad(uint32_t packet) {
    gpu_ws_tag_screen_mask_quad(packet);
}

void psx_mod_tag_reveal_edge_quad(uint32_t packet, uint32_t edges) {
    // `edges` keeps its bit pattern; only the type changes for the engine call.
    gpu_ws_tag_reveal_edge_quad(packet, static_cast<int>(edges));
}

void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float scale) {
    gpu_ws_tag_radial_screen_mask_quad(packet, scale);
}

void psx_mod_tag_world_primitive(uint32_t packet, int flag) {
    gpu_ws_tag_world_primitive(packet, flag);
}

void psx_mod_tag_feedback_rect(uint32_t packet) {
    gpu_ws_tag_feedback_rect(packet);
}

void psx_mod_set_adaptive_backdrop_preload(int enable) {
    gpu_ws_set_adaptive_backdrop_preload(enable);
}

int psx_mod_display_width() {
    // The geometry is asked for again on each call, so a caller that keeps the result must refresh
    // it after a display mode change.
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

int psx_mod_display_height() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Height comes from `visible_height`, whereas the width entry returns the plain `width` field.
    return info.visible_height;
}
