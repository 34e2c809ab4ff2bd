/*
 * Tracks changed VRAM rows as bits in g_vram_dirty, so a consumer can copy just those. Writers set
 * bits through the mark functions; the consumer reads the mask, copies, then clears. The mask can
 * be relied on only while tracking is on and bit 0 of s_all is set, which a clear does; otherwise
 * the queries answer "all changed".
 */
#include "psx/gpu/gpu_vram_dirty.h"

#include "platform/platform_switch_read.h"

#include <bit>
#include <cstdlib>

VramDirtyRecord g_vram_dirty;

namespace {

constexpr int kRows = kVramDirtyRows;

void set_all_bits(uint64_t value) {
    for (uint64_t& word : g_vram_dirty.s_mask)
        word = value;
}

void mark_everything() {
    // Dropping s_all as well makes later single-row marks unable to narrow the answer until the
    // next clear.
    set_all_bits(~uint64_t{0});
    g_vram_dirty.s_all = 0;
}

} // namespace

int gpu_vram_dirty_set_tracking(int on) {
    const bool enabled = on != 0;
    set_all_bits(enabled ? ~uint64_t{0} : 0);
    g_vram_dirty.g_psx_vram_dirty_tracking = enabled ? 1 : 0;
    g_vram_dirty.s_all = enabled ? 0 : 1;
    return enabled ? 1 : 0;
}

int gpu_vram_dirty_tracking() {
    return g_vram_dirty.g_psx_vram_dirty_tracking != 0 ? 1 : 0;
}

void gpu_vram_dirty_mark_row_impl(int row) {
    // Rows wrap as VRAM addresses do: 513 marks row 1 and -1 marks row 511. Row 70 becomes bit 6
    // of word 1.
    const int r = row & (kRows - 1);
    g_vram_dirty.s_mask[r >> 6] |= uint64_t{1} << (r & 63);
}

void gpu_vram_dirty_mark_rows(int first, uint32_t count) {
    if (count == 0 || !g_vram_dirty.g_psx_vram_dirty_tracking) return;
    // From 512 rows on, wrapping covers the whole image, so the loop is skipped.
    if (count >= static_cast<uint32_t>(kRows)) {
        mark_everything();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        gpu_vram_dirty_mark_row_impl(first + static_cast<int>(i));
}

void gpu_vram_dirty_mark_rect(int /*x*/, int y, int w, int h) {
    if (h <= 0 || w <= 0 || !g_vram_dirty.g_psx_vram_dirty_tracking) return;
    if (h >= kRows) {
        mark_everything();
        return;
    }
    for (int i = 0; i < h; ++i)
        gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_all() {
    if (g_vram_dirty.g_psx_vram_dirty_tracking) mark_everything();
}

void gpu_vram_dirty_clear() {
    if (!g_vram_dirty.g_psx_vram_dirty_tracking) return;
    set_all_bits(0);
    g_vram_dirty.s_all = 1;
}

int gpu_vram_dirty_any() {
    if (!g_vram_dirty.g_psx_vram_dirty_tracking || !(g_vram_dirty.s_all & 1)) return 1;
    for (uint64_t word : g_vram_dirty.s_mask)
        if (word) return 1;
    return 0;
}

int gpu_vram_dirty_row_count() {
    if (!g_vram_dirty.g_psx_vram_dirty_tracking || !(g_vram_dirty.s_all & 1)) return kRows;
    int count = 0;
    for (uint64_t word : g_vram_dirty.s_mask)
        count += std::popcount(word);
    return count;
}

const uint64_t* gpu_vram_dirty_mask() {
    return g_vram_dirty.s_mask;
}

int gpu_vram_dirty_verify_value(const char* value) {
    // Only the first character counts: "1" gives 1, "0" and "01" give 0.
    return value != nullptr && value[0] != '\0' && value[0] != '0' ? 1 : 0;
}

int gpu_vram_dirty_verify_enabled() {
    return fenwarp_switch::PSX_NET_VRAM_DIRTY_VERIFY() ? 1 : 0;
}
