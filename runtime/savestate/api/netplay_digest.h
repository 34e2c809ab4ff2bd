// Part-by-part 32-bit fingerprints of the emulated machine, so that two runs (two peers, or a run
// and its own re-simulation) can be compared frame by frame and a mismatch named by the part
// that differs. They read device state only through the devices' snapshot writers and
// accessors, never change it, and run on the main thread at a frame boundary or a safe point.
// Each digest is one standard CRC-32 over its items in order; a 32-bit value enters as its 4
// little-endian bytes, a 64-bit value as its 8.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

enum NetplayCoreWord : int {
    NETPLAY_CORE_CPU = 0,
    NETPLAY_CORE_CLK = 1,
    NETPLAY_CORE_TIM = 2,
    NETPLAY_CORE_RAM = 3,
    NETPLAY_CORE_DIRTY = 4,
    NETPLAY_CORE_GAME = 5, // the game's own netplay state digest, or 0
    NETPLAY_CORE_CORE = 6, // words 0 to 4 (and 5 when the game supplies one)
    NETPLAY_CORE_WORDS = 7,
};

struct NetplayCoreDigestParts {
    uint32_t word[NETPLAY_CORE_WORDS];
};

// The five SIO snapshot sections: registers, pads, memory cards, transfer and pacing, the rest.
inline constexpr int kNetplaySioParts = 5;
struct NetplaySioDigestParts {
    uint32_t word[kNetplaySioParts];
};

// The GPU snapshot's tail that holds presentation bookkeeping, left out of the A/V digest.
inline constexpr uint32_t kNetplayAvIgnoredTailBytes = 12;

// Fills `parts` (may be null); a null context leaves it zeroed. Callers comparing runs pass a
// copy whose pc is 0.
void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* parts);
uint32_t netplay_core_digest(const CPUState* cpu);
// The core digest followed by the CD-ROM digest; 0 for a null context.
uint32_t netplay_master_digest(const CPUState* cpu);
uint32_t netplay_cdrom_digest();
// The GPU snapshot (its bookkeeping tail zeroed) followed by VRAM.
uint32_t netplay_av_digest();
uint32_t netplay_spu_regs_digest();
// The SPU snapshot's CRC followed by SPU RAM (unless PSX_RB_SPU_DIG_REGS_ONLY is exactly "1").
uint32_t netplay_spu_digest();
uint32_t netplay_mdec_digest();
// The SPU digest followed by the MDEC snapshot's CRC.
uint32_t netplay_aux_digest();
uint32_t netplay_spad_digest();
uint32_t netplay_dma_digest();
// The SIO snapshot without its fifth section when the section ends add up, else all of it.
uint32_t netplay_sio_digest();
// Fills the five section digests and returns the fifth; with a null record returns the snapshot
// size. Section ends that do not add up leave the record zeroed.
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* parts);
// The aux, CD-ROM, scratchpad, DMA and SIO digests.
uint32_t netplay_baseline_ext_digest();
