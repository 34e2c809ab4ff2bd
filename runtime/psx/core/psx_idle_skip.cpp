#include "psx/core/psx_idle_skip.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstring>

constinit IdleSkipRecord g_idle_skip{};

namespace {

constexpr int kMaxSites = IdleSkipProcess::kMaxSites;
constexpr int kMaxEdges = 8;
constexpr uint32_t kMaxQuantum = 0x8000;
constexpr uint64_t kMaxSkip = 1200000;
constexpr int kNoPattern = IdleSkipRecord::kNoPattern;
constexpr int kNoRegister = -1;

bool real_tracker() {
    return g_idle_skip.process.s_track != &g_idle_skip.process.s_dummy_track;
}

void clear_tracking() {
    *g_idle_skip.process.s_track = 0;
}

void drop_pattern() {
    g_idle_skip.s_idle_streak = 0;
    g_idle_skip.s_idle_quantum = 0;
    g_idle_skip.s_idle_progress_reg = kNoPattern;
    g_idle_skip.s_idle_progress_delta = 0;
    g_idle_skip.s_idle_mem_progress = 0;
}

void reset_detector() {
    g_idle_skip.s_idle_pc = 0;
    g_idle_skip.s_idle_have_snap = false;
    g_idle_skip.s_idle_edges = 0;
    drop_pattern();
}

void forget_candidate() {
    g_idle_skip.s_idle_pc = 0;
    g_idle_skip.s_idle_streak = 0;
    g_idle_skip.s_idle_have_snap = false;
    g_idle_skip.s_idle_edges = 0;
}

void stamp() {
    g_idle_skip.s_idle_last_cycle = psx_get_cycle_count();
    g_idle_skip.s_idle_last_stores = g_memory_bus.g_guest_store_count;
    g_idle_skip.s_idle_last_mmio = g_mmio.g_mmio_access_count;
}

void restart(uint32_t pc) {
    g_idle_skip.s_idle_pc = pc;
    drop_pattern();
    g_idle_skip.s_idle_have_snap = false;
    g_idle_skip.s_idle_store_addr = -1;
    g_idle_skip.s_idle_edges = 0;
    stamp();
}

void snapshot(const CPUState* cpu) {
    std::memcpy(g_idle_skip.s_idle_gpr, cpu->gpr, sizeof g_idle_skip.s_idle_gpr);
    g_idle_skip.s_idle_hi = cpu->hi;
    g_idle_skip.s_idle_lo = cpu->lo;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < g_idle_skip.process.s_idle_site_count; ++i)
        if (g_idle_skip.process.s_idle_sites[i] == pc) return true;
    return false;
}

bool storable(uint32_t address) {
    if (address & 3) return false;
    const uint32_t p = address & 0x1FFFFFFF;
    return p < 0x00800000 || (p >= 0x1F800000 && p <= 0x1F8003FF);
}

// Skips the confirmed loop: charges whole iterations up to the next observable event.
void skip(CPUState* cpu, uint32_t pc) {
    const uint32_t q = g_idle_skip.s_idle_quantum;
    if (g_idle_skip.s_idle_iter_edges != 0 && !g_idle_skip.s_idle_mem_progress) return;
    uint32_t h = devices_cycles_to_next_idle_event();
    if (g_idle_skip.s_idle_iter_edges != 0 || g_idle_skip.s_idle_mem_progress) {
        const uint64_t now = psx_get_cycle_count();
        const uint64_t lag = now > g_cycle_accounting.s_devices_synced_cycle
                                 ? now - g_cycle_accounting.s_devices_synced_cycle
                                 : 0;
        if (lag >= h) return;
        h -= static_cast<uint32_t>(lag);
    }
    if (h <= q) return;
    uint32_t n = g_idle_skip.s_idle_iter_edges != 0 ? (h - 1) / q : (h + q - 1) / q;
    if (g_idle_skip.s_idle_progress_reg > 0) {
        const uint32_t v = cpu->gpr[g_idle_skip.s_idle_progress_reg];
        n = std::min(n, v == 0 ? 0u : v - 1);
    }
    if (g_idle_skip.s_idle_mem_progress) {
        const uint32_t w = g_idle_skip.s_idle_store_val;
        n = std::min(n, w < 2 ? 0u : w - 1);
    }
    const uint64_t cycles = static_cast<uint64_t>(q) * n;
    if (n == 0 || cycles > kMaxSkip) return;
    if (g_idle_skip.s_idle_progress_reg > 0) cpu->gpr[g_idle_skip.s_idle_progress_reg] -= n;
    if (g_idle_skip.s_idle_mem_progress)
        g_idle_skip.process.s_idle_host_write(static_cast<uint32_t>(g_idle_skip.s_idle_store_addr),
                                              g_idle_skip.s_idle_store_val - n);
    ++psx_core_internal::g_sched.stats.g_idle_skip_count;
    psx_core_internal::g_sched.stats.g_idle_skip_cycles += cycles;
    psx_core_internal::g_sched.stats.g_idle_skip_last_pc = pc;
    psx_core_internal::g_sched.stats.g_idle_skip_last_quantum = q;
    psx_advance_cycles(static_cast<uint32_t>(cycles));
    g_idle_skip.s_idle_streak = 0;
    snapshot(cpu);
    if (!g_idle_skip.s_idle_mem_progress) g_idle_skip.s_idle_store_addr = -1;
    g_idle_skip.s_idle_store_val -= n;
    g_idle_skip.s_idle_have_snap = true;
    stamp();
}

} // namespace

void psx_idle_skip_resync_after_restore(uint64_t cycle) {
    reset_detector();
    g_idle_skip.s_idle_last_cycle = cycle;
}

PsxIdleSkipStats psx_idle_skip_stats() {
    const auto& s = psx_core_internal::g_sched.stats;
    return {s.g_idle_skip_count, s.g_idle_skip_cycles, s.g_idle_skip_last_pc,
            s.g_idle_skip_last_quantum};
}

int psx_idle_skip_is_enabled() {
    if (psx_netplay_active() || savestate_hooks().selfcheck_resim_active()) return 0;
    if (g_idle_skip.process.g_idle_skip_enabled < 0)
        psx_idle_skip_set_enabled(fenwarp_switch::PSX_IDLE_SKIP().value_or(false) ? 1 : 0);
    return g_idle_skip.process.g_idle_skip_enabled;
}

void psx_idle_skip_set_enabled(int on) {
    g_idle_skip.process.g_idle_skip_enabled = on;
    psx_block_end_attention_refresh();
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer) {
    g_idle_skip.process.s_idle_host_write = writer;
}

void psx_idle_skip_set_store_tracker(int32_t* flag, uint32_t* address, uint32_t* value) {
    if (flag && address && value) {
        g_idle_skip.process.s_track = flag;
        g_idle_skip.process.s_last_addr = address;
        g_idle_skip.process.s_last_val = value;
    } else {
        g_idle_skip.process.s_track = &g_idle_skip.process.s_dummy_track;
        g_idle_skip.process.s_last_addr = &g_idle_skip.process.s_dummy_addr;
        g_idle_skip.process.s_last_val = &g_idle_skip.process.s_dummy_val;
    }
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count) {
    g_idle_skip.process.s_idle_site_count = sites && count > 0 ? std::min(count, kMaxSites) : 0;
    for (int i = 0; i < g_idle_skip.process.s_idle_site_count; ++i)
        g_idle_skip.process.s_idle_sites[i] = sites[i];
}

void psx_idle_skip_set_audited_only(int flag) {
    reset_detector();
    g_idle_skip.process.s_idle_audited_only = flag;
    if (flag) clear_tracking();
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (g_idle_skip.g_idle_note_suppress || g_ls_replay_active) return;
    if (!psx_idle_skip_is_enabled()) {
        if (g_idle_skip.process.s_idle_audited_only) clear_tracking();
        return;
    }
    if (g_idle_skip.process.s_idle_audited_only && !is_site(pc)) {
        if (g_idle_skip.s_idle_pc || g_idle_skip.s_idle_have_snap || g_idle_skip.s_idle_edges)
            reset_detector();
        clear_tracking();
        return;
    }
    if (pc == 0 || psx_get_in_exception() || g_dispatch.g_psx_call_bail ||
        g_precise_slices.g_precise_mode || g_ls_mode) {
        forget_candidate();
        if (g_idle_skip.process.s_idle_audited_only) clear_tracking();
        return;
    }
    const uint32_t head = g_idle_skip.s_idle_pc ? g_idle_skip.s_idle_pc : pc;
    if (g_idle_skip.process.g_idle_skip_ext < 0)
        g_idle_skip.process.g_idle_skip_ext = fenwarp_switch::PSX_IDLE_SKIP_EXT().value_or(false);
    const bool tracking = g_idle_skip.process.g_idle_skip_ext == 1 &&
                          g_idle_skip.process.s_idle_host_write && real_tracker();
    *g_idle_skip.process.s_track = tracking ? 1 : 0;
    const bool counter_site = tracking && is_site(head);
    if (counter_site && g_idle_skip.s_idle_pc && pc != g_idle_skip.s_idle_pc &&
        g_idle_skip.s_idle_edges < kMaxEdges &&
        g_mmio.g_mmio_access_count == g_idle_skip.s_idle_last_mmio) {
        ++g_idle_skip.s_idle_edges;
        return;
    }
    const uint64_t stores = g_memory_bus.g_guest_store_count - g_idle_skip.s_idle_last_stores;
    int64_t store_addr = -1;
    uint32_t store_val = 0;
    if (stores != 0) {
        if (!counter_site || stores != 1 || !storable(*g_idle_skip.process.s_last_addr)) {
            restart(pc);
            return;
        }
        store_addr = *g_idle_skip.process.s_last_addr;
        store_val = *g_idle_skip.process.s_last_val;
    }
    if (pc != g_idle_skip.s_idle_pc || g_mmio.g_mmio_access_count != g_idle_skip.s_idle_last_mmio) {
        restart(pc);
        return;
    }
    if (!g_idle_skip.s_idle_have_snap) {
        snapshot(cpu);
        g_idle_skip.s_idle_have_snap = true;
        g_idle_skip.s_idle_store_addr = store_addr;
        g_idle_skip.s_idle_store_val = store_val;
        g_idle_skip.s_idle_iter_edges = g_idle_skip.s_idle_edges;
        g_idle_skip.s_idle_edges = 0;
        drop_pattern();
        g_idle_skip.s_idle_last_cycle = psx_get_cycle_count();
        g_idle_skip.s_idle_last_stores = g_memory_bus.g_guest_store_count;
        return;
    }

    bool idle = cpu->hi == g_idle_skip.s_idle_hi && cpu->lo == g_idle_skip.s_idle_lo;
    int progress = kNoRegister;
    if (idle) {
        int changed = 0;
        for (int r = 1; r < 32; ++r)
            if (cpu->gpr[r] != g_idle_skip.s_idle_gpr[r]) {
                ++changed;
                progress = r;
            }
        if (changed > 1 ||
            (changed == 1 && cpu->gpr[progress] != g_idle_skip.s_idle_gpr[progress] - 1))
            idle = false;
    }
    int mem_progress = 0;
    if (idle) {
        if (store_addr < 0) {
            if (g_idle_skip.s_idle_store_addr >= 0) idle = false;
        } else if (store_addr != g_idle_skip.s_idle_store_addr || store_val < 2 ||
                   store_val + 1 != g_idle_skip.s_idle_store_val ||
                   (progress > 0 && cpu->gpr[progress] != g_idle_skip.s_idle_gpr[progress])) {
            idle = false;
        } else {
            mem_progress = 1;
        }
    }
    const uint32_t quantum =
        static_cast<uint32_t>(psx_get_cycle_count() - g_idle_skip.s_idle_last_cycle);
    const int edges = g_idle_skip.s_idle_edges;
    const int prev_edges = g_idle_skip.s_idle_iter_edges;

    // The snapshot always follows the latest iteration.
    g_idle_skip.s_idle_store_addr = store_addr;
    g_idle_skip.s_idle_store_val = store_val;
    g_idle_skip.s_idle_iter_edges = edges;
    snapshot(cpu);
    g_idle_skip.s_idle_edges = 0;
    stamp();

    if (!idle || quantum == 0 || quantum > kMaxQuantum) {
        drop_pattern();
        return;
    }
    const bool same = g_idle_skip.s_idle_progress_reg != kNoPattern &&
                      quantum == g_idle_skip.s_idle_quantum &&
                      progress == g_idle_skip.s_idle_progress_reg &&
                      mem_progress == g_idle_skip.s_idle_mem_progress && edges == prev_edges;
    if (!same) {
        g_idle_skip.s_idle_quantum = quantum;
        g_idle_skip.s_idle_progress_reg = progress;
        g_idle_skip.s_idle_progress_delta = progress > 0 ? -1 : 0;
        g_idle_skip.s_idle_mem_progress = mem_progress;
        g_idle_skip.s_idle_streak = 1;
        return;
    }
    const uint32_t old_streak = g_idle_skip.s_idle_streak;
    if (g_idle_skip.s_idle_streak <= 999999) ++g_idle_skip.s_idle_streak;
    if (old_streak < 3) return;
    skip(cpu, pc);
}
