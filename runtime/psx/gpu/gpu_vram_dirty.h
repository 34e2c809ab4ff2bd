// Which VRAM rows changed since the last clear, one bit per 1024-pixel row. A consumer that keeps
// its own copy of VRAM (the save-state mirror) copies only the rows marked here. Every writer of
// the 1x VRAM image reports its rows; while tracking is off every query answers "all changed".
#pragma once

#include <cstdint>

inline constexpr int kVramDirtyRows = 512;
inline constexpr int kVramDirtyWords = kVramDirtyRows / 64;

struct VramDirtyRecord {
    // Non-zero while tracking is on; writers test it before calling gpu_vram_dirty_mark_row_impl.
    int32_t g_psx_vram_dirty_tracking = 0;
    uint64_t s_mask[kVramDirtyWords] = {};
    // Bit 0 set: the mask is valid since the last clear; 0: every row must be taken as changed.
    uint8_t s_all = 0;
};
extern VramDirtyRecord g_vram_dirty;

// Turning tracking on marks every row changed so the first consumer takes the whole image.
int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking();
// Sets the row's bit without looking at the tracking switch (callers test it first).
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int first, uint32_t count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all();
void gpu_vram_dirty_clear();
int gpu_vram_dirty_any();
int gpu_vram_dirty_row_count();
// Eight 64-bit words; bit (row % 64) of word (row / 64) stands for the row.
const uint64_t* gpu_vram_dirty_mask();
// PSX_NET_VRAM_DIRTY_VERIFY, read once and cached until platform_env_forget_cached(): ask the
// consumer to check its copy.
int gpu_vram_dirty_verify_enabled();
// The switch rule on one value: set, non-empty and not beginning with "0".
int gpu_vram_dirty_verify_value(const char* value);
