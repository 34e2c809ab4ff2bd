// Inert stand-ins for overlay capture and native shards until they land.
#pragma once

#include <cstdint>

// Nonzero while the native-versus-interpreter shadow diff of overlay code runs; never here.
int psx_overlay_shadow_diff_active();

// Cycle flush installed by the native shard loader before guest stores; none here.
extern void (*g_overlay_flush_pending_cycles)();
void overlay_loader_shadow_scheduler_escape_fixup();

// The overlay loader's in-progress value (nonzero while it loads or runs a native overlay); none
// here.
uint32_t overlay_loader_get_inprogress();
// CD data about to land in RAM, and landed: overlay capture watches both; nothing here.
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* ram);
