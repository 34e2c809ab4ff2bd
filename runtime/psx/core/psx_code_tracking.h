// Code-change tracking: which RAM pages may hold code other than what was compiled (dirty
// pages), which pages of the game's program text CPU stores changed against a reference copy,
// which pages the overlay loader watches, and the code generation every cache of code facts is
// keyed on. Fed by the RAM store path, DMA and the host; it never decides how code runs.
#pragma once

#include "platform/platform_switch_read.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"

#include <cstdint>

// The last range comparison that found RAM different from the reference.
struct TextExactMismatch {
    uint32_t range_lo;
    uint32_t range_len;
    uint32_t mismatch;
    uint32_t live;
    uint32_t ref;
};

// One stretch of guest code: guest address and byte length.
struct PsxCodeRange {
    uint32_t address;
    uint32_t length;
};

inline constexpr uint32_t PSX_DIRTY_RAM_BITMAP_WORDS = 64;
inline constexpr uint32_t PSX_DIRTY_RAM_PAGES = 2048; // 4 KiB pages of 8 MiB

// What lives as long as the program: the generations every cache of code facts is keyed on (they
// only ever move on).
struct CodeTrackingProcess {
    uint32_t g_dirty_ram_code_gen = 1;
    uint32_t g_text_guard_gen = 1; // moves whenever a text-guard verdict may change
};

// The code-change trackers' record.
struct CodeTrackingRecord {
    uint32_t g_overlay_region_floor = 0x98000; // end of the resident program text, physical
    uint32_t g_text_image_lo = 0x10000;        // start of the resident program text, physical
    // The pages marked as holding loaded or stored code, one bit per 4 KiB page.
    uint32_t g_dirty_ram_page_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS];
    // The text guard: the registered reference copy and its physical span (both 0 while none is
    // registered), the pages CPU stores changed and those that now differ from the copy.
    uint8_t* text_ref_image;
    uint32_t g_text_guard_lo;
    uint32_t g_text_guard_hi;
    uint32_t text_modified_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS];
    uint32_t text_diverged_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS];
    uint64_t g_text_native_blocked;
    uint32_t g_text_diverged_pages;
    uint64_t g_text_exact_mismatches;
    TextExactMismatch s_last_mismatch;
    // The overlay loader's watched pages, one bit per 4 KiB page, and a generation per page.
    uint32_t g_overlay_watch_bitmap[PSX_DIRTY_RAM_BITMAP_WORDS];
    uint32_t overlay_page_gen[PSX_DIRTY_RAM_PAGES];
    CodeTrackingProcess process;
};

extern CodeTrackingRecord g_code_tracking;

void dirty_ram_reset_for_boot();
// Below this physical address lies the kernel's own area.
inline constexpr uint32_t PSX_DIRTY_KERNEL_AREA = 0x10000;
// The shell's code window, interpreted when PSX_SHELLWIN_INTERP is set.
inline constexpr uint32_t PSX_DIRTY_SHELL_WINDOW_LO = 0x30000;
inline constexpr uint32_t PSX_DIRTY_SHELL_WINDOW_HI = 0x5B000;
[[gnu::always_inline]] inline bool dirty_ram_force_interp() {
    return fenwarp_switch::PSX_FORCE_INTERP();
}
// Whether the text guard passes no compiled game code at all: no text image is registered or the
// interpreter is forced. Every lookup then declines without counting a blocked entry, and no
// remembered entry can hold (it was remembered under another environment generation).
[[gnu::always_inline]] inline bool dirty_ram_text_guard_passes_none() {
    return g_code_tracking.text_ref_image == nullptr || dirty_ram_force_interp();
}

// Whether code at the address may differ from what was compiled. Everything at or above the end
// of the resident program text is, which the interpreter asks on each of its taken branches, and
// the dispatcher on each pass into the program text. Every rule below the end only adds pages:
// the plain reads come before the two switches, and each switch is read only for the addresses it
// covers.
inline int dirty_ram_is_dirty_below_floor(uint32_t p) {
    if (p >= PSX_DIRTY_KERNEL_AREA && p < g_code_tracking.g_text_image_lo) return 1;
    // p lies in RAM (at most 8 MiB), so the mask only tells the compiler the index is in range.
    const uint32_t word = (p >> 17) & (PSX_DIRTY_RAM_BITMAP_WORDS - 1);
    if ((g_code_tracking.g_dirty_ram_page_bitmap[word] >> ((p >> 12) & 31)) & 1) return 1;
    if (p >= PSX_DIRTY_KERNEL_AREA && dirty_ram_force_interp()) return 1;
    return p >= PSX_DIRTY_SHELL_WINDOW_LO && p < PSX_DIRTY_SHELL_WINDOW_HI &&
                   fenwarp_switch::PSX_SHELLWIN_INTERP()
               ? 1
               : 0;
}
inline int dirty_ram_is_dirty(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFF;
    if (p < PSX_RAM_CAPACITY) p &= g_psx_ram_mask;
    if (p >= g_memory_bus.g_psx_ram_size) return 0;
    if (p >= g_code_tracking.g_overlay_region_floor) return 1;
    return dirty_ram_is_dirty_below_floor(p);
}
void dirty_ram_mark_executable_range(uint32_t physical, uint32_t bytes);
void dirty_ram_mark_kernel_write(uint32_t physical, uint32_t width);
uint32_t dirty_ram_get_bitmap();
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count();
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
void dirty_ram_clear_image_baseline();

// The text guard: a reference copy of the program text (owned by the caller, kept for the
// process) against which CPU stores and code entries are compared.
void dirty_ram_register_text_image(uint32_t base, uint8_t* bytes, uint32_t size);
int dirty_ram_text_image_registered();
void text_guard_note_write(uint32_t physical, uint32_t value, uint32_t width);
int dirty_ram_text_native_ok(uint32_t physical);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
// What a positive verdict of the two calls above stays valid for: it holds while this key is
// unchanged (the code generation and the text guard's own generation). 0 (never valid) while no
// text image is registered or the interpreter is forced.
uint64_t dirty_ram_text_verdict_key();
void dirty_ram_text_bless(uint32_t physical, const uint8_t* bytes, uint32_t length);
void dirty_ram_text_guard_resync_after_restore();
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last);
uint64_t dirty_ram_text_native_blocked();
uint32_t dirty_ram_text_diverged_pages();
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);

// Pages the overlay loader watches, with a generation per page.
void overlay_watch_set_range(uint32_t physical, uint32_t bytes);
void overlay_watch_clear_range(uint32_t physical, uint32_t bytes);
uint32_t overlay_watch_pagegen_sum(uint32_t physical, uint32_t bytes);
void overlay_watch_note_write(uint32_t physical, uint32_t width);

// What a CPU store into RAM (physical, masked to RAM) tells the trackers: the kernel area's
// dirty pages, the text guard and the overlay watch, in that order. Most stores fall outside all
// three, which is decided here without a call; each call is made whenever its tracker could do
// anything.
// Whether the page of a RAM address (physical, masked to RAM) ran as code or is watched by the
// overlay loader: a store there is the overlay watch's to look at.
inline bool code_tracking_page_watched(uint32_t physical) {
    const uint32_t word = (physical >> 17) & (PSX_DIRTY_RAM_BITMAP_WORDS - 1);
    const uint32_t page_bit = 1u << ((physical >> 12) & 31);
    return ((g_interp.g_dirty_ram_exec_page_bitmap[word] |
             g_code_tracking.g_overlay_watch_bitmap[word]) &
            page_bit) != 0;
}
inline void code_tracking_note_store(uint32_t physical, uint32_t value, uint32_t width) {
    if (physical < PSX_DIRTY_KERNEL_AREA) dirty_ram_mark_kernel_write(physical, width);
    if (physical >= g_code_tracking.g_text_guard_lo && physical < g_code_tracking.g_text_guard_hi)
        text_guard_note_write(physical, value, width);
    if (code_tracking_page_watched(physical)) overlay_watch_note_write(physical, width);
}
void overlay_watch_invalidate_after_ram_restore();
