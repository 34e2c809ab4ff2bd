// Kernel bless: whether a compiled kernel body still matches the kernel copy in RAM. Each body
// is compared with the BIOS image once (skipping the places the kernel patches at run time), the
// verdict is cached, and writes into the kernel area drop verdicts.
#pragma once

#include "psx_bios_backend.h"

#include <cstdint>

struct KernelBlessStats {
    uint64_t entries;
    uint64_t clean;
    uint64_t mismatch;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_ranges;
    uint64_t patch_skips;
};

int psx_kernel_bless_dispatchable(uint32_t address);

// The body each recently asked address enters, or kNoBody: a wait loop asks for the same few
// kernel entries on every pass. A body list is a constant table, so an answer stays true for as
// long as the same list (pointer and length) is the active one.
struct KernelBlessBodyMemo {
    static constexpr int64_t kNoBody = -1;
    const PsxBiosKernelBody* bodies = nullptr;
    uint32_t count = 0;
    uint32_t address = 0;
    int64_t index = kNoBody;
};

// The generation and the counts since start-up: no reset touches them.
struct KernelBlessProcess {
    // Moves on with every change that can alter an answer: a verdict made or dropped, the window
    // and switch decided or forgotten. An answer given under one generation, for the same body
    // list, is the answer for as long as the generation stays.
    uint64_t g_kernel_bless_generation;
    // Native entries answered yes. A caller that gives a remembered yes counts it, as the question
    // would have.
    uint64_t g_kernel_bless_native_hits;
    uint64_t kbless_verifies;
    uint64_t kbless_patch_skips;
    uint64_t kbless_mismatches;
    uint64_t kbless_invalidations;
};

// The kernel bless record: the kernel window and patch ranges of the active BIOS and the verdict
// per body (0 not made, 1 clean, 2 mismatch), with the memo of recent entries.
struct KernelBlessRecord {
    static constexpr uint32_t kMaxBodies = 4096;
    static constexpr uint32_t kBodyMemoSlots = 16;
    // The switch and the window as decided (-1: not decided yet; a boot reset forgets it).
    int32_t kbless_enabled = -1;
    uint32_t s_kb_lo;
    uint32_t s_kb_span;
    uint32_t s_kb_rom_off;
    const PsxBiosKernelPatchRange* s_kb_pr;
    uint32_t s_kb_pr_n;
    uint8_t kbless_state[kMaxBodies];
    KernelBlessBodyMemo s_body_memo[kBodyMemoSlots];
    KernelBlessProcess process;
};

extern KernelBlessRecord g_kernel_bless;

// Bulk writes (DMA, state loads) over the kernel window drop every verdict.
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
// A CPU store into the kernel area drops the verdicts of the bodies containing it.
void psx_kernel_bless_note_store(uint32_t physical);
uint64_t psx_kernel_bless_stats(KernelBlessStats* out);
void psx_kernel_bless_resync_after_restore();
void psx_kernel_bless_reset_for_boot();

// 1 when [body_start, body_end) of RAM differs from the ROM outside the patch ranges.
int psx_kernel_patch_cmp(const PsxBiosKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t window_start, uint32_t rom_offset,
                         uint32_t body_start, uint32_t body_end, uint64_t* skips);
int psx_kernel_patch_ends_at(const PsxBiosKernelPatchRange* ranges, uint32_t count,
                             uint32_t address);
int psx_kernel_patch_range_ends_at(uint32_t address);
