// What a render pass may change: which guest stores are performed and which dropped (and counted
// in which class), which device register writes pass through, and which VRAM writes outside the
// pass rectangle are journaled so the pass can undo them. No state but the journal handed in.
#pragma once

#include <cstdint>

// Where a render-pass store may land: RAM and scratchpad through pointers, device registers
// through the callback; an isolated store (cache isolated by SR) is absorbed.
struct PsxRenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;
    uint8_t* scratchpad;
    uint32_t scratchpad_len;
    int isolated;
    void (*device_write)(uint32_t address, uint32_t value, uint32_t width);
};

// Classes of dropped stores (indexes of the dropped-store counters); -1 means performed.
enum RenderStoreClass : int {
    kStorePerformed = -1,
    kStoreSpu = 0,
    kStoreCd = 1,
    kStoreTimer = 2,
    kStoreDma = 3,
    kStoreGpu = 4,
    kStoreOther = 5,
};
constexpr int kRenderStoreClasses = 6;

// Results of the VRAM write policy.
enum RenderVramVerdict : int { kVramAllowed = 0, kVramJournal = 1, kVramRefused = 2 };

constexpr int kRenderVramJournalEntries = 64;

// VRAM writes outside the pass rectangle saved before they happen (16-bit pixels, row after row).
struct RenderVramJournal {
    int32_t count;
    int32_t x[kRenderVramJournalEntries];
    int32_t y[kRenderVramJournalEntries];
    int32_t w[kRenderVramJournalEntries];
    int32_t h[kRenderVramJournalEntries];
    uint16_t* pixels[kRenderVramJournalEntries];
    uint64_t capacity[kRenderVramJournalEntries];
};

// -1 performed (or absorbed), else the class of a dropped store.
int render_pass_store_to(const PsxRenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         uint32_t width);
// The class of a device register write at a physical address, -1 when it may pass.
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t width);
int render_pass_vram_policy(const RenderVramJournal* journal, int32_t pass_x, int32_t pass_y,
                            int32_t pass_w, int32_t pass_h, int32_t vram_w, int32_t vram_h,
                            int journaling, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// The new entry's index, or -1 (empty or out-of-image rectangle, full journal, no memory).
int render_pass_journal_add(RenderVramJournal* journal, const uint16_t* vram, int32_t stride,
                            int32_t x, int32_t y, int32_t w, int32_t h);
void render_pass_journal_rollback(RenderVramJournal* journal, uint16_t* vram, int32_t stride);
void render_pass_journal_free(RenderVramJournal* journal);
