#include "psx/core/psx_timers.h"

#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_service.h"
#include "psx/core/psx_device_state.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_video_timing.h"
#include "psx/trace/event_ring.h"

#include <algorithm>

namespace psx_core_internal {
RootCounters g_timers;
}
using psx_core_internal::g_timers;

namespace {

constexpr uint32_t kBase = 0x1F801100;
constexpr uint32_t kEnd = 0x1F80112F;
constexpr int kLine[3] = {4, 5, 6};
constexpr uint32_t kAllLines = 0x70; // the three counters' interrupt lines

constexpr uint32_t kResetOnTarget = 1u << 3;
constexpr uint32_t kIrqOnTarget = 1u << 4;
constexpr uint32_t kIrqOnWrap = 1u << 5;
constexpr uint32_t kRepeat = 1u << 6;
constexpr uint32_t kToggle = 1u << 7;
constexpr uint32_t kIrqInactive = 1u << 10;
constexpr uint32_t kReachedTarget = 1u << 11;
constexpr uint32_t kReachedWrap = 1u << 12;
// A write of the count or the mode holds the counter at the written value (0 for the mode) for
// two ticks before it counts on. For a counter on the system clock the hold is kept in its
// carried-cycles word, which only divided clock sources use otherwise (and which a save state
// keeps); a divided source starts without one.
constexpr uint32_t kWriteHoldTicks = 2;

// Cycles per tick of the counter's clock source at a line length; 1 for the system clock.
[[gnu::always_inline]] inline uint32_t divisor_at(int n, uint32_t hblank) {
    const uint32_t mode = g_timers.timers[n].mode;
    if (n == 0) return (mode & 0x100) ? 5 : 1;
    if (n == 1) return (mode & 0x100) ? std::max<uint32_t>(hblank, 1) : 1;
    return (mode & 0x200) ? 8 : 1;
}

[[gnu::always_inline]] inline uint32_t divisor(int n) {
    return divisor_at(n, g_video_timing.g_psx_hblank_cycles);
}

void handle_event(int n) {
    PsxRootCounter& t = g_timers.timers[n];
    ++g_timers.stats.g_timer_irq_fired[n];
    if (!(t.mode & kToggle)) {
        t.mode &= ~kIrqInactive;
        psx_irq_raise(kLine[n], static_cast<uint32_t>(n));
        t.mode |= kIrqInactive;
    } else {
        t.toggle ^= 1;
        if (t.toggle) {
            t.mode &= ~kIrqInactive;
            psx_irq_raise(kLine[n], static_cast<uint32_t>(n));
        } else {
            t.mode |= kIrqInactive;
        }
    }
    if (!(t.mode & kRepeat)) t.mode &= ~(kIrqOnTarget | kIrqOnWrap | kRepeat);
    event_ring_record_aux(EVENT_DEQ, static_cast<uint8_t>(0x18 + n), t.count);
}

uint32_t to_target(const PsxRootCounter& t) {
    return t.target == t.count ? 0x10000u : static_cast<uint16_t>(t.target - t.count);
}

// Advances counter n by ticks; false when a target or a wrap was reached.
bool step_ticks(int n, uint64_t ticks) {
    PsxRootCounter& t = g_timers.timers[n];
    if (ticks < to_target(t) && ticks < 0x10000u - t.count) {
        t.count = static_cast<uint16_t>(t.count + ticks); // neither target nor wrap is reached
        return true;
    }
    while (ticks > 0) {
        const uint32_t tt = to_target(t);
        const uint32_t tw = 0x10000u - t.count;
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>({ticks, tt, tw}));
        const uint32_t old = t.count;
        t.count = static_cast<uint16_t>(old + step);
        if (step == tt) {
            t.mode |= kReachedTarget;
            if (t.mode & kIrqOnTarget) handle_event(n);
            if (t.mode & kResetOnTarget) t.count = 0;
        }
        if (old + step >= 0x10000u) {
            t.mode |= kReachedWrap;
            if (t.mode & kIrqOnWrap) handle_event(n);
        }
        ticks -= step;
    }
    return false;
}

// Advances counter n's clock by cycles at a line length; false when a target or a wrap was
// reached.
[[gnu::always_inline]] inline bool advance_counter(int n, uint32_t cycles, uint32_t hblank) {
    uint64_t ticks = cycles;
    uint32_t& carried = g_timers.timer_frac[n];
    if (const uint32_t d = divisor_at(n, hblank); d != 1) {
        const uint64_t sum = static_cast<uint64_t>(carried) + cycles;
        ticks = sum / d;
        carried = static_cast<uint32_t>(sum % d);
    } else if (carried != 0) { // the hold after a write
        const uint32_t held = std::min(carried, cycles);
        carried -= held;
        ticks -= held;
    }
    return step_ticks(n, ticks);
}

// Cycles until counter n has counted ticks more: ticks * d less the cycles carried, or on the
// system clock plus the hold left.
[[gnu::always_inline]] inline uint64_t cycles_for_ticks(int n, uint32_t ticks, uint32_t hblank) {
    const uint32_t d = divisor_at(n, hblank);
    const uint64_t cycles = static_cast<uint64_t>(ticks) * d;
    const uint32_t carried = g_timers.timer_frac[n];
    if (d == 1) return cycles + carried;
    return cycles > carried ? cycles - carried : 0;
}

void hold_after_write(uint32_t n) {
    if (divisor(static_cast<int>(n)) == 1) g_timers.timer_frac[n] = kWriteHoldTicks;
}

// Counts the cycles held back. None of them reached a target or a wrap, and ticks and carried
// cycles add up alike in one step or in many, so the counters end as they would have.
void count_lag() {
    const uint32_t lag = g_timers.lag;
    if (lag == 0) return;
    g_timers.lag = 0;
    g_timers.quiet_horizon_known = false;
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n)
        advance_counter(n, lag, g_timers.lag_hblank);
}

// Cycles from the counted state within which no counter reaches its target or wraps: a counter
// needing k ticks of d cycles with c cycles carried gets there after k * d - c (none when a
// shorter line length left more carried cycles than that).
uint32_t quiet_horizon(uint32_t hblank) {
    uint64_t best = UINT32_MAX;
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
        const PsxRootCounter& t = g_timers.timers[n];
        const uint32_t ticks = std::min(to_target(t), 0x10000u - t.count);
        best = std::min<uint64_t>(best, cycles_for_ticks(n, ticks, hblank));
    }
    return static_cast<uint32_t>(best);
}

void forget_irq_distance() {
    g_timers.irq_distance_known = false;
}

} // namespace

void timers_init() {
    psx_devices_distance_forget(); // the counters' nearest interrupt moves
    // The event counts are statistics and survive.
    const psx_core_internal::RootCounterStats stats = g_timers.stats;
    g_timers = {};
    g_timers.stats = stats;
}

uint32_t timers_read(uint32_t address) {
    if (address < kBase || address > kEnd) return 0;
    count_lag();
    PsxRootCounter& t = g_timers.timers[(address - kBase) >> 4];
    switch (address & 0xF) {
    case 0x0:
        return t.count;
    case 0x4: {
        const uint32_t v = t.mode;
        t.mode &= ~(kReachedTarget | kReachedWrap);
        return v;
    }
    case 0x8:
        return t.target;
    default:
        return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < kBase || address > kEnd) return;
    psx_devices_distance_forget(); // the counters' nearest interrupt moves
    const uint32_t n = (address - kBase) >> 4;
    PsxRootCounter& t = g_timers.timers[n];
    count_lag();
    g_timers.quiet_horizon_known = false;
    forget_irq_distance();
    switch (address & 0xF) {
    case 0x0:
        t.count = static_cast<uint16_t>(value);
        hold_after_write(n);
        break;
    case 0x4:
        t.mode = (value & 0x3FF) | kIrqInactive;
        t.count = 0;
        t.toggle = 0;
        g_timers.timer_frac[n] = 0;
        hold_after_write(n);
        event_ring_record_aux(EVENT_ENQ, static_cast<uint8_t>(0x18 + n), t.target);
        break;
    case 0x8:
        t.target = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
}

// Everything but holding the cycles back within a known horizon at the same line length.
void psx_core_internal::timers_advance_rest(uint32_t cycles) {
    // Cycles held back passed at one line length; another one counts them first.
    if (g_video_timing.g_psx_hblank_cycles != g_timers.lag_hblank) {
        count_lag();
        g_timers.quiet_horizon_known = false;
        g_timers.lag_hblank = g_video_timing.g_psx_hblank_cycles;
    }
    if (!g_timers.quiet_horizon_known) {
        g_timers.quiet_horizon = quiet_horizon(g_timers.lag_hblank);
        g_timers.quiet_horizon_known = true;
    }
    bool quiet = true;
    const uint64_t held = static_cast<uint64_t>(g_timers.lag) + cycles;
    if (held < g_timers.quiet_horizon) {
        g_timers.lag = static_cast<uint32_t>(held); // no target and no wrap within them
    } else {
        count_lag();
        g_timers.quiet_horizon_known = false;
#pragma GCC unroll 3
        for (int n = 0; n < 3; ++n)
            quiet &= advance_counter(n, cycles, g_timers.lag_hblank);
    }
    psx_core_internal::timers_keep_irq_distance(quiet, cycles);
}

void timers_advance(uint32_t cycles) {
    psx_core_internal::timers_advance_by(cycles);
}

namespace {

// The distance worked out from the counted state, kept when it covers every line.
[[gnu::noinline]] uint32_t worked_out_irq_distance(uint32_t source_mask, bool all) {
    count_lag();
    uint64_t best = UINT32_MAX;
#pragma GCC unroll 3
    for (int n = 0; n < 3; ++n) {
        if (!(source_mask & (1u << (4 + n)))) continue;
        const PsxRootCounter& t = g_timers.timers[n];
        if (!(t.mode & (kIrqOnTarget | kIrqOnWrap))) continue;
        const uint32_t tw = 0x10000u - t.count;
        uint32_t ticks = tw;
        if (t.mode & kIrqOnTarget)
            ticks = (t.mode & kIrqOnWrap) ? std::min(to_target(t), tw) : to_target(t);
        const uint64_t dist = cycles_for_ticks(n, ticks, g_video_timing.g_psx_hblank_cycles);
        best = std::min<uint64_t>(best, std::min<uint64_t>(dist, UINT32_MAX));
    }
    if (all) {
        g_timers.irq_distance = static_cast<uint32_t>(best);
        g_timers.irq_distance_hblank = g_video_timing.g_psx_hblank_cycles;
        g_timers.irq_distance_known = true;
    }
    return static_cast<uint32_t>(best);
}

} // namespace

uint32_t timers_cycles_to_irq(uint32_t source_mask) {
    const bool all = (source_mask & kAllLines) == kAllLines;
    if (all && g_timers.irq_distance_known &&
        g_timers.irq_distance_hblank == g_video_timing.g_psx_hblank_cycles)
        return g_timers.irq_distance;
    return worked_out_irq_distance(source_mask, all);
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3],
                         uint32_t toggle[3], uint32_t frac[3]) {
    count_lag();
    for (int n = 0; n < 3; ++n) {
        count[n] = g_timers.timers[n].count;
        mode[n] = g_timers.timers[n].mode;
        target[n] = g_timers.timers[n].target;
        toggle[n] = g_timers.timers[n].toggle;
        frac[n] = g_timers.timer_frac[n];
    }
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]) {
    psx_devices_distance_forget(); // the counters' nearest interrupt moves
    for (int n = 0; n < 3; ++n) {
        g_timers.timers[n] = PsxRootCounter{count[n], mode[n], target[n], toggle[n]};
        g_timers.timer_frac[n] = frac[n];
    }
    g_timers.lag = 0; // the restored state is the state now
    g_timers.quiet_horizon_known = false;
    forget_irq_distance();
}

void timers_get_debug(uint32_t counter, uint16_t* count, uint16_t* target, uint32_t* mode,
                      uint64_t* events) {
    if (counter > 2) return;
    count_lag();
    if (count) *count = g_timers.timers[counter].count;
    if (target) *target = g_timers.timers[counter].target;
    if (mode) *mode = g_timers.timers[counter].mode;
    if (events) *events = g_timers.stats.g_timer_irq_fired[counter];
}
