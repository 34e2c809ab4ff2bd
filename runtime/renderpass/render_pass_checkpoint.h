// The guest-side checkpoint of a render transaction: what the pass may change and cannot undo by
// itself (CPU, RAM, scratchpad, instruction cache, interrupt and timer state, DMA, the host's
// nesting state), its restore, the state hash that proves a restore exact and the comparison of
// the nesting state that an abandoned pass may leave unbalanced.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>

// 1 saved; 0 failed with checkpoint_failure() set. With `reuse` the stored copies of the previous
// full save stand (they hold the state the previous restore put back).
int checkpoint_save(CPUState* cpu, int reuse);
// Null, "checkpoint_ram", "checkpoint_dma" or "checkpoint_gpu".
const char* checkpoint_failure();
// Bytes of guest RAM the last full save copied.
uint32_t checkpoint_ram_bytes();
void checkpoint_restore(CPUState* cpu);
uint64_t state_hash(CPUState* cpu);
// 1 when the live nesting state matches the checkpoint's.
int nesting_balanced();
// Writes one item per difference into `out` (cut at `size` - 1 characters); returns the count.
int nesting_describe(uint32_t saved_deferral, char* out, size_t size);

// 64-bit FNV-1a over little-endian words and single bytes.
constexpr uint64_t kStateHashStart = 0xCBF29CE484222325ull;
constexpr uint64_t kStateHashPrime = 0x100000001B3ull;
inline uint64_t state_hash_mix(uint64_t h, uint64_t word) {
    return (h ^ word) * kStateHashPrime;
}
// Whole 8-byte words, then the remaining bytes one at a time.
uint64_t state_hash_buffer(uint64_t h, const uint8_t* bytes, size_t size);
