// Mod memory arenas mapped into the guest address space, and render-pass stores: a 1 MiB general
// arena at 0x9F000000 and an 8 MiB GPU-DMA arena at 0x80800000 that plugins allocate from, plus
// the journal that lets a render pass undo its arena stores.
#pragma once

#include <cstdint>

// The arenas, taken as the program starts (the guest may address both at any time).
extern uint8_t* mod_gpu_dma_memory; // arena at physical 0x00800000
extern uint8_t* mod_memory;         // arena at physical 0x1F000000

// One arena page as it was before the render pass first wrote it.
struct RpModPageSave {
    static constexpr uint32_t kPageBytes = 4096;
    uint8_t* page;
    uint32_t bit;
    uint8_t bytes[kPageBytes];
};

// The arenas' record: how much of each is handed out, and the render pass's journal of the arena
// pages it wrote (the saved pages, their count and room, one bit per page), with its counts.
struct ModArenasRecord {
    static constexpr uint32_t kRpPageBitBytes = 288; // a bit per page of both arenas
    uint32_t mod_gpu_dma_memory_used;
    uint32_t mod_memory_used;
    RpModPageSave* s_rp_mod_log;
    uint32_t s_rp_mod_n;
    uint32_t s_rp_mod_cap;
    uint8_t s_rp_mod_bits[kRpPageBitBytes];
    uint64_t g_render_pass_mod_pages;
    uint64_t g_render_pass_dropped_writes[6];
};

extern ModArenasRecord g_mod_arenas;

// Guest address of a fresh zeroed block, or 0 when it does not fit or the alignment is invalid.
uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);

// A node in the GPU-DMA arena stays there; any other address maps to RAM, word aligned.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
// The canonical key of a GPU packet, the same through KSEG0, KSEG1 or a DMA address.
uint32_t psx_gpu_packet_key(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t bytes);
const uint8_t* psx_mod_gpu_dma_read_view(uint32_t address, uint32_t bytes);
int psx_mod_write_gpu_draw_memory(uint32_t address, const void* bytes, uint32_t length);

int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session();
uint32_t psx_mod_memory_snapshot_bytes();
void psx_mod_memory_snapshot_write(uint8_t* dest);
int psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size);
uint32_t psx_mod_memory_layout_cookie();

// Every guest store while a render pass runs.
void render_pass_store(uint32_t address, uint32_t value, uint32_t width);
void render_pass_mod_arenas_rollback();
uint64_t render_pass_mod_arenas_hash();
