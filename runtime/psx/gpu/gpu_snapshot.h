// The GPU's register state as one fixed 304-byte little-endian record (save states, netplay
// digests, render-pass checkpoints), its text form for co-simulation comparisons, and the one-slot
// render-pass checkpoint that lets an extra render pass leave the GPU exactly as it found it.
// VRAM travels separately (gpu_get_vram). The record ends with the drawing time (the guest cycles
// at which the queued drawing ends and the open CPU-to-VRAM transfer took its first word); a
// record of 288 bytes, written before those were kept, still loads, with nothing queued.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t GPU_SNAPSHOT_BYTES = 304;

// Cursor of the field walker: with a null `pos` the walker only counts; otherwise it moves field
// by field and fails as soon as fewer bytes remain before `end` than the next field needs (the
// fields before the failure are already done).
struct GpuSnapCursor {
    uint8_t* pos;
    const uint8_t* end;
    uint32_t counted;
};
struct GpuSnapReadCursor {
    const uint8_t* pos;
    const uint8_t* end;
    uint32_t counted;
};

bool gpu_snap_emit(GpuSnapCursor* cursor);
bool gpu_snap_parse(GpuSnapReadCursor* cursor);

uint32_t gpu_snapshot_bytes();
// `out` must hold gpu_snapshot_bytes() bytes.
void gpu_snapshot_write(uint8_t* out);
// False (nothing changed) unless `size` is the record size or the older one without the
// drawing time.
bool gpu_snapshot_read(const uint8_t* bytes, uint32_t size);
bool gpu_snapshot_size_ok(uint32_t size);

uint32_t gpu_cosim_snapshot_bytes();
void gpu_cosim_snapshot_write(uint8_t* out);
void gpu_cosim_dump(char* buffer, uint32_t size);

bool gpu_pass_checkpoint_save();
int gpu_pass_checkpoint_restore();
uint64_t gpu_pass_state_hash();
