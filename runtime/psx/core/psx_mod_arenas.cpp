/*
 * Hands out blocks from two fixed arenas that the guest can address, and makes writes to them
 * undoable during a render pass. Allocation moves a used mark forward, and address checks,
 * snapshots and the hash ignore what lies past it. Before changing a page during a pass,
 * render_pass_store, psx_mod_write_gpu_draw_memory and psx_mod_memory_snapshot_read journal it,
 * and render_pass_mod_arenas_rollback copies the saved pages back. The journal covers contents,
 * not the used marks, so a rollback leaves allocations in place. Stores that hit neither arena go
 * on to render_pass_store_to.
 */
#include "psx/core/psx_mod_arenas.h"

#include "platform/platform_pages.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"
#include "renderpass/api/render_pass_policy.h"
#include "util/psx_le.h"
#include "util/util_heap_table.h"

#include <cstdlib>
#include <cstring>

constinit ModArenasRecord g_mod_arenas{};

namespace {

constexpr uint32_t kModCapacity = 0x100000;
constexpr uint32_t kGpuDmaCapacity = 0x800000;
constexpr uint32_t kModBase = 0x9F000000;
constexpr uint32_t kGpuDmaBase = 0x80800000;
constexpr uint32_t kGpuDmaPhys = 0x00800000;
constexpr uint32_t kPageBytes = RpModPageSave::kPageBytes;
// Bits 0 to 255 belong to the general arena (0x100000 / 4096 = 256 pages), so the GPU-DMA arena
// starts at 256. Its 2048 pages end at bit 2303, which exactly fills the 288-byte table; enlarging
// either arena means enlarging kRpPageBitBytes.
constexpr uint32_t kGpuDmaBitBase = 256;
constexpr uint32_t kSnapshotVersion = 1;

// Taken as the program starts: the guest may address both areas at any time.
uint8_t* const s_mod_memory = heap_table_startup<uint8_t>(kModCapacity, "mod memory arena");
uint8_t* const s_gpu_dma_memory = heap_table_startup<uint8_t>(kGpuDmaCapacity, "mod GPU DMA arena");

// Bump allocation; false leaves the arena unchanged.
bool arena_alloc(uint8_t* base, uint32_t& used, uint32_t capacity, uint32_t length,
                 uint32_t alignment, uint32_t& offset) {
    if (alignment == 0) alignment = 1;
    // The rounding below works only for a power of two. The cap of 4096 also keeps guest addresses
    // as aligned as offsets, since both arena bases are multiples of 4096.
    if (length == 0 || alignment > 4096 || (alignment & (alignment - 1)) != 0) return false;
    // With used 10 and alignment 16 this gives 16; a length of 8 then returns offset 16 and leaves
    // used at 24.
    const uint64_t aligned =
        (static_cast<uint64_t>(used) + alignment - 1) & ~uint64_t{alignment - 1};
    // Compares by subtraction, after checking aligned against capacity, so a huge length cannot
    // wrap the sum and appear to fit.
    if (aligned > capacity || capacity - aligned < length) return false;
    offset = static_cast<uint32_t>(aligned);
    std::memset(base + offset, 0, length);
    used = offset + length;
    return true;
}

// False when the journal could not grow; the page is then left unjournaled.
bool journal_page(uint8_t* page, uint32_t bit) {
    // The first save in a pass is the one to keep: saving again would capture bytes the pass
    // already changed.
    if (g_mod_arenas.s_rp_mod_bits[bit >> 3] & (1u << (bit & 7))) return true;
    if (g_mod_arenas.s_rp_mod_n == g_mod_arenas.s_rp_mod_cap) {
        const uint32_t cap = g_mod_arenas.s_rp_mod_cap == 0 ? 64 : g_mod_arenas.s_rp_mod_cap * 2;
        // The result goes to a local first because a failed realloc leaves the old block valid,
        // and rollback still needs the pages in it.
        void* grown = std::realloc(g_mod_arenas.s_rp_mod_log, sizeof(RpModPageSave) * cap);
        if (grown == nullptr) return false;
        g_mod_arenas.s_rp_mod_log = static_cast<RpModPageSave*>(grown);
        g_mod_arenas.s_rp_mod_cap = cap;
    }
    g_mod_arenas.s_rp_mod_bits[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    RpModPageSave& save = g_mod_arenas.s_rp_mod_log[g_mod_arenas.s_rp_mod_n++];
    save.page = page;
    save.bit = bit;
    std::memcpy(save.bytes, page, kPageBytes);
    ++g_mod_arenas.g_render_pass_mod_pages;
    return true;
}

// Journals the pages [offset, offset + bytes) of one arena; false when the journal is full.
bool journal_range(uint8_t* base, uint32_t bit_base, uint32_t offset, uint32_t bytes) {
    if (bytes == 0) return true;
    // The last page is taken from the last byte, so offset 4094 with 4 bytes covers pages 0 and 1,
    // while offset 0 with 4096 bytes covers page 0 alone. Zero bytes must return earlier, or the
    // subtraction would wrap at offset 0.
    for (uint32_t page = offset >> 12; page <= (offset + bytes - 1) >> 12; ++page)
        if (!journal_page(base + page * kPageBytes, bit_base + page)) return false;
    return true;
}

// Offset of a range inside the GPU-DMA arena's used part, or -1.
int64_t gpu_dma_offset(uint32_t address, uint32_t bytes) {
    // Bits 23 to 28 must equal 1, which means physical 0x00800000 to 0x00FFFFFF. The top three
    // bits are ignored, so 0x00800010, 0x80800010 and 0xA0800010 all give offset 0x10.
    if (bytes == 0 || ((address >> 23) & 0x3F) != 1) return -1;
    const uint32_t offset = (address & 0xFFFFFF) - kGpuDmaPhys;
    const uint32_t used = g_mod_arenas.mod_gpu_dma_memory_used;
    if (offset > used || used - offset < bytes) return -1;
    return offset;
}

void empty_arenas() {
    // Rollback has to come before the zeroing, because it copies saved pages into the arenas and
    // would bring old contents back. It also empties the journal but keeps the log's memory for
    // later passes.
    render_pass_mod_arenas_rollback();
    std::memset(g_mod_arenas.s_rp_mod_bits, 0, sizeof(g_mod_arenas.s_rp_mod_bits));
    platform_zero_pages(s_mod_memory, kModCapacity);
    platform_zero_pages(s_gpu_dma_memory, kGpuDmaCapacity);
    g_mod_arenas.mod_memory_used = 0;
    g_mod_arenas.mod_gpu_dma_memory_used = 0;
    g_mod_arenas.g_render_pass_mod_pages = 0;
}

} // namespace

// These copies must stay below the static pointers they read: dynamic initialisation within one
// source file runs in order of definition.
uint8_t* mod_gpu_dma_memory = s_gpu_dma_memory;
uint8_t* mod_memory = s_mod_memory;

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    uint32_t offset = 0;
    if (!arena_alloc(s_mod_memory, g_mod_arenas.mod_memory_used, kModCapacity, length, alignment,
                     offset))
        return 0;
    // Offsets stay below 0x100000 and the base has those bits clear, so OR acts as addition. The
    // base is nonzero, which leaves 0 free to mean failure.
    return kModBase | offset;
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    uint32_t offset = 0;
    if (!arena_alloc(s_gpu_dma_memory, g_mod_arenas.mod_gpu_dma_memory_used, kGpuDmaCapacity,
                     length, alignment, offset))
        return 0;
    return kGpuDmaBase + offset;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    const uint32_t used = g_mod_arenas.mod_gpu_dma_memory_used;
    // Looks only at bit 23 and the low 24 bits, so higher address bits do not matter. The whole
    // word must lie in the used part: with used 0x20, 0x800010 stays as it is, but with used 0x12
    // only two bytes remain and the address falls through to RAM.
    if ((address & 0x800000) && used <= kGpuDmaCapacity) {
        const uint32_t offset = (address & 0xFFFFFC) - kGpuDmaPhys;
        if (offset < used && used - offset >= 4) return address & 0xFFFFFC;
    }
    return address & g_psx_ram_mask & 0x7FFFFC;
}

uint32_t psx_gpu_packet_key(uint32_t address) {
    const uint32_t used = g_mod_arenas.mod_gpu_dma_memory_used;
    // Stricter than psx_mod_gpu_dma_resolve_address: bits 24 to 28 must be clear as well. An I/O
    // address such as 0x1F801814 has bit 23 set but is not taken for an arena packet.
    if ((address & 0x1F800000) == kGpuDmaPhys && used <= kGpuDmaCapacity) {
        const uint32_t offset = (address & 0xFFFFFC) - kGpuDmaPhys;
        if (offset < used && used - offset >= 4) return address & 0xFFFFFC;
    }
    return address & g_psx_ram_mask & 0x7FFFFC;
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t bytes) {
    return gpu_dma_offset(address, bytes) >= 0 ? 1 : 0;
}

const uint8_t* psx_mod_gpu_dma_read_view(uint32_t address, uint32_t bytes) {
    const int64_t offset = gpu_dma_offset(address, bytes);
    return offset < 0 ? nullptr : s_gpu_dma_memory + offset;
}

int psx_mod_write_gpu_draw_memory(uint32_t address, const void* bytes, uint32_t length) {
    // The upper address limit is needed here because gpu_dma_offset drops the top three bits and
    // would accept 0xC0800000 as an arena address.
    if (mod_hooks().host_output_scope() || length == 0 || bytes == nullptr || address > 0xBFFFFFFF)
        return 0;
    const int64_t offset = gpu_dma_offset(address, length);
    if (offset < 0) return 0;
    const uint32_t o = static_cast<uint32_t>(offset);
    // Journaling precedes the copy, and a failure refuses the whole write, so no change escapes
    // rollback.
    if (g_cycle_accounting.g_psx_render_pass_active &&
        !journal_range(s_gpu_dma_memory, kGpuDmaBitBase, o, length))
        return 0;
    // memmove allows the source to overlap the destination, as when it points into this same
    // arena.
    std::memmove(s_gpu_dma_memory + o, bytes, length);
    return 1;
}

int psx_mod_memory_begin_session(int flag) {
    if (flag == 0) return 1;
    return psx_mod_memory_reset_session();
}

int psx_mod_memory_reset_session() {
    // Refused during a pass, since emptying would discard the journal and the state the pass is to
    // return to.
    if (g_cycle_accounting.g_psx_render_pass_active) return 0;
    empty_arenas();
    return 1;
}

uint32_t psx_mod_memory_snapshot_bytes() {
    if (g_mod_arenas.mod_memory_used == 0 && g_mod_arenas.mod_gpu_dma_memory_used == 0) return 0;
    // A 16-byte header of four little-endian words, then the used bytes of the general arena and
    // of the GPU-DMA arena. Used sizes of 256 and 64 give 336.
    return 16 + g_mod_arenas.mod_memory_used + g_mod_arenas.mod_gpu_dma_memory_used;
}

void psx_mod_memory_snapshot_write(uint8_t* dest) {
    if (dest == nullptr || psx_mod_memory_snapshot_bytes() == 0) return;
    psx_put_le32(dest, kSnapshotVersion);
    psx_put_le32(dest + 4, kGpuDmaPhys);
    psx_put_le32(dest + 8, g_mod_arenas.mod_memory_used);
    psx_put_le32(dest + 12, g_mod_arenas.mod_gpu_dma_memory_used);
    std::memcpy(dest + 16, s_mod_memory, g_mod_arenas.mod_memory_used);
    std::memcpy(dest + 16 + g_mod_arenas.mod_memory_used, s_gpu_dma_memory,
                g_mod_arenas.mod_gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const uint8_t* blob, uint32_t size) {
    // A blob fits only while both used marks equal those at the time of writing, because reading
    // restores contents and never allocates. With both arenas empty the expected size is 0, so no
    // blob passes.
    if (blob == nullptr || size < 16 || size != psx_mod_memory_snapshot_bytes()) return 0;
    return psx_get_le32(blob) == kSnapshotVersion && psx_get_le32(blob + 4) == kGpuDmaPhys &&
                   psx_get_le32(blob + 8) == g_mod_arenas.mod_memory_used &&
                   psx_get_le32(blob + 12) == g_mod_arenas.mod_gpu_dma_memory_used
               ? 1
               : 0;
}

int psx_mod_memory_snapshot_read(const uint8_t* blob, uint32_t size) {
    if (!psx_mod_memory_snapshot_validate(blob, size)) return 0;
    // Both used parts are journaled before the first byte is copied, so a failure leaves the
    // contents untouched and a later rollback undoes the load.
    if (g_cycle_accounting.g_psx_render_pass_active &&
        (!journal_range(s_mod_memory, 0, 0, g_mod_arenas.mod_memory_used) ||
         !journal_range(s_gpu_dma_memory, kGpuDmaBitBase, 0, g_mod_arenas.mod_gpu_dma_memory_used)))
        return 0;
    std::memcpy(s_mod_memory, blob + 16, g_mod_arenas.mod_memory_used);
    std::memcpy(s_gpu_dma_memory, blob + 16 + g_mod_arenas.mod_memory_used,
                g_mod_arenas.mod_gpu_dma_memory_used);
    return 1;
}

// Depends on the two used amounts alone, not on contents; 0 is returned directly when nothing is
// allocated.
uint32_t psx_mod_memory_layout_cookie() {
    const uint32_t m = g_mod_arenas.mod_memory_used;
    const uint32_t g = g_mod_arenas.mod_gpu_dma_memory_used;
    if (m == 0 && g == 0) return 0;
    return (m * 16777619u) ^ g ^ 0x4D4F4402u;
}

void render_pass_store(uint32_t address, uint32_t value, uint32_t width) {
    const uint32_t p = address & 0x1FFFFFFF;
    if (address <= 0xBFFFFFFF && p >= g_memory_bus.g_psx_ram_size && p >= 0x800000) {
        uint8_t* base = nullptr;
        uint32_t offset = 0;
        uint32_t bit_base = 0;
        const uint32_t gpu_offset = (address & 0xFFFFFF) - kGpuDmaPhys;
        // The range test on p comes first, as gpu_offset is meaningful only for physical
        // 0x00800000 to 0x00FFFFFF. A store reaching past the used mark matches neither arena and
        // takes the general path below.
        if (p <= 0xFFFFFF && g_mod_arenas.mod_gpu_dma_memory_used <= kGpuDmaCapacity &&
            gpu_offset < g_mod_arenas.mod_gpu_dma_memory_used &&
            g_mod_arenas.mod_gpu_dma_memory_used - gpu_offset >= width) {
            base = s_gpu_dma_memory;
            offset = gpu_offset;
            bit_base = kGpuDmaBitBase;
        } else if (p >= 0x1F000000 && p - 0x1F000000 < g_mod_arenas.mod_memory_used &&
                   g_mod_arenas.mod_memory_used - (p - 0x1F000000) >= width) {
            base = s_mod_memory;
            offset = p - 0x1F000000;
        }
        if (base != nullptr) {
            // A store whose page cannot be saved is dropped, as rollback could not undo it.
            if (!journal_range(base, bit_base, offset, width)) return;
            for (uint32_t i = 0; i < width; ++i)
                base[offset + i] = static_cast<uint8_t>(value >> (8 * i));
            return;
        }
    }
    PsxRenderPassStoreTarget target{};
    target.ram = ram;
    target.ram_size = g_memory_bus.g_psx_ram_size;
    target.scratchpad = scratchpad;
    target.scratchpad_len = 1024;
    const uint32_t sr = memory_get_sr();
    // Bit 16 of the status register isolates the cache on this CPU. It concerns the CPU's own
    // stores, so DMA and host stores in progress are not treated as isolated.
    target.isolated =
        (sr & 0x10000) && g_dma_exec_depth == 0 && g_memory_bus.g_host_store_depth == 0;
    target.device_write = render_pass_mmio_write;
    if (target.isolated) {
        if (g_ls_mode == 1) ls_shadow_record_unreplayable();
        psx_icache_isc_store(g_memory_bus.cache_ctrl, address, value);
        if ((g_memory_bus.cache_ctrl & 0x81) == 0x80)
            for (uint32_t i = 0; i < width; ++i)
                scratchpad[(address + i) & 0x3FF] = static_cast<uint8_t>(value >> (8 * i));
    }
    const int result = render_pass_store_to(&target, address, value, width);
    // Results 0 to 5 select a counter; other values count nothing.
    if (result >= 0 && result < 6) ++g_mod_arenas.g_render_pass_dropped_writes[result];
}

void render_pass_mod_arenas_rollback() {
    // Each pop clears the page's bit, so the next write to that page saves it afresh. No page is
    // in the log twice, so the order of restoring does not affect the result.
    while (g_mod_arenas.s_rp_mod_n > 0) {
        const RpModPageSave& save = g_mod_arenas.s_rp_mod_log[--g_mod_arenas.s_rp_mod_n];
        std::memcpy(save.page, save.bytes, kPageBytes);
        g_mod_arenas.s_rp_mod_bits[save.bit >> 3] &= static_cast<uint8_t>(~(1u << (save.bit & 7)));
    }
}

uint64_t render_pass_mod_arenas_hash() {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < g_mod_arenas.mod_memory_used; ++i)
        h = (h ^ s_mod_memory[i]) * 0x100000001B3ull;
    // Continues from the general arena's hash, so both used parts form one byte stream.
    for (uint32_t i = 0; i < g_mod_arenas.mod_gpu_dma_memory_used; ++i)
        h = (h ^ s_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}
