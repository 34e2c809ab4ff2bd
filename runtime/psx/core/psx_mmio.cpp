#include "psx/core/psx_mmio.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_guest_tty.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_wait_loop.h"
#include "psx/gpu/gpu.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/sio/sio_port.h"
#include "psx/spu/spu.h"
#include "psx_bios_backend.h"
#include "psx_guest_calls.h"
#include "renderpass/api/render_pass.h"

#include <cstring>

constinit MmioRecord g_mmio{};

CPUState* debug_cpu_ptr = nullptr;

namespace {

constexpr uint32_t kScph1001Crc = 0x37157331;

// The SPU sits on a 16-bit data bus: a word access becomes two halfword accesses, a byte read
// takes its byte from the halfword, and a byte write to an even address is a halfword write (to
// an odd address it is lost).
constexpr uint32_t kSpuLo = 0x1F801C00;
constexpr uint32_t kSpuHi = 0x1F801FFF;

bool in_range(uint32_t a, uint32_t lo, uint32_t hi) {
    return a >= lo && a <= hi;
}
bool in_exp2(uint32_t a) {
    return in_range(a, 0x1F802000, 0x1F802FFF);
}

void openbus_read(bool exempt) {
    if (!exempt) ++g_mmio.g_io_openbus_reads;
}

void openbus_write(bool exempt) {
    if (!exempt) ++g_mmio.g_io_openbus_writes;
}

void count_access() {
    ++g_mmio.g_mmio_access_count;
    g_mmio.g_shadow_mmio_hits += g_mmio.g_shadow_mmio_watch;
}

// Devices are brought up to date and the access is counted before every decode. The decode may
// move a device's event, and a write may even run passes inside it (a DMA transfer holding the
// CPU), so the distance stored by the sync is forgotten before the decode as well as after it.
void access_common() {
    psx_devices_mmio_sync();
    count_access();
    psx_devices_distance_forget();
}

bool read_allowed(uint32_t address, uint32_t width) {
    return !g_cycle_accounting.g_psx_render_pass_active ||
           render_pass_answers().mmio_read_allowed(address, width);
}

void sio_tick_unless_render_pass() {
    if (!g_cycle_accounting.g_psx_render_pass_active) sio_tick(0);
}

uint32_t merge(uint32_t word, uint32_t value, uint32_t shift, uint32_t lane_mask) {
    return (word & ~(lane_mask << shift)) | ((value & lane_mask) << shift);
}

// Interrupt status acknowledge: written zero bits clear; bits 11-31 and unwritten bytes stay.
void interrupt_status_write(uint32_t value, uint32_t shift, uint32_t lane_mask) {
    uint32_t before = i_stat;
    i_stat &= (value << shift) | ~(lane_mask << shift) | 0xFFFFF800u;
    if ((before & 1) && !(i_stat & 1)) ++g_mmio.g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

bool scph1001_gpu_command_store() {
    return psx_bios_image.crc32 == kScph1001Crc &&
           std::memcmp(ram + 0x50B1C, bios_rom + 0x38B1C, 4) == 0;
}

uint32_t gp0_source_key() {
    if (debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1C && scph1001_gpu_command_store())
        return psx_gpu_packet_key(debug_cpu_ptr->gpr[PSX_REG_A0] - 4);
    return 0x1F801810;
}

uint32_t decode_read32(uint32_t a) {
    if (in_range(a, 0x1F801000, 0x1F80103F)) return g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2];
    if (in_range(a, 0x1F801040, 0x1F80105F)) return sio_read(a);
    if (a == 0x1F801074) return i_mask;
    if (a == 0x1F801070) {
        sio_tick_unless_render_pass();
        return i_stat;
    }
    if (a == 0x1F801060) return g_memory_bus.ram_size_reg;
    if (in_range(a, 0x1F801080, 0x1F8010FF)) return dma_read(a);
    if (in_range(a, 0x1F801100, 0x1F80112F)) return timers_read(a);
    if (in_range(a, 0x1F801800, 0x1F801803)) return cdrom_read(a);
    if (a == 0x1F801814) return gpu_read_gpustat();
    if (a == 0x1F801810) return gpu_read_gpuread();
    if (a == 0x1F801820 || a == 0x1F801824) return mdec_read(a);
    if (in_range(a, kSpuLo, kSpuHi)) return spu_read(a) | (uint32_t{spu_read(a + 2)} << 16);
    openbus_read(in_exp2(a));
    return 0;
}

uint32_t decode_read16(uint32_t a) {
    const uint32_t s = 8 * (a & 2);
    if (in_range(a, 0x1F801000, 0x1F80103F))
        return (g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2] >> s) & 0xFFFF;
    if (in_range(a, 0x1F801060, 0x1F801063)) return (g_memory_bus.ram_size_reg >> s) & 0xFFFF;
    if (in_range(a, 0x1F801040, 0x1F80105F)) return sio_read(a);
    if (in_range(a, 0x1F801070, 0x1F801073)) {
        sio_tick_unless_render_pass();
        return (i_stat >> s) & 0xFFFF;
    }
    if (in_range(a, 0x1F801074, 0x1F801077)) return (i_mask >> s) & 0xFFFF;
    if (in_range(a, 0x1F801100, 0x1F80112F)) return timers_read(a);
    if (in_range(a, 0x1F801080, 0x1F8010FF)) return dma_read(a & 0x1F8010FC) >> s;
    if (in_range(a, 0x1F801820, 0x1F801827)) return mdec_read(a & 0x1F801824) >> s;
    if (in_range(a, kSpuLo, kSpuHi)) return spu_read(a);
    openbus_read(false);
    return 0;
}

uint32_t decode_read8(uint32_t a) {
    // The drive's registers first: the BIOS polls its status byte while it waits for the drive.
    if (in_range(a, 0x1F801800, 0x1F801803)) return cdrom_read(a);
    const uint32_t s = 8 * (a & 3);
    if (in_range(a, 0x1F801000, 0x1F80103F))
        return (g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2] >> s) & 0xFF;
    if (in_range(a, 0x1F801060, 0x1F801063)) return (g_memory_bus.ram_size_reg >> s) & 0xFF;
    if (in_range(a, 0x1F801070, 0x1F801077)) {
        if (a < 0x1F801074) {
            sio_tick_unless_render_pass();
            return (i_stat >> s) & 0xFF;
        }
        return (i_mask >> s) & 0xFF;
    }
    if (in_range(a, 0x1F801040, 0x1F80104F)) return sio_read(a & ~3u);
    if (in_range(a, 0x1F801080, 0x1F8010FF)) return dma_read(a & 0x1F8010FC) >> s;
    if (in_range(a, 0x1F801820, 0x1F801827)) return mdec_read(a & 0x1F801824) >> s;
    if (in_range(a, kSpuLo, kSpuHi)) return (spu_read(a & ~1u) >> (8 * (a & 1))) & 0xFF;
    openbus_read(in_exp2(a));
    return 0;
}

void decode_write32(uint32_t a, uint32_t v) {
    if (in_range(a, 0x1F801000, 0x1F80103F))
        g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2] = v;
    else if (in_range(a, 0x1F801040, 0x1F80105F))
        sio_write(a, v);
    else if (a == 0x1F801074)
        interrupt_write_mask_masked(v, 0xFFFFFFFF, 32);
    else if (a == 0x1F801070)
        interrupt_status_write(v, 0, 0xFFFFFFFF);
    else if (a == 0x1F801060)
        g_memory_bus.ram_size_reg = v;
    else if (in_range(a, 0x1F801080, 0x1F8010FF))
        dma_write(a, v);
    else if (in_range(a, 0x1F801100, 0x1F80112F))
        timers_write(a, v);
    else if (in_range(a, 0x1F801800, 0x1F801803))
        cdrom_write(a, v);
    else if (a == 0x1F801814)
        gpu_write_gp1(v);
    else if (a == 0x1F801810) {
        gpu_set_gp0_source(gp0_source_key());
        gpu_write_gp0(v);
    } else if (a == 0x1F801820 || a == 0x1F801824)
        mdec_write(a, v);
    else if (in_range(a, kSpuLo, kSpuHi)) {
        spu_write(a, v & 0xFFFF);
        spu_write(a + 2, v >> 16);
    } else
        openbus_write(in_exp2(a));
}

void decode_write16(uint32_t a, uint32_t value) {
    const uint32_t h = a & 2;
    const uint32_t v = value & 0xFFFF;
    const uint32_t s = 8 * h;
    if (in_range(a, 0x1F801000, 0x1F80103F)) {
        uint32_t& w = g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2];
        w = merge(w, v, s, 0xFFFF);
    } else if (in_range(a, 0x1F801060, 0x1F801063))
        g_memory_bus.ram_size_reg = merge(g_memory_bus.ram_size_reg, v, s, 0xFFFF);
    else if (in_range(a, 0x1F801040, 0x1F80105F))
        sio_write(a, v);
    else if (in_range(a, 0x1F801070, 0x1F801073))
        interrupt_status_write(v, s, 0xFFFF);
    else if (in_range(a, 0x1F801074, 0x1F801077))
        interrupt_write_mask_masked(v << s, 0xFFFFu << s, 16);
    else if (in_range(a, 0x1F801100, 0x1F80112F))
        timers_write(a, v);
    else if (in_range(a, 0x1F801080, 0x1F8010FF))
        dma_write_masked(a & 0x1F8010FC, v << s, 0xFFFFu << s);
    else if (in_range(a, 0x1F801820, 0x1F801827)) {
        uint32_t addr = a & 0x1F801824;
        uint32_t r = mdec_read(addr);
        mdec_write(addr, h == 2 ? (r & 0xFFFF) | (v << 16) : (r & 0xFFFF0000) | v);
    } else if (in_range(a, kSpuLo, kSpuHi))
        spu_write(a, v);
    else
        openbus_write(false);
}

void decode_write8(uint32_t a, uint32_t value) {
    const uint32_t v = value & 0xFF;
    const uint32_t s = 8 * (a & 3);
    if (in_range(a, 0x1F801000, 0x1F80103F)) {
        uint32_t& w = g_memory_bus.mem_ctrl[(a - 0x1F801000) >> 2];
        w = merge(w, v, s, 0xFF);
    } else if (in_range(a, 0x1F801074, 0x1F801077))
        interrupt_write_mask_masked(v << s, 0xFFu << s, 8);
    else if (in_range(a, 0x1F801070, 0x1F801073))
        interrupt_status_write(v, s, 0xFF);
    else if (in_range(a, 0x1F801060, 0x1F801063))
        g_memory_bus.ram_size_reg = merge(g_memory_bus.ram_size_reg, v, s, 0xFF);
    else if (in_range(a, 0x1F801040, 0x1F80105F))
        sio_write(a & ~3u, v);
    else if (in_range(a, 0x1F801080, 0x1F8010FF))
        dma_write_masked(a & 0x1F8010FC, v << s, 0xFFu << s);
    else if (in_range(a, 0x1F801100, 0x1F80112F)) {
        uint32_t addr = a & 0x1F80113C;
        timers_write(addr, merge(timers_read(addr), v, s, 0xFF));
    } else if (in_range(a, 0x1F801820, 0x1F801827)) {
        uint32_t addr = a & 0x1F801824;
        mdec_write(addr, merge(mdec_read(addr), v, s, 0xFF));
    } else if (in_range(a, kSpuLo, kSpuHi)) {
        if (!(a & 1)) spu_write(a, value & 0xFFFF); // its 16-bit bus: the register's low half
    } else if (in_range(a, 0x1F801800, 0x1F801803))
        cdrom_write(a, v);
    else if (a == 0x1F802080) // the console-putchar port: the guest's text output
        psx_guest_tty_putchar(v);
    else
        openbus_write(in_exp2(a));
}

uint32_t gpu_status_port(uint32_t) {
    return gpu_read_gpustat();
}

template <uint32_t W> constexpr uint32_t width_cut(uint32_t v) {
    return W == 4 ? v : v & ((1u << (8 * W)) - 1);
}

// A read that moves no device's event: the devices are synced only as far as it can observe,
// and the distance the last pass stored is kept across it.
template <uint32_t W, uint32_t (*Decode)(uint32_t)> uint32_t quiet_read(uint32_t a) {
    psx_devices_mmio_sync_for_quiet_read();
    count_access();
    const uint32_t v = Decode(a);
    psx_devices_distance_keep_across_read();
    debug_server_hooks().trace_mmio_read(a, width_cut<W>(v), W);
    psx_wait_read_arm(a, W, width_cut<W>(v));
    return v;
}

template <uint32_t W, uint32_t (*Decode)(uint32_t)> uint32_t traced_read(uint32_t a) {
    if (!read_allowed(a, W)) return 0;
    if (psx_mmio_read_moves_no_event(a)) return quiet_read<W, Decode>(a);
    access_common();
    const uint32_t v = Decode(a);
    psx_devices_distance_forget();
    debug_server_hooks().trace_mmio_read(a, width_cut<W>(v), W);
    return v;
}

template <uint32_t W, void (*Decode)(uint32_t, uint32_t)>
void traced_write(uint32_t a, uint32_t v) {
    access_common();
    debug_server_hooks().trace_mmio_write(a, width_cut<W>(v), W);
    Decode(a, v);
    psx_devices_distance_forget();
}

} // namespace

// The drive's registers change nothing when read; the BIOS polls them while it waits for the
// drive, a program the serial port's status while a byte is on the wire and the GPU's while it
// draws.
bool psx_mmio_read_moves_no_event(uint32_t a) {
    return a == kPsxIoCdStatus || a == kPsxIoCdFlags ||
           (a == kPsxIoSioStatus && sio_status_read_is_quiet()) ||
           (a == kPsxIoGpuStatus && gpu_status_read_is_quiet());
}

uint32_t mmio_read32(uint32_t address) {
    // The GPU's status straight to the GPU while the read moves no event: programs poll it while
    // the GPU draws, and nobody else answers there.
    if (address == kPsxIoGpuStatus && gpu_status_read_is_quiet()) {
        if (!read_allowed(address, 4)) return 0;
        return quiet_read<4, gpu_status_port>(address);
    }
    return traced_read<4, decode_read32>(address);
}
uint32_t mmio_read16(uint32_t address) {
    return traced_read<2, decode_read16>(address);
}
uint32_t mmio_read8(uint32_t address) {
    // The drive's status and flag registers straight to the drive: the BIOS polls them while it
    // waits for the drive, and nobody else answers there.
    if (address == kPsxIoCdStatus || address == kPsxIoCdFlags) {
        if (!read_allowed(address, 1)) return 0;
        return quiet_read<1, cdrom_read>(address);
    }
    return traced_read<1, decode_read8>(address);
}
void mmio_write32(uint32_t address, uint32_t value) {
    traced_write<4, decode_write32>(address, value);
}
void mmio_write16(uint32_t address, uint32_t value) {
    traced_write<2, decode_write16>(address, value);
}
void mmio_write8(uint32_t address, uint32_t value) {
    traced_write<1, decode_write8>(address, value);
}

void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width) {
    const uint32_t old = i_mask;
    i_mask = ((old & ~mask) | (value & mask)) & 0x7FF;
    const bool on = !(old & 0x80) && (i_mask & 0x80);
    const bool off = (old & 0x80) && !(i_mask & 0x80);
    g_mmio.imask_trace[g_mmio.imask_trace_idx] = ImaskTraceRecord{
        old,
        i_mask,
        g_dispatch.g_debug_current_func_addr,
        g_debug_last_store_pc,
        static_cast<uint8_t>(width),
        static_cast<uint8_t>(on),
        static_cast<uint8_t>(off),
        static_cast<uint8_t>(psx_get_in_exception() != 0),
    };
    if (on) ++g_mmio.imask_bit7_set_count;
    if (off) ++g_mmio.imask_bit7_clear_count;
    g_mmio.imask_trace_idx =
        (g_mmio.imask_trace_idx + 1) % static_cast<int32_t>(PSX_IMASK_TRACE_SIZE);
    ++g_mmio.imask_trace_count;
    sio_card_handoff_on_imask(old, i_mask);
    psx_irq_refresh_cause_ip2();
}

uint32_t memory_get_imask_bit7_set_count() {
    return g_mmio.imask_bit7_set_count;
}
uint32_t memory_get_imask_bit7_clear_count() {
    return g_mmio.imask_bit7_clear_count;
}

const ImaskTraceRecord* memory_get_imask_trace(int32_t* out_idx, uint32_t* out_count) {
    if (out_idx) *out_idx = g_mmio.imask_trace_idx;
    if (out_count) *out_count = g_mmio.imask_trace_count;
    return g_mmio.imask_trace;
}

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 2)
        mmio_write16(address, value);
    else if (width == 4)
        mmio_write32(address, value);
    else
        mmio_write8(address, value);
}
