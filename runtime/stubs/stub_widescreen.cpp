// Inert widescreen primitive tagging: projected positions are not tracked.
#include "stubs/stub_widescreen.h"
#include "psx/geometry/ws_tags.h"

void gpu_ws_note_gte_sxy(int32_t, int32_t) {}

void gpu_ws_begin_linked_list() {}
void gpu_ws_end_linked_list() {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
void gpu_ws_restore_linked_list_rank(int32_t) {}

int psx_ws_prim_in_backdrop() {
    return 0;
}

int psx_ws_prim_is_tagged() {
    return 0;
}

void prim_sx_extent(uint32_t, int32_t* min_x, int32_t* max_x) {
    if (min_x != nullptr) *min_x = 0;
    if (max_x != nullptr) *max_x = 0;
}
