// The host's present ledger: what the presents cost while dynamic resolution is on, for the
// host's resolution controller. The presents add on the thread that owns the context; the host
// reads on its own, so every counter is an atomic read and added without ordering.
#include <atomic>
#include <cstdint>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

namespace {

struct LedgerCounters {
    std::atomic<uint64_t> idle_ticks{0}, pass_ticks{0}, pair_ticks{0}, swap_ticks{0}, pairs{0},
        swaps{0};
};
LedgerCounters s_ledger;
// The duration of the last swap counted, so that an interpolated present's own cost leaves it out.
std::atomic<uint64_t> s_dyn_last_swap_ticks{0};

void add(std::atomic<uint64_t>& counter, uint64_t value) {
    counter.fetch_add(value, std::memory_order_relaxed);
}

} // namespace

void gl_ledger_note_swap(uint64_t ticks) {
    if (!g_gl_dynres.s_dyn_on) return;
    add(s_ledger.swap_ticks, ticks);
    add(s_ledger.swaps, 1);
    s_dyn_last_swap_ticks.store(ticks, std::memory_order_relaxed);
}

void gl_ledger_forget_swap() {
    s_dyn_last_swap_ticks.store(0, std::memory_order_relaxed);
}

void gl_ledger_note_idle(uint64_t ticks) {
    if (g_gl_dynres.s_dyn_on) add(s_ledger.idle_ticks, ticks);
}

void gl_ledger_note_pair(uint64_t ticks) {
    if (!g_gl_dynres.s_dyn_on) return;
    const uint64_t swap = s_dyn_last_swap_ticks.load(std::memory_order_relaxed);
    add(s_ledger.pair_ticks, ticks > swap ? ticks - swap : 0);
    add(s_ledger.pairs, 1);
}

void gl_ledger_note_pass(uint64_t ticks) {
    if (g_gl_dynres.s_dyn_on) add(s_ledger.pass_ticks, ticks);
}

void gl_renderer_host_ledger(GlHostLedger* out) {
    if (out == nullptr) return;
    constexpr auto kRelaxed = std::memory_order_relaxed;
    out->interp_source_ticks = s_ledger.idle_ticks.load(kRelaxed);
    out->render_pass_ticks = s_ledger.pass_ticks.load(kRelaxed);
    out->pair_ticks = s_ledger.pair_ticks.load(kRelaxed);
    out->swap_ticks = s_ledger.swap_ticks.load(kRelaxed);
    out->pairs = s_ledger.pairs.load(kRelaxed);
    out->swaps = s_ledger.swaps.load(kRelaxed);
}
