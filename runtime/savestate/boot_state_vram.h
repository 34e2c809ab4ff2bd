// The VRAM mirror of raw captures: while VRAM dirty-row tracking is on, a capture copies only the
// rows written since the previous one into a 1 MiB mirror and records that mirror.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr size_t kVramBytes = size_t{kVramWidth} * kVramHeight * 2;

// The mirror as the last sync left it.
const uint16_t* boot_state_vram_mirror();
// A capture that read all of VRAM itself: 512 rows, not incremental.
void boot_state_vram_note_full_copy();
// After a load applied `vram`: with tracking on the mirror becomes that image and the dirty rows
// are cleared; with tracking off the mirror is no longer valid.
void boot_state_vram_after_load(const uint8_t* vram);
