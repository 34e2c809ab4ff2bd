/*
 * Tracks which 4 KiB pages of guest RAM hold changed code and decides whether compiled code may
 * still run for an address. Writes arrive through the mark and note functions, which set page bits
 * and raise generation counters; the text checks use those bits to skip untouched pages and
 * compare the others with a reference image of the program. Overlay pages have their own watch map
 * and per-page generations, and writes to them are passed to the overlay loader. Replacing RAM
 * wholesale bypasses these notes, so a restore must be followed by
 * overlay_watch_invalidate_after_ram_restore.
 */
#include "psx/core/psx_code_tracking.h"

#include "platform/platform_env.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstring>

constinit CodeTrackingRecord g_code_tracking{};

namespace {

constexpr uint32_t kWords = PSX_DIRTY_RAM_BITMAP_WORDS;
constexpr uint32_t kPages = PSX_DIRTY_RAM_PAGES;
constexpr uint32_t kKernelArea = PSX_DIRTY_KERNEL_AREA;

// One bit per page, 32 pages to a word: page 37 is bit 5 of word 1.
bool bit(const uint32_t* map, uint32_t page) {
    return (map[page >> 5] >> (page & 31)) & 1;
}
void set_bit(uint32_t* map, uint32_t page) {
    map[page >> 5] |= 1u << (page & 31);
}
void clear_bit(uint32_t* map, uint32_t page) {
    map[page >> 5] &= ~(1u << (page & 31));
}

// The pages a byte range covers, clipped to RAM; false when nothing is covered.
bool clip_pages(uint32_t address, uint32_t length, uint32_t& first, uint32_t& last) {
    if (length == 0 || address >= g_memory_bus.g_psx_ram_size) return false;
    // Works with the last byte covered, not the one after it: address 0x1FFF with length 2 ends at
    // 0x2000 and so covers pages 1 and 2.
    uint32_t end = address + length - 1;
    // An end below the start means the sum wrapped round 32 bits; it is clipped like one beyond
    // RAM.
    if (end < address || end >= g_memory_bus.g_psx_ram_size) end = g_memory_bus.g_psx_ram_size - 1;
    first = address >> 12;
    last = end >> 12;
    return true;
}

// True when the whole range still equals the reference; on a difference records it.
bool range_matches(uint32_t p, uint32_t length) {
    // The range must already lie inside the guarded text, or the reference pointer would leave the
    // image.
    const uint8_t* live = ram + p;
    const uint8_t* ref = g_code_tracking.text_ref_image + (p - g_code_tracking.g_text_guard_lo);
    if (std::memcmp(live, ref, length) == 0) return true;
    // Needs no bound, because memcmp has just shown that a differing byte exists.
    uint32_t i = 0;
    while (live[i] == ref[i])
        ++i;
    ++g_code_tracking.g_text_exact_mismatches;
    g_code_tracking.s_last_mismatch = {p, length, p + i, live[i], ref[i]};
    return false;
}

// A cheap filter before the byte comparison. Both maps count: differing stores set the modified
// bit, while newly marked executable ranges set the dirty bit.
bool text_page_touched(uint32_t page) {
    return bit(g_code_tracking.text_modified_bitmap, page) ||
           bit(g_code_tracking.g_dirty_ram_page_bitmap, page);
}

} // namespace

void dirty_ram_mark_executable_range(uint32_t physical, uint32_t bytes) {
    uint32_t first = 0, last = 0;
    if (!clip_pages(physical, bytes, first, last)) return;
    psx_kernel_bless_note_range(physical, bytes);
    // Whole pages are marked, even where the range covers just part of one.
    for (uint32_t page = first; page <= last; ++page)
        set_bit(g_code_tracking.g_dirty_ram_page_bitmap, page);
    // Raised even if the bits were already set, since the same pages may now hold different code.
    ++g_code_tracking.process.g_dirty_ram_code_gen;
}

void dirty_ram_mark_kernel_write(uint32_t physical, uint32_t) {
    if (physical >= kKernelArea) return;
    // The generation moves when a page goes from clean to dirty, not on later stores to it. The
    // bless tracker below is told of each store in the kernel area.
    if (physical < g_memory_bus.g_psx_ram_size &&
        !bit(g_code_tracking.g_dirty_ram_page_bitmap, physical >> 12)) {
        set_bit(g_code_tracking.g_dirty_ram_page_bitmap, physical >> 12);
        ++g_code_tracking.process.g_dirty_ram_code_gen;
    }
    psx_kernel_bless_note_store(physical);
}

// The first word covers the lowest 32 pages, which is 128 KiB.
uint32_t dirty_ram_get_bitmap() {
    return g_code_tracking.g_dirty_ram_page_bitmap[0];
}

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < kWords ? g_code_tracking.g_dirty_ram_page_bitmap[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count() {
    // Rounds up to whole words: 2 MiB of RAM is 512 pages, hence 16 words.
    return ((g_memory_bus.g_psx_ram_size >> 12) + 31) >> 5;
}

// Replaces the whole map. Words beyond the given count end up clear, and words beyond the RAM size
// are ignored; null clears everything.
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count) {
    std::memset(g_code_tracking.g_dirty_ram_page_bitmap, 0,
                sizeof(g_code_tracking.g_dirty_ram_page_bitmap));
    if (words != nullptr)
        std::memcpy(g_code_tracking.g_dirty_ram_page_bitmap, words,
                    std::min(count, dirty_ram_get_bitmap_word_count()) * sizeof(uint32_t));
    ++g_code_tracking.process.g_dirty_ram_code_gen;
}

// Removes the dirty marks from the program image, between the kernel area and the overlay floor. A
// floor not above the kernel area leaves nothing to clear.
void dirty_ram_clear_image_baseline() {
    if (g_code_tracking.g_overlay_region_floor <= kKernelArea) return;
    const uint32_t lo = std::max(g_code_tracking.g_text_image_lo, kKernelArea);
    const uint32_t hi =
        std::min(g_code_tracking.g_overlay_region_floor, g_memory_bus.g_psx_ram_size);
    // The upper bound is rounded up, so a floor of 0x20800 still clears page 0x20.
    for (uint32_t page = lo >> 12; page < (hi + 0xFFF) >> 12; ++page)
        clear_bit(g_code_tracking.g_dirty_ram_page_bitmap, page);
}

// The registered reference image and its bounds survive; what was learned about RAM since then is
// dropped. Raising both generations changes the verdict key, so that verdicts stored under the old
// one no longer match.
void dirty_ram_reset_for_boot() {
    std::memset(g_code_tracking.g_dirty_ram_page_bitmap, 0,
                sizeof(g_code_tracking.g_dirty_ram_page_bitmap));
    std::memset(g_code_tracking.text_modified_bitmap, 0,
                sizeof(g_code_tracking.text_modified_bitmap));
    std::memset(g_code_tracking.text_diverged_bitmap, 0,
                sizeof(g_code_tracking.text_diverged_bitmap));
    g_code_tracking.g_text_diverged_pages = 0;
    std::memset(g_code_tracking.g_overlay_watch_bitmap, 0,
                sizeof(g_code_tracking.g_overlay_watch_bitmap));
    std::memset(g_code_tracking.overlay_page_gen, 0, sizeof(g_code_tracking.overlay_page_gen));
    dirty_ram_interp_bitmaps_clear();
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    ++g_code_tracking.process.g_text_guard_gen;
}

// Keeps the pointer instead of copying, so the buffer must outlive its registration and stay
// writable: dirty_ram_text_bless changes it in place.
void dirty_ram_register_text_image(uint32_t base, uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr || size == 0 || base >= g_memory_bus.g_psx_ram_size) return;
    g_code_tracking.text_ref_image = bytes;
    g_code_tracking.g_text_guard_lo = base;
    // Clipping the size before adding keeps the sum inside RAM: base 0x1F0000 with size 0x20000 in
    // 2 MiB gives an upper bound of 0x200000.
    g_code_tracking.g_text_guard_hi = base + std::min(size, g_memory_bus.g_psx_ram_size - base);
    std::memset(g_code_tracking.text_modified_bitmap, 0,
                sizeof(g_code_tracking.text_modified_bitmap));
    std::memset(g_code_tracking.text_diverged_bitmap, 0,
                sizeof(g_code_tracking.text_diverged_bitmap));
    g_code_tracking.g_text_native_blocked = 0;
    g_code_tracking.g_text_diverged_pages = 0;
    g_code_tracking.g_text_exact_mismatches = 0;
    g_code_tracking.s_last_mismatch = {};
    ++g_code_tracking.process.g_text_guard_gen;
}

int dirty_ram_text_image_registered() {
    return g_code_tracking.text_ref_image != nullptr ? 1 : 0;
}

// Stores that put back the reference bytes leave no mark. A set bit means the page may differ,
// since a later store can restore the original, so the checks still compare bytes. The value has
// 32 bits, so width must not exceed 4.
void text_guard_note_write(uint32_t physical, uint32_t value, uint32_t width) {
    if (g_code_tracking.text_ref_image == nullptr || physical < g_code_tracking.g_text_guard_lo ||
        static_cast<uint64_t>(physical) + width > g_code_tracking.g_text_guard_hi)
        return;
    const uint8_t* ref =
        g_code_tracking.text_ref_image + (physical - g_code_tracking.g_text_guard_lo);
    // Guest memory is little-endian: for a 2-byte store of 0x1234 the first reference byte is
    // compared with 0x34, the second with 0x12.
    for (uint32_t i = 0; i < width; ++i)
        if (ref[i] != static_cast<uint8_t>(value >> (8 * i))) {
            set_bit(g_code_tracking.text_modified_bitmap, physical >> 12);
            // Raised even when the page was already marked, because a verdict may have been given
            // since the previous store.
            ++g_code_tracking.process.g_text_guard_gen;
            return;
        }
}

// Returns 1 when compiled code may run at the address. Outside the guarded text there is no
// reference to compare with, so the dirty bit alone decides.
int dirty_ram_text_native_ok(uint32_t physical) {
    if (dirty_ram_force_interp() && physical >= kKernelArea) return 0;
    if (g_code_tracking.text_ref_image == nullptr || physical < g_code_tracking.g_text_guard_lo ||
        physical >= g_code_tracking.g_text_guard_hi)
        return 1 - dirty_ram_is_dirty(physical);
    const uint32_t page = physical >> 12;
    // Divergence sticks to the whole page: after one failed comparison, further queries there are
    // refused without comparing until the bit is cleared by a bless, a resync, a boot reset or a
    // new registration.
    if (bit(g_code_tracking.text_diverged_bitmap, page)) {
        ++g_code_tracking.g_text_native_blocked;
        return 0;
    }
    if (!text_page_touched(page)) return 1;
    // Compares at most 256 bytes from the queried address on, and fewer near the end of the text:
    // 100 bytes before the upper bound, 100 are compared.
    const uint32_t n = std::min<uint32_t>(256, g_code_tracking.g_text_guard_hi - physical);
    if (std::memcmp(ram + physical,
                    g_code_tracking.text_ref_image + (physical - g_code_tracking.g_text_guard_lo),
                    n) == 0)
        return 1;
    set_bit(g_code_tracking.text_diverged_bitmap, page);
    ++g_code_tracking.g_text_diverged_pages;
    ++g_code_tracking.g_text_native_blocked;
    return 0;
}

// Judges exactly the bytes the ranges name and ignores the diverged bits, so code on a diverged
// page still passes if its own bytes match. One bad range refuses the whole set, and so does an
// empty set.
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count) {
    if (count == 0 || ranges == nullptr || g_code_tracking.text_ref_image == nullptr ||
        dirty_ram_force_interp())
        return 0;
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t length = ranges[r].length;
        const uint32_t p = ranges[r].address & 0x1FFFFFFF;
        // Comparing the length with the space left, rather than adding it to the address, keeps a
        // huge length from wrapping past the check.
        bool ok = length != 0 && p >= g_code_tracking.g_text_guard_lo &&
                  p < g_code_tracking.g_text_guard_hi &&
                  length <= g_code_tracking.g_text_guard_hi - p;
        if (ok) {
            // One touched page is enough to compare the whole range, so the search stops there.
            for (uint32_t page = p >> 12; page <= (p + length - 1) >> 12; ++page)
                if (text_page_touched(page)) {
                    ok = range_matches(p, length);
                    break;
                }
        }
        if (!ok) {
            ++g_code_tracking.g_text_native_blocked;
            return 0;
        }
    }
    return 1;
}

// Lets a caller reuse a range verdict while the key stays the same. Returns 0 in the states where
// the range check refuses whatever it is given. Code generation 3 and guard generation 7 give
// 0x0000000300000007.
uint64_t dirty_ram_text_verdict_key() {
    if (g_code_tracking.text_ref_image == nullptr || dirty_ram_force_interp()) return 0;
    return (static_cast<uint64_t>(g_code_tracking.process.g_dirty_ram_code_gen) << 32) |
           g_code_tracking.process.g_text_guard_gen;
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

// Makes the given bytes the new reference, so that an accepted change to the text no longer counts
// as a difference. Live RAM is not touched.
void dirty_ram_text_bless(uint32_t physical, const uint8_t* bytes, uint32_t length) {
    if (length == 0 || bytes == nullptr || g_code_tracking.text_ref_image == nullptr) return;
    // Clips to the guarded text in 64 bits, so the end cannot wrap. With the text starting at
    // 0x10000, a blessing of 0x200 bytes at 0xFF00 skips its first 0x100 bytes and writes the
    // other 0x100.
    const uint64_t lo = std::max<uint64_t>(physical, g_code_tracking.g_text_guard_lo);
    const uint64_t hi = std::min<uint64_t>(static_cast<uint64_t>(physical) + length,
                                           g_code_tracking.g_text_guard_hi);
    if (lo >= hi) return;
    const uint8_t* src = bytes + (lo - physical);
    uint8_t* ref = g_code_tracking.text_ref_image + (lo - g_code_tracking.g_text_guard_lo);
    const size_t n = static_cast<size_t>(hi - lo);
    if (std::memcmp(src, ref, n) == 0) return;
    std::memcpy(ref, src, n);
    ++g_code_tracking.process.g_text_guard_gen;
    // Lets the next check compare again instead of refusing at once. The modified bits stay set,
    // so that comparison is not skipped.
    for (uint64_t page = lo >> 12; page <= (hi - 1) >> 12; ++page)
        clear_bit(g_code_tracking.text_diverged_bitmap, static_cast<uint32_t>(page));
}

// Rebuilds the modified map by comparing the whole text, since restored RAM did not pass through
// text_guard_note_write. The diverged map is just emptied and fills again as addresses are
// queried.
void dirty_ram_text_guard_resync_after_restore() {
    ++g_code_tracking.process.g_text_guard_gen;
    std::memset(g_code_tracking.text_modified_bitmap, 0,
                sizeof(g_code_tracking.text_modified_bitmap));
    std::memset(g_code_tracking.text_diverged_bitmap, 0,
                sizeof(g_code_tracking.text_diverged_bitmap));
    g_code_tracking.g_text_diverged_pages = 0;
    if (g_code_tracking.text_ref_image == nullptr) return;
    const uint32_t hi = std::min(g_code_tracking.g_text_guard_hi, g_memory_bus.g_psx_ram_size);
    for (uint32_t p = g_code_tracking.g_text_guard_lo; p < hi;) {
        // Steps to the next page boundary or the end of the text. A text starting at 0x10800 has a
        // first piece of 0x800 bytes, up to 0x11000.
        const uint32_t page_end = std::min((p | 0xFFF) + 1, hi);
        if (std::memcmp(ram + p,
                        g_code_tracking.text_ref_image + (p - g_code_tracking.g_text_guard_lo),
                        page_end - p) != 0)
            set_bit(g_code_tracking.text_modified_bitmap, p >> 12);
        p = page_end;
    }
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last) {
    if (count) *count = g_code_tracking.g_text_exact_mismatches;
    if (last) *last = g_code_tracking.s_last_mismatch;
}

uint64_t dirty_ram_text_native_blocked() {
    return g_code_tracking.g_text_native_blocked;
}

uint32_t dirty_ram_text_diverged_pages() {
    return g_code_tracking.g_text_diverged_pages;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < kWords ? g_code_tracking.text_modified_bitmap[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < kWords ? g_code_tracking.text_diverged_bitmap[index] : 0;
}

void overlay_watch_set_range(uint32_t physical, uint32_t bytes) {
    uint32_t first = 0, last = 0;
    if (!clip_pages(physical, bytes, first, last)) return;
    for (uint32_t page = first; page <= last; ++page)
        set_bit(g_code_tracking.g_overlay_watch_bitmap, page);
}

// No count is kept per page, so one clear undoes any number of earlier sets.
void overlay_watch_clear_range(uint32_t physical, uint32_t bytes) {
    uint32_t first = 0, last = 0;
    if (!clip_pages(physical, bytes, first, last)) return;
    for (uint32_t page = first; page <= last; ++page)
        clear_bit(g_code_tracking.g_overlay_watch_bitmap, page);
}

// A caller saves the sum and compares it later for the same range; a different value means a
// watched page in it was written or RAM was restored. Unwatched pages do not advance on writes.
uint32_t overlay_watch_pagegen_sum(uint32_t physical, uint32_t bytes) {
    uint32_t first = 0, last = 0, sum = 0;
    if (!clip_pages(physical, bytes, first, last)) return 0;
    for (uint32_t page = first; page <= last; ++page)
        sum += g_code_tracking.overlay_page_gen[page];
    return sum;
}

void overlay_watch_note_write(uint32_t physical, uint32_t width) {
    const uint32_t page = physical >> 12;
    if (page >= (g_memory_bus.g_psx_ram_size >> 12)) return;
    // The interpreter had run code from this page, so its records are dropped. Clearing the bit
    // spares later stores this work until it is set again.
    if (bit(g_interp.g_dirty_ram_exec_page_bitmap, page)) {
        dirty_ram_interp_page_clear(page);
        clear_bit(g_interp.g_dirty_ram_exec_page_bitmap, page);
    }
    if (bit(g_code_tracking.g_overlay_watch_bitmap, page)) {
        // Raised before the loader is called, so a sum taken during those calls already includes
        // this write.
        ++g_code_tracking.overlay_page_gen[page];
        g_overlay_loader_table.note_code_write();
        g_overlay_loader_table.active_write_check(physical, width);
    }
}

void overlay_watch_invalidate_after_ram_restore() {
    // Advances watched and unwatched pages alike, so a saved sum over three pages changes by 3 and
    // no longer matches.
    for (uint32_t& gen : g_code_tracking.overlay_page_gen)
        ++gen;
    g_overlay_loader_table.note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    // Comes last, once the text guard and the kernel blessing agree with the restored RAM.
    g_overlay_loader_table.resync_validation_after_restore();
}
