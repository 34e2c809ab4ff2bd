// The SPU register window, sound-RAM transfers and the SPU interrupt.
#include "psx/core/psx_interrupts.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_shadow.h"
#include "psx/spu/spu_state.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstring>

// Carries out guest accesses to the SPU on one shared state. A bus write first renders the frames
// owed, then stores the raw value in the register array, and only then applies its side effects,
// which may read that array. Reads also catch up first, and registers that report live state are
// computed instead of fetched. FIFO and DMA transfers share one transfer address, which advances
// with each access and wraps at the end of sound RAM. Accesses that touch the interrupt address
// set a flag that stays up until a control write clears it.
SpuState g_spu;

namespace {

constexpr uint32_t kWindowBase = 0x1F801C00;
constexpr uint32_t kWindowEnd = 0x1F801DFF;
constexpr uint32_t kVolumesBase = 0x1F801E00;
constexpr uint32_t kVolumesEnd = 0x1F801E5F;

// Takes the address in 8-byte units, as the register holds it. The flag feeds the status register,
// while psx_irq_raise passes the interrupt on to the console.
void raise_irq(uint32_t unit) {
    g_spu.irq_flag = 1;
    psx_irq_raise(9, unit * 8);
    spu_event_log(5, 0xFF, 0, unit * 8, 0, 0, 0, 0);
}

// A volume register write: fixed mode sets the level at once; either mode restarts the sweep.
void write_volume(SpuVolumeSweep& sweep, uint16_t value) {
    // Fixed volumes are stored doubled: 0x3FFF gives 0x7FFE, and 0x4000 wraps to -0x8000, an
    // inverted full volume.
    if (!(value & 0x8000)) sweep.level = static_cast<int16_t>(value * 2);
    sweep.counter = 0;
}

// Calls op for each set bit in rising voice order. The high register starts at voice 16, so the
// voice limit makes its bits 8 to 15 have no effect.
void key_bits(uint32_t bits, uint32_t first, void (*op)(uint32_t)) {
    for (uint32_t i = 0; i < 16 && first + i < kSpuVoices; ++i)
        if (bits & (1u << i)) op(first + i);
}

void fifo_write(uint16_t value) {
    const uint32_t a = g_spu.transfer_addr;
    // The test covers the two bytes about to be written and uses the address from before it
    // advances.
    spu_irq_test(a, 2);
    if (a + 1 <= kSpuRamMask) {
        g_spu.ram[a] = static_cast<uint8_t>(value);
        g_spu.ram[a + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The address advances even when nothing was stored, and the mask wraps it to the start of
    // sound RAM.
    g_spu.transfer_addr = (a + 2) & kSpuRamMask;
}

// Runs the side effects of a write whose value spu_write has already put in g_spu.regs. Registers
// without a case here have no immediate effect beyond that stored value.
void apply_write(uint32_t index, uint16_t value) {
    if (index < kSpuVoices * 8) {
        const uint32_t v = index / 8;
        switch (index % 8) {
        case kVRegVolL:
            write_volume(g_spu.sweep_voice_env[v][0], value);
            break;
        case kVRegVolR:
            write_volume(g_spu.sweep_voice_env[v][1], value);
            break;
        case kVRegRepeat:
            // The mask aligns the address to a 16-byte ADPCM block: 0x0203 * 8 = 0x1018 becomes
            // 0x1010.
            g_spu.voices[v].repeat = (static_cast<uint32_t>(value) * 8) & 0x7FFF0;
            break;
        default:
            break;
        }
        return;
    }
    switch (index) {
    case kRegMainVolL:
        write_volume(g_spu.sweep_main_env[0], value);
        break;
    case kRegMainVolR:
        write_volume(g_spu.sweep_main_env[1], value);
        break;
    case kRegKonLo:
        // Each half replaces only its own 16 bits of the latch, so a write to one register keeps
        // what was written to the other.
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | value;
        key_bits(value, 0, spu_voice_key_on);
        break;
    case kRegKonHi:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (static_cast<uint32_t>(value) << 16);
        key_bits(value, 16, spu_voice_key_on);
        break;
    case kRegKoffLo:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | value;
        key_bits(value, 0, spu_voice_key_off);
        break;
    case kRegKoffHi:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (static_cast<uint32_t>(value) << 16);
        key_bits(value, 16, spu_voice_key_off);
        break;
    case kRegRevBase:
        // Writing the base also moves the current reverb position back to the start of the work
        // area.
        g_spu.rev_cur = static_cast<uint32_t>(value) * 8;
        break;
    case kRegIrqAddr:
        // The new interrupt address is already in the register array, so moving it onto the
        // pending transfer address can raise the interrupt at once.
        spu_irq_test(g_spu.transfer_addr, 2);
        break;
    case kRegTransferAddr:
        g_spu.transfer_addr = static_cast<uint32_t>(value) * 8;
        // Both registers use 8-byte units, so the raw values can be compared directly.
        if (value == g_spu.regs[kRegIrqAddr] && spu_irq_armed()) raise_irq(value);
        break;
    case kRegFifo:
        fifo_write(value);
        break;
    case kRegCtrl:
        // Bit 6 enables the interrupt. Writing it as 0 is also how the guest acknowledges a
        // pending interrupt, since this clears the flag.
        if (value & 0x40)
            spu_irq_test(g_spu.transfer_addr, 2);
        else
            g_spu.irq_flag = 0;
        break;
    default:
        break;
    }
}

// Returns the stored value unless the register reports something the SPU changes by itself, such
// as a sweep level, an envelope level or the end flags.
uint16_t read_register(uint32_t index) {
    if (index < kSpuVoices * 8) {
        const uint32_t v = index / 8;
        switch (index % 8) {
        case kVRegVolL:
        case kVRegVolR: {
            const uint16_t reg = g_spu.regs[index];
            // In sweep mode the register reads back as the moving level, while a fixed volume
            // reads back exactly as written.
            if (reg & 0x8000)
                return static_cast<uint16_t>(g_spu.sweep_voice_env[v][index % 8].level);
            return reg;
        }
        case kVRegEnvLevel:
            return static_cast<uint16_t>(g_spu.voices[v].level);
        default:
            return g_spu.regs[index];
        }
    }
    switch (index) {
    case kRegMainVolL:
    case kRegMainVolR: {
        const uint16_t reg = g_spu.regs[index];
        if (reg & 0x8000)
            return static_cast<uint16_t>(g_spu.sweep_main_env[index - kRegMainVolL].level);
        return reg;
    }
    case kRegEndxLo:
        return static_cast<uint16_t>(g_spu.endx_latch);
    case kRegEndxHi:
        return static_cast<uint16_t>((g_spu.endx_latch >> 16) & 0xFF);
    case kRegStatus: {
        const uint16_t c = g_spu.regs[kRegCtrl];
        // Bits 0 to 5 mirror the control register, bit 5 is repeated in bit 7, bit 6 is the
        // interrupt flag, and bit 11 tells which half of the capture buffer is in use. Control
        // 0x0021 with the interrupt pending and capture_pos 0x200 reads as 0x08E1.
        return static_cast<uint16_t>((c & 0x3F) | ((c & 0x20) << 2) | (g_spu.irq_flag ? 0x40 : 0) |
                                     ((g_spu.capture_pos & 0x200) << 2));
    }
    case kRegCurMainL:
    case kRegCurMainR:
        return static_cast<uint16_t>(
            spu_current_volume(g_spu.sweep_main_env[index - kRegCurMainL],
                               g_spu.regs[index - kRegCurMainL + kRegMainVolL]));
    default:
        return g_spu.regs[index];
    }
}

} // namespace

// Raises the interrupt if the byte range touches the 8-byte unit in the interrupt register. The
// length must be at least 1. Address 0x1006 with length 4 spans units 0x200 and 0x201, so either
// one matches.
void spu_irq_match(uint32_t address, uint32_t length) {
    const uint32_t unit = g_spu.regs[kRegIrqAddr];
    const uint32_t first = address >> 3;
    const uint32_t last = (address + length - 1) >> 3;
    if (unit >= first && unit <= last) raise_irq(unit);
}

void spu_init() {
    // The banks must be freed before the memset below, which would otherwise lose the pointers to
    // their memory.
    spu_banks_reset();
    const SpuPcmHook hook = g_spu.pcm_overlay;
    const SpuOutputGate gate = g_spu.s_output_suppressed;
    // The epoch survives the reset, so the step made by spu_banks_reset stays visible to anyone
    // comparing epochs. The overlay hook and the output gate are kept too, because they are
    // installed from outside.
    const uint32_t epoch = g_spu.sample_bank_epoch;
    SpuSampleBank banks[32];
    std::memcpy(banks, g_spu.sample_banks, sizeof(banks));
    std::memset(&g_spu, 0, sizeof(g_spu));
    std::memcpy(g_spu.sample_banks, banks, sizeof(banks));
    g_spu.sample_bank_epoch = epoch;
    g_spu.pcm_overlay = hook;
    g_spu.s_output_suppressed = gate;
    spu_event_reset();
    spu_rings_reset();
    spu_shadow_reset();
    // The render clock starts at the current guest cycle, so the next catch-up does not owe frames
    // for the time before the reset.
    g_spu.s_clock = psx_get_cycle_count();
    g_spu.s_clock_valid = 1;
}

uint16_t spu_read(uint32_t address) {
    // Rendering comes first so that envelope levels, end flags and the interrupt flag are current
    // when read.
    spu_catch_up();
    if (address >= kWindowBase && address <= kWindowEnd)
        return read_register((address - kWindowBase) >> 1);
    if (address >= kVolumesBase && address <= kVolumesEnd) {
        // This area holds a left and right pair for each voice: 0x1F801E06 gives off 3, which is
        // voice 1, right side.
        const uint32_t off = (address - kVolumesBase) >> 1;
        const uint32_t v = off / 2;
        const uint32_t side = off % 2;
        return static_cast<uint16_t>(
            spu_current_volume(g_spu.sweep_voice_env[v][side], g_spu.regs[v * 8 + side]));
    }
    return 0;
}

void spu_write(uint32_t address, uint32_t value) {
    // Frames owed up to now must be rendered with the old register values, before this write
    // changes them.
    spu_catch_up();
    if (address < kWindowBase || address > kWindowEnd) return;
    const uint16_t v16 = static_cast<uint16_t>(value);
    audio_trace_event(1, static_cast<int32_t>(address), v16);
    const uint32_t index = (address - kWindowBase) >> 1;
    // The store must come before apply_write, whose interrupt checks read the new values from the
    // array.
    g_spu.regs[index] = v16;
    apply_write(index, v16);
}

// Stores one word at the transfer address that the register FIFO also uses, so the two kinds of
// transfer continue from each other.
void spu_dma_write(uint32_t word) {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_test(a, 4);
    if (a + 3 <= kSpuRamMask) std::memcpy(g_spu.ram + a, &word, 4);
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
}

uint32_t spu_dma_read() {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_test(a, 4);
    // Stays 0 if the word would run past the end of sound RAM. The transfer address moves on in
    // either case.
    uint32_t word = 0;
    if (a + 3 <= kSpuRamMask) std::memcpy(&word, g_spu.ram + a, 4);
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
    return word;
}

// Each DMA word is completed inside its own call, so there is never a transfer to wait for.
int spu_dma_ready() {
    return 1;
}

uint8_t* spu_get_ram() {
    return g_spu.ram;
}

uint8_t* spu_get_ram_ptr() {
    return g_spu.ram;
}

uint32_t spu_get_ram_bytes() {
    return kSpuRamBytes;
}

// Leaves the transfer address alone, tests no interrupt and does not catch up, so it shows sound
// RAM as last rendered.
uint32_t spu_ram_peek(uint32_t address, void* destination, uint32_t length) {
    if (address > kSpuRamMask || destination == nullptr) return 0;
    // A request that runs past the end is shortened instead of wrapped: 32 bytes asked for 16
    // bytes before the end copies 16.
    const uint32_t n = std::min(length, kSpuRamBytes - address);
    std::memcpy(destination, g_spu.ram + address, n);
    return n;
}

uint16_t spu_ctrl_read() {
    return g_spu.regs[kRegCtrl];
}
