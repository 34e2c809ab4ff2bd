// Datashards: the recorded effect of one call of a guest function (memory read with its bytes,
// memory written with its bytes, returned registers, cycles taken), replayed when the function is
// entered again with the same arguments while the memory it read still holds the same bytes.
#pragma once

#include "psx_cpu_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Nonzero while a recording runs: the bus then reports every guest access.
extern int32_t g_ds_recording;

void ds_set_enabled(int enabled);
// Sets the shard folder to "<root>/<game>/datashards", creating each missing level.
void ds_init(const char* root, const char* game);
// Back to the state at start-up: off, no folder, no recording, no shards loaded, statistics zero.
void ds_reset();
// 1: a shard was applied and pc = ra (the caller returns at once); 0: run the function.
int psx_datashard_enter(CPUState* cpu, uint32_t function);
// The function returns: ends the recording of this call and stores it as a shard.
void psx_datashard_ret(CPUState* cpu);

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write();
void ds_note_mmio();
// A guest thread switch on host fibers happens: the running recording cannot become a shard.
void ds_note_thread_switch();
// The statistics as JSON members (no braces); returns the bytes written.
int ds_stats_json(char* buffer, size_t size);

// One run of an access map: an index of the 0x800400-byte index space (RAM offsets, then the
// scratchpad at 0x800000) and a length.
struct DsRange {
    uint32_t index;
    uint32_t length;
};
// Cuts the flagged bytes of the touched pages into maximal runs. Exposed for tests.
std::vector<DsRange> ds_build_ranges(const uint8_t* flags, const std::vector<uint32_t>& pages);
