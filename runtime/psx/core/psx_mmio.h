// Decode of the I/O registers at physical 0x1F801000-0x1F803FFF.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// The CPU context whose registers diagnostics may read; null until the session sets it.
extern CPUState* debug_cpu_ptr;

// One record of the interrupt-mask write history.
struct ImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func_addr;
    uint32_t store_pc;
    uint8_t width;
    uint8_t bit7_on;
    uint8_t bit7_off;
    uint8_t in_exception;
};

constexpr uint32_t PSX_IMASK_TRACE_SIZE = 4096;

// The I/O decode's record: the access count, the shadow comparison's watch and what it saw,
// open-bus and VBlank-acknowledge counts and the interrupt-mask write history. Counted since
// start-up; no reset touches it.
struct MmioRecord {
    uint64_t g_mmio_access_count;
    int32_t g_shadow_mmio_watch;
    int64_t g_shadow_mmio_hits;
    uint64_t g_io_openbus_reads;
    uint64_t g_io_openbus_writes;
    uint64_t g_vblank_ack_count;
    ImaskTraceRecord imask_trace[PSX_IMASK_TRACE_SIZE];
    int32_t imask_trace_idx;
    uint32_t imask_trace_count;
    uint32_t imask_bit7_set_count;
    uint32_t imask_bit7_clear_count;
};

extern MmioRecord g_mmio;

// The device registers programs poll while they wait (physical addresses).
inline constexpr uint32_t kPsxIoCdStatus = 0x1F801800;
inline constexpr uint32_t kPsxIoCdFlags = 0x1F801803;
inline constexpr uint32_t kPsxIoGpuStatus = 0x1F801814;
inline constexpr uint32_t kPsxIoSioStatus = 0x1F801044;

// Whether a read of the register at physical address a would move no device's event: the drive's
// status and interrupt registers, the serial port's status while it only returns it and the GPU's
// status while it only returns it (what programs poll while they wait).
bool psx_mmio_read_moves_no_event(uint32_t a);

uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width);
uint32_t memory_get_imask_bit7_set_count();
uint32_t memory_get_imask_bit7_clear_count();
const ImaskTraceRecord* memory_get_imask_trace(int32_t* out_idx, uint32_t* out_count);
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width);
