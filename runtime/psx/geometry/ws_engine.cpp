/*
 * Copies the tag tables and the pre-pass lists out to a checkpoint and back, and resets the tag
 * and backdrop records. Save and restore must cover the same members.
 */
#include "psx/geometry/ws_engine.h"

#include "psx/geometry/ws_decision.h"

#include <algorithm>

namespace {

// Bounds a stored count, so that a negative or oversized one cannot run the copies past the
// arrays.
int used(int32_t count, int capacity) {
    return std::clamp(count, 0, capacity);
}

} // namespace

void ws_engine_checkpoint_save(WsEngineCheckpoint* out) {
    if (out == nullptr) return;
    out->tables = g_ws_tags.ws_tag_tables;
    out->prepass = g_ws_config.ws_ui_prepass_state;
    // Only the entries in use are copied; the rest of the checkpoint's array keeps its old
    // contents.
    std::copy_n(g_ws_prepass.ws_ui_prepass,
                used(g_ws_config.ws_ui_prepass_state.item_count, kWsUiMaxItems), out->items);
    std::copy_n(g_ws_prepass.ws_ui_prepass_nodes,
                used(g_ws_config.ws_ui_prepass_state.node_count, kWsUiMaxNodes), out->nodes);
}

void ws_engine_checkpoint_restore(const WsEngineCheckpoint& in) {
    g_ws_tags.ws_tag_tables = in.tables;
    // This assignment also overwrites the generation, so the increment has to come after it.
    g_ws_config.ws_ui_prepass_state = in.prepass;
    // A new generation: no index sorted for the discarded lists may be taken for these nodes.
    ++g_ws_config.ws_ui_prepass_state.generation;
    std::copy_n(in.items, used(in.prepass.item_count, kWsUiMaxItems), g_ws_prepass.ws_ui_prepass);
    std::copy_n(in.nodes, used(in.prepass.node_count, kWsUiMaxNodes),
                g_ws_prepass.ws_ui_prepass_nodes);
}

void ws_engine_reset() {
    ws_tags_reset();
    g_ws_decision.ws_bdx = WsBdx{};
}
