#include "psx/core/psx_memory.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_pages.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_datashards.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/pgxp.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx/sio/card_recorders.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx_bios_backend.h"
#include "psx_guest_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t ram[PSX_RAM_CAPACITY + PSX_MEM_PAD];
uint8_t scratchpad[PSX_SCRATCHPAD_SIZE + PSX_MEM_PAD];
uint8_t bios_rom[PSX_BIOS_SIZE + PSX_MEM_PAD];
uint8_t* g_psx_ram = ram;
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t i_stat = 0;
uint32_t i_mask = 0;
constinit MemoryBusRecord g_memory_bus{};

namespace {

constexpr uint32_t kCacheCtrlAddr = 0xFFFE0130;
constexpr uint32_t kScph1001Crc = 0x37157331;
constexpr uint32_t kGladeEvcbStorePc = 0x00001CE4; // the card event block store site
constexpr uint32_t kD44Word = 0x79D44;             // the word d44_note follows

// One fixed-size copy per width: a copy of a run-time length becomes a byte loop.
uint32_t load_le(const uint8_t* p, uint32_t width) {
    if (width == 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (width == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    return *p;
}

void store_le(uint8_t* p, uint32_t value, uint32_t width) {
    if (width == 4) {
        std::memcpy(p, &value, 4);
    } else if (width == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
    } else {
        *p = static_cast<uint8_t>(value);
    }
}

uint32_t all_ones(uint32_t width) {
    return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

// A pointer into an arena when all `width` bytes at `offset` lie in its used part.
uint8_t* arena_hit(uint8_t* base, uint32_t used, uint32_t offset, uint32_t width) {
    if (base == nullptr || offset >= used || used - offset < width) return nullptr;
    return base + offset;
}

uint8_t* gpu_dma_arena(uint32_t p, uint32_t width) {
    if (p < 0x800000 || p > 0xFFFFFF || g_mod_arenas.mod_gpu_dma_memory_used > 0x800000)
        return nullptr;
    return arena_hit(mod_gpu_dma_memory, g_mod_arenas.mod_gpu_dma_memory_used, p - 0x800000, width);
}

uint8_t* mod_arena(uint32_t p, uint32_t width) {
    if (p < 0x1F000000) return nullptr;
    return arena_hit(mod_memory, g_mod_arenas.mod_memory_used, p - 0x1F000000, width);
}

// Rows 1 to 10 of the address map for reads, for one access width (the hooked reads' widths
// are constants, so each gets its own decode).
template <uint32_t W> uint32_t raw_read(uint32_t address) {
    if (W == 4 && address == kCacheCtrlAddr) return g_memory_bus.cache_ctrl;
    if (address >= 0xC0000000) {
        ++g_memory_bus.process.g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t p = address & 0x1FFFFFFF;
    if (p < 0x800000) {
        uint32_t pm = p & g_psx_ram_mask;
        uint32_t v = load_le(ram + pm, W);
        if (W == 4 && g_ram_read_watch_active) debug_server_hooks().trace_ram_read_watch(pm, v);
        return v;
    }
    // The I/O window next: programs poll it in their waits, and neither arena reaches it.
    if (p >= 0x1F801000 && p <= 0x1F803FFF) {
        if constexpr (W == 4) return mmio_read32(p);
        if constexpr (W == 2) return mmio_read16(p) & 0xFFFF;
        if constexpr (W == 1) return mmio_read8(p) & 0xFF;
    }
    if (uint8_t* a = gpu_dma_arena(p, W)) return load_le(a, W);
    if (uint8_t* a = mod_arena(p, W)) return load_le(a, W);
    if (p < 0x1F800000 && p >= 0x1F000000) return all_ones(W);
    if (p >= 0x1F800000 && p <= 0x1F8003FF) return load_le(scratchpad + (p & 0x3FF), W);
    if (p >= 0x1FC00000 && p <= 0x1FC7FFFF) return load_le(bios_rom + (p - 0x1FC00000), W);
    return 0;
}

bool in_exception() {
    return psx_get_in_exception() != 0;
}

bool ls_recording() {
    return g_ls_mode == 1 && !g_memory_bus.s_ls_op_active &&
           g_ls_verifier.g_ls_suppress_record == 0 && g_dma_exec_depth == 0;
}

// The load-store verifier's replay and recording and the data-shard recorder, around one read.
template <uint32_t W> [[gnu::noinline]] uint32_t observed_read(uint32_t address) {
    if (g_ls_mode == 2) return ls_read_hook(address, W, 0);
    if (g_ds_recording && g_dma_exec_depth == 0 && !in_exception()) ds_note_read(address, W);
    if (ls_recording()) {
        g_memory_bus.s_ls_op_active = true;
        uint32_t v = raw_read<W>(address);
        g_memory_bus.s_ls_op_active = false;
        if (!in_exception()) ls_read_hook(address, W, v);
        return v;
    }
    return raw_read<W>(address);
}

template <uint32_t W> uint32_t hooked_read(uint32_t address) {
    if (g_ls_mode == 0 && !g_ds_recording) return raw_read<W>(address); // nothing observes it
    return observed_read<W>(address);
}

// The SCPH-1001 BIOS is active and its code at RAM r is still the image's code at offset o.
bool scph1001_relocated_store(uint32_t r, uint32_t o) {
    return psx_bios_image.crc32 == kScph1001Crc && load_le(ram + r, 4) == load_le(bios_rom + o, 4);
}

struct StoreFilter {
    uint32_t pc;
    uint32_t ram_off; // 0: no code check
    uint32_t rom_off;
};

// Known stores of the SCPH-1001 BIOS and of the game that clobber the word at physical 0.
constexpr StoreFilter kZeroWordFilters[] = {
    {0x80012434, 0, 0},
    {0x800125AC, 0, 0},
    {0xBFC04E90, 0, 0},
    {0xBFC04EF0, 0, 0},
    {0xBFC05164, 0, 0},
    {0xBFC0D634, 0, 0},
    {0x80056EB4, 0x56EB4, 0x3EEB4},
    {0x800585E4, 0x585E4, 0x405E4},
    {0x80058788, 0x58788, 0x40788},
    {0x80059C50, 0x59C50, 0x41C50},
};

bool glade_card_evcb_store(uint32_t pm, uint32_t value) {
    // The store's site and value first: they rule out almost every store without the switch.
    if (g_debug_last_store_pc != kGladeEvcbStorePc || value != 0x2000) return false;
    if (!fenwarp_switch::PSX_GLADE_CARD_EVCB_PROTECT()) return false;
    if (pm < 4 || pm > 0x7FFFF7 || !scph1001_relocated_store(0x1CE4, 0x117E4)) return false;
    if (load_le(ram + pm, 4) != 0x4000 || load_le(ram + pm - 4, 4) != 0xF0000011 ||
        load_le(ram + pm + 8, 4) != 0x2000)
        return false;
    uint32_t next = load_le(ram + pm + 4, 4);
    return next == 4 || next == 0x100 || next == 0x200 || next == 0x2000 || next == 0x8000;
}

// Word stores that the known store sites must not make once the game runs.
bool store_filtered(uint32_t pm, uint32_t value) {
    if (!fntrace_is_game_started()) return false;
    const uint32_t pc = g_debug_last_store_pc;
    if (pm <= 15 && pc == 0x00000F00 && scph1001_relocated_store(0xF00, 0x10A00)) return true;
    if (pm == 0) {
        for (const StoreFilter& f : kZeroWordFilters)
            if (f.pc == pc && (f.ram_off == 0 || scph1001_relocated_store(f.ram_off, f.rom_off)))
                return true;
    }
    return glade_card_evcb_store(pm, value);
}

template <uint32_t width> void ram_store(uint32_t pm, uint32_t value) {
    if (width == 4 && pm == kD44Word) d44_note(load_le(ram + pm, 4), value);
    uint32_t writer = g_debug_last_store_pc;
    if (g_dma_exec_depth && g_dma_transfer.g_dma_initiator_pc)
        writer = g_dma_transfer.g_dma_initiator_pc;
    parity_trace_note_write(pm, width, writer);
    card_data_writes_check(pm, value, width);
    code_tracking_note_store(pm, value, width);
    if (g_dma_exec_depth || g_memory_bus.g_host_store_depth > 0) pgxp_invalidate_word(pm);
    store_le(ram + pm, value, width);
}

// bus is the register as the CPU drives it: memory keeps its low `width` bytes, while an I/O
// port decides what it takes (the SPU's 16-bit bus takes a byte store's whole low half). Each
// access width gets its own copy: the stores' widths are constants.
template <uint32_t width> void raw_write(uint32_t address, uint32_t bus) {
    const uint32_t value = bus & all_ones(width);
    ++g_memory_bus.g_guest_store_count;
    if (g_memory_bus.g_psx_track_last_store) {
        g_memory_bus.g_guest_last_store_addr = width == 4 ? address : 0xFFFFFFFF;
        if (width == 4) g_memory_bus.g_guest_last_store_val = value;
    }
    if (g_memory_bus.process.sr_ptr && (*g_memory_bus.process.sr_ptr & 0x10000) &&
        g_dma_exec_depth == 0 && g_memory_bus.g_host_store_depth == 0) {
        // Isolated cache: the store reaches the cache, never memory.
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        psx_icache_isc_store(g_memory_bus.cache_ctrl, address, value);
        if ((g_memory_bus.cache_ctrl & 0x81) == 0x80)
            for (uint32_t i = 0; i < width; ++i)
                scratchpad[(address + i) & 0x3FF] = static_cast<uint8_t>(value >> (8 * i));
        return;
    }
    if (width == 4 && address == kCacheCtrlAddr) {
        g_memory_bus.cache_ctrl = value;
        return;
    }
    if (address >= 0xC0000000) {
        ++g_memory_bus.process.g_kseg2_ignored_writes;
        return;
    }
    uint32_t p = address & 0x1FFFFFFF;
    if (p < 0x800000) {
        uint32_t pm = p & g_psx_ram_mask;
        if (width == 4 && store_filtered(pm, value)) return;
        ram_store<width>(pm, value);
        return;
    }
    if (uint8_t* a = gpu_dma_arena(p, width)) {
        store_le(a, value, width);
        return;
    }
    if (uint8_t* a = mod_arena(p, width)) {
        store_le(a, value, width);
        return;
    }
    if (p >= 0x1F800000 && p <= 0x1F8003FF) {
        if (g_dma_exec_depth || g_memory_bus.g_host_store_depth > 0) pgxp_invalidate_word(p);
        store_le(scratchpad + (p & 0x3FF), value, width);
        return;
    }
    if (p >= 0x1F801000 && p <= 0x1F803FFF) {
        if constexpr (width == 4)
            mmio_write32(p, value);
        else if constexpr (width == 2)
            mmio_write16(p, value);
        else
            mmio_write8(p, bus);
    }
    // Expansion region 1, BIOS ROM and unmapped space ignore writes.
}

// The overlay loader's cycle flush, a render pass's store, the load-store verifier's replay and
// recording and the data-shard recorder, around one store.
template <uint32_t width> [[gnu::noinline]] void observed_write(uint32_t address, uint32_t bus) {
    const uint32_t value = bus & all_ones(width);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (g_cycle_accounting.g_psx_render_pass_active) {
        render_pass_store(address, value, width);
        return;
    }
    if (g_ls_mode == 2) {
        ls_write_hook(address, width, value);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth)
            ds_note_dma_write();
        else if (!in_exception())
            ds_note_write(address, width);
    }
    if (ls_recording()) {
        if (!in_exception()) ls_write_hook(address, width, value);
        g_memory_bus.s_ls_op_active = true;
        raw_write<width>(address, bus);
        g_memory_bus.s_ls_op_active = false;
        return;
    }
    raw_write<width>(address, bus);
}

template <uint32_t width> void hooked_write(uint32_t address, uint32_t bus) {
    // Nothing flushes, diverts or observes it: the raw write alone.
    if (!g_overlay_flush_pending_cycles && !g_cycle_accounting.g_psx_render_pass_active &&
        g_ls_mode == 0 && !g_ds_recording)
        return raw_write<width>(address, bus);
    observed_write<width>(address, bus);
}

// A store made by host code: the hooked write with g_host_store_depth raised for its duration.
template <uint32_t width> void host_write(uint32_t address, uint32_t value) {
    ++g_memory_bus.g_host_store_depth;
    hooked_write<width>(address, value);
    --g_memory_bus.g_host_store_depth;
}

// The stores whose full path does no more than count them, mark the kernel's area's pages dirty
// (the only tracker there), tell the card recorder and land in RAM: into main RAM, from the CPU
// with the cache not isolated, while nothing flushes, diverts, observes or traces a store, off the
// pages the code trackers watch and off the words and sites the word stores' filters and the d44
// note look at. The filters' site test is widened to the site alone and their words to all widths,
// which only sends a few more stores the full way.
// Whether a CPU address reaches main RAM, through whichever segment.
[[gnu::always_inline]] inline bool main_ram_address(uint32_t address) {
    return address < 0xC0000000 && (address & 0x1F800000) == 0;
}

constexpr uint32_t kFilteredWordsEnd = 16; // the word stores' filters look below this

[[gnu::always_inline]] inline bool plain_ram_store(uint32_t address) {
    if (!main_ram_address(address)) return false;
    const uint32_t pm = address & g_psx_ram_mask;
    const uint32_t* sr = g_memory_bus.process.sr_ptr;
    const bool isolated = sr != nullptr && (*sr & 0x10000) != 0;
    const bool watched = g_overlay_flush_pending_cycles != nullptr || isolated;
    const uint32_t blocked =
        g_psx_ram_fast_block & (kPsxRamFastLsMode | kPsxRamFastDsRecording | kPsxRamFastDma);
    if (watched || (blocked | g_cycle_accounting.g_psx_render_pass_active |
                    g_memory_bus.g_psx_track_last_store | g_parity_trace.g_parity_trace_armed |
                    g_memory_bus.g_host_store_depth) != 0)
        return false;
    if (pm < kFilteredWordsEnd || pm == kD44Word || g_debug_last_store_pc == kGladeEvcbStorePc)
        return false;
    return (pm < g_code_tracking.g_text_guard_lo || pm >= g_code_tracking.g_text_guard_hi) &&
           !code_tracking_page_watched(pm);
}

// A plain store's landing: the card recorder is told last, as a tail call.
template <uint32_t width> void plain_store_land(uint32_t pm, uint32_t value) {
    store_le(ram + pm, value, width);
    card_data_writes_check(pm, value, width);
}

// A plain store into the kernel's area, out of line so that the other stores' way saves no
// registers for the call.
template <uint32_t width>
[[gnu::noinline]] void plain_kernel_area_store(uint32_t pm, uint32_t value) {
    dirty_ram_mark_kernel_write(pm, width);
    plain_store_land<width>(pm, value);
}

// A CPU store: the plain one at once, any other the full way.
template <uint32_t width> void guest_write(uint32_t address, uint32_t bus) {
    if (!plain_ram_store(address)) return hooked_write<width>(address, bus);
    const uint32_t value = bus & all_ones(width);
    ++g_memory_bus.g_guest_store_count;
    const uint32_t pm = address & g_psx_ram_mask;
    if (pm < PSX_DIRTY_KERNEL_AREA) return plain_kernel_area_store<width>(pm, value);
    plain_store_land<width>(pm, value);
}

// A CPU load: one from main RAM that nothing observes or traces at once, any other the full way.
template <uint32_t W> uint32_t guest_read(uint32_t address) {
    constexpr uint32_t kObserved =
        kPsxRamFastLsMode | kPsxRamFastDsRecording | kPsxRamFastReadWatch;
    if (main_ram_address(address) && (g_psx_ram_fast_block & kObserved) == 0)
        return load_le(ram + (address & g_psx_ram_mask), W);
    return hooked_read<W>(address);
}

} // namespace

uint32_t psx_read_word(uint32_t address) {
    return guest_read<4>(address);
}
uint32_t psx_read_half(uint32_t address) {
    return guest_read<2>(address);
}
// Byte loads stay on the full way: most poll the I/O ports, which the short path would only test
// first.
uint32_t psx_read_byte(uint32_t address) {
    return hooked_read<1>(address);
}
void psx_write_word(uint32_t address, uint32_t value) {
    guest_write<4>(address, value);
}
void psx_write_half(uint32_t address, uint32_t value) {
    guest_write<2>(address, value);
}
void psx_write_byte(uint32_t address, uint32_t value) {
    guest_write<1>(address, value);
}
uint32_t psx_read_word_raw(uint32_t address) {
    return raw_read<4>(address);
}
uint32_t psx_read_half_raw(uint32_t address) {
    return raw_read<2>(address);
}
void psx_write_word_raw(uint32_t address, uint32_t value) {
    raw_write<4>(address, value);
}
void psx_write_half_raw(uint32_t address, uint32_t value) {
    raw_write<2>(address, value & 0xFFFF);
}
void psx_write_byte_raw(uint32_t address, uint32_t value) {
    raw_write<1>(address, value & 0xFF);
}
uint32_t psx_guest_read_word(uint32_t address) {
    return psx_read_word(address);
}
uint32_t psx_guest_read_half(uint32_t address) {
    return psx_read_half(address);
}
uint32_t psx_guest_read_byte(uint32_t address) {
    return psx_read_byte(address);
}
void psx_host_write_word(uint32_t address, uint32_t value) {
    host_write<4>(address, value);
}
void psx_host_write_half(uint32_t address, uint32_t value) {
    host_write<2>(address, value);
}
void psx_host_write_byte(uint32_t address, uint32_t value) {
    host_write<1>(address, value);
}

namespace {

// Where the bus keeps the word at address, when it can give it without an access, and how many
// words from there on it keeps in a row.
struct PeekRun {
    const uint8_t* src;
    uint32_t words;
};

PeekRun peek_run(uint32_t address) {
    if (address >= 0xC0000000 || (address & 3) != 0) return {nullptr, 0};
    const uint32_t p = address & 0x1FFFFFFC;
    if (p <= 0x7FFFFF) {
        const uint32_t o = p & g_psx_ram_mask;
        return {ram + o, std::min(g_psx_ram_mask + 1 - o, 0x800000 - p) / 4};
    }
    if (p >= 0x1F800000 && p <= 0x1F8003FC)
        return {scratchpad + (p & 0x3FF), (0x400 - (p & 0x3FF)) / 4};
    if (p >= 0x1FC00000 && p <= 0x1FC7FFFC)
        return {bios_rom + (p - 0x1FC00000), (0x1FC80000 - p) / 4};
    return {nullptr, 0};
}

} // namespace

int psx_peek_word(uint32_t address, uint32_t* out) {
    const uint8_t* src = peek_run(address).src;
    if (src == nullptr) return 0;
    if (out) *out = load_le(src, 4);
    return 1;
}

uint32_t psx_peek_words(uint32_t address, uint32_t* out, uint32_t n) {
    uint32_t i = 0;
    while (i < n) {
        const PeekRun run = peek_run(address + 4 * i);
        if (run.src == nullptr) break;
        const uint32_t take = std::min(run.words, n - i);
        for (uint32_t k = 0; k < take; ++k)
            out[i + k] = load_le(run.src + 4 * k, 4);
        i += take;
    }
    return i;
}

uint32_t psx_peek_word_untraced(uint32_t address) {
    return raw_read<4>(address);
}

uint8_t* memory_get_ram_ptr() {
    return ram;
}
uint8_t* memory_get_scratchpad_ptr() {
    return scratchpad;
}
uint32_t memory_get_ram_bytes() {
    return g_memory_bus.g_psx_ram_size;
}
int psx_ram_8mb_active() {
    return g_memory_bus.g_psx_ram_size > 0x200000 ? 1 : 0;
}

int psx_mod_set_main_ram_8mb(int flag) {
    g_memory_bus.process.s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request() {
    g_memory_bus.process.s_ram_8mb_requested = false;
}

void psx_ram_apply_size_request() {
    g_memory_bus.g_psx_ram_size = g_memory_bus.process.s_ram_8mb_requested ? 0x800000 : 0x200000;
    g_psx_ram_mask = g_memory_bus.g_psx_ram_size - 1;
}

void memory_set_sr_ptr(uint32_t* sr) {
    g_memory_bus.process.sr_ptr = sr;
}
uint32_t memory_get_sr() {
    return g_memory_bus.process.sr_ptr ? *g_memory_bus.process.sr_ptr : 0;
}
uint32_t memory_get_bios_checksum() {
    return g_memory_bus.process.s_bios_checksum;
}
void memory_clear_low_boot_scratch() {
    std::memset(ram, 0, 16);
}

void memory_init(const char* bios_path) {
    psx_ram_apply_size_request();
    platform_zero_pages(ram, sizeof ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    std::memset(g_memory_bus.mem_ctrl, 0, sizeof g_memory_bus.mem_ctrl);
    g_memory_bus.ram_size_reg = 0;
    i_stat = 0;
    i_mask = 0;
    dirty_ram_reset_for_boot();
    ++g_code_tracking.process.g_dirty_ram_code_gen;
    psx_kernel_bless_reset_for_boot();

    std::FILE* f = std::fopen(bios_path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        std::exit(1);
    }
    size_t got = std::fread(bios_rom, 1, PSX_BIOS_SIZE, f);
    std::fclose(f);
    if (got < PSX_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got,
                     static_cast<int>(PSX_BIOS_SIZE));
        std::exit(1);
    }
    std::memset(bios_rom + PSX_BIOS_SIZE, 0, PSX_MEM_PAD);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_SIZE; i += 4)
        sum += load_le(bios_rom + i, 4);
    g_memory_bus.process.s_bios_checksum = sum;
}

void d44_note(uint32_t old_value, uint32_t new_value) {
    D44Record& r = g_memory_bus.process.g_d44_ring[g_memory_bus.process.g_d44_seq % kD44RingSize];
    r = D44Record{};
    r.seq = g_memory_bus.process.g_d44_seq++;
    r.new_value = new_value;
    r.old_value = old_value;
    r.store_pc = g_debug_last_store_pc;
    r.dma_depth = static_cast<uint32_t>(g_dma_exec_depth);
    r.frame = s_frame_count;
}
