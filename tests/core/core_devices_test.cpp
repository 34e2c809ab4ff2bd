// Root counters, the DMA controller, the instruction-cache model and the video timing helpers.
#include "core_test_support.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "platform/platform_env.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_device_service.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_icache.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gpu_snapshot.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"
#include "psx/sio/sio_snapshot.h"
#include "psx/spu/audio_trace.h"
#include "psx/trace/debug_parity_trace.h"
#include "psx_bios_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr uint32_t kT0 = 0x1F801100;
constexpr uint32_t kMode = 4;
constexpr uint32_t kTarget = 8;
constexpr uint32_t kWriteHoldTicks = 2; // a write holds the count for two ticks

struct CoreDevices : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        core_test::boot(&cpu);
        timers_init();
        dma_init();
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    }
    uint32_t word(uint32_t a) { return psx_read_word(a); }
    // A mode write and the two ticks the counter then holds at 0 (system clock), so that the
    // cases below count from a running counter.
    static void write_mode_held(uint32_t address, uint32_t mode) {
        timers_write(address, mode);
        timers_advance(kWriteHoldTicks);
    }
    static uint64_t timer_events(uint32_t counter) {
        uint64_t events = 0;
        timers_get_debug(counter, nullptr, nullptr, nullptr, &events);
        return events;
    }
};

// ---- Root counters ----

TEST_F(CoreDevices, TimerModeWriteRestartsAndReadClearsReachedFlags) {
    timers_write(kT0, 123);
    timers_write(kT0 + kMode, 0x1FFF);
    EXPECT_EQ(timers_read(kT0), 0u);
    EXPECT_EQ(timers_read(kT0 + kMode), 0x7FFu); // bits 0-9 kept, bit 10 set, 11-12 clear
    timers_write(kT0 + kTarget, 10);
    timers_write(kT0 + kMode, 0);
    timers_advance(12);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x800, 0x800u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x800, 0u);
}

TEST_F(CoreDevices, TimerHoldsTwoTicksAfterAWrite) {
    // A mode write holds the count at 0, a count write at the written value, for two ticks of
    // the system clock; the nearest target is as much further away. A divided clock source
    // starts counting at once.
    i_mask = 0x10;
    timers_write(kT0 + kTarget, 3);
    timers_write(kT0 + kMode, 0x10 | 0x40);
    EXPECT_EQ(timers_cycles_to_irq(0x10), 3u + kWriteHoldTicks);
    const uint16_t after_mode[] = {0, 0, 1, 2};
    for (const uint16_t want : after_mode) {
        timers_advance(1);
        EXPECT_EQ(timers_read(kT0), want);
    }
    timers_write(kT0, 100);
    timers_advance(kWriteHoldTicks);
    EXPECT_EQ(timers_read(kT0), 100u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT0), 101u);
    timers_write(kT0 + kMode, 0x100); // dot clock: five cycles a tick
    timers_advance(5);
    EXPECT_EQ(timers_read(kT0), 1u);
}

TEST_F(CoreDevices, TimerTargetEqualToCountIsAFullTurnAway) {
    write_mode_held(kT0 + kMode, 0x10 | 0x40); // interrupt on target, repeat
    EXPECT_EQ(timers_cycles_to_irq(0x10), 0x10000u);
    EXPECT_EQ(timers_cycles_to_irq(0), UINT32_MAX);
}

TEST_F(CoreDevices, TimerDotClockCarriesTheRemainder) {
    timers_write(kT0 + kMode, 0x100);
    timers_advance(4);
    EXPECT_EQ(timers_read(kT0), 0u);
    timers_advance(1);
    EXPECT_EQ(timers_read(kT0), 1u);
}

TEST_F(CoreDevices, TimerOnceModeStopsInterruptsButKeepsCounting) {
    i_mask = 0x10;
    timers_write(kT0 + kTarget, 5);
    write_mode_held(kT0 + kMode, 0x10 | 0x08); // interrupt on target, reset on target, once
    timers_advance(5);
    EXPECT_EQ(i_stat & 0x10, 0x10u);
    EXPECT_EQ(timer_events(0), 1u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x70, 0u);
    i_stat = 0;
    timers_advance(5);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x800, 0x800u); // reached again, silently
}

TEST_F(CoreDevices, TimerToggleModeInterruptsEverySecondEvent) {
    timers_write(kT0 + kTarget, 4);
    write_mode_held(kT0 + kMode, 0x10 | 0x08 | 0x40 | 0x80);
    timers_advance(4);
    EXPECT_EQ(i_stat & 0x10, 0x10u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x400, 0u); // request active between the events
    i_stat = 0;
    timers_advance(4);
    EXPECT_EQ(i_stat & 0x10, 0u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x400, 0x400u);
}

TEST_F(CoreDevices, TimerResetAtTargetFfffIsNoWrap) {
    timers_write(kT0 + kTarget, 0xFFFF);
    write_mode_held(kT0 + kMode, 0x08 | 0x20 | 0x40); // reset on target, interrupt on wrap
    timers_advance(0xFFFF);
    EXPECT_EQ(timers_read(kT0), 0u);
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x1800, 0x800u);
    EXPECT_EQ(timer_events(0), 0u);
}

// An advance that stops short of the target or the wrap only counts; one that reaches either
// raises its flag, however the ticks are split.
TEST_F(CoreDevices, TimerAdvanceUpToTargetAndWrap) {
    struct Case {
        uint16_t target;
        uint32_t first, second;
        uint16_t count;
        uint32_t reached; // mode bits 11 (target) and 12 (wrap)
    } const cases[] = {
        {10, 9, 0, 9, 0},                // one tick short of the target
        {10, 10, 0, 10, 0x800},          // exactly the target
        {10, 9, 1, 10, 0x800},           // the target on the second advance's last tick
        {10, 11, 0, 11, 0x800},          // past the target
        {0, 0xFFFF, 0, 0xFFFF, 0},       // one tick short of the wrap (target 0 is a full turn)
        {0, 0xFFFF, 1, 0, 0x1800},       // the wrap, which is also the target 0
        {0x8000, 0x10000, 0, 0, 0x1800}, // a whole turn passes both
    };
    for (const Case& c : cases) {
        timers_init();
        timers_write(kT0 + kTarget, c.target);
        write_mode_held(kT0 + kMode, 0);
        timers_advance(c.first);
        timers_advance(c.second);
        EXPECT_EQ(timers_read(kT0), c.count) << c.target << " " << c.first << "+" << c.second;
        EXPECT_EQ(timers_read(kT0 + kMode) & 0x1800, c.reached)
            << c.target << " " << c.first << "+" << c.second;
    }
}

constexpr uint32_t kT1 = kT0 + 0x10;
constexpr uint32_t kT2 = kT0 + 0x20;

// One step of a counter set-up. A line step makes the line that many cycles longer than it was
// at the start (negative: shorter); an ask step asks for the distance of the lines in a.
struct TimerStep {
    enum Kind { kAdvance, kWrite, kRead, kLine, kAsk } kind;
    uint32_t a, b;
    bool ask = true; // compare the kept and the fresh distance after this step
};
struct TimerSetup {
    const char* what;
    std::vector<TimerStep> steps;
};

const std::vector<TimerSetup>& timer_setups() {
    using S = TimerStep;
    static const std::vector<TimerSetup> setups = {
        {"target interrupt, repeated, reset on target",
         {{S::kWrite, kT0 + kTarget, 100},
          {S::kWrite, kT0 + kMode, 0x10 | 0x08 | 0x40},
          {S::kAdvance, 30, 0},
          {S::kAdvance, 69, 0},
          {S::kAdvance, 1, 0},
          {S::kAdvance, 250, 0}}},
        {"a target without an interrupt",
         {{S::kWrite, kT0 + kTarget, 20},
          {S::kWrite, kT0 + kMode, 0x08},
          {S::kAdvance, 19, 0},
          {S::kAdvance, 1, 0},
          {S::kAdvance, 45, 0}}},
        {"system clock / 8 on counter 2, wrap interrupt",
         {{S::kWrite, kT2 + kMode, 0x200 | 0x20 | 0x40},
          {S::kAdvance, 7, 0},
          {S::kAdvance, 1, 0},
          {S::kAsk, 0x40, 0},
          {S::kAdvance, 0x7FFF0, 0},
          {S::kAdvance, 200, 0}}},
        {"line clock on counter 1, reset on target with a wrap interrupt only",
         {{S::kWrite, kT1 + kTarget, 3},
          {S::kWrite, kT1 + kMode, 0x100 | 0x08 | 0x20 | 0x40},
          {S::kAdvance, 2000, 0},
          {S::kAdvance, 5000, 0},
          {S::kLine, 11, 0},
          {S::kAdvance, 100, 0},
          {S::kLine, 0, 0},
          {S::kAdvance, 100, 0}}},
        {"line clock on counter 1, the line length changed and changed back between queries",
         {{S::kWrite, kT1 + kMode, 0x100 | 0x20 | 0x40},
          {S::kLine, 11, 0, false},
          {S::kAdvance, 3000, 0, false},
          {S::kLine, 0, 0, false}, // the length the kept distance was worked out with
          {S::kAdvance, 10, 0}}},
        {"line clock on counter 1, a much shorter line after two ticks and more",
         {{S::kWrite, kT1 + kTarget, 3},
          {S::kWrite, kT1 + kMode, 0x100 | 0x10 | 0x40},
          {S::kAdvance, 4500, 0},
          {S::kAdvance, 300, 0},
          {S::kLine, static_cast<uint32_t>(-1700), 0}, // fewer cycles per tick than are carried
          {S::kAdvance, 1, 0},                         // the target is reached at once
          {S::kAsk, 0x20, 0},
          {S::kAdvance, 2000, 0},
          {S::kLine, 0, 0},
          {S::kAdvance, 5000, 0}}},
        {"a once-only interrupt, then the count and target written",
         {{S::kWrite, kT0 + kTarget, 10},
          {S::kWrite, kT0 + kMode, 0x10},
          {S::kAdvance, 10, 0},
          {S::kAdvance, 5, 0},
          {S::kWrite, kT0 + kMode, 0x10 | 0x40},
          {S::kWrite, kT0, 8},
          {S::kAdvance, 1, 0},
          {S::kWrite, kT0 + kTarget, 50},
          {S::kRead, kT0 + kMode, 0},
          {S::kAdvance, 3, 0}}},
        {"toggled once-only interrupt, then a count written between advances",
         {{S::kWrite, kT0 + kTarget, 10},
          {S::kWrite, kT0 + kMode, 0x10 | 0x80},
          {S::kAdvance, 9, 0},
          {S::kAdvance, 3, 0},
          {S::kAdvance, 4, 0},
          {S::kWrite, kT0, 0xFFF0},
          {S::kAdvance, 15, 0},
          {S::kAdvance, 1, 0}}},
        {"every counter at once",
         {{S::kWrite, kT0 + kTarget, 40},
          {S::kWrite, kT0 + kMode, 0x10 | 0x08 | 0x40},
          {S::kWrite, kT1 + kMode, 0x20 | 0x40},
          {S::kWrite, kT2 + kTarget, 9},
          {S::kWrite, kT2 + kMode, 0x200 | 0x10 | 0x40},
          {S::kAdvance, 39, 0},
          {S::kAsk, 0x10, 0},
          {S::kAdvance, 1, 0},
          {S::kAdvance, 71, 0},
          {S::kAdvance, 1000, 0},
          {S::kAdvance, 0xFFFF, 0}}},
    };
    return setups;
}

// Performs one step other than an advance; the line length is relative to `hblank`.
void timer_step(const TimerStep& step, uint32_t hblank) {
    switch (step.kind) {
    case TimerStep::kAdvance:
        timers_advance(step.a);
        break;
    case TimerStep::kWrite:
        timers_write(step.a, step.b);
        break;
    case TimerStep::kRead:
        (void)timers_read(step.a);
        break;
    case TimerStep::kLine:
        g_video_timing.g_psx_hblank_cycles = hblank + step.a;
        break;
    case TimerStep::kAsk:
        break;
    }
}

// The counters keep their distance to the next interrupt between queries; after every step of
// every set-up the kept answer must be the one worked out afresh (one line at a time).
TEST_F(CoreDevices, TimerKeptInterruptDistanceMatchesAFreshOne) {
    const uint32_t hblank = g_video_timing.g_psx_hblank_cycles;
    auto fresh = [] {
        return std::min(
            {timers_cycles_to_irq(0x10), timers_cycles_to_irq(0x20), timers_cycles_to_irq(0x40)});
    };
    for (const TimerSetup& c : timer_setups()) {
        SCOPED_TRACE(c.what);
        timers_init();
        EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), fresh());
        int index = 0;
        for (const TimerStep& step : c.steps) {
            SCOPED_TRACE(index++);
            timer_step(step, hblank);
            if (step.ask) {
                EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), fresh());
            }
        }
        g_video_timing.g_psx_hblank_cycles = hblank;
    }
}

// Cycles that reach no target and no wrap are held back and counted when a counter is looked
// at. Every set-up runs twice, once as it is and once with the count read after every advance
// (which counts what was held back at once): the interrupts raised at each step, the distances
// asked on the way and the final state must be the same.
TEST_F(CoreDevices, TimerHeldBackCyclesCountAsEveryStepWould) {
    constexpr uint32_t kTimerLines = 0x70;
    const uint32_t hblank = g_video_timing.g_psx_hblank_cycles;
    struct Run {
        std::vector<uint32_t> seen; // lines raised after each advance, answers to each ask
        uint16_t count[3], target[3];
        uint32_t mode[3], toggle[3], frac[3];
    };
    auto run = [&](const TimerSetup& c, bool count_every_step) {
        Run r{};
        timers_init();
        i_stat = 0;
        g_video_timing.g_psx_hblank_cycles = hblank;
        for (const TimerStep& step : c.steps) {
            timer_step(step, hblank);
            if (step.kind == TimerStep::kAdvance) {
                if (count_every_step) (void)timers_read(kT0);
                r.seen.push_back(i_stat & kTimerLines);
                i_stat &= ~kTimerLines;
            } else if (step.kind == TimerStep::kAsk) {
                r.seen.push_back(timers_cycles_to_irq(step.a));
            }
        }
        timers_get_snapshot(r.count, r.mode, r.target, r.toggle, r.frac);
        return r;
    };
    for (const TimerSetup& c : timer_setups()) {
        SCOPED_TRACE(c.what);
        const Run held = run(c, false);
        const Run counted = run(c, true);
        EXPECT_EQ(held.seen, counted.seen);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(held.count[n], counted.count[n]);
            EXPECT_EQ(held.mode[n], counted.mode[n]);
            EXPECT_EQ(held.target[n], counted.target[n]);
            EXPECT_EQ(held.toggle[n], counted.toggle[n]);
            EXPECT_EQ(held.frac[n], counted.frac[n]);
        }
    }
    g_video_timing.g_psx_hblank_cycles = hblank;
    i_stat = 0;
}

// ---- Kept device distance ----

// What happens between a service pass and the next one, and whether the next pass may start from
// the distance the first one found. Wherever it may, that distance must equal what the devices
// report afresh; where the change moves an event, forgetting it is what keeps the pass exact.
struct KeptDistanceCase {
    const char* what;
    void (*between)();
    bool kept;
    bool moves; // the change moves the quiet devices' nearest event
};

constexpr uint32_t kCdStatus = 0x1F801800;
constexpr uint32_t kCdResponse = 0x1F801801;
constexpr uint32_t kCdData = 0x1F801802;
constexpr uint32_t kCdFlags = 0x1F801803;
constexpr uint32_t kIStat = 0x1F801070;
constexpr uint32_t kGpuStatus = 0x1F801814;
constexpr uint8_t kCdGetstat = 0x01;
constexpr uint32_t kSioData = 0x1F801040;
constexpr uint32_t kSioStatus = 0x1F801044;
constexpr uint32_t kSioMode = 0x1F801048;
constexpr uint32_t kSioCtrl = 0x1F80104A;
constexpr uint16_t kSioSelect = 0x1003;          // TX and RX enabled, socket 0 selected
constexpr uint16_t kSioAckIrq = 0x1000 | 0x0010; // interrupt on acknowledge, level cleared
constexpr uint8_t kPadAddress = 0x01;
constexpr uint8_t kPadRead = 0x42;
constexpr uint32_t kSioLine = 1u << 7;
constexpr uint32_t kSioByteCycles = 1088;
constexpr uint32_t kSioAckDelay = 170;
constexpr uint32_t kSioDebugPollEvery = 1024;

// A pad in socket 0, the port selected and `first` on the wire.
void sio_send_to_pad(uint8_t first) {
    sio_init();
    sio_connect_pad(0);
    mmio_write16(kSioCtrl, kSioSelect);
    mmio_write8(kSioData, first);
}

const KeptDistanceCase kKeptDistanceCases[] = {
    {"drive status read", [] { (void)mmio_read8(kCdStatus); }, true, false},
    {"drive interrupt flag read", [] { (void)mmio_read8(kCdFlags); }, true, false},
    {"drive status read as a word", [] { (void)mmio_read32(kCdStatus); }, true, false},
    {"serial port status read", [] { (void)mmio_read32(kSioStatus); }, true, false},
    {"serial port status read as a half word", [] { (void)mmio_read16(kSioStatus); }, true, false},
    {"serial port control read", [] { (void)mmio_read16(kSioCtrl); }, false, false},
    {"GPU status read", [] { (void)mmio_read32(kGpuStatus); }, true, false},
    {"GPU status read while polls raise synthetic VBlanks",
     [] {
         setenv("PSX_POLLHACK_VBLANK", "1", 1);
         platform_env_forget_cached();
         (void)mmio_read32(kGpuStatus);
         unsetenv("PSX_POLLHACK_VBLANK");
         platform_env_forget_cached();
     },
     false, false},
    {"two drive status reads at one cycle (the second access finds it afresh)",
     [] {
         (void)mmio_read8(kCdStatus);
         (void)mmio_read8(kCdStatus);
     },
     true, false},
    {"drive response read", [] { (void)mmio_read8(kCdResponse); }, false, false},
    {"drive data read", [] { (void)mmio_read8(kCdData); }, false, false},
    {"interrupt status read (ticks the serial port)", [] { (void)mmio_read32(kIStat); }, false,
     false},
    {"drive command write", [] { mmio_write8(kCdResponse, kCdGetstat); }, false, true},
    {"root counter set to interrupt on its target",
     [] {
         mmio_write32(kT0 + kTarget, 40);
         mmio_write32(kT0 + kMode, 0x10 | 0x40);
     },
     false, true},
    {"DMA control write", [] { mmio_write32(0x1F8010F0, 0x0FEDCBA9); }, false, false},
    {"VBlank raised outside a pass",
     [] {
         interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles);
         interrupts_service_scheduled_events();
     },
     false, true},
    {"state restored", [] { psx_cycles_resync_after_restore(nullptr); }, false, false},
    {"VBlank counter set by a restore",
     [] { interrupts_set_cycles_since_vblank(interrupts_get_cycles_since_vblank() + 1000); }, false,
     true},
    {"root counters set by a restore",
     [] {
         const uint16_t count[3] = {0, 0, 0}, target[3] = {40, 0, 0};
         const uint32_t mode[3] = {0x10 | 0x40, 0, 0}, toggle[3] = {}, frac[3] = {};
         timers_set_snapshot(count, mode, target, toggle, frac);
     },
     false, true},
    {"disc speed set by the host", [] { cdrom_set_speed(2); }, false, false},
    {"frozen span",
     [] {
         PsxCycleFreezeSnapshot snap{};
         psx_cycle_freeze_begin(&snap, 0, nullptr);
         psx_cycle_freeze_end(&snap);
     },
     false, false},
};

TEST_F(CoreDevices, KeptDistanceOnlyAcrossAReadThatChangesNoDevice) {
    for (const KeptDistanceCase& c : kKeptDistanceCases) {
        SCOPED_TRACE(c.what);
        cdrom_init(nullptr);
        timers_init();
        i_stat = 0;
        psx_cycle_count += 100;
        psx_devices_service_to_now();
        ASSERT_EQ(g_cycle_accounting.g_psx_kept_distance.state, kPsxDistanceStored);
        const uint32_t stored = g_cycle_accounting.g_psx_kept_distance.distance;
        ASSERT_EQ(stored, psx_devices_quiet_distance());
        c.between();
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.state,
                  c.kept ? kPsxDistanceKept : kPsxDistanceNone);
        if (c.kept) {
            EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.distance,
                      psx_devices_quiet_distance());
            EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.only_counting,
                      cdrom_advance_only_waits() && !psx_core_internal::dma_timed_work_pending());
        }
        EXPECT_EQ(stored != psx_devices_quiet_distance(), c.moves);
        // Whatever came between, the next pass starts from what the devices report.
        psx_cycle_count += 1;
        psx_devices_service_to_now();
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.distance, psx_devices_quiet_distance());
    }
}

// Every device the service passes advance at power-on, synced at cycle 1000.
void power_on_devices_at_cycle_1000() {
    cdrom_init(nullptr);
    timers_init();
    dma_init();
    interrupts_init();
    sio_init();
    sio_stats_clear(); // the byte numbers the port's section records start alike
    i_stat = 0;
    psx_cycle_count = 1000;
    g_cycle_accounting.s_devices_synced_cycle = psx_cycle_count;
}

// A pass stores the quiet devices' distance, and the deadline asked again at that device time, or
// the next pass, starts from it. Each change below, made through the device's own calls rather
// than the bus, moves an event or the devices' timed work and forgets it, so that what the
// deadline and the pass after it use equals what the devices report afresh.
struct DirectChangeCase {
    const char* what;
    void (*change)();
    bool forgets;
    bool moves; // the quiet devices' nearest event moves
};

const DirectChangeCase kDirectChangeCases[] = {
    {"nothing", [] {}, false, false},
    {"root counter set to interrupt on its target",
     [] {
         timers_write(kT0 + kTarget, 40);
         timers_write(kT0 + kMode, 0x10 | 0x40);
     },
     true, true},
    {"root counters powered on with an interrupt ahead",
     [] {
         timers_write(kT0 + kTarget, 40);
         timers_write(kT0 + kMode, 0x10 | 0x40);
         psx_devices_recompute_deadline();
         timers_init();
     },
     true, false},
    {"DMA completion started (timed work, its end beyond the VBlank)",
     [] {
         dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 19)); // the SPU channel on
         dma_write(0x1F8010C4, 0x00040000);                  // four blocks of 0x10000 words
         dma_write(0x1F8010C8, 0x01000201);
     },
     true, false},
    {"serial byte sent",
     [] {
         sio_write(kSioCtrl, kSioSelect);
         sio_write(kSioData, kPadAddress);
     },
     true, true},
    {"serial port powered on with a byte on the wire",
     [] {
         sio_send_to_pad(kPadAddress);
         psx_devices_recompute_deadline();
         sio_init();
     },
     true, false},
    {"drive command", [] { cdrom_write(kCdResponse, kCdGetstat); }, true, true},
    {"VBlank counter powered on", [] { interrupts_init(); }, true, true},
    {"video standard switched by the host", [] { gpu_set_power_on_video_mode(1); }, true, true},
};

TEST_F(CoreDevices, StoredDistanceIsForgottenByEveryDeviceChange) {
    for (const DirectChangeCase& c : kDirectChangeCases) {
        SCOPED_TRACE(c.what);
        power_on_devices_at_cycle_1000();
        psx_cycle_count += 500;
        psx_devices_service_to_now();
        const uint32_t stored = g_cycle_accounting.g_psx_kept_distance.distance;
        c.change();
        EXPECT_EQ(stored != psx_devices_quiet_distance(), c.moves);
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.state,
                  c.forgets ? kPsxDistanceNone : kPsxDistanceStored);
        psx_devices_recompute_deadline();
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.distance, psx_devices_quiet_distance());
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.only_counting,
                  cdrom_advance_only_waits() && !psx_core_internal::dma_timed_work_pending());
        EXPECT_EQ(g_cycle_accounting.g_psx_kept_distance.state, kPsxDistanceStored);
        gpu_set_power_on_video_mode(0);
    }
}

// A read of the drive's status needs no pass only while every device's advance up to it would
// only count cycles; each change below needs one. Where the read needs none, the devices end, after
// the next pass, where a pass at the read would have left them.
struct NoPassReadCase {
    const char* what;
    void (*between)(); // after the pass, before the cycles up to the read
    bool needs_no_pass;
};

const NoPassReadCase kNoPassReadCases[] = {
    {"nothing", [] {}, true},
    {"another drive status read", [] { (void)mmio_read8(kCdStatus); }, true},
    {"root counter running towards its target",
     [] {
         mmio_write32(kT0 + kTarget, 3000);
         mmio_write32(kT0 + kMode, 0x10 | 0x40);
         psx_devices_service_to_now();
     },
     true},
    {"a register write", [] { mmio_write32(0x1F8010F0, 0x0FEDCBA9); }, false},
    {"the deadline reached", [] { psx_cycle_count = psx_next_service_cycle - 10; }, false},
    {"a new host frame", [] { ++s_frame_count; }, false},
    {"a pad byte on the wire (the port's advance counts it down)",
     [] {
         sio_send_to_pad(kPadAddress);
         psx_devices_service_to_now();
     },
     true},
    {"a DMA completion running against guest time",
     [] {
         dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 19)); // the SPU channel on
         dma_write(0x1F8010C4, 0x00010000);
         dma_write(0x1F8010C8, 0x01000201);
         psx_devices_service_to_now();
     },
     false},
    {"a drive command queued behind an outstanding interrupt",
     [] {
         mmio_write8(kCdStatus, 0);
         mmio_write8(kCdResponse, kCdGetstat);
         mmio_write8(kCdResponse, kCdGetstat);
         psx_devices_service_to_now();
     },
     false},
};

struct DeviceEnd {
    uint32_t since_vblank;
    uint16_t count[3];
    uint32_t mode[3];
    uint32_t frac[3];
    uint64_t synced;
    uint64_t deadline;
    uint32_t distance;
    uint32_t interrupts;
    std::vector<uint8_t> sio; // the port's snapshot section: registers, wire time, pad
    bool operator==(const DeviceEnd&) const = default;
};

DeviceEnd device_end() {
    DeviceEnd e{};
    uint16_t target[3];
    uint32_t toggle[3];
    timers_get_snapshot(e.count, e.mode, target, toggle, e.frac);
    e.interrupts = i_stat;
    e.sio.resize(sio_snapshot_bytes());
    sio_snapshot_write(e.sio.data());
    e.since_vblank = interrupts_get_cycles_since_vblank();
    e.synced = g_cycle_accounting.s_devices_synced_cycle;
    e.deadline = psx_next_service_cycle;
    e.distance = g_cycle_accounting.g_psx_kept_distance.distance;
    return e;
}

TEST_F(CoreDevices, DriveStatusReadNeedsNoPassOnlyWhileDevicesOnlyCount) {
    constexpr uint32_t kToRead = 40;
    constexpr uint32_t kAfterRead = 30;
    for (const NoPassReadCase& c : kNoPassReadCases) {
        SCOPED_TRACE(c.what);
        for (const bool skip_allowed : {true, false}) {
            power_on_devices_at_cycle_1000();
            psx_devices_service_to_now();
            c.between();
            psx_cycle_count += kToRead;
            const bool needs_no_pass = psx_devices_read_needs_no_pass();
            if (skip_allowed) {
                EXPECT_EQ(needs_no_pass, c.needs_no_pass);
                (void)mmio_read8(kCdStatus);
            } else {
                psx_devices_service_to_now(); // the pass a read that needs one runs
            }
            const DeviceEnd at_read = device_end();
            psx_cycle_count += kAfterRead;
            psx_devices_service_to_now();
            const DeviceEnd end = device_end();
            static DeviceEnd with_skip;
            if (skip_allowed) {
                with_skip = end;
                if (c.needs_no_pass) {
                    EXPECT_LT(at_read.synced, psx_cycle_count - kAfterRead) << "no pass ran";
                }
            } else {
                EXPECT_TRUE(with_skip == end)
                    << "the devices end where a pass at the read leaves them";
            }
        }
    }
}

// Up to the unobserved horizon a poll that touches no device may run past the deadline (its
// longest gap, the profile's next sample): the devices are then advanced by one late pass. Each
// set-up below runs from one pass to just short of the horizon twice, once with a pass a few cycles
// after every deadline as block ends make them and once with the single late pass; the devices
// end alike, the drive and the DMA included. Where timed work or the drive's next step is ahead,
// the horizon is the deadline itself.
struct HorizonCase {
    const char* what;
    void (*setup)(); // after the pass that follows power-on
    bool beyond_deadline;
};

const HorizonCase kHorizonCases[] = {
    {"idle devices", [] {}, true},
    {"root counters counting past targets and wraps without interrupts",
     [] {
         mmio_write32(kT0 + kTarget, 3000);
         mmio_write32(kT0 + kMode, 0x08);  // reset at the target, no interrupt
         mmio_write32(kT1 + kMode, 0x100); // counting lines
         mmio_write32(kT2 + kMode, 0x200); // the system clock over eight
     },
     true},
    {"a pad byte on the wire (its end is the next event)", [] { sio_send_to_pad(kPadAddress); },
     false},
    {"a drive command", [] { cdrom_write(kCdResponse, kCdGetstat); }, false},
    {"a DMA transfer running against guest time",
     [] {
         dma_write(0x1F8010F0, dma_get_dpcr() | (1u << 19));
         dma_write(0x1F8010C4, 0x00040000);
         dma_write(0x1F8010C8, 0x01000201);
     },
     false},
};

TEST_F(CoreDevices, OneLatePassUpToTheHorizonEndsAsPassesAtEveryDeadline) {
    constexpr uint64_t kBlockOvershoot = 7; // a block end's charge past the deadline
    struct Devices {
        DeviceEnd end;
        std::vector<uint8_t> drive, dma;
        bool operator==(const Devices&) const = default;
    };
    const auto devices = [] {
        Devices d{device_end(), std::vector<uint8_t>(cdrom_snapshot_bytes()),
                  std::vector<uint8_t>(dma_snapshot_bytes())};
        cdrom_snapshot_write(d.drive.data());
        dma_snapshot_write(d.dma.data());
        return d;
    };
    for (const HorizonCase& c : kHorizonCases) {
        SCOPED_TRACE(c.what);
        std::vector<Devices> ends;
        for (const bool late : {false, true}) {
            power_on_devices_at_cycle_1000();
            psx_devices_service_to_now();
            c.setup();
            psx_devices_service_to_now();
            const uint64_t horizon = psx_devices_unobserved_until();
            EXPECT_EQ(horizon > psx_next_service_cycle, c.beyond_deadline)
                << horizon << " " << psx_next_service_cycle;
            const uint64_t end = std::max(horizon, psx_next_service_cycle) - 1;
            uint32_t passes = 0;
            if (!late) {
                while (psx_next_service_cycle + kBlockOvershoot < end) {
                    psx_cycle_count = psx_next_service_cycle + kBlockOvershoot;
                    psx_devices_service_to_now();
                    ++passes;
                }
                if (c.beyond_deadline) {
                    EXPECT_GT(passes, 2u);
                }
            }
            psx_cycle_count = end;
            psx_devices_service_to_now();
            ends.push_back(devices());
        }
        EXPECT_TRUE(ends[0] == ends[1]);
    }
    i_stat = 0;
}

// A read of the serial port's status, polled while a byte is on the wire, needs no pass while the
// port's next event (the byte's end, its acknowledge) and every other device's is still ahead and
// the read moves none of them. Read with or without the pass, the status is the same and the
// devices end alike after the next pass, which carries the port over the byte's end.
struct SerialStatusReadCase {
    const char* what;
    void (*setup)(); // ends with a pass
    uint32_t to_read;
    bool needs_no_pass;
};

const SerialStatusReadCase kSerialStatusReadCases[] = {
    {"idle port", [] { sio_init(); }, 40, true},
    {"selected, nothing sent",
     [] {
         sio_init();
         sio_connect_pad(0);
         mmio_write16(kSioCtrl, kSioSelect);
     },
     40, true},
    {"pad address byte on the wire", [] { sio_send_to_pad(kPadAddress); }, 300, true},
    {"byte on the wire and the next one buffered",
     [] {
         sio_send_to_pad(kPadAddress);
         mmio_write8(kSioData, kPadRead);
     },
     300, true},
    {"byte to an empty socket (no acknowledge follows)",
     [] {
         sio_init();
         mmio_write16(kSioCtrl, kSioSelect);
         mmio_write8(kSioData, kPadAddress);
     },
     300, true},
    {"byte on the wire, interrupt on acknowledge",
     [] {
         sio_send_to_pad(kPadAddress);
         mmio_write16(kSioCtrl, kSioSelect | kSioAckIrq);
         i_mask |= kSioLine;
     },
     300, true},
    {"acknowledge due before the read",
     [] {
         sio_send_to_pad(kPadAddress);
         psx_cycle_count += kSioByteCycles;
     },
     kSioAckDelay + 10, false},
    {"byte's end before the read", [] { sio_send_to_pad(kPadAddress); }, kSioByteCycles + 10,
     false},
    {"acknowledge level showing (the read counts its visible reads down)",
     [] {
         sio_send_to_pad(kPadAddress);
         psx_cycle_count += kSioByteCycles + kSioAckDelay;
     },
     40, true},
    {"the read that lets the debug server in",
     [] {
         sio_send_to_pad(kPadAddress);
         sio_stats_clear();
         for (uint32_t n = 1; n < kSioDebugPollEvery; ++n)
             (void)sio_read(kSioMode);
     },
     40, false},
};

TEST_F(CoreDevices, SerialStatusReadWithoutAPassEndsAsWithOne) {
    constexpr uint32_t kAfterRead = 2 * kSioByteCycles;
    for (const SerialStatusReadCase& c : kSerialStatusReadCases) {
        SCOPED_TRACE(c.what);
        DeviceEnd with_skip;
        uint32_t status_with_skip = 0;
        for (const bool skip_allowed : {true, false}) {
            power_on_devices_at_cycle_1000();
            i_mask = 0;
            c.setup();
            psx_devices_service_to_now();
            const uint64_t synced = g_cycle_accounting.s_devices_synced_cycle;
            psx_cycle_count += c.to_read;
            if (skip_allowed) {
                EXPECT_EQ(sio_status_read_is_quiet() && psx_devices_read_needs_no_pass(),
                          c.needs_no_pass);
            } else {
                psx_devices_service_to_now(); // the pass a read that needs one runs
            }
            const uint32_t status = mmio_read32(kSioStatus);
            if (skip_allowed) {
                EXPECT_EQ(g_cycle_accounting.s_devices_synced_cycle == synced, c.needs_no_pass)
                    << "no pass ran";
            }
            psx_cycle_count += kAfterRead;
            psx_devices_service_to_now();
            const DeviceEnd end = device_end();
            if (skip_allowed) {
                with_skip = end;
                status_with_skip = status;
            } else {
                EXPECT_EQ(status, status_with_skip);
                EXPECT_TRUE(with_skip == end)
                    << "the devices end where a pass at the read leaves them";
            }
        }
    }
    i_mask = 0;
    i_stat = 0;
}

// A read of the GPU's status needs no pass while every device's advance up to it would only count
// cycles: what it returns follows the GPU's own state and the guest time (the drawing queued
// ahead), which no such advance changes. While a DMA transfer feeds the GPU against guest time it
// runs the pass. Each set-up below is polled at every few cycles over its drawing or transfer
// twice, once as the bus reads it and once with a pass before every read; both see the same
// words and the devices, the GPU and the DMA end alike.
struct GpuStatusPollCase {
    const char* what;
    void (*setup)(); // after the pass that follows power-on
    bool some_reads_need_no_pass;
    bool status_changes; // the polls see the word change
};

constexpr uint32_t kGpuData = 0x80100000;
constexpr uint32_t kGp0 = 0x1F801810;
constexpr uint32_t kGp1 = kGpuStatus; // written, the GPU's control port
constexpr uint32_t kDmaControl = 0x1F8010F0;
constexpr uint32_t kDmaGpuAddress = 0x1F8010A0;
constexpr uint32_t kDmaGpuBlocks = 0x1F8010A4;
constexpr uint32_t kDmaGpuControl = 0x1F8010A8;
constexpr uint32_t kDpcrGpu = 1u << 11;
constexpr uint32_t kGp0Fill = 0x02000000;     // fill a rectangle with the colour in bits 0-23
constexpr uint32_t kGp0Texpage = 0xE1000000;  // texture page: GPUSTAT bits 0-10
constexpr uint32_t kGp1DmaToGp0 = 0x04000002; // DMA direction: CPU to GP0
constexpr uint32_t kFillSize = 0x00200020;    // 32 x 32 pixels: about 340 cycles of drawing
constexpr uint32_t kFillWords = 3;
// 256 blocks of four words: about 1100 cycles of transfer, the fill and then GP0 no-ops.
constexpr uint32_t kBlockWords = 4, kBlocks = 256;

void write_fill(uint32_t address) {
    psx_write_word(address, kGp0Fill | 0x00FF00);
    psx_write_word(address + 4, 0);
    psx_write_word(address + 8, kFillSize);
}

void start_gpu_dma(uint32_t chcr) {
    mmio_write32(kGp1, kGp1DmaToGp0);
    mmio_write32(kDmaControl, dma_get_dpcr() | kDpcrGpu);
    mmio_write32(kDmaGpuAddress, kGpuData);
    mmio_write32(kDmaGpuControl, chcr);
}

// Two nodes of one texture page word each, linked in a loop: the walk never ends. Started as from
// inside a pass, so that the CPU is not held and the walk runs beside it.
void start_texpage_walk() {
    psx_write_word(kGpuData, 0x01100010); // one word, then the next node
    psx_write_word(kGpuData + 4, kGp0Texpage | 0x001);
    psx_write_word(kGpuData + 0x10, 0x01100000); // one word, then back to the first
    psx_write_word(kGpuData + 0x14, kGp0Texpage | 0x00A);
    psx_in_device_service = 1;
    start_gpu_dma(0x01000401); // a linked list from RAM
    psx_in_device_service = 0;
}

const GpuStatusPollCase kGpuStatusPollCases[] = {
    {"nothing drawn", [] {}, true, false},
    {"a fill being drawn",
     [] {
         write_fill(kGpuData);
         for (uint32_t n = 0; n < kFillWords; ++n)
             mmio_write32(kGp0, psx_read_word(kGpuData + 4 * n));
     },
     true, true},
    {"a block transfer to the GPU running beside the CPU",
     [] {
         for (uint32_t n = kFillWords; n < kBlockWords * kBlocks; ++n)
             psx_write_word(kGpuData + 4 * n, 0);
         write_fill(kGpuData);
         mmio_write32(kDmaGpuBlocks, kBlocks << 16 | kBlockWords);
         start_gpu_dma(0x01000201); // blocks from RAM
     },
     true, true},
    {"a linked list of texture page changes walking against guest time", start_texpage_walk, false,
     true},
};

TEST_F(CoreDevices, GpuStatusReadWithoutAPassSeesWhatAPassShows) {
    constexpr uint32_t kPolls = 700; // a poll every one to five cycles: beyond the drawing's end
    struct Polled {
        std::vector<uint32_t> status;
        DeviceEnd end;
        std::vector<uint8_t> gpu, dma;
        bool operator==(const Polled&) const = default;
    };
    for (const GpuStatusPollCase& c : kGpuStatusPollCases) {
        SCOPED_TRACE(c.what);
        std::vector<Polled> runs;
        for (const bool pass_before_each : {false, true}) {
            power_on_devices_at_cycle_1000();
            gpu_init();
            psx_devices_service_to_now();
            c.setup();
            psx_devices_service_to_now();
            Polled p{};
            uint32_t without_pass = 0;
            for (uint32_t n = 0; n < kPolls; ++n) {
                psx_cycle_count += 1 + n % 5;
                if (pass_before_each) psx_devices_service_to_now();
                const bool timed_work = psx_core_internal::dma_timed_work_pending();
                p.status.push_back(mmio_read32(kGpuStatus));
                const bool no_pass = g_cycle_accounting.s_devices_synced_cycle < psx_cycle_count;
                EXPECT_FALSE(timed_work && no_pass) << "a read while a transfer runs passes";
                without_pass += no_pass;
            }
            if (!pass_before_each) {
                EXPECT_EQ(without_pass > 0, c.some_reads_need_no_pass) << without_pass;
            }
            EXPECT_EQ(std::adjacent_find(p.status.begin(), p.status.end(), std::not_equal_to<>()) !=
                          p.status.end(),
                      c.status_changes);
            psx_cycle_count += 50;
            psx_devices_service_to_now();
            p.end = device_end();
            p.gpu.resize(gpu_snapshot_bytes());
            gpu_snapshot_write(p.gpu.data());
            p.dma.resize(dma_snapshot_bytes());
            dma_snapshot_write(p.dma.data());
            runs.push_back(std::move(p));
        }
        EXPECT_TRUE(runs[0].status == runs[1].status);
        EXPECT_TRUE(runs[0] == runs[1]);
    }
    dma_init();
    gpu_init();
    i_stat = 0;
}

// A pass takes the drive's and the serial port's countdown instead of asking them again while it
// holds. At every pass of a run, a few cycles apart, the distance and the only-counting answer it
// stores equal what the devices give afresh, whatever runs beside them; the countdown is taken
// wherever the drive only waits between two changes.
struct CountdownCase {
    const char* what;
    void (*setup)(); // after the pass that follows power-on
};

const CountdownCase kCountdownCases[] = {
    {"idle devices", [] {}},
    {"a pad byte on the wire", [] { sio_send_to_pad(kPadAddress); }},
    {"a drive command answered", [] { cdrom_write(kCdResponse, kCdGetstat); }},
    {"a root counter interrupting on its target",
     [] {
         mmio_write32(kT0 + kTarget, 700);
         mmio_write32(kT0 + kMode, 0x10 | 0x40 | 0x08);
     }},
    {"a GPU linked list walking against guest time", start_texpage_walk},
};

TEST_F(CoreDevices, PassesCountTheDriveAndThePortDownAsTheyWouldAnswer) {
    constexpr uint32_t kPasses = 3000;
    for (const CountdownCase& c : kCountdownCases) {
        SCOPED_TRACE(c.what);
        power_on_devices_at_cycle_1000();
        gpu_init();
        psx_devices_service_to_now();
        c.setup();
        uint32_t taken = 0;
        for (uint32_t n = 0; n < kPasses; ++n) {
            psx_cycle_count += 1 + n % 7;
            const uint64_t found = g_cycle_accounting.g_psx_countdown_distance.cycle;
            psx_devices_service_to_now();
            ASSERT_EQ(g_cycle_accounting.g_psx_kept_distance.distance, psx_devices_quiet_distance())
                << n;
            ASSERT_EQ(g_cycle_accounting.g_psx_kept_distance.only_counting,
                      cdrom_advance_only_waits() && !psx_core_internal::dma_timed_work_pending())
                << n;
            taken += g_cycle_accounting.g_psx_countdown_distance.known &&
                     g_cycle_accounting.g_psx_countdown_distance.cycle == found;
        }
        EXPECT_GT(taken, kPasses / 2);
    }
    mmio_write32(kDmaGpuControl, 0);
    dma_init();
    gpu_init();
    i_stat = 0;
}

// A service pass skips the scheduled events' service unless it has work: a VBlank due or SIO
// progress to stamp. Where the test says there is none, the service itself changes nothing; where
// the service would raise the VBlank or stamp progress, the test says there is work.
struct ScheduledEventsCase {
    const char* what;
    void (*setup)();
    bool work;
};

const ScheduledEventsCase kScheduledEventsCases[] = {
    {"nothing due", [] {}, false},
    {"VBlank one cycle away",
     [] { interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - 1); }, false},
    {"VBlank due", [] { interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles); },
     true},
    {"VBlank overdue",
     [] { interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles + 7); }, true},
    {"SIO progress not yet stamped",
     [] { psx_core_internal::g_irq.last_sio_seq_seen = sio_get_seq() + 1; }, true},
    {"VBlank due while a handler runs (held back)",
     [] {
         interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles);
         g_psx_block_end.in_exception = 1;
     },
     false},
    {"VBlank a frame overdue while a handler runs",
     [] {
         interrupts_set_cycles_since_vblank(2 * g_video_timing.g_psx_vblank_cycles);
         g_psx_block_end.in_exception = 1;
     },
     true},
};

TEST_F(CoreDevices, ScheduledEventsAreServicedWheneverTheServiceHasWork) {
    using psx_core_internal::g_irq;
    for (const ScheduledEventsCase& c : kScheduledEventsCases) {
        SCOPED_TRACE(c.what);
        interrupts_init();
        interrupts_service_scheduled_events(); // the SIO progress seen so far is stamped
        c.setup();
        EXPECT_EQ(psx_core_internal::scheduled_events_have_work(), c.work);
        const uint64_t raised = g_irq_check.process.g_vblank_raise_count;
        const uint32_t seen = g_irq.last_sio_seq_seen;
        const uint32_t since = g_irq.cycles_since_vblank;
        interrupts_service_scheduled_events();
        const bool changed = g_irq_check.process.g_vblank_raise_count != raised ||
                             g_irq.last_sio_seq_seen != seen || g_irq.cycles_since_vblank != since;
        if (!c.work) {
            EXPECT_FALSE(changed) << "the skipped service would have acted";
        }
        g_psx_block_end.in_exception = 0;
    }
}

// ---- Statistics ----

// The power-on resets leave the statistics alone; psx_core_stats_clear() clears every device's
// statistics and leaves the machine alone.
TEST_F(CoreDevices, ResetsKeepStatisticsThatOneCallClears) {
    const psx_core_internal::InterruptStats& irq = psx_core_internal::g_irq.stats;
    auto count_events = [&] {
        timers_write(kT0 + kTarget, 5);
        write_mode_held(kT0 + kMode, 0x10 | 0x08 | 0x40); // interrupt on target, repeatedly
        timers_advance(5);
        (void)psx_spu_sample_event_cycles_to_next();
    };
    count_events();
    ASSERT_EQ(timer_events(0), 1u);
    ASSERT_EQ(irq.g_spu_sample_deadline_queries, 1u);

    timers_init();
    interrupts_init();
    EXPECT_EQ(timers_read(kT0 + kTarget), 0u) << "the counter powered on";
    EXPECT_EQ(timer_events(0), 1u);
    EXPECT_EQ(irq.g_spu_sample_deadline_queries, 1u);

    count_events();
    psx_core_stats_clear();
    EXPECT_EQ(timer_events(0), 0u);
    EXPECT_EQ(irq.g_spu_sample_deadline_queries, 0u);
    EXPECT_EQ(timers_read(kT0 + kTarget), 5u) << "the machine is untouched";
    EXPECT_EQ(timers_read(kT0 + kMode) & 0x7F, 0x58u);
}

// ---- DMA ----

constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t kDicr = 0x1F8010F4;

TEST_F(CoreDevices, DmaPowersOnWithTheDefaultPriorities) {
    dma_write(kDpcr, 0);
    dma_write(kDicr, 0x00FF8000);
    for (uint32_t reg = 0x1F801080; reg < 0x1F8010F0; reg += 4)
        dma_write(reg, reg & 0x0000FFFC); // CHCR bit 24 stays clear: nothing starts
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    for (uint32_t reg = 0x1F801080; reg < 0x1F8010F0; reg += 4)
        EXPECT_EQ(dma_read(reg), 0u) << std::hex << reg;
}

uint32_t ch(int n, uint32_t reg) {
    return 0x1F801080 + 16 * n + reg;
}

// The words are written at the start and the clear completes as it starts: the CPU goes on at once
// and finds the channel done.
TEST_F(CoreDevices, DmaOrderingTableClear) {
    struct Case {
        uint32_t bcr;
        uint32_t words;
        uint32_t cycles;
    };
    for (const Case c : {Case{4, 4, 0}, Case{1, 1, 0}, Case{0, 0x10000, 0}}) {
        dma_init();
        dma_write(kDpcr, dma_get_dpcr() | (1u << 27));
        dma_write(ch(6, 0), 0x80100000);
        dma_write(ch(6, 4), c.bcr);
        const uint64_t before = psx_cycle_count;
        dma_write(ch(6, 8), 0x11000002);
        EXPECT_EQ(psx_cycle_count - before, c.cycles) << c.bcr;
        EXPECT_EQ(dma_read(ch(6, 8)) & (1u << 24), 0u) << c.bcr;
        const uint32_t low = 0x80100000 - 4 * (c.words - 1);
        EXPECT_EQ(word(low), 0xFFFFFFu) << c.bcr;
        if (c.words > 1) {
            EXPECT_EQ(word(0x80100000), 0x0FFFFCu) << c.bcr;
        }
    }
}

TEST_F(CoreDevices, DmaDicrAcknowledgeAndForceRaiseOnce) {
    dma_write(kDicr, 0x8000); // force
    EXPECT_EQ(i_stat & 8, 8u);
    EXPECT_EQ(dma_get_dicr() >> 31, 1u);
    i_stat = 0;
    dma_write(kDicr, 0x8000); // master flag already set: no second interrupt
    EXPECT_EQ(i_stat & 8, 0u);
    dma_write(kDicr, 0);
    // Completion with the master enable clear sets no flag; with it set, the flag and line 3.
    dma_write(kDpcr, dma_get_dpcr() | (1u << 27));
    dma_write(kDicr, 1u << 22);
    dma_write(ch(6, 4), 1);
    dma_write(ch(6, 8), 0x11000000); // a burst: done when the write returns
    EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0u);
    dma_write(kDicr, (1u << 22) | (1u << 23));
    dma_write(ch(6, 8), 0x11000000);
    EXPECT_EQ(dma_get_dicr() & (1u << 30), 1u << 30);
    EXPECT_EQ(i_stat & 8, 8u);
    dma_write(kDicr, (1u << 22) | (1u << 23) | (1u << 30)); // writing the flag clears it
    EXPECT_EQ(dma_get_dicr() & (1u << 30), 0u);
}

TEST_F(CoreDevices, DmaSpuCompletionIsDelayedPerWord) {
    dma_write(kDpcr, dma_get_dpcr() | (1u << 19));
    dma_write(ch(4, 4), 0x00010000); // block mode 0 x 1 counts as 0x10000 words
    dma_write(ch(4, 8), 0x01000201);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0x300000u); // 48 cycles a word
    dma_advance(0x300000 - 1);
    EXPECT_NE(dma_read(ch(4, 8)) & (1u << 24), 0u);
    dma_advance(1);
    EXPECT_EQ(dma_read(ch(4, 8)) & (1u << 24), 0u);
}

// Each SPU transfer leaves one audio-trace record: type 8 to the SPU, 11 from it, with the word
// count and the start address.
TEST_F(CoreDevices, DmaSpuTransferIsTracedForTheAudioDiagnostics) {
    dma_write(kDpcr, dma_get_dpcr() | (1u << 19));
    for (const uint32_t chcr : {0x01000201u, 0x01000200u}) {
        const uint64_t before = audio_trace_events_total();
        dma_write(ch(4, 0), 0x80100010);
        dma_write(ch(4, 4), 0x00020010); // 2 blocks of 16 words
        dma_write(ch(4, 8), chcr);
        ASSERT_EQ(audio_trace_events_total(), before + 1) << chcr;
        AudioTraceEvent e{};
        audio_trace_events_get(&e, 1);
        EXPECT_EQ(e.type, (chcr & 1) ? 8 : 11);
        EXPECT_EQ(e.value, 32);
        EXPECT_EQ(e.argument, 0x100010u);
        dma_advance(32 * 48);
    }
}

TEST_F(CoreDevices, DmaWithoutTransfersHasNoEventAndAdvancesNothing) {
    EXPECT_EQ(dma_cycles_to_internal_event(), UINT32_MAX);
    dma_advance(1000);
    EXPECT_EQ(dma_get_dicr(), 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), UINT32_MAX);
}

TEST_F(CoreDevices, DmaDisabledChannelDoesNotStartLater) {
    dma_write(ch(6, 0), 0x80100000);
    dma_write(ch(6, 4), 1);
    dma_write(ch(6, 8), 0x11000000);
    dma_write(kDpcr, dma_get_dpcr() | (1u << 27));
    EXPECT_EQ(word(0x80100000), 0u);
    dma_write(ch(6, 8), 0x11000000);
    EXPECT_EQ(word(0x80100000), 0xFFFFFFu);
}

TEST_F(CoreDevices, DmaSnapshotRoundTrip) {
    dma_write(ch(3, 0), 0x1234);
    dma_write(kDicr, 0x00810000);
    std::vector<uint8_t> blob(dma_snapshot_bytes());
    dma_snapshot_write(blob.data());
    dma_init();
    EXPECT_FALSE(dma_snapshot_read(blob.data(), 252));
    ASSERT_TRUE(dma_snapshot_read(blob.data(), static_cast<int>(blob.size())));
    EXPECT_EQ(dma_read(ch(3, 0)), 0x1234u);
    EXPECT_EQ(dma_get_dicr() & 0x00FFFFFF, 0x00810000u);
    blob[147] = 4; // walk phase out of range
    EXPECT_FALSE(dma_snapshot_read(blob.data(), static_cast<int>(blob.size())));
}

TEST_F(CoreDevices, DmaOversizedTransferHaltsWithoutMoving) {
    EXPECT_EXIT(
        {
            dma_write(kDpcr, dma_get_dpcr() | (1u << 19));
            psx_write_word(0x80100000, 0x5A5A5A5A);
            dma_write(ch(4, 0), 0x80100000);
            dma_write(ch(4, 4), 0x00090000); // 9 blocks of 0x10000 words
            dma_write(ch(4, 8), 0x01000200); // to RAM
            std::exit(psx_read_word(0x80100000) == 0x5A5A5A5A ? 0 : 3);
        },
        ::testing::ExitedWithCode(1), "DMA ch4 insane transfer length 0x90000 words");
}

// Channel 6's CHCR keeps only bits 24, 28 and 30; bit 1 (step -4) always reads 1.
TEST_F(CoreDevices, DmaOtcControlBitsAreHardwired) {
    struct Case {
        uint32_t write;
        uint32_t read;
    };
    const Case cases[] = {
        {0x00000000, 0x00000002}, {0xFFFFFFFF, 0x51000002}, {0x00770701, 0x00000002},
        {0x40000000, 0x40000002}, {0x10000000, 0x10000002}, {0x01000000, 0x01000002},
    };
    for (const Case& c : cases) {
        dma_write(ch(6, 8), c.write); // channel disabled in DPCR: nothing runs
        EXPECT_EQ(dma_read(ch(6, 8)), c.read) << std::hex << c.write;
        dma_write(ch(6, 8), 0);
    }
    // A transfer asked for with chopping (bit 8) and block mode (bit 9) runs as a plain clear,
    // and reads back with only the fixed bit afterwards (three words: three cycles).
    dma_write(kDpcr, dma_get_dpcr() | (1u << 27));
    dma_write(ch(6, 0), 0x80100008);
    dma_write(ch(6, 4), 3);
    dma_write(ch(6, 8), 0x11770300);
    EXPECT_EQ(dma_read(ch(6, 8)), 0x00000002u);
    EXPECT_EQ(word(0x80100008), 0x100004u);
    EXPECT_EQ(word(0x80100004), 0x100000u);
    EXPECT_EQ(word(0x80100000), 0xFFFFFFu);
    EXPECT_EQ(dma_read(ch(6, 0)), 0x80100008u); // burst mode leaves MADR as written
}

// With no device request, the clear waits for bit 28 (forced start); bit 24 alone only arms it.
TEST_F(CoreDevices, DmaOtcStartsOnlyWithTheForceBit) {
    dma_write(kDpcr, dma_get_dpcr() | (1u << 27));
    dma_write(ch(6, 0), 0x80100000);
    dma_write(ch(6, 4), 1);
    dma_write(ch(6, 8), 0x01000002);
    dma_advance(10000);
    EXPECT_EQ(word(0x80100000), 0u);
    EXPECT_EQ(dma_read(ch(6, 8)), 0x01000002u);
    dma_write(ch(6, 8), 0x11000002);
    EXPECT_EQ(word(0x80100000), 0xFFFFFFu);
    EXPECT_EQ(dma_read(ch(6, 8)), 0x00000002u);
}

// Transfer times: a cycle a word for the GPU, 48 for the SPU; the ordering-table clear and the
// expansion port complete as they start.
struct TimedTransfer {
    int channel;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t cycles;
};

// Blocks, and a burst with chopping: the CPU runs beside them.
constexpr TimedTransfer kTimedTransfers[] = {
    {2, 0x00100010, 0x01000201, 256},   // 16 blocks of 16 words
    {2, 0x00020010, 0x01000201, 32},    // 32 words
    {2, 0x00010001, 0x01000201, 1},     // one word
    {4, 0x00100010, 0x01000201, 12288}, // 16 blocks of 16 words (1,024 bytes)
    {4, 0x00010001, 0x01000201, 48},    //
    {4, 0x00000100, 0x01000101, 12288}, // 256 words, chopped
};

// Bursts (SyncMode 0; the ordering-table clear is always one): the CPU is held until they end.
constexpr TimedTransfer kBursts[] = {
    {6, 0x00000100, 0x11000002, 0},     // 256 entries: at once
    {6, 0x00000003, 0x11000002, 0},     //
    {2, 0x00000100, 0x01000001, 256},   // 256 words to the GPU
    {4, 0x00000100, 0x01000001, 12288}, // 256 words to the SPU
    {5, 0x00000100, 0x11000001, 0},     // 256 words to the expansion port: at once
};

// The channels of the tables on, their completion flags enabled, and one transfer started.
void start_timed_transfer(const TimedTransfer& c) {
    dma_write(kDpcr, dma_get_dpcr() | (1u << 11) | (1u << 19) | (1u << 23) | (1u << 27));
    dma_write(kDicr, (1u << (16 + c.channel)) | (1u << 23));
    dma_write(ch(c.channel, 0), 0x80100000);
    dma_write(ch(c.channel, 4), c.bcr);
    dma_write(ch(c.channel, 8), c.chcr);
}

// Busy while the CPU runs, for exactly the transfer's time.
TEST_F(CoreDevices, DmaTransferTimesPerMode) {
    for (const TimedTransfer& c : kTimedTransfers) {
        SCOPED_TRACE(c.channel);
        start_timed_transfer(c);
        EXPECT_EQ(dma_cycles_to_internal_event(), c.cycles);
        dma_advance(c.cycles - 1);
        EXPECT_NE(dma_read(ch(c.channel, 8)) & (1u << 24), 0u);
        dma_advance(1);
        EXPECT_EQ(dma_read(ch(c.channel, 8)) & (1u << 24), 0u);
    }
}

// The guest clock moves on by exactly the burst's time while the start is written; the CPU then
// finds the channel done and its completion flagged.
TEST_F(CoreDevices, DmaBurstHoldsTheCpuForItsTime) {
    for (const TimedTransfer& c : kBursts) {
        SCOPED_TRACE(c.channel);
        dma_init();
        const uint64_t before = psx_cycle_count;
        start_timed_transfer(c);
        EXPECT_EQ(psx_cycle_count - before, c.cycles);
        EXPECT_EQ(dma_read(ch(c.channel, 8)) & (1u << 24), 0u);
        EXPECT_EQ(dma_get_dicr() & 0x7F000000, 1u << (24 + c.channel));
        EXPECT_EQ(dma_cycles_to_internal_event(), UINT32_MAX);
    }
}

// A state saved while a transfer is in flight runs on as the transfer would have: the record keeps
// what is left of its time, so the restored channel ends on the same cycle and flags its
// completion as enabled.
TEST_F(CoreDevices, DmaTransferInFlightRunsOnFromASnapshot) {
    for (const TimedTransfer& c : kTimedTransfers) {
        SCOPED_TRACE(c.channel);
        dma_init();
        start_timed_transfer(c);
        const uint32_t before = c.cycles / 2;
        dma_advance(before);
        std::vector<uint8_t> blob(dma_snapshot_bytes());
        dma_snapshot_write(blob.data());
        dma_init();
        ASSERT_TRUE(dma_snapshot_read(blob.data(), static_cast<int>(blob.size())));
        const uint32_t left = c.cycles - before;
        EXPECT_EQ(dma_cycles_to_internal_event(), left);
        dma_advance(left - 1);
        EXPECT_NE(dma_read(ch(c.channel, 8)) & (1u << 24), 0u);
        EXPECT_EQ(dma_get_dicr() & 0x7F000000, 0u);
        dma_advance(1);
        EXPECT_EQ(dma_read(ch(c.channel, 8)) & (1u << 24), 0u);
        EXPECT_EQ(dma_get_dicr() & 0x7F000000, 1u << (24 + c.channel));
    }
}

// A linked list whose chain loops never ends: the channel stays busy and raises no interrupt
// while guest time passes, until the program clears the start bit (which ends it quietly).
TEST_F(CoreDevices, DmaLoopingLinkedListRunsUntilStopped) {
    psx_write_word(0x80100000, 0x00100010); // empty node linking to the next
    psx_write_word(0x80100010, 0x00100000); // and back
    dma_write(kDpcr, dma_get_dpcr() | (1u << 11));
    dma_write(kDicr, (1u << 18) | (1u << 23));
    i_stat = 0;
    dma_write(ch(2, 0), 0x80100000);
    dma_write(ch(2, 8), 0x01000401);
    for (int i = 0; i < 8; ++i) {
        psx_cycle_count += 200000;
        psx_devices_service_to_now();
        ASSERT_NE(dma_read(ch(2, 8)) & (1u << 24), 0u) << i;
    }
    EXPECT_EQ(dma_get_dicr() & 0xFF000000, 0u);
    EXPECT_EQ(i_stat & 8, 0u);
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_write(ch(2, 8), 0x00000401);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    psx_cycle_count += 1000;
    psx_devices_service_to_now();
    EXPECT_EQ(dma_get_dicr() & 0xFF000000, 0u);
    EXPECT_EQ(i_stat & 8, 0u);
}

// ---- DMA channels 0 and 1 and the MDEC ----

constexpr uint32_t kMdecData = 0x1F801820;
constexpr uint32_t kMdecCtrl = 0x1F801824;
constexpr uint32_t kDpcrMdecIn = 1u << 3;
constexpr uint32_t kDpcrMdecOut = 1u << 7;
constexpr uint32_t kMdecInBlocks = 0x01000201;  // RAM to the MDEC, block mode
constexpr uint32_t kMdecOutBlocks = 0x01000200; // the MDEC to RAM, block mode
constexpr uint32_t kMdecScaleCommand = 0x60000000;
constexpr uint32_t kMdecBlock = 32;        // words a block
constexpr uint32_t kMacroblockWords = 128; // a 15-bit macroblock's pixels
constexpr uint32_t kPadWord = 0xFE00FE00;
constexpr uint32_t kDcBlock = 0xFE000400; // DC 0, then the end code
// A pixel of a block decoded before any scale table is uploaded: every sample 0.
constexpr uint32_t kGreyPixels = 0x42104210;
constexpr uint32_t kDmaIn = 0x80100000;
constexpr uint32_t kDmaOut = 0x80110000;
constexpr uint32_t kDmaOutElsewhere = 0x80118000;

uint32_t decode15(uint32_t words) {
    return 1u << 29 | 3u << 27 | words;
}

// The MDEC afresh with both DMA requests on, and both its channels on in DPCR.
void mdec_channels_on() {
    mdec_init();
    mdec_write(kMdecCtrl, 0x60000000);
    dma_write(kDpcr, dma_get_dpcr() | kDpcrMdecIn | kDpcrMdecOut);
}

// `units` decodes of one 15-bit macroblock at kDmaIn, one a block: the command word, the six
// one-word blocks, padding.
void put_macroblock_units(uint32_t units) {
    for (uint32_t u = 0; u < units; ++u)
        for (uint32_t i = 0; i < kMdecBlock; ++i)
            psx_write_word(kDmaIn + 4 * (kMdecBlock * u + i), i == 0   ? decode15(kMdecBlock - 1)
                                                              : i <= 6 ? kDcBlock
                                                                       : kPadWord);
}

// `macroblocks` macroblocks decoded through the data port, their pixels left unread.
void decode_by_port(uint32_t macroblocks) {
    mdec_write(kMdecData, decode15(6 * macroblocks));
    for (uint32_t i = 0; i < 6 * macroblocks; ++i)
        mdec_write(kMdecData, kDcBlock);
}

uint32_t drain_port() {
    uint32_t words = 0;
    for (; !(mdec_read(kMdecCtrl) >> 31); ++words)
        (void)mdec_read(kMdecData);
    return words;
}

bool busy(int channel) {
    return (dma_read(ch(channel, 8)) & (1u << 24)) != 0;
}

// Block mode counts BCR's blocks down as they go (the blocks not wholly moved yet) and MADR on
// past each word, in whatever blocks the channel's words move: the output channel as the decoder
// gives its pixels, 32 words in 448 cycles, into blocks of every size.
TEST_F(CoreDevices, DmaMdecOutputCountsItsBlocksDown) {
    for (const uint32_t size : {32u, 16u, 128u, 384u}) {
        SCOPED_TRACE(size);
        dma_init();
        mdec_channels_on();
        decode_by_port(3);
        const uint32_t total = 3 * kMacroblockWords;
        dma_write(ch(1, 0), kDmaOut);
        dma_write(ch(1, 4), (total / size) << 16 | size);
        dma_write(ch(1, 8), kMdecOutBlocks);
        for (uint32_t moved = kMdecBlock; moved <= total; moved += kMdecBlock) {
            dma_advance(kMdecBlock * 14);
            const uint32_t left = total - moved;
            EXPECT_EQ(dma_read(ch(1, 4)), (left + size - 1) / size << 16 | size) << moved;
            EXPECT_EQ(dma_read(ch(1, 0)), (kDmaOut & 0xFFFFFF) + 4 * moved) << moved;
            EXPECT_EQ(busy(1), left != 0) << moved;
        }
    }
}

// The input channel moves a block as soon as the decoder asks for it. The decoder takes no
// command word while it holds pixels nobody has read, so of three one-macroblock decodes, a block
// each, one block goes and the channel waits; once the pixels are read the next block goes at the
// next advance, its time having run while it waited. BCR counts the blocks down.
TEST_F(CoreDevices, DmaMdecInputBlockGoesWhenTheDecoderAsks) {
    mdec_channels_on();
    put_macroblock_units(3);
    dma_write(ch(0, 0), kDmaIn);
    dma_write(ch(0, 4), 3u << 16 | kMdecBlock);
    dma_write(ch(0, 8), kMdecInBlocks);
    for (uint32_t left = 2; left != UINT32_MAX; --left) {
        SCOPED_TRACE(left);
        EXPECT_EQ(dma_read(ch(0, 4)), left << 16 | kMdecBlock);
        EXPECT_EQ(busy(0), left != 0);
        dma_advance(1000); // nothing to take: the pixels are not read
        EXPECT_EQ(dma_read(ch(0, 4)), left << 16 | kMdecBlock);
        EXPECT_EQ(drain_port(), kMacroblockWords);
        dma_advance(1);
    }
    EXPECT_EQ(dma_read(ch(0, 0)), (kDmaIn & 0xFFFFFF) + 3 * 4 * kMdecBlock);
}

// A block on the input channel holds the CPU while it moves: the start moves at once every
// block the decoder takes (a cycle a word), so a command word the CPU writes next comes after
// them; the channel then waits, the CPU going on, while the decoder holds pixels nobody has read.
// The output channel never holds it: it moves at the decoder's pace.
TEST_F(CoreDevices, DmaMdecInputHoldsTheCpuWhileTheDecoderTakesWords) {
    struct Case {
        const char* what;
        uint32_t (*setup)(); // the words at kDmaIn and the MDEC as the start finds it; returns BCR
        int channel;
        uint64_t held;
        bool done;
    };
    const Case cases[] = {
        {"a table block",
         [] {
             mdec_write(kMdecData, kMdecScaleCommand);
             return 1u << 16 | kMdecBlock;
         },
         0, kMdecBlock, true},
        {"a decode's 40 words in two blocks",
         [] {
             mdec_write(kMdecData, decode15(40));
             for (uint32_t i = 0; i < 40; ++i)
                 psx_write_word(kDmaIn + 4 * i, kPadWord);
             return 2u << 16 | 20;
         },
         0, 40, true},
        {"three decodes while the first holds its pixels",
         [] {
             put_macroblock_units(3);
             return 3u << 16 | kMdecBlock;
         },
         0, kMdecBlock, false},
        {"a decode's pixels unread",
         [] {
             decode_by_port(1);
             put_macroblock_units(1);
             return 1u << 16 | kMdecBlock;
         },
         0, 0, false},
        {"output",
         [] {
             decode_by_port(1);
             return 4u << 16 | kMdecBlock;
         },
         1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dma_init();
        mdec_channels_on();
        dma_write(ch(c.channel, 0), c.channel == 0 ? kDmaIn : kDmaOut);
        dma_write(ch(c.channel, 4), c.setup());
        const uint64_t before = psx_cycle_count;
        dma_write(ch(c.channel, 8), c.channel == 0 ? kMdecInBlocks : kMdecOutBlocks);
        EXPECT_EQ(psx_cycle_count - before, c.held);
        EXPECT_EQ(busy(c.channel), !c.done);
        EXPECT_EQ(mdec_read(kMdecCtrl) & 0xFFFF, 0xFFFFu); // no command short of words
    }
}

// MADR and BCR are the running transfer's own: written while it runs (here after its first
// block), they say where it goes on and how many blocks it has left, and a start written again
// changes nothing more. Three macroblocks of pixels, and a transfer of 100 blocks
// asked for: after its first block, two blocks more.
TEST_F(CoreDevices, DmaMdecTransferFollowsItsRegistersWrittenWhileItRuns) {
    struct Case {
        const char* what;
        bool madr;
        bool restart;
        uint32_t lands; // where the next two blocks go
    };
    const Case cases[] = {
        {"BCR", false, false, kDmaOut + 4 * kMdecBlock},
        {"MADR and BCR", true, false, kDmaOutElsewhere},
        {"MADR, BCR and a start", true, true, kDmaOutElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dma_init();
        mdec_channels_on();
        for (uint32_t a = kDmaOut; a < kDmaOutElsewhere + 4 * 4 * kMdecBlock; a += 4)
            psx_write_word(a, 0);
        decode_by_port(3);
        dma_write(ch(1, 0), kDmaOut);
        dma_write(ch(1, 4), 100u << 16 | kMdecBlock);
        dma_write(ch(1, 8), kMdecOutBlocks);
        dma_advance(kMdecBlock * 14);
        if (c.madr) dma_write(ch(1, 0), kDmaOutElsewhere);
        dma_write(ch(1, 4), 2u << 16 | kMdecBlock);
        if (c.restart) dma_write(ch(1, 8), kMdecOutBlocks);
        dma_advance(2 * kMdecBlock * 14);
        EXPECT_FALSE(busy(1));
        EXPECT_EQ(dma_read(ch(1, 4)), kMdecBlock);
        for (uint32_t i = 0; i <= 2 * kMdecBlock; ++i)
            EXPECT_EQ(word(c.lands + 4 * i), i < 2 * kMdecBlock ? kGreyPixels : 0) << i;
        EXPECT_EQ(drain_port(), 3 * kMacroblockWords - 3 * kMdecBlock); // the rest is left
    }
}

// Unlike the other channels, an MDEC channel started while DPCR has it off starts when DPCR turns
// it on, the input channel holding the CPU then for the block the decoder takes.
TEST_F(CoreDevices, DmaMdecChannelStartedWhileOffStartsWhenTurnedOn) {
    mdec_init();
    mdec_write(kMdecData, kMdecScaleCommand);
    dma_write(ch(0, 0), kDmaIn);
    dma_write(ch(0, 4), 1u << 16 | kMdecBlock);
    dma_write(ch(0, 8), kMdecInBlocks);
    dma_advance(1000);
    EXPECT_TRUE(busy(0));
    EXPECT_EQ(mdec_read(kMdecCtrl) & 0xFFFF, kMdecBlock - 1); // no word has gone
    const uint64_t before = psx_cycle_count;
    dma_write(kDpcr, dma_get_dpcr() | kDpcrMdecIn);
    EXPECT_EQ(psx_cycle_count - before, kMdecBlock);
    EXPECT_FALSE(busy(0));
    EXPECT_EQ(mdec_read(kMdecCtrl) & 0xFFFF, 0xFFFFu);
}

// While a linked list holds the CPU, the runs of cycles in which only the walk moves pass at once:
// the walk steps at each cycle's time and the other devices are advanced once over the run, up to
// the cycle before their next event. Each set-up below walks one list twice: once held by the
// channel's start, and once started beside a pass and then carried by one pass a cycle, as the
// hold made them before. The devices, the GPU (the drawing time its commands queue
// from the cycle they arrive at) and the DMA end alike, every interrupt is raised at the same
// cycle, the hooks run at the same cycles and the hold counts the iterations it stands for.
struct HeldWalkEnd {
    DeviceEnd devices;
    std::vector<uint8_t> drive, dma, gpu;
    std::vector<uint64_t> raised; // source and cycle of every interrupt request
    std::vector<uint64_t> calls;
    uint64_t cycle, next_watchdog, next_pc_sample, next_sample;
    uint64_t probe[4];
    uint64_t hold[3]; // iterations, cycles, steps
    bool operator==(const HeldWalkEnd&) const = default;
};

struct HeldWalkCase {
    const char* what;
    void (*setup)();                    // after the pass that follows power-on; ends with a pass
    bool loops;                         // the list loops: the hold ends at the node limit
    bool (*inside)(const HeldWalkEnd&); // what shows that the event came during the walk
};

bool raised(const HeldWalkEnd& e, uint64_t line) {
    for (size_t n = 0; n < e.raised.size(); n += 2)
        if (e.raised[n] == line) return true;
    return false;
}

constexpr uint32_t kWalkNodes = 1200;
constexpr uint32_t kWalkSpacing = 32; // bytes from one node to the next
constexpr uint32_t kWalkEventAhead = 300;
constexpr uint32_t kSampleHookPeriod = 250;

// kWalkNodes nodes: mostly empty, as an ordering table's slots, with small fills, texture page
// changes and one CPU-to-VRAM upload among them; or, looping, two empty nodes linked to each
// other.
void write_walk_list(bool loops) {
    if (loops) {
        psx_write_word(kGpuData, (kGpuData + kWalkSpacing) & 0xFFFFFF);
        psx_write_word(kGpuData + kWalkSpacing, kGpuData & 0xFFFFFF);
        return;
    }
    for (uint32_t n = 0; n < kWalkNodes; ++n) {
        const uint32_t node = kGpuData + n * kWalkSpacing;
        const uint32_t next = n + 1 == kWalkNodes ? 0xFFFFFF : (node + kWalkSpacing) & 0xFFFFFF;
        std::vector<uint32_t> words;
        if (n % 150 == 10)
            words = {kGp0Fill | (n * 0x010203u & 0xFFFFFF), 0x00100010, 0x00100010};
        else if (n % 150 == 80)
            words = {kGp0Texpage | (n & 0x3FF)};
        else if (n == 500)
            words = {0xA0000000, 0x00200020, 0x00020002, 0x7FFF1234, 0x0F0F4321};
        psx_write_word(node, static_cast<uint32_t>(words.size()) << 24 | next);
        for (size_t w = 0; w < words.size(); ++w)
            psx_write_word(node + 4 * static_cast<uint32_t>(w + 1), words[w]);
    }
}

// Passes until the event distance() reports lies `ahead` cycles away.
void approach_event(uint32_t (*distance)(), uint32_t ahead) {
    for (uint32_t d = distance(); d != UINT32_MAX && d > ahead; d = distance()) {
        psx_cycle_count += d - ahead;
        psx_devices_service_to_now();
    }
}

std::vector<uint64_t> g_walk_calls; // sample hook calls and audio pumps: cycle, periods

void record_sample(uint64_t now, uint32_t periods) {
    g_walk_calls.insert(g_walk_calls.end(), {now, periods});
}
void record_pump() {
    g_walk_calls.push_back(psx_get_cycle_count());
}

const HeldWalkCase kHeldWalkCases[] = {
    {"no other event ahead", [] {}, false,
     [](const HeldWalkEnd& e) { return e.raised.size() == 2 && e.raised[0] == 3; }},
    {"a root counter interrupting on its target every few hundred cycles",
     [] {
         mmio_write32(kT2 + kTarget, kWalkEventAhead);
         mmio_write32(kT2 + kMode, 0x10 | 0x08 | 0x40);
         psx_devices_service_to_now();
     },
     false, [](const HeldWalkEnd& e) { return raised(e, 6); }},
    {"the VBlank falling inside the walk",
     [] {
         interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles - kWalkEventAhead);
         psx_devices_service_to_now();
     },
     false, [](const HeldWalkEnd& e) { return raised(e, 0); }},
    {"a drive answer falling inside the walk",
     [] {
         cdrom_write(kCdResponse, kCdGetstat);
         approach_event([] { return cdrom_cycles_to_irq(0xFFFFFFFF); }, kWalkEventAhead);
     },
     false, [](const HeldWalkEnd& e) { return raised(e, 2); }},
    {"a pad byte's end and its acknowledge inside the walk",
     [] {
         sio_send_to_pad(kPadAddress);
         mmio_write16(kSioCtrl, kSioSelect | kSioAckIrq);
         psx_cycle_count += kSioByteCycles + kSioAckDelay - kWalkEventAhead;
         psx_devices_service_to_now();
     },
     false, [](const HeldWalkEnd& e) { return raised(e, 7); }},
    {"SPU sample events running the audio pump",
     [] {
         spu_write(0x1F801DAA, 0x8040); // SPU on, interrupt enabled
         psx_set_midframe_audio_pump(record_pump);
         psx_devices_service_to_now();
     },
     false, [](const HeldWalkEnd& e) { return !e.calls.empty(); }},
    {"the profile's sample hook",
     [] {
         g_cycle_accounting.process.psx_cycle_sample_period = kSampleHookPeriod;
         g_cycle_accounting.process.psx_cycle_sample_hook = record_sample;
         psx_devices_service_to_now();
     },
     false, [](const HeldWalkEnd& e) { return e.calls.size() > 2; }},
    {"the periodic hooks due inside the walk",
     [] {
         g_cycle_accounting.s_next_watchdog = psx_cycle_count + kWalkEventAhead;
         g_cycle_accounting.s_next_pc_sample = psx_cycle_count + 2 * kWalkEventAhead;
     },
     false,
     [](const HeldWalkEnd& e) {
         return e.next_watchdog > e.cycle && e.next_pc_sample > e.cycle; // moved on: they ran
     }},
    {"the post-load probe counting passes",
     [] {
         g_cycle_accounting.process.g_plp_cycle_diag = 1;
         g_cycle_accounting.process.g_plp_svc_calls = g_cycle_accounting.process.g_plp_adv_count =
             g_cycle_accounting.process.g_plp_adv_cycles =
                 g_cycle_accounting.process.g_plp_adv_max = 0;
     },
     false, [](const HeldWalkEnd& e) { return e.probe[0] > kWalkNodes; }},
    {"a looping list, held up to the node limit, the VBlank and the watchdog inside", [] {}, true,
     [](const HeldWalkEnd& e) { return raised(e, 0) && e.next_watchdog > e.cycle; }},
};

HeldWalkEnd held_walk_end(const uint64_t (&hold)[3]) {
    HeldWalkEnd e{};
    e.devices = device_end();
    e.drive.resize(cdrom_snapshot_bytes());
    cdrom_snapshot_write(e.drive.data());
    e.dma.resize(dma_snapshot_bytes());
    dma_snapshot_write(e.dma.data());
    e.gpu.resize(gpu_snapshot_bytes());
    gpu_snapshot_write(e.gpu.data());
    std::vector<DeviceEvent> events(DEVICE_TRACE_RING_SIZE);
    events.resize(device_trace_get(events.data(), DEVICE_TRACE_RING_SIZE));
    for (const DeviceEvent& d : events)
        e.raised.insert(e.raised.end(), {d.source, d.cycle});
    e.calls = g_walk_calls;
    e.cycle = psx_cycle_count;
    e.next_watchdog = g_cycle_accounting.s_next_watchdog;
    e.next_pc_sample = g_cycle_accounting.s_next_pc_sample;
    e.next_sample = g_cycle_accounting.s_next_cycle_sample;
    e.probe[0] = g_cycle_accounting.process.g_plp_svc_calls;
    e.probe[1] = g_cycle_accounting.process.g_plp_adv_count;
    e.probe[2] = g_cycle_accounting.process.g_plp_adv_cycles;
    e.probe[3] = g_cycle_accounting.process.g_plp_adv_max;
    std::copy(std::begin(hold), std::end(hold), e.hold);
    return e;
}

TEST_F(CoreDevices, HeldWalkRunsAsPassesAtEveryCycle) {
    const psx_core_internal::InterruptStats& irq = psx_core_internal::g_irq.stats;
    for (const HeldWalkCase& c : kHeldWalkCases) {
        SCOPED_TRACE(c.what);
        std::vector<HeldWalkEnd> ends;
        std::vector<uint64_t> sample_checks;
        for (const bool held : {true, false}) {
            power_on_devices_at_cycle_1000();
            gpu_init();
            spu_init();
            g_walk_calls.clear();
            psx_devices_service_to_now();
            if (c.loops) {
                interrupts_set_cycles_since_vblank(g_video_timing.g_psx_vblank_cycles -
                                                   3 * kWalkEventAhead);
                g_cycle_accounting.s_next_watchdog = psx_cycle_count + 4 * kWalkEventAhead;
            }
            write_walk_list(c.loops);
            mmio_write32(kGp1, kGp1DmaToGp0);
            dma_write(kDpcr, dma_get_dpcr() | kDpcrGpu);
            dma_write(kDicr, (1u << 18) | (1u << 23)); // the channel's completion interrupts
            dma_write(kDmaGpuAddress, kGpuData);
            c.setup();
            device_trace_reset();
            device_trace_arm(1);
            const uint64_t checks = irq.g_spu_sample_service_checks;
            const uint64_t start = psx_cycle_count;
            uint64_t hold[3] = {};
            if (held) {
                dma_write(kDmaGpuControl, 0x01000401);
                GpuHoldStats totals{};
                uint64_t next = 0;
                const GpuHoldRecord& r =
                    dma_debug_get_gpu_hold(&totals, &next)[(next - 1) % kGpuHoldRingSize];
                hold[0] = r.iterations;
                hold[1] = r.cycles;
                hold[2] = r.steps;
            } else {
                psx_in_device_service = 1; // started beside a pass: no hold
                dma_write(kDmaGpuControl, 0x01000401);
                psx_in_device_service = 0;
                while (g_gpu_dma.gpu_linked_list.active && (dma_get_dpcr() & kDpcrGpu) &&
                       g_gpu_dma.gpu_linked_list.nodes_walked <
                           g_gpu_dma.gpu_linked_list.node_limit) {
                    ++hold[0];
                    const uint32_t steps = g_gpu_dma.gpu_linked_list.steps;
                    psx_pass_cycles(dma_gpu_ll_cycles_to_event(&g_gpu_dma.gpu_linked_list));
                    if (g_gpu_dma.gpu_linked_list.steps == steps) break;
                }
                hold[1] = psx_cycle_count - start;
                hold[2] = g_gpu_dma.gpu_linked_list.steps;
            }
            EXPECT_EQ(g_gpu_dma.gpu_linked_list.active != 0, c.loops);
            sample_checks.push_back(irq.g_spu_sample_service_checks - checks);
            ends.push_back(held_walk_end(hold));
            device_trace_arm(0);
            dma_write(kDmaGpuControl, 0);
            g_cycle_accounting.process.g_plp_cycle_diag = 0;
            g_cycle_accounting.process.psx_cycle_sample_period = 0;
            g_cycle_accounting.process.psx_cycle_sample_hook = nullptr;
            g_cycle_accounting.s_next_cycle_sample = 0;
            psx_set_midframe_audio_pump(nullptr);
        }
        EXPECT_TRUE(c.inside(ends[1]));
        EXPECT_GT(ends[1].hold[0], kWalkNodes);
        EXPECT_LT(sample_checks[0] * 8, sample_checks[1]) << "the held walk passes in runs";
        EXPECT_EQ(ends[0].raised, ends[1].raised);
        EXPECT_EQ(ends[0].calls, ends[1].calls);
        EXPECT_TRUE(ends[0] == ends[1]);
    }
    dma_init();
    gpu_init();
    spu_init();
    i_stat = 0;
}

TEST_F(CoreDevices, DmaHostCdromWrite) {
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(dma_host_cdrom_write(0x80100002, data, 8, 5)); // unaligned
    EXPECT_FALSE(dma_host_cdrom_write(0x801FFFFC, data, 8, 5)); // past the end of RAM
    EXPECT_TRUE(dma_host_cdrom_write(0x80100000, nullptr, 0, 5));
    const uint32_t logged = cd_dma_log_get_total();
    ASSERT_TRUE(dma_host_cdrom_write(0x80100000, data, 8, 5));
    EXPECT_EQ(word(0x80100004), 0x08070605u);
    ASSERT_EQ(cd_dma_log_get_total(), logged + 1);
    int32_t lba = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    cd_dma_log_get_entry(logged, &lba, &address, &length);
    EXPECT_EQ(lba, 5);
    EXPECT_EQ(address, 0x100000u);
    EXPECT_EQ(length, 8u);
    ASSERT_TRUE(dma_host_cdrom_write(0x801C0000, data, 8, 6)); // top 256 KiB: not logged
    EXPECT_EQ(cd_dma_log_get_total(), logged + 1);
    cd_dma_log_get_entry(logged + 1, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1);
}

// ---- Instruction cache ----

TEST_F(CoreDevices, IcacheLineFillAndCosts) {
    psx_icache_reset();
    const uint64_t t0 = psx_get_cycle_count();
    psx_icache_fetch(&cpu, 0x80001008); // third word: 5 cycles
    EXPECT_EQ(psx_get_cycle_count() - t0, 5u);
    psx_icache_fetch(&cpu, 0x8000100C); // filled: hit
    EXPECT_EQ(psx_get_cycle_count() - t0, 5u);
    psx_icache_fetch(&cpu, 0x80001000); // first word was not filled
    EXPECT_EQ(psx_get_cycle_count() - t0, 12u);
    psx_icache_fetch(&cpu, 0x00001000); // KUSEG form: another tag
    EXPECT_EQ(psx_get_cycle_count() - t0, 19u);
    const uint32_t tag = g_icache.g_psx_icache_tv[0];
    psx_icache_fetch(&cpu, 0xBFC00000); // uncached: 4 cycles, tags untouched
    psx_icache_fetch(&cpu, 0xBFC00000);
    EXPECT_EQ(psx_get_cycle_count() - t0, 27u);
    EXPECT_EQ(g_icache.g_psx_icache_tv[0], tag);
}

TEST_F(CoreDevices, IcacheIsolatedStores) {
    psx_icache_reset();
    psx_icache_isc_store(0x804, 0x80001000, 0xF); // tag test mode, all four valid
    const uint64_t t0 = psx_get_cycle_count();
    psx_icache_fetch(&cpu, 0x80001004);
    EXPECT_EQ(psx_get_cycle_count(), t0);
    psx_icache_isc_store(0x800 | 1, 0x80001000, 0); // plain store invalidates the line
    psx_icache_fetch(&cpu, 0x80001004);
    EXPECT_EQ(psx_get_cycle_count() - t0, 6u);
}

// ---- Video timing ----

TEST(CoreVideoTiming, SwitchingStandards) {
    const uint32_t g = psx_video_timing_generation();
    EXPECT_EQ(psx_video_timing_set_pal(1), 1u);
    EXPECT_EQ(psx_video_timing_set_pal(7), 0u);
    EXPECT_EQ(g_video_timing.g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_video_timing.g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_generation(), g + 1);
    EXPECT_EQ(psx_video_timing_set_pal(0), 1u);
    EXPECT_EQ(g_video_timing.g_psx_vblank_cycles, 564480u);
}

TEST(CoreVideoTiming, PacerCatchesUpOrRestarts) {
    const double period_ms = 1000.0;
    const uint64_t p = 1000000000ull; // one second in clock ticks
    FramePacer pacer{platform_clock_ticks() - 11 * p};
    const uint64_t late = pacer.next_deadline;
    frame_pacer_wait(&pacer, period_ms);
    EXPECT_EQ(pacer.next_deadline, late + p);
    pacer.next_deadline = platform_clock_ticks() - 12 * p;
    const uint64_t before = platform_clock_ticks();
    frame_pacer_wait(&pacer, period_ms);
    EXPECT_GE(pacer.next_deadline, before + p);
}

TEST(CoreVideoTiming, SleepAndFlipCadence) {
    const uint64_t f = 1000000;
    EXPECT_EQ(frame_pacing_sleep_ms(0, 1900, f, UINT64_MAX), 0u);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 10000, f, UINT64_MAX), 9u);
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    double phase = 0, next = 0;
    frame_flip_tracker_vblank(&t, 1, &phase, &next); // first flip only counts
    frame_flip_tracker_vblank(&t, 0, &phase, &next);
    frame_flip_tracker_vblank(&t, 1, &phase, &next); // after 2 VBlanks
    EXPECT_EQ(t.cadence, 2u);
    for (int i = 0; i < 6; ++i)
        frame_flip_tracker_vblank(&t, 0, &phase, &next);
    frame_flip_tracker_vblank(&t, 1, &phase, &next); // after 7
    EXPECT_EQ(t.cadence, 4u);
}

TEST(CoreVideoTiming, InterpolationScheduleRefusesSlowDisplays) {
    FrameInterpSchedule s{};
    const uint64_t f = 1440000;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 60.0, 144.0), 1);
    EXPECT_DOUBLE_EQ(s.period, 10000.0);
    uint64_t t = 0;
    float b = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000, &t, &b), 1);
    EXPECT_EQ(t, 11000u);
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 60.0, 50.0), 0);
    EXPECT_EQ(s.period, 0.0);
}

} // namespace
