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
