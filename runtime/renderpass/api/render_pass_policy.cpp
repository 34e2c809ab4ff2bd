/*
 * Sorts guest stores by address and VRAM writes by rectangle into performed, undoable and dropped.
 * render_pass_store_to reduces an address to its physical form, writes RAM and scratchpad itself,
 * and asks render_pass_mmio_class before it hands a register write to the callback. For VRAM,
 * render_pass_vram_policy clips the rectangle in place; on kVramJournal that adjusted rectangle
 * goes to render_pass_journal_add before the write happens. render_pass_journal_rollback then
 * undoes the writes and keeps the pixel buffers for the next pass, until render_pass_journal_free
 * releases them.
 */
#include "renderpass/api/render_pass_policy.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kCacheControlStart = 0xC0000000;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kRamWindow = 0x800000;
constexpr uint32_t kScratchpadBase = 0x1F800000;
constexpr uint32_t kIoStart = 0x1F801000;
constexpr uint32_t kIoEnd = 0x1F803FFF;
constexpr uint32_t kGp0 = 0x1F801810;
constexpr uint32_t kGp1 = 0x1F801814;
// GP1 commands a pass may send: display-DMA direction and GPU info.
constexpr uint32_t kGp1DmaDirection = 0x04;
constexpr uint32_t kGp1Info = 0x10;
constexpr uint32_t kVramHeight = 512;

struct Range {
    uint32_t lo, hi; // inclusive
};
bool in(const Range& r, uint32_t a) {
    return a >= r.lo && a <= r.hi;
}
constexpr Range kIrqRegs{0x1F801070, 0x1F801077};
constexpr Range kDmaControl{0x1F8010F0, 0x1F8010F7};
constexpr Range kDmaGpu{0x1F8010A0, 0x1F8010AF};
constexpr Range kDmaOtc{0x1F8010E0, 0x1F8010EF};
constexpr Range kDmaAll{0x1F801080, 0x1F8010FF};
constexpr Range kSpu{0x1F801C00, 0x1F801FFF};
constexpr Range kCd{0x1F801800, 0x1F801803};
constexpr Range kTimers{0x1F801100, 0x1F80112F};

// Stores the low byte first: 0x11223344 at width 4 puts 0x44 at offset.
void write_bytes(uint8_t* base, uint32_t offset, uint32_t size, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width && offset + i < size; ++i)
        base[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Shared edges count as inside. The sums are 64-bit so that large coordinates cannot overflow.
bool inside(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rx, int32_t ry, int32_t rw,
            int32_t rh) {
    return x >= rx && y >= ry && static_cast<int64_t>(x) + w <= static_cast<int64_t>(rx) + rw &&
           static_cast<int64_t>(y) + h <= static_cast<int64_t>(ry) + rh;
}

} // namespace

// Expects a physical address, as render_pass_store_to passes it.
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width) {
    if (address == kGp1) {
        // The command is the top byte, so 0x04000002 is command 0x04. Narrower writes are dropped
        // whatever they carry.
        const uint32_t command = value >> 24;
        const bool allowed = width == 4 && (command == kGp1DmaDirection || command == kGp1Info);
        return allowed ? kStorePerformed : kStoreGpu;
    }
    if (address == kGp0) return width == 4 ? kStorePerformed : kStoreGpu;
    if (in(kIrqRegs, address) || in(kDmaControl, address) || in(kDmaGpu, address) ||
        in(kDmaOtc, address))
        return kStorePerformed;
    // Must follow the test above, because this range also covers the permitted DMA registers:
    // 0x1F8010A8 has already passed, while 0x1F801098 is dropped here.
    if (in(kDmaAll, address)) return kStoreDma;
    if (in(kSpu, address)) return kStoreSpu;
    if (in(kCd, address)) return kStoreCd;
    if (in(kTimers, address)) return kStoreTimer;
    return kStoreOther;
}

// ram_size must be a power of two, since it serves as a mask. With 2 MiB, 0x80200010 becomes
// physical 0x200010 and then RAM offset 0x10.
int render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width) {
    // Tested on the unmasked address and ahead of isolation, so such a store is reported as
    // dropped even while the cache is isolated.
    if (address >= kCacheControlStart) return kStoreOther;
    if (target->isolated) return kStorePerformed;
    uint32_t p = address & kPhysicalMask;
    // The RAM window repeats the active RAM (2 MiB mode mirrors it four times).
    if (p < kRamWindow && target->ram_size != 0) p &= target->ram_size - 1;
    if (p < target->ram_size) {
        // A store starting in the last bytes of RAM writes only the bytes that lie inside it.
        write_bytes(target->ram, p, target->ram_size, value, width);
        return kStorePerformed;
    }
    if (p < kScratchpadBase) return kStoreOther;
    // p is at least the scratchpad base here, so the unsigned difference cannot wrap.
    if (p - kScratchpadBase < target->scratchpad_len) {
        write_bytes(target->scratchpad, p - kScratchpadBase, target->scratchpad_len, value, width);
        return kStorePerformed;
    }
    if (p < kIoStart || p > kIoEnd) return kStoreOther;
    const int cls = render_pass_mmio_class(p, value, width);
    // The callback receives the physical address, whichever segment the guest used.
    if (cls == kStorePerformed && target->device_write) target->device_write(p, value, width);
    return cls;
}

// The rectangle is both input and output: the caller must go on with the clipped or widened
// values, not its own.
int render_pass_vram_policy(const RenderVramJournal* journal, int32_t pass_x, int32_t pass_y,
                            int32_t pass_w, int32_t pass_h, int32_t vram_w, int32_t vram_h,
                            int journaling, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (*w <= 0 || *h <= 0) return kVramAllowed;
    // Clipping on the left also shortens the width: x = -8 with w = 24 becomes x = 0 with w = 16.
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*x + *w > vram_w) *w = vram_w - *x;
    if (*y + *h > vram_h) *h = vram_h - *y;
    if (*w <= 0 || *h <= 0) return kVramAllowed;
    if (inside(*x, *y, *w, *h, pass_x, pass_y, pass_w, pass_h)) return kVramAllowed;
    if (!journaling || journal == nullptr) return kVramRefused;
    // One entry must hold the whole rectangle. A rectangle covered only by two entries together is
    // journaled again, which is harmless because rollback runs backwards.
    for (int32_t i = 0; i < journal->count; ++i)
        if (inside(*x, *y, *w, *h, journal->x[i], journal->y[i], journal->w[i], journal->h[i]))
            return kVramAllowed;
    if (journal->count >= kRenderVramJournalEntries) return kVramRefused;
    if (journal->count == kRenderVramJournalEntries - 1) {
        // The last entry saves the whole image, so every later write lies inside the journal.
        *x = 0;
        *y = 0;
        *w = vram_w;
        *h = vram_h;
    }
    return kVramJournal;
}

// Saves the pixels as they are now, so it has to run before the write it covers. The count is
// raised last, and a failure therefore leaves the existing entries as they were.
int render_pass_journal_add(RenderVramJournal* journal, const uint16_t* vram, int32_t stride,
                            int32_t x, int32_t y, int32_t w, int32_t h) {
    if (journal == nullptr || vram == nullptr || w <= 0 || h <= 0 ||
        journal->count >= kRenderVramJournalEntries)
        return -1;
    // Rows are copied from the image: a rectangle leaving it would read past it.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + w > stride ||
        static_cast<int64_t>(y) + h > kVramHeight)
        return -1;
    const int i = journal->count;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // Capacity is in pixels and belongs to the entry position, so a buffer left from an earlier
    // pass is reused when large enough. If realloc fails, the old buffer stays valid and owned by
    // the journal.
    if (journal->capacity[i] < pixels) {
        void* grown = std::realloc(journal->pixels[i], pixels * sizeof(uint16_t));
        if (grown == nullptr) return -1;
        journal->pixels[i] = static_cast<uint16_t*>(grown);
        journal->capacity[i] = pixels;
    }
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(journal->pixels[i] + static_cast<uint64_t>(row) * w,
                    vram + static_cast<int64_t>(y + row) * stride + x, w * sizeof(uint16_t));
    journal->x[i] = x;
    journal->y[i] = y;
    journal->w[i] = w;
    journal->h[i] = h;
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderVramJournal* journal, uint16_t* vram, int32_t stride) {
    if (journal == nullptr) return;
    // Newest first, because entries may overlap. If entry 0 saved 5, a write made it 7 and entry 1
    // saved 7, going backwards writes 7 and then 5, the value before the pass.
    for (int32_t i = journal->count - 1; i >= 0 && vram != nullptr; --i) {
        const int32_t w = journal->w[i];
        for (int32_t row = 0; row < journal->h[i]; ++row)
            std::memcpy(vram + static_cast<int64_t>(journal->y[i] + row) * stride + journal->x[i],
                        journal->pixels[i] + static_cast<uint64_t>(row) * w, w * sizeof(uint16_t));
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderVramJournal* journal) {
    if (journal == nullptr) return;
    // Visits every position and not just count of them, since a rollback sets count to 0 while the
    // buffers remain. Unused pointers must be null, so the journal has to start zeroed.
    for (int i = 0; i < kRenderVramJournalEntries; ++i) {
        std::free(journal->pixels[i]);
        journal->pixels[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}
