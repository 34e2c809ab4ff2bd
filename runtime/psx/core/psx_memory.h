// The guest memory bus: RAM, scratchpad, BIOS ROM, the registers that belong to no device, and
// the accessors that decide which region answers every guest access.
#pragma once

#include "psx_cycles.h"

#include <cstdint>

constexpr uint32_t PSX_RAM_CAPACITY = 0x800000;
constexpr uint32_t PSX_SCRATCHPAD_SIZE = 0x400;
constexpr uint32_t PSX_BIOS_SIZE = 0x80000;
// Slack after each memory image so that a misaligned word or halfword access at the last byte of
// a region stays inside the array.
constexpr uint32_t PSX_MEM_PAD = 4;

extern uint8_t ram[PSX_RAM_CAPACITY + PSX_MEM_PAD];
extern uint8_t scratchpad[PSX_SCRATCHPAD_SIZE + PSX_MEM_PAD];
extern uint8_t bios_rom[PSX_BIOS_SIZE + PSX_MEM_PAD];
extern uint32_t i_stat;
extern uint32_t i_mask;

// One record of the watched-word ring (stores to physical 0x79D44).
struct D44Record {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    uint32_t dma_depth;
    uint32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
};
inline constexpr uint32_t kD44RingSize = 32;

// What start-up and the host set, and what is counted since start-up: no reset touches it.
struct MemoryBusProcess {
    uint32_t* sr_ptr;         // the CPU's SR, installed by the host (bit 16 isolates the cache)
    uint32_t s_bios_checksum; // of the BIOS image loaded
    bool s_ram_8mb_requested; // the next power-on maps 8 MiB of RAM
    uint64_t g_kseg2_ignored_reads;
    uint64_t g_kseg2_ignored_writes;
    // The watched-word ring.
    uint64_t g_d44_seq;
    D44Record g_d44_ring[kD44RingSize];
};

// The memory bus's record beside the images and the words generated code reads by name: the
// RAM size, the registers that belong to no device and the guest store tracking.
struct MemoryBusRecord {
    uint32_t g_psx_ram_size = 0x200000;
    uint32_t cache_ctrl;
    uint32_t mem_ctrl[16];
    uint32_t ram_size_reg;
    int32_t g_host_store_depth;
    uint64_t g_guest_store_count;
    // The last guest store, kept while g_psx_track_last_store is set (the idle skip's tracker).
    int32_t g_psx_track_last_store;
    uint32_t g_guest_last_store_addr;
    uint32_t g_guest_last_store_val;
    bool s_ls_op_active; // a bus access runs for the load/store verifier's own replay
    MemoryBusProcess process;
};

extern MemoryBusRecord g_memory_bus;

void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);
int psx_peek_word(uint32_t address, uint32_t* out);
// The n words from address as psx_peek_word reads them, up to the first it cannot read: how many.
uint32_t psx_peek_words(uint32_t address, uint32_t* out, uint32_t n);
uint32_t psx_peek_word_untraced(uint32_t address);
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);
uint8_t* memory_get_ram_ptr();
uint8_t* memory_get_scratchpad_ptr();
uint32_t memory_get_ram_bytes();
int psx_ram_8mb_active();
int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request();
void psx_ram_apply_size_request();
void memory_set_sr_ptr(uint32_t* sr);
uint32_t memory_get_sr();
uint32_t memory_get_bios_checksum();
void memory_clear_low_boot_scratch();
// Resets memory and tracking and loads the BIOS image; stops the process (exit 1) with a FATAL
// line when the file cannot be opened or holds fewer than 512 KiB.
void memory_init(const char* bios_path);
void d44_note(uint32_t old_value, uint32_t new_value);
