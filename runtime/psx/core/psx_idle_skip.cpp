#include "psx/core/psx_idle_skip.h"

#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_env.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_precise_slice.h"
#include "psx_cycles.h"
#include "savestate/psx_netplay.h"
#include "savestate/savestate_hooks.h"

#include <algorithm>
#include <cstring>

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
int32_t g_idle_note_suppress = 0;

namespace {

constexpr int kMaxSites = 16;
constexpr int kMaxEdges = 8;
constexpr uint32_t kMaxQuantum = 0x8000;
constexpr uint64_t kMaxSkip = 1200000;
constexpr int kNoPattern = -2;
constexpr int kNoRegister = -1;

uint32_t s_idle_sites[kMaxSites];
int s_idle_site_count = 0;
PsxIdleHostWriter s_idle_host_write = nullptr;

// Without a real tracker the detector writes into these and never trusts them.
int32_t s_dummy_track = 0;
uint32_t s_dummy_addr = 0;
uint32_t s_dummy_val = 0;
int32_t* s_track = &s_dummy_track;
uint32_t* s_last_addr = &s_dummy_addr;
uint32_t* s_last_val = &s_dummy_val;
int s_idle_audited_only = 0;

uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
int64_t s_idle_store_addr = -1;
uint32_t s_idle_store_val = 0;
int s_idle_edges = 0;
int s_idle_iter_edges = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0;
uint64_t s_idle_last_mmio = 0;
uint32_t s_idle_quantum = 0;
int s_idle_progress_reg = kNoPattern;
int32_t s_idle_progress_delta = 0;
int s_idle_mem_progress = 0;
uint32_t s_idle_streak = 0;

bool real_tracker() {
    return s_track != &s_dummy_track;
}

void clear_tracking() {
    *s_track = 0;
}

void drop_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kNoPattern;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
}

void reset_detector() {
    s_idle_pc = 0;
    s_idle_have_snap = false;
    s_idle_edges = 0;
    drop_pattern();
}

void forget_candidate() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = false;
    s_idle_edges = 0;
}

void stamp() {
    s_idle_last_cycle = psx_get_cycle_count();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void restart(uint32_t pc) {
    s_idle_pc = pc;
    drop_pattern();
    s_idle_have_snap = false;
    s_idle_store_addr = -1;
    s_idle_edges = 0;
    stamp();
}

void snapshot(const CPUState* cpu) {
    std::memcpy(s_idle_gpr, cpu->gpr, sizeof s_idle_gpr);
    s_idle_hi = cpu->hi;
    s_idle_lo = cpu->lo;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s_idle_site_count; ++i)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

bool storable(uint32_t address) {
    if (address & 3) return false;
    const uint32_t p = address & 0x1FFFFFFF;
    return p < 0x00800000 || (p >= 0x1F800000 && p <= 0x1F8003FF);
}

// Skips the confirmed loop: charges whole iterations up to the next observable event.
void skip(CPUState* cpu, uint32_t pc) {
    const uint32_t q = s_idle_quantum;
    if (s_idle_iter_edges != 0 && !s_idle_mem_progress) return;
    uint32_t h = devices_cycles_to_next_idle_event();
    if (s_idle_iter_edges != 0 || s_idle_mem_progress) {
        const uint64_t now = psx_get_cycle_count();
        const uint64_t lag = now > s_devices_synced_cycle ? now - s_devices_synced_cycle : 0;
        if (lag >= h) return;
        h -= static_cast<uint32_t>(lag);
    }
    if (h <= q) return;
    uint32_t n = s_idle_iter_edges != 0 ? (h - 1) / q : (h + q - 1) / q;
    if (s_idle_progress_reg > 0) {
        const uint32_t v = cpu->gpr[s_idle_progress_reg];
        n = std::min(n, v == 0 ? 0u : v - 1);
    }
    if (s_idle_mem_progress) {
        const uint32_t w = s_idle_store_val;
        n = std::min(n, w < 2 ? 0u : w - 1);
    }
    const uint64_t cycles = static_cast<uint64_t>(q) * n;
    if (n == 0 || cycles > kMaxSkip) return;
    if (s_idle_progress_reg > 0) cpu->gpr[s_idle_progress_reg] -= n;
    if (s_idle_mem_progress)
        s_idle_host_write(static_cast<uint32_t>(s_idle_store_addr), s_idle_store_val - n);
    ++psx_core_internal::g_sched.stats.g_idle_skip_count;
    psx_core_internal::g_sched.stats.g_idle_skip_cycles += cycles;
    psx_core_internal::g_sched.stats.g_idle_skip_last_pc = pc;
    psx_core_internal::g_sched.stats.g_idle_skip_last_quantum = q;
    psx_advance_cycles(static_cast<uint32_t>(cycles));
    s_idle_streak = 0;
    snapshot(cpu);
    if (!s_idle_mem_progress) s_idle_store_addr = -1;
    s_idle_store_val -= n;
    s_idle_have_snap = true;
    stamp();
}

} // namespace

void psx_idle_skip_resync_after_restore(uint64_t cycle) {
    reset_detector();
    s_idle_last_cycle = cycle;
}

PsxIdleSkipStats psx_idle_skip_stats() {
    const auto& s = psx_core_internal::g_sched.stats;
    return {s.g_idle_skip_count, s.g_idle_skip_cycles, s.g_idle_skip_last_pc,
            s.g_idle_skip_last_quantum};
}

int psx_idle_skip_is_enabled() {
    if (psx_netplay_active() || savestate_hooks().selfcheck_resim_active()) return 0;
    if (g_idle_skip_enabled < 0)
        psx_idle_skip_set_enabled(psx_env_on_if_one_prefix("PSX_IDLE_SKIP"));
    return g_idle_skip_enabled;
}

void psx_idle_skip_set_enabled(int on) {
    g_idle_skip_enabled = on;
    psx_block_end_attention_refresh();
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer) {
    s_idle_host_write = writer;
}

void psx_idle_skip_set_store_tracker(int32_t* flag, uint32_t* address, uint32_t* value) {
    if (flag && address && value) {
        s_track = flag;
        s_last_addr = address;
        s_last_val = value;
    } else {
        s_track = &s_dummy_track;
        s_last_addr = &s_dummy_addr;
        s_last_val = &s_dummy_val;
    }
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count) {
    s_idle_site_count = sites && count > 0 ? std::min(count, kMaxSites) : 0;
    for (int i = 0; i < s_idle_site_count; ++i)
        s_idle_sites[i] = sites[i];
}

void psx_idle_skip_set_audited_only(int flag) {
    reset_detector();
    s_idle_audited_only = flag;
    if (flag) clear_tracking();
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (g_idle_note_suppress || g_ls_replay_active) return;
    if (!psx_idle_skip_is_enabled()) {
        if (s_idle_audited_only) clear_tracking();
        return;
    }
    if (s_idle_audited_only && !is_site(pc)) {
        if (s_idle_pc || s_idle_have_snap || s_idle_edges) reset_detector();
        clear_tracking();
        return;
    }
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget_candidate();
        if (s_idle_audited_only) clear_tracking();
        return;
    }
    const uint32_t head = s_idle_pc ? s_idle_pc : pc;
    if (g_idle_skip_ext < 0) g_idle_skip_ext = psx_env_on_if_one_prefix("PSX_IDLE_SKIP_EXT");
    const bool tracking = g_idle_skip_ext == 1 && s_idle_host_write && real_tracker();
    *s_track = tracking ? 1 : 0;
    const bool counter_site = tracking && is_site(head);
    if (counter_site && s_idle_pc && pc != s_idle_pc && s_idle_edges < kMaxEdges &&
        g_mmio_access_count == s_idle_last_mmio) {
        ++s_idle_edges;
        return;
    }
    const uint64_t stores = g_guest_store_count - s_idle_last_stores;
    int64_t store_addr = -1;
    uint32_t store_val = 0;
    if (stores != 0) {
        if (!counter_site || stores != 1 || !storable(*s_last_addr)) {
            restart(pc);
            return;
        }
        store_addr = *s_last_addr;
        store_val = *s_last_val;
    }
    if (pc != s_idle_pc || g_mmio_access_count != s_idle_last_mmio) {
        restart(pc);
        return;
    }
    if (!s_idle_have_snap) {
        snapshot(cpu);
        s_idle_have_snap = true;
        s_idle_store_addr = store_addr;
        s_idle_store_val = store_val;
        s_idle_iter_edges = s_idle_edges;
        s_idle_edges = 0;
        drop_pattern();
        s_idle_last_cycle = psx_get_cycle_count();
        s_idle_last_stores = g_guest_store_count;
        return;
    }

    bool idle = cpu->hi == s_idle_hi && cpu->lo == s_idle_lo;
    int progress = kNoRegister;
    if (idle) {
        int changed = 0;
        for (int r = 1; r < 32; ++r)
            if (cpu->gpr[r] != s_idle_gpr[r]) {
                ++changed;
                progress = r;
            }
        if (changed > 1 || (changed == 1 && cpu->gpr[progress] != s_idle_gpr[progress] - 1))
            idle = false;
    }
    int mem_progress = 0;
    if (idle) {
        if (store_addr < 0) {
            if (s_idle_store_addr >= 0) idle = false;
        } else if (store_addr != s_idle_store_addr || store_val < 2 ||
                   store_val + 1 != s_idle_store_val ||
                   (progress > 0 && cpu->gpr[progress] != s_idle_gpr[progress])) {
            idle = false;
        } else {
            mem_progress = 1;
        }
    }
    const uint32_t quantum = static_cast<uint32_t>(psx_get_cycle_count() - s_idle_last_cycle);
    const int edges = s_idle_edges;
    const int prev_edges = s_idle_iter_edges;

    // The snapshot always follows the latest iteration.
    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_iter_edges = edges;
    snapshot(cpu);
    s_idle_edges = 0;
    stamp();

    if (!idle || quantum == 0 || quantum > kMaxQuantum) {
        drop_pattern();
        return;
    }
    const bool same = s_idle_progress_reg != kNoPattern && quantum == s_idle_quantum &&
                      progress == s_idle_progress_reg && mem_progress == s_idle_mem_progress &&
                      edges == prev_edges;
    if (!same) {
        s_idle_quantum = quantum;
        s_idle_progress_reg = progress;
        s_idle_progress_delta = progress > 0 ? -1 : 0;
        s_idle_mem_progress = mem_progress;
        s_idle_streak = 1;
        return;
    }
    const uint32_t old_streak = s_idle_streak;
    if (s_idle_streak <= 999999) ++s_idle_streak;
    if (old_streak < 3) return;
    skip(cpu, pc);
}
