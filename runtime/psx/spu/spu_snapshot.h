// The SPU's two save-state sections: the SPU section (registers, voices, globals, optional
// private voices, render-clock phase) and the CD input section (the waiting CD frames).
// Little-endian, packed, fixed field order. Sound RAM is saved separately by the caller.
#pragma once

#include <cstdint>

constexpr uint32_t kSpuSnapshotBase = 3312;
constexpr uint32_t kSpuSnapshotWithPhase = 3316;
constexpr uint32_t kSpuSnapshotPrivate = 6456;
constexpr uint32_t kSpuSnapshotPrivateWithPhase = 6460;

uint32_t spu_snapshot_bytes();
int spu_snapshot_len_ok(uint32_t length);
// Catches up, then writes spu_snapshot_bytes() bytes (nothing for a null buffer).
void spu_snapshot_write(uint8_t* buffer);
// 1 on success; on failure 0 and the SPU is left exactly as it was.
int spu_snapshot_read(const uint8_t* data, uint32_t length);
// CRC-32 of the registers, the hardware voices and the rest of a freshly written section.
void spu_snapshot_part_digests(uint32_t out[3]);

uint32_t spu_cd_snapshot_bytes();
void spu_cd_snapshot_write(uint8_t* buffer);
int spu_cd_snapshot_read(const uint8_t* data, uint32_t length);
