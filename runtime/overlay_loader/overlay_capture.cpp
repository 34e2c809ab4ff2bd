/*
 * Two calls frame each disc DMA: overlay_capture_before_dma, while RAM still holds the old code,
 * saves a window that has executed words and clears its bits, and overlay_capture_on_dma records
 * the bytes that landed. Capture is armed by the second call, so the first block after the game
 * starts is recorded without anything being preserved. A snapshot goes to the writer either as a
 * frozen copy through its queue or straight from live arrays, and both routes draw numbers from
 * one counter. The table and switches in state() have no lock.
 */
#include "overlay_loader/overlay_capture.h"

#include "host_base/host_timing.h"
#include "overlay_loader/overlay_capture_writer.h"
#include "overlay_loader/overlay_loader.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_memory.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultCapturePath = "overlay_captures.json";
// Paths of this many bytes or more are refused.
constexpr size_t kCapturePathLimit = 768;
// A full table takes no new offsets, but blocks at known offsets are still replaced.
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageBytes = 1u << kPageShift;
constexpr uint32_t kBitmapWords = kCaptureBitmapWords;
// 4096 bytes are 1024 RAM words, one bit each, so 32 bitmap words per page.
constexpr uint32_t kWordsPerPage = kPageBytes / 4 / 32;
constexpr uint32_t kOffsetMask = 0x7FFFFF;
constexpr uint32_t kPageMask = 0x7FF000;

// The table holds at most one entry per start offset; blocks that overlap but start elsewhere have
// entries of their own.
struct CaptureEntry {
    uint32_t address = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

struct CaptureState {
    bool enabled = false;
    bool active = false;
    std::string path = kDefaultCapturePath;
    std::vector<CaptureEntry> entries;
};

CaptureState& state() {
    // Never destroyed: the shutdown at exit may run after static destructors.
    static CaptureState* s = new CaptureState;
    return *s;
}

std::atomic<uint64_t> s_snapshot_seq{0};

std::unique_ptr<uint8_t[]> copy_bytes(const uint8_t* data, uint32_t length) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (copy) std::memcpy(copy.get(), data, length);
    return copy;
}

// The elements are left uninitialised, so each caller fills them; null when memory runs out.
template <typename T> std::unique_ptr<T[]> allocate(size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Clears the bits of the words [start, end) in one bitmap of kBitmapWords words.
void clear_word_bits(uint32_t* bitmap, uint32_t start, uint32_t end) {
    for (uint32_t o = start; o < end; o += 4) {
        if ((o >> 7) >= kBitmapWords) break;
        // Byte offset 0x1084 is RAM word 1057, so bit 1 of bitmap word 33.
        bitmap[o >> 7] &= ~(1u << ((o >> 2) & 31));
    }
}

// Whether any word of [start, end) was executed.
bool any_executed(uint32_t start, uint32_t end) {
    for (uint32_t o = start; o < end; o += 4)
        if ((o >> 7) < kBitmapWords && capture_word_bit(g_dirty_ram_exec_pc_bitmap, o)) return true;
    return false;
}

bool store_path(const char* path) {
    const size_t length = path ? std::strlen(path) : 0;
    if (length >= kCapturePathLimit) {
        std::fprintf(stderr, "fenwarp: overlay capture path is too long (%zu bytes)\n", length);
        return false;
    }
    state().path = length == 0 ? kDefaultCapturePath : path;
    return true;
}

// Records one landed block; the table is searched in arrival order.
void record_block(uint32_t offset, uint32_t length, const uint8_t* bytes) {
    std::vector<CaptureEntry>& entries = state().entries;
    for (CaptureEntry& e : entries) {
        if (e.address != offset) continue;
        // The same bytes landing again change nothing and skip the cache check.
        if (e.length == length && std::memcmp(e.bytes.get(), bytes, length) == 0) return;
        // Copied before the old bytes are let go, so a failed allocation leaves the entry intact
        // with its matching length.
        std::unique_ptr<uint8_t[]> copy = copy_bytes(bytes, length);
        if (!copy) return;
        e.bytes = std::move(copy);
        e.length = length;
        overlay_loader_check_cache();
        return;
    }
    if (entries.size() >= kMaxEntries) return;
    std::unique_ptr<uint8_t[]> copy = copy_bytes(bytes, length);
    if (!copy) return;
    entries.push_back(CaptureEntry{offset, length, std::move(copy)});
    overlay_loader_check_cache();
}

// Queues a snapshot of [page_start, window_end) for the preservation writer, or writes it here
// when the writer cannot take it.
void preserve_outgoing(uint32_t page_start, uint32_t window_end) {
    if (preserve_writer_start()) {
        std::unique_ptr<CaptureSnapshot> snapshot = capture_snapshot_create(page_start, window_end);
        // preserve_enqueue takes the snapshot only when it returns true; with a full queue the
        // copy is freed here and the live state, still unchanged, is written below.
        if (snapshot && preserve_enqueue(snapshot)) return;
    }
    // The caller clears the window whatever this returns, so a failure here loses that evidence
    // for good.
    if (overlay_capture_write_current("preserve-sync-fallback", page_start, window_end, 1) == 0)
        std::fprintf(stderr, "fenwarp: ERROR: could not preserve outgoing overlay evidence; "
                             "discarding stale epoch\n");
}

// A new epoch for the window: its words' execution and dispatch bits and its pages' bits.
void clear_window(uint32_t page_start, uint32_t window_end) {
    clear_word_bits(g_dirty_ram_exec_pc_bitmap, page_start, window_end);
    clear_word_bits(g_dirty_ram_dispatch_pc_bitmap, page_start, window_end);
    for (uint32_t(&plane)[kBitmapWords] : g_dirty_ram_dispatch_seg_bitmap)
        clear_word_bits(plane, page_start, window_end);
    constexpr uint32_t page_bitmap_bits = sizeof(g_interp.g_dirty_ram_exec_page_bitmap) * 8;
    // Whole pages can be cleared because both ends of the window are page aligned.
    for (uint32_t p = page_start >> kPageShift; p < (window_end >> kPageShift); ++p)
        if (p < page_bitmap_bits)
            g_interp.g_dirty_ram_exec_page_bitmap[p >> 5] &= ~(1u << (p & 31));
    dirty_ram_exec_bitmaps_cleared();
}

} // namespace

bool overlay_capture_set_path(const char* path) {
    if (!store_path(path)) return false;
    preserve_writer_start();
    return true;
}

int overlay_capture_init(const char* dir) {
    std::string path = std::string(dir ? dir : ".") + "/" + kDefaultCapturePath;
    // A long path is cut to 767 bytes here, where overlay_capture_set_path would refuse it.
    path.resize(std::min(path.size(), kCapturePathLimit - 1));
    state().path = path;
    return preserve_writer_start();
}

int overlay_capture_set_out_dir(const char* dir) {
    return overlay_capture_init(dir);
}

void overlay_capture_set_enabled(int on) {
    state().enabled = on != 0;
}

const char* overlay_capture_path() {
    return state().path.c_str();
}

void overlay_capture_on_dma(uint32_t offset, uint32_t length, const uint8_t* ram) {
    const uint64_t span = host_span_begin();
    CaptureState& s = state();
    // Once capture is armed, the game-started test is not asked again; a zero length or a disabled
    // capture does not arm it.
    if (length != 0 && s.enabled && (s.active || fntrace_is_game_started() != 0)) {
        s.active = true;
        record_block(offset, length, ram + offset);
    }
    host_span_end(static_cast<int>(HostSpanKind::capture_on_dma), span, static_cast<int>(offset));
}

void overlay_capture_before_dma(uint32_t offset, uint32_t length) {
    const uint64_t span = host_span_begin();
    const CaptureState& s = state();
    const uint32_t start = offset & g_psx_ram_mask & kOffsetMask;
    if (length != 0 && s.enabled && s.active && start < g_memory_bus.g_psx_ram_size) {
        // The sum is taken in 64 bits so that a large length cannot wrap; the end is then clipped
        // to RAM.
        const uint64_t end =
            std::min<uint64_t>(static_cast<uint64_t>(start) + length, g_memory_bus.g_psx_ram_size);
        const uint32_t last = static_cast<uint32_t>(end) - 1;
        // The window grows to whole pages: offset 0x10800 with length 0x1000 has its last byte at
        // 0x117FF and gives [0x10000, 0x12000).
        const uint32_t page_start = start & kPageMask;
        const uint32_t window_end = ((last >> kPageShift) + 1) << kPageShift;
        if (any_executed(page_start, window_end)) {
            // Preserving must come first, since the snapshot reads the very bits that clear_window
            // erases.
            preserve_outgoing(page_start, window_end);
            clear_window(page_start, window_end);
        }
    }
    host_span_end(static_cast<int>(HostSpanKind::capture_before_dma), span,
                  static_cast<int>(offset));
}

// Widening only adds candidates: pages 5 to 6 become 4 to 7, and each is still selected only if it
// has an executed word. The output is zeroed first, so an empty range yields no pages.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* executed_pcs,
                            uint32_t start, uint32_t end, int widen) {
    std::fill(out, out + words, 0u);
    end = std::min(end, g_memory_bus.g_psx_ram_size);
    if (start >= end) return;
    const uint32_t ram_pages = g_memory_bus.g_psx_ram_size >> kPageShift;
    uint32_t first = start >> kPageShift;
    uint32_t last = (end - 1) >> kPageShift;
    if (widen) {
        if (first > 0) --first;
        if (last + 1 < ram_pages) ++last;
    }
    for (uint32_t p = first; p <= last; ++p) {
        // A page past the caller's bitmap is skipped, not written.
        if ((p >> 5) >= words) continue;
        const uint32_t* page = executed_pcs + p * kWordsPerPage;
        if (std::any_of(page, page + kWordsPerPage, [](uint32_t w) { return w != 0; }))
            out[p >> 5] |= 1u << (p & 31);
    }
}

uint64_t overlay_capture_next_sequence() {
    return s_snapshot_seq.fetch_add(1) + 1;
}

std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end) {
    auto snapshot = std::unique_ptr<CaptureSnapshot>(new (std::nothrow) CaptureSnapshot);
    if (!snapshot) return nullptr;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    snapshot->ram = allocate<uint8_t>(g_memory_bus.g_psx_ram_size);
    snapshot->dispatch_pcs = allocate<uint32_t>(kBitmapWords);
    snapshot->dispatch_segments = allocate<uint32_t>(3 * kBitmapWords);
    snapshot->executed_pcs = allocate<uint32_t>(kBitmapWords);
    snapshot->pages = allocate<uint32_t>(words);
    // All arrays exist before anything is copied, so a failure returns null with no partial
    // snapshot, and the pointers free what was allocated.
    if (!snapshot->ram || !snapshot->dispatch_pcs || !snapshot->dispatch_segments ||
        !snapshot->executed_pcs || !snapshot->pages)
        return nullptr;
    constexpr size_t plane_bytes = kBitmapWords * sizeof(uint32_t);
    std::memcpy(snapshot->ram.get(), g_psx_ram, g_memory_bus.g_psx_ram_size);
    std::memcpy(snapshot->dispatch_pcs.get(), g_dirty_ram_dispatch_pc_bitmap, plane_bytes);
    for (uint32_t plane = 0; plane < 3; ++plane)
        std::memcpy(snapshot->dispatch_segments.get() + plane * kBitmapWords,
                    g_dirty_ram_dispatch_seg_bitmap[plane], plane_bytes);
    std::memcpy(snapshot->executed_pcs.get(), g_dirty_ram_exec_pc_bitmap, plane_bytes);
    // Selected from the copied bits, so the page choice matches the frozen data.
    capture_executed_pages(snapshot->pages.get(), words, snapshot->executed_pcs.get(), start, end,
                           1);
    snapshot->page_words = words;
    snapshot->ram_size = g_memory_bus.g_psx_ram_size;
    // The number marks when the state was frozen, not when it is written: a queued snapshot 7
    // written after 8 then cannot replace the latest file.
    snapshot->sequence = overlay_capture_next_sequence();
    return snapshot;
}

uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end,
                                       int widen) {
    if (!state().active) return 0;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    std::unique_ptr<uint32_t[]> pages = allocate<uint32_t>(words);
    if (!pages) return 0;
    capture_executed_pages(pages.get(), words, g_dirty_ram_exec_pc_bitmap, start, end, widen);
    // The view borrows live RAM and bitmaps, so encoding has to finish before guest code or DMA
    // changes them; the call below is synchronous.
    CaptureView view;
    view.page_words = words;
    view.pages = pages.get();
    view.dispatch_pcs = g_dirty_ram_dispatch_pc_bitmap;
    for (uint32_t plane = 0; plane < 3; ++plane)
        view.dispatch_segments[plane] = g_dirty_ram_dispatch_seg_bitmap[plane];
    view.executed_pcs = g_dirty_ram_exec_pc_bitmap;
    view.ram = g_psx_ram;
    view.ram_size = g_memory_bus.g_psx_ram_size;
    return write_and_commit_snapshot(view, reason, overlay_capture_next_sequence());
}

uint64_t overlay_capture_write_json() {
    // The range is already all of RAM, so widening would add no page.
    return overlay_capture_write_current("shutdown-or-manual", 0, g_memory_bus.g_psx_ram_size, 0);
}

uint32_t overlay_capture_count() {
    return static_cast<uint32_t>(state().entries.size());
}

int overlay_capture_active() {
    return state().active ? 1 : 0;
}

uint32_t overlay_capture_get_region_crc(uint32_t offset, uint32_t size) {
    std::unique_ptr<uint8_t[]> region = allocate<uint8_t>(size);
    if (!region) return 0;
    std::memset(region.get(), 0, size);
    for (const CaptureEntry& e : state().entries) {
        // Only blocks that start inside the region count, cut at its end: with offset 0x10000 and
        // size 0x2000, a 0x1000-byte block at 0x11800 gives 0x800 bytes. Gaps stay zero and take
        // part in the CRC.
        if (e.address < offset || e.address - offset >= size) continue;
        const uint32_t at = e.address - offset;
        std::memcpy(region.get() + at, e.bytes.get(), std::min(e.length, size - at));
    }
    return crc32_compute(region.get(), size);
}

void overlay_capture_reset_for_tests() {
    state() = CaptureState{};
    s_snapshot_seq = 0;
}
