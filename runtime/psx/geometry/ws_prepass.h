// The ordering-table pre-pass of the auto-UI squash: when a linked-list transfer to the GPU starts,
// the list is walked once in guest memory, the flat interface primitives of its top layer are
// collected, grouped and given a horizontal and a vertical anchor. Every node's identity is kept
// so that a list changed before its transfer throws the items away. Also the rank counter of
// the DMA's walk.
#pragma once

#include "psx/geometry/ws_config.h"

#include <cstdint>

struct WsUiItem {
    uint32_t class_key;
    int32_t x, w, y, h;
    int32_t anchor_x;
    uint32_t group;
    uint32_t key;
    uint16_t rank;
    int32_t y_copy, h_copy;
    int32_t offset_x;
    uint8_t command;
    uint8_t full_width_area;
    uint8_t shared;
    uint8_t not_rect;
    int32_t anchor_y;
    uint32_t words;
    uint64_t fingerprint;
};
struct WsUiNode {
    uint32_t key;
    uint32_t header;
    uint32_t words;
    uint64_t fingerprint;
};
// The first seven fields of an item, as the grouping works on them.
struct WsUiGroupRecord {
    uint32_t class_key;
    int32_t x, w, y, h;
    int32_t anchor_x;
    uint32_t group;
};
struct WsUiRankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t command;
};

constexpr int kWsUiMaxItems = 2048;
constexpr int kWsUiMaxNodes = 8192;
constexpr int kWsUiRejectKinds = 9;
constexpr int kWsUiStaleCauses = 6;
constexpr int kWsUiMaxRankDrops = 8;
// Boxes this close horizontally join one group.
constexpr int kWsUiJoinGap = 24;
constexpr uint16_t kWsNoRank = 0xFFFF;

// The last pre-pass's items, nodes and sorting scratch (console state) and why items were
// rejected or went stale (diagnostics). Everything here starts as zero, so the record costs no
// bytes in the program file; the few fields that start otherwise are WsPrepassWalkRecord's.
struct WsPrepassRecord {
    // Items and nodes of the last pre-pass; the counts live in ws_ui_prepass_state.
    WsUiItem ws_ui_prepass[kWsUiMaxItems] = {};
    WsUiNode ws_ui_prepass_nodes[kWsUiMaxNodes] = {};
    uint16_t s_order[kWsUiMaxNodes]{};
    uint8_t s_keep[kWsUiMaxItems]{};
    WsUiGroupRecord s_records[kWsUiMaxItems]{};
    struct {
        uint32_t ws_ui_reject[kWsUiRejectKinds] = {};
        uint32_t ws_ui_stale_why[kWsUiStaleCauses] = {};
        uint32_t ws_ui_stale_addr = 0;
        WsUiRankDrop ws_ui_rankdrop[kWsUiMaxRankDrops] = {};
        int32_t ws_ui_rankdrop_count = 0;
    } stats;
};
extern WsPrepassRecord g_ws_prepass;

// The walk's rank and the key of the sorted order in s_order (console state).
struct WsPrepassWalkRecord {
    // Rank of the packet the DMA walk is sending; 0xFFFF outside a walk.
    uint16_t gp0_ot_rank = kWsNoRank;
    uint32_t s_order_gen = 0;
    int32_t s_order_count = -1;
};
extern WsPrepassWalkRecord g_ws_prepass_walk;

void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t words);
// Throws the items away (the list changed since the pre-pass).
void ws_ui_prepass_invalidate();

void ws_ui_group_assign(WsUiGroupRecord* records, int count, int display_width, int dense,
                        int in_place);
int ws_ui_anchor_for_bounds(int x, int w, int display_width);
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);

void gpu_ws_begin_linked_list();
void gpu_ws_end_linked_list();
void gpu_set_gp0_linked_list_node(uint32_t node_address, uint32_t words);
void gpu_ws_restore_linked_list_rank(int32_t rank);
