/*
 * Reduces presented images to RGB565 thumbnails in a fixed ring of slots and expands a chosen one
 * back to RGB bytes. Both push functions ask present_image_ring_accepting first, which also
 * allocates the pixel storage, and take a slot only after that, so a refused push uses up neither
 * a slot nor a sequence number. Readers scan the slots in array order, not by age, and tell filled
 * ones by their valid byte. All state sits in one global record, so a push and a read must not
 * overlap.
 */
#include "psx/trace/host_present_image_ring.h"

#include "platform/platform_switch_read.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each slot reserves the widest case, 720 x 120 = 86,400 pixels or 172,800 bytes, so 600 slots
// take about 104 MB. A narrower thumbnail leaves the end of its block unused.
constexpr size_t kSlotPixels =
    static_cast<size_t>(kPresentImageThumbMaxWidth) * kPresentImageThumbHeight;

// The ring of presented-image thumbnails: the slots over storage taken on first use, the next slot,
// the sequence and the freeze; and the cache of the ring switch. Diagnostics since start-up.
struct PresentImageRingRecord {
    PresentImageSlot s_slots[kPresentImageRingCapacity] = {};
    uint16_t* s_storage = nullptr;
    // Remembers a failed allocation, so later presents do not try again.
    bool s_storage_failed = false;
    int s_next_slot = 0;
    int32_t s_last_sequence = 0;
    bool s_frozen = false;
};
PresentImageRingRecord g_present_image_ring;

// The ring is on when the switch gives no value.
bool ring_enabled() {
    return fenwarp_switch::PSX_PRESENT_IMAGE_RING().value_or(true);
}

bool ensure_storage() {
    if (g_present_image_ring.s_storage != nullptr) return true;
    if (g_present_image_ring.s_storage_failed) return false;
    g_present_image_ring.s_storage =
        heap_table_new<uint16_t>(kSlotPixels * kPresentImageRingCapacity, HeapTableKind::on_use);
    if (g_present_image_ring.s_storage == nullptr) {
        g_present_image_ring.s_storage_failed = true;
        return false;
    }
    // The blocks are handed out once and stay with their slots, which is why take_slot leaves the
    // pixel pointer alone.
    for (int i = 0; i < kPresentImageRingCapacity; ++i)
        g_present_image_ring.s_slots[i].pixels =
            g_present_image_ring.s_storage + kSlotPixels * static_cast<size_t>(i);
    return true;
}

// Keeps the top 5, 6 and 5 bits: (255, 128, 8) becomes 0xFC01, which copy_out expands to (248,
// 128, 8).
uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Takes the next slot for a push of `width` columns.
PresentImageSlot& take_slot(int32_t tag, int width) {
    // Once all slots are filled, the next one is the oldest, and its thumbnail is overwritten.
    PresentImageSlot& slot = g_present_image_ring.s_slots[g_present_image_ring.s_next_slot];
    g_present_image_ring.s_next_slot =
        (g_present_image_ring.s_next_slot + 1) % kPresentImageRingCapacity;
    slot.tag = tag;
    slot.sequence = ++g_present_image_ring.s_last_sequence;
    slot.width = static_cast<uint16_t>(width);
    // The slot counts as filled before its pixels are written, so the caller must write all 120
    // rows before a reader runs.
    slot.valid = 1;
    return slot;
}

// The out-pointers are written only after the allocation succeeds; the block then belongs to the
// caller.
int copy_out(const PresentImageSlot& slot, uint8_t** rgb, int* width, int* height) {
    const size_t count = static_cast<size_t>(slot.width) * kPresentImageThumbHeight;
    auto* out = static_cast<uint8_t*>(std::malloc(count * 3));
    if (out == nullptr) return 0;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t p = slot.pixels[i];
        // The dropped low bits come back as zero, so white reads as (248, 252, 248).
        out[i * 3] = static_cast<uint8_t>((p >> 8) & 0xF8);
        out[i * 3 + 1] = static_cast<uint8_t>((p >> 3) & 0xFC);
        out[i * 3 + 2] = static_cast<uint8_t>((p << 3) & 0xFF);
    }
    *rgb = out;
    if (width != nullptr) *width = slot.width;
    if (height != nullptr) *height = kPresentImageThumbHeight;
    return 1;
}

// Without storage nothing was ever pushed, so the search ends at once. A failed copy also ends it,
// without trying another matching slot.
template <typename Match>
int find_and_copy(Match match, uint8_t** rgb, int* width, int* height, int32_t* tag) {
    if (rgb == nullptr || g_present_image_ring.s_storage == nullptr) return 0;
    for (const PresentImageSlot& slot : g_present_image_ring.s_slots) {
        if (slot.valid == 0 || !match(slot)) continue;
        if (copy_out(slot, rgb, width, height) == 0) return 0;
        if (tag != nullptr) *tag = slot.tag;
        return 1;
    }
    return 0;
}

} // namespace

int present_image_ring_thumb_w(int src_w, int src_h) {
    if (src_w <= 0 || src_h <= 0) return 0;
    // Adding half the height rounds to nearest, in 64 bits so the product cannot overflow: 320 x
    // 240 gives 38,520 / 240 = 160.
    const int64_t v = static_cast<int64_t>(src_w) * kPresentImageThumbHeight + src_h / 2;
    // A very narrow source would round to 0 columns; 1 x 1000 gives 620, below 1000, and becomes
    // 1.
    if (v < src_h) return 1;
    return static_cast<int>(std::min<int64_t>(v / src_h, kPresentImageThumbMaxWidth));
}

int present_image_ring_accepting() {
    // Tested before the storage, so a frozen or disabled ring allocates nothing.
    if (g_present_image_ring.s_frozen || !ring_enabled()) return 0;
    return ensure_storage() ? 1 : 0;
}

void present_image_ring_push(int32_t tag, const uint8_t* rgba, int width, int stride,
                             int bottom_up) {
    // The width limit keeps the rows inside the slot's block.
    if (rgba == nullptr || width < 1 || width > kPresentImageThumbMaxWidth) return;
    if (present_image_ring_accepting() == 0) return;
    PresentImageSlot& slot = take_slot(tag, width);
    for (int r = 0; r < kPresentImageThumbHeight; ++r) {
        const int src_row = bottom_up != 0 ? kPresentImageThumbHeight - 1 - r : r;
        // The signed offset lets a negative stride walk backwards from `rgba`.
        const uint8_t* src = rgba + static_cast<ptrdiff_t>(src_row) * stride;
        uint16_t* dst = slot.pixels + static_cast<size_t>(r) * width;
        for (int x = 0; x < width; ++x, src += 4)
            dst[x] = rgb565(src[0], src[1], src[2]);
    }
}

void present_image_ring_push_argb(int32_t tag, const uint32_t* argb, int src_w, int src_h,
                                  int stride_px) {
    if (argb == nullptr || src_w <= 0 || src_h <= 0) return;
    if (present_image_ring_accepting() == 0) return;
    const int width = present_image_ring_thumb_w(src_w, src_h);
    PresentImageSlot& slot = take_slot(tag, width);
    for (int i = 0; i < kPresentImageThumbHeight; ++i) {
        // Each thumbnail row averages source rows y0 up to but not including y1. With 240 source
        // rows, row 1 covers 2 and 3; with 60, row 0 would get the empty range 0 to 0, so y1 is
        // raised to 1 and source rows repeat.
        const int y0 = static_cast<int>(static_cast<int64_t>(src_h) * i / kPresentImageThumbHeight);
        const int y1 =
            std::min(src_h, std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(src_h) *
                                                              (i + 1) / kPresentImageThumbHeight)));
        for (int j = 0; j < width; ++j) {
            const int x0 = static_cast<int>(static_cast<int64_t>(src_w) * j / width);
            const int x1 = std::min(
                src_w,
                std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(src_w) * (j + 1) / width)));
            // Both ranges hold at least one pixel, so n is never 0 in the divisions below.
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint32_t* row = argb + static_cast<ptrdiff_t>(y) * stride_px;
                for (int x = x0; x < x1; ++x, ++n) {
                    b += row[x] & 0xFF;
                    g += (row[x] >> 8) & 0xFF;
                    r += (row[x] >> 16) & 0xFF;
                }
            }
            slot.pixels[static_cast<size_t>(i) * width + j] =
                rgb565(static_cast<uint32_t>(r / n), static_cast<uint32_t>(g / n),
                       static_cast<uint32_t>(b / n));
        }
    }
}

// Freezing stops pushes only; the held thumbnails stay readable.
void present_image_ring_set_frozen(int frozen) {
    g_present_image_ring.s_frozen = frozen != 0;
}

int present_image_ring_frozen() {
    return g_present_image_ring.s_frozen ? 1 : 0;
}

int present_image_ring_span(int32_t* oldest, int32_t* newest, int* count) {
    int n = 0;
    uint32_t lo = 0, hi = 0;
    for (const PresentImageSlot& slot : g_present_image_ring.s_slots) {
        if (slot.valid == 0) continue;
        // Compared unsigned, a tag of -1 counts as newer than 5. With no valid slot, both ends and
        // the count are 0.
        const auto t = static_cast<uint32_t>(slot.tag);
        lo = n == 0 ? t : std::min(lo, t);
        hi = std::max(hi, t);
        ++n;
    }
    if (oldest != nullptr) *oldest = static_cast<int32_t>(lo);
    if (newest != nullptr) *newest = static_cast<int32_t>(hi);
    if (count != nullptr) *count = n;
    return n;
}

// After 700 pushes the span is 101 to 700; an empty ring gives 0 for both ends.
int32_t present_image_ring_sequence_span(int32_t* oldest, int32_t* newest) {
    int32_t lo = 0, hi = 0;
    bool any = false;
    for (const PresentImageSlot& slot : g_present_image_ring.s_slots) {
        if (slot.valid == 0) continue;
        lo = any ? std::min(lo, slot.sequence) : slot.sequence;
        hi = std::max(hi, slot.sequence);
        any = true;
    }
    if (hi == 0) lo = 0;
    if (oldest != nullptr) *oldest = lo;
    if (newest != nullptr) *newest = hi;
    return hi;
}

int present_image_ring_get_rgb(int32_t tag, uint8_t** rgb, int* width, int* height) {
    return find_and_copy([tag](const PresentImageSlot& s) { return s.tag == tag; }, rgb, width,
                         height, nullptr);
}

// A sequence number names one push, while several slots may share a tag, so this lookup also hands
// back the tag.
int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** rgb, int* width, int* height,
                                        int32_t* tag) {
    return find_and_copy([sequence](const PresentImageSlot& s) { return s.sequence == sequence; },
                         rgb, width, height, tag);
}
