/*
 * Replays a guest frame-counter query step by step against the cycle, instruction-cache, memory
 * and interrupt helpers, then sets pc to the return address. A call comes either through the try
 * function, which supplies the configured addresses, or straight to the enter function with the
 * caller's own. Enter first decides whether to refuse, while guest registers are still as the
 * caller left them; once it accepts, it may move guest time forward and then charges the steps in
 * guest order. One static record holds the configuration, switches, site lists and counts that
 * these functions share. Configuration must precede try, which otherwise matches nothing.
 */
#include "psx/core/psx_vsync_query_hle.h"

#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_precise_slice.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <cstdio>

namespace {

constexpr int kMaxSites = 48;
constexpr uint32_t kTimer1Count = 0x1F801110;
constexpr uint32_t kCounterPage = 0x80090000; // the lui of every pointer load in the function
constexpr uint32_t kMinHorizon = 65;
constexpr uint32_t kMaxHorizon = 1200000;

struct Sites {
    uint32_t list[kMaxSites];
    int count = 0;
    bool contains(uint32_t a) const {
        for (int i = 0; i < count; ++i)
            if (list[i] == a) return true;
        return false;
    }
    void add(uint32_t a) {
        // Zero, duplicates and additions to a full list are dropped without notice, so count stays
        // within 0..kMaxSites and contains never scans past the array.
        if (a == 0 || contains(a) || count >= kMaxSites) return;
        list[count++] = a;
    }
};

// The query's record: the configured function and pointers, the switches, the event-horizon
// sites and the counts. A reset starts it afresh.
struct VsyncQueryRecord {
    uint32_t s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
    int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
    Sites s_horizon_sites, s_extra_horizon_sites;
    // Each entry adds one to s_calls and one to exactly one of s_handled and the three fallback
    // counts, so s_calls is their sum.
    uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout,
        s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;
};

// Constant initialisation makes the record usable by code that runs during other static
// initialisers; the empty braces zero the members that have no initialiser.
constinit VsyncQueryRecord s_vsync_query{};

constexpr uint32_t bit(uint32_t r) {
    return 1u << r;
}

// Lets guest time jump ahead to the next device event while a disc load runs.
void event_horizon(uint32_t ra) {
    const bool site = s_vsync_query.s_horizon_sites.contains(ra);
    // An address in both lists counts as an ordinary site, so the extra switch cannot turn it off.
    const bool extra = !site && s_vsync_query.s_extra_horizon_sites.contains(ra);
    if (!s_vsync_query.s_horizon_enabled || !cdrom_load_in_progress() ||
        !(s_vsync_query.s_horizon_any || site || (extra && s_vsync_query.s_extra_horizon_enabled)))
        return;
    uint32_t d = cycles_to_next_event();
    // When the nearest event is too close to be worth a jump, the drive's interrupt is tried
    // instead. With d = 10 and cd = 5000 the jump is 5000 cycles; with cd = 64 d stays 10 and the
    // next test refuses it. 0xFFFFFFFF is never taken as a distance.
    if (d < kMinHorizon) {
        const uint32_t cd = cdrom_cycles_to_irq(0xFF);
        if (cd >= kMinHorizon && cd <= 0xFFFFFFFEu) d = cd;
    }
    if (d < kMinHorizon || d > kMaxHorizon) return;
    psx_advance_cycles(d);
    if (extra) {
        ++s_vsync_query.s_extra_horizon_hits;
        s_vsync_query.s_extra_horizon_cycles += d;
    } else {
        ++s_vsync_query.s_horizon_hits;
        s_vsync_query.s_horizon_cycles += d;
    }
}

void store(CPUState* cpu, uint32_t pc, uint32_t address, uint32_t value, uint32_t mask) {
    psx_cyc_step(cpu, mask);
    // Set before the write, so that anything consulting it during write32 finds this store's guest
    // address.
    g_debug_last_store_pc = pc;
    cpu->write32(address, value);
}

} // namespace

void psx_vsync_query_hle_configure(uint32_t function, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache) {
    s_vsync_query.s_cfg_func = function;
    s_vsync_query.s_cfg_counter = counter;
    s_vsync_query.s_cfg_gpustat_ptr = gpustat_ptr;
    s_vsync_query.s_cfg_timer1_ptr = timer1_ptr;
    s_vsync_query.s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t target) {
    // The zero test keeps an unconfigured record from matching a target of 0.
    if (s_vsync_query.s_cfg_func == 0 || target != s_vsync_query.s_cfg_func) return 0;
    return psx_vsync_query_hle_enter(
        cpu, s_vsync_query.s_cfg_func, s_vsync_query.s_cfg_counter, s_vsync_query.s_cfg_gpustat_ptr,
        s_vsync_query.s_cfg_timer1_ptr, s_vsync_query.s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t f, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    ++s_vsync_query.s_calls;
    // Only an argument of -1 is handled. A disabled shortcut is counted under the same fallback as
    // any other argument.
    if (!s_vsync_query.s_enabled || cpu->gpr[PSX_REG_A0] != 0xFFFFFFFFu) {
        ++s_vsync_query.s_fallback_mode;
        return 0;
    }
    if (g_precise_slices.g_precise_mode) {
        ++s_vsync_query.s_fallback_diagnostic;
        return 0;
    }
    // The steps below charge the two device reads at fixed addresses, which holds only while the
    // guest's pointers contain those addresses.
    if (psx_guest_read_word(gpustat_ptr) != kPsxIoGpuStatus ||
        psx_guest_read_word(timer1_ptr) != kTimer1Count) {
        ++s_vsync_query.s_fallback_layout;
        return 0;
    }
    ++s_vsync_query.s_handled;
    uint32_t* r = cpu->gpr;
    // Time jumps before the first step is charged, so the counter load further down sees whatever
    // the elapsed events did to guest memory.
    event_horizon(r[PSX_REG_RA]);

    constexpr uint32_t v0 = 2, v1 = 3, s0 = 16, s1 = 17, sp = 29, ra = 31;
    // The masks passed with each step name the registers it reads, and the fetches follow the
    // guest's 16-byte groups. Reordering or merging steps would change the timing.
    psx_icache_fetch(cpu, f);
    psx_cyc_step(cpu, 0);
    r[v0] = psx_cyc_load_word(cpu, gpustat_ptr, v0, bit(v0));
    psx_cyc_step(cpu, 0);
    r[v1] = psx_cyc_load_word(cpu, timer1_ptr, v1, bit(v1));

    psx_icache_fetch(cpu, f + 16);
    psx_cyc_step(cpu, bit(sp));
    r[sp] -= 32;
    store(cpu, f + 20, r[sp] + 24, r[ra], bit(sp) | bit(ra));
    store(cpu, f + 24, r[sp] + 20, r[s1], bit(sp) | bit(s1));
    store(cpu, f + 28, r[sp] + 16, r[s0], bit(sp) | bit(s0));

    psx_icache_fetch(cpu, f + 32);
    // Both device reads are charged but not made, and zeros stand in for their values. The caller
    // sees neither: s0 is reloaded from the stack and v0 is replaced by the counter.
    psx_cyc_load_word_timing_only(cpu, kPsxIoGpuStatus, s0, bit(v0));
    psx_cyc_load_word_timing_only(cpu, kTimer1Count, v0, bit(v1));
    r[s0] = 0;
    r[v0] = 0;
    psx_cyc_step(cpu, 0);
    r[v1] = psx_cyc_load_word(cpu, timer1_cache, v1, bit(v1));

    psx_icache_fetch(cpu, f + 48);
    psx_cyc_step(cpu, bit(v0) | bit(v1));
    // With v0 at 0 this negates the cached timer word: 0x1234 gives v0 = 0xFFFFEDCC and s1 =
    // 0xEDCC.
    r[v0] = r[v0] - r[v1];
    psx_cyc_step(cpu, bit(v0));
    r[s1] = r[v0] & 0xFFFF;
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0);

    psx_check_interrupts_at(cpu, f + 64);
    psx_icache_fetch(cpu, f + 64);
    psx_cyc_step(cpu, 0);
    r[v0] = kCounterPage;
    // This is the query's result; nothing below writes v0 again.
    r[v0] = psx_cyc_load_word(cpu, counter, v0, bit(v0));
    psx_cyc_step(cpu, 0);

    psx_check_interrupts_at(cpu, f + 304);
    psx_icache_fetch(cpu, f + 304);
    // The saved registers come back through charged guest loads relative to sp, so sp may be
    // raised only after all three.
    r[ra] = psx_cyc_load_word(cpu, r[sp] + 24, ra, bit(sp));
    r[s1] = psx_cyc_load_word(cpu, r[sp] + 20, s1, bit(sp));
    r[s0] = psx_cyc_load_word(cpu, r[sp] + 16, s0, bit(sp));
    psx_cyc_step(cpu, bit(sp));
    r[sp] += 32;

    psx_icache_fetch(cpu, f + 320);
    psx_cyc_step(cpu, bit(ra));
    psx_check_interrupts_at(cpu, r[ra]);
    cpu->pc = r[ra];
    return 1;
}

int psx_vsync_query_hle_set_enabled(int on) {
    return s_vsync_query.s_enabled = on ? 1 : 0;
}

int psx_vsync_query_hle_set_horizon_enabled(int on) {
    return s_vsync_query.s_horizon_enabled = on ? 1 : 0;
}

int psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
    return s_vsync_query.s_extra_horizon_enabled = on ? 1 : 0;
}

int psx_vsync_query_hle_set_horizon_any(int on) {
    return s_vsync_query.s_horizon_any = on ? 1 : 0;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address) {
    s_vsync_query.s_horizon_sites.add(return_address);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address) {
    s_vsync_query.s_extra_horizon_sites.add(return_address);
}

int psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // uint64_t may be unsigned long on some platforms, while %llu requires unsigned long long.
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const int n = std::snprintf(
        buffer, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
        "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
        "\"fallback_layout\":%llu,\"horizon_sites\":%d,\"horizon_hits\":%llu,"
        "\"horizon_cycles\":%llu,\"extra_horizon_sites\":%d,\"extra_horizon_hits\":%llu,"
        "\"extra_horizon_cycles\":%llu",
        s_vsync_query.s_enabled, s_vsync_query.s_horizon_enabled,
        s_vsync_query.s_extra_horizon_enabled, s_vsync_query.s_horizon_any,
        u(s_vsync_query.s_calls), u(s_vsync_query.s_handled), u(s_vsync_query.s_fallback_mode),
        u(s_vsync_query.s_fallback_diagnostic), u(s_vsync_query.s_fallback_layout),
        s_vsync_query.s_horizon_sites.count, u(s_vsync_query.s_horizon_hits),
        u(s_vsync_query.s_horizon_cycles), s_vsync_query.s_extra_horizon_sites.count,
        u(s_vsync_query.s_extra_horizon_hits), u(s_vsync_query.s_extra_horizon_cycles));
    if (n < 0) return 0;
    // snprintf reports the full length even when it truncates. The result is the characters
    // actually stored, without the terminator: a size of 100 yields at most 99. The text is a list
    // of members with no enclosing braces.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

// Sums ordinary and extra sites; either pointer may be null when that total is not wanted.
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_vsync_query.s_horizon_hits + s_vsync_query.s_extra_horizon_hits;
    if (cycles) *cycles = s_vsync_query.s_horizon_cycles + s_vsync_query.s_extra_horizon_cycles;
}

void psx_vsync_query_hle_reset() {
    s_vsync_query = {};
}
