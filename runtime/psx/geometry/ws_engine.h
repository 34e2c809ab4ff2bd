// The widescreen engine's per-primitive side as one include: tag tables, the ordering-table
// pre-pass, the x-scale and native-wide transforms, backdrop queries, backdrop sites, the coverage
// detector, 2D background streaming and the diagnostics; and the engine state a render-pass
// checkpoint saves and restores.
#pragma once

#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_bdsite.h"
#include "psx/geometry/ws_bdx.h"
#include "psx/geometry/ws_bg2d.h"
#include "psx/geometry/ws_diag.h"
#include "psx/geometry/ws_hud.h"
#include "psx/geometry/ws_native.h"
#include "psx/geometry/ws_prepass.h"
#include "psx/geometry/ws_tags.h"

struct WsEngineCheckpoint {
    WsTagTables tables;
    WsUiPrepassState prepass;
    WsUiItem items[kWsUiMaxItems];
    WsUiNode nodes[kWsUiMaxNodes];
};
void ws_engine_checkpoint_save(WsEngineCheckpoint* out);
void ws_engine_checkpoint_restore(const WsEngineCheckpoint& in);
// The GPU's reset and state restore: tag records unused and the coverage detector zeroed.
void ws_engine_reset();
