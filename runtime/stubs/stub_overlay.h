// Inert stand-ins for overlay capture and native shards until they land.
#pragma once

// Nonzero while the native-versus-interpreter shadow diff of overlay code runs; never here.
int psx_overlay_shadow_diff_active();

// Cycle flush installed by the native shard loader before guest stores; none here.
extern void (*g_overlay_flush_pending_cycles)();
void overlay_loader_shadow_scheduler_escape_fixup();
