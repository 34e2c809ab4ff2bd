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
