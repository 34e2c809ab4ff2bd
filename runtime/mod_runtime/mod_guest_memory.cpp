// Guest memory for plugins: reads, writes and arena allocations through the guest bus, with the
// host-output rule on top. In an own-features netplay plan a host-output plugin must not change
// guest state: inside its scope reads are side-effect-free peeks, writes are dropped and
// allocations fail; its writes are dropped outside that scope too.
#include "mod_runtime/mod_call_bracket.h"
#include "mod_runtime/mod_runtime_state.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx_cycles.h"
#include "psx_mod_plugin.h"

namespace {

using namespace FenwarpV4;

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kHalfMask = 0xFFFF;

bool in_host_output_scope() {
    return mod_host_output_depth() > 0 && runtime_mods().own_view_plan;
}

bool write_blocked() {
    const RuntimeMods& rt = runtime_mods();
    if (mod_host_output_depth() > 0) return rt.own_view_plan;
    return rt.own_view_plan && rt.current_plugin != nullptr &&
           rt.current_plugin->netplay_host_output;
}

uint32_t peek_shifted(uint32_t address, uint32_t lane_mask) {
    uint32_t word = 0;
    if (!psx_peek_word(address & ~(kWordBytes - 1), &word)) return 0;
    return word >> (8 * (address & lane_mask));
}

} // namespace

uint32_t psx_mod_read_byte(uint32_t address) {
    if (in_host_output_scope()) return peek_shifted(address, 3) & kByteMask;
    return psx_read_byte(address);
}

uint32_t psx_mod_read_half(uint32_t address) {
    if (in_host_output_scope()) return peek_shifted(address, 2) & kHalfMask;
    return psx_read_half(address);
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (in_host_output_scope()) return peek_shifted(address, 0);
    return psx_read_word(address);
}

void psx_mod_write_byte(uint32_t address, uint32_t value) {
    if (!write_blocked()) psx_host_write_byte(address, value & kByteMask);
}

void psx_mod_write_half(uint32_t address, uint32_t value) {
    if (!write_blocked()) psx_host_write_half(address, value & kHalfMask);
}

void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!write_blocked()) psx_host_write_word(address, value);
}

void psx_mod_write_code_word(uint32_t address, uint32_t value) {
    if (write_blocked()) return;
    psx_host_write_word(address, value);
    dirty_ram_mark_executable_range(address & kPhysicalMask, kWordBytes);
}

int psx_mod_host_output_scope() {
    return in_host_output_scope() ? 1 : 0;
}

uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return in_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return in_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}
