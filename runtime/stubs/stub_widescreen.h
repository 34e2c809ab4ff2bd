// Stand-in declarations of the widescreen engine's linked-list bookkeeping until it lands: the
// walk is neither tracked nor checked.
#pragma once

#include <cstdint>

void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t words);
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t words);
void gpu_ws_restore_linked_list_rank(int32_t rank);

// Whether the primitive being drawn belongs to the game's backdrop: never, until the engine lands.
int psx_ws_prim_in_backdrop();

// Per-packet answers of the tag tables: nothing is tagged, and the polygon's screen-x extent is
// reported empty (0, 0), so no overhang is ever seen.
int psx_ws_prim_is_tagged();
void prim_sx_extent(uint32_t opcode, int32_t* min_x, int32_t* max_x);
