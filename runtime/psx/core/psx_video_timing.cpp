/*
 * Holds the guest's frame and line lengths for the current video standard, and turns clock ticks
 * into waits, present times and blend factors. The standard lives in one global record; the pacer,
 * schedule and flip tracker live in structs the caller passes in. A schedule needs a successful
 * begin for each guest interval. Presents are then taken either with next, which advances as it
 * reports, or with due followed by consume, which leaves the slot pending until it is used.
 */
#include "psx/core/psx_video_timing.h"

#include "host_base/host_clock.h"
#include "platform/platform_clock.h"
#include "psx/core/psx_cycle_accounting.h"

#include <algorithm>
#include <cmath>

constinit VideoTimingRecord g_video_timing{};

namespace {

double clamp01(double v) {
    // std::clamp would hand NaN back, since its comparisons with NaN are all false.
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

uint32_t psx_video_timing_set_pal(uint32_t pal) {
    const uint32_t p = pal != 0 ? 1 : 0;
    // Setting the same standard again must leave the generation alone, as it counts real switches
    // only.
    if (p == g_video_timing.s_pal) return 0;
    psx_devices_distance_forget(); // the VBlank and the counters that count lines move
    g_video_timing.s_pal = p;
    g_video_timing.g_psx_vblank_cycles = p ? 677376 : 564480;
    g_video_timing.g_psx_hblank_cycles = p ? 2157 : 2146;
    g_video_timing.g_psx_lines_per_frame = p ? 314 : 263;
    ++g_video_timing.s_generation;
    return 1;
}

uint32_t psx_video_timing_is_pal() {
    return g_video_timing.s_pal;
}

uint32_t psx_video_timing_generation() {
    return g_video_timing.s_generation;
}

void frame_pacer_wait(FramePacer* pacer, double period_ms) {
    const uint64_t f = PLATFORM_CLOCK_FREQUENCY;
    const uint64_t now = platform_clock_ticks();
    const auto p = static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(f));
    const uint64_t d = pacer->next_deadline;
    // With d = 1000 and p = 100, a call at 1150 returns at once and sets 1100, so later calls
    // catch up; from 2200 on the cadence restarts at now + 100.
    if (d != 0 && now < d + 12 * p) {
        if (now < d) psx_host_wait_until(d, f, p);
        pacer->next_deadline = d + p;
    } else {
        pacer->next_deadline = now + p;
    }
}

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t ticks_per_second,
                               uint64_t max_wait_ticks) {
    if (now >= deadline || ticks_per_second == 0) return 0;
    // Division rounds down and one more millisecond comes off: 5.7 ms left gives 4, and anything
    // under 2 ms gives 0.
    const uint64_t ms = std::min(deadline - now, max_wait_ticks) * 1000 / ticks_per_second;
    return ms < 2 ? 0 : static_cast<uint32_t>(ms - 1);
}

void frame_interpolation_schedule_reset(FrameInterpSchedule* s) {
    if (s) *s = FrameInterpSchedule{};
}

int frame_interpolation_schedule_begin_phase(FrameInterpSchedule* s, uint64_t now,
                                             uint64_t ticks_per_second, double guest_hz,
                                             double display_hz, double blend_start,
                                             double blend_end) {
    if (s == nullptr) return 0;
    const double f = static_cast<double>(ticks_per_second);
    const bool refused = ticks_per_second == 0 || !std::isfinite(guest_hz) || guest_hz < 1.0 ||
                         !std::isfinite(display_hz) || display_hz > 1000.0 || guest_hz > 1000.0 ||
                         guest_hz > display_hz || f / guest_hz < 1.0 || f / display_hz < 1.0;
    if (refused) {
        *s = FrameInterpSchedule{};
        return 0;
    }
    const double g = f / guest_hz;
    const double p = f / display_hz;
    const double t = static_cast<double>(now);
    // Start afresh when the schedule is empty, its end lies more than one guest interval ahead, or
    // now is over four intervals past it. Otherwise the new interval begins exactly where the last
    // one ended, and next_present carries over, so the display grid runs on across guest frames.
    if (s->anchor_end <= 0.0 || s->anchor_end > t + g || t > s->anchor_end + 4.0 * g) {
        s->interval_start = t;
        s->anchor_end = t + g;
        s->next_present = t + p;
    } else {
        s->interval_start = s->anchor_end;
        s->anchor_end += g;
    }
    s->interval_end = s->anchor_end;
    s->period = p;
    s->blend_start = clamp01(blend_start);
    s->blend_end = std::max(s->blend_start, clamp01(blend_end));
    // Drops whole missed periods but stays on the grid: next_present 1000, period 10 and now 1035
    // give 1030.
    if (t >= s->next_present + p) s->next_present += std::floor((t - s->next_present) / p) * p;
    return 1;
}

int frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now,
                                       uint64_t ticks_per_second, double guest_hz,
                                       double display_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, ticks_per_second, guest_hz, display_hz,
                                                    0.0, 1.0);
}

// With an interval of 10000 to 12000, a period of 1000 and blends 0 to 1, successive calls give
// 11000 at 0.5 and 12000 at 1.0, then return 0 with 13000 kept for the next interval. The half
// tick of tolerance absorbs rounding in the summed periods.
int frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_blend) {
    if (s == nullptr || s->period <= 0.0 || s->next_present > s->interval_end + 0.5) return 0;
    double t = s->next_present;
    // Advance from the planned time, before the clamp to now, so a late present does not shift
    // those after it.
    s->next_present += s->period;
    t = std::min(s->interval_end, std::max(static_cast<double>(now), t));
    const double span = s->interval_end - s->interval_start;
    const double f = span > 0.0 ? (t - s->interval_start) / span : 1.0;
    if (out_time) *out_time = static_cast<uint64_t>(t + 0.5);
    if (out_blend)
        *out_blend = static_cast<float>(s->blend_start +
                                        (s->blend_end - s->blend_start) * std::clamp(f, 0.0, 1.0));
    return 1;
}

// Reports a slot once both now and limit have reached it, without consuming it, though missed
// slots are skipped for good. With next_present 1000, period 10, now 1035 and limit 1020, it moves
// to 1020.
int frame_interpolation_schedule_due(FrameInterpSchedule* s, uint64_t now, double limit,
                                     uint64_t* out_time) {
    if (s == nullptr || s->period <= 0.0 || s->next_present <= 0.0) return 0;
    const double t = static_cast<double>(now);
    if (t >= s->next_present + s->period && limit >= s->next_present + s->period) {
        while (s->next_present + s->period <= t && s->next_present + s->period <= limit)
            s->next_present += s->period;
    }
    if (t < s->next_present || limit < s->next_present) return 0;
    if (out_time) *out_time = static_cast<uint64_t>(s->next_present + 0.5);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpSchedule* s) {
    if (s && s->period > 0.0) s->next_present += s->period;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s) {
    if (s == nullptr || s->interval_end <= 0.0) return 0;
    return static_cast<uint64_t>(s->interval_end + 0.5);
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(uint32_t flag1, uint32_t flag2, uint32_t flag3, uint32_t word1,
                            uint32_t word2, uint32_t prev_word1, uint32_t prev_word2) {
    return (flag1 || flag2 || flag3 || word1 != prev_word1 || word2 != prev_word2) ? 1 : 0;
}

// Call once per VBlank. With a flip every second VBlank the cadence settles at 2, and the phase
// pairs run 0 to 0.5, then 0.5 to 1. If the next flip is late, both phases hold at 1.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* out_phase,
                                   double* out_next_phase) {
    if (t == nullptr) {
        if (out_phase) *out_phase = 0.0;
        if (out_next_phase) *out_next_phase = 1.0;
        return 0;
    }
    // A zero-filled tracker has cadence 0, which would divide by zero below.
    if (t->cadence == 0) t->cadence = 1;
    if (flipped) {
        // The first flip has no earlier one to measure from, so it leaves the cadence as it is.
        if (t->flips != 0) {
            t->cadence = std::min<uint32_t>(std::max<uint32_t>(t->vblanks_since_flip, 1), 4);
            if (t->flips != 0xFFFFFFFFu) ++t->flips;
        } else {
            t->flips = 1;
        }
        t->vblanks_since_flip = 0;
    }
    const uint32_t n = t->vblanks_since_flip;
    const double c = static_cast<double>(t->cadence);
    if (out_phase) *out_phase = std::clamp(n / c, 0.0, 1.0);
    if (out_next_phase) *out_next_phase = std::clamp((n + 1) / c, 0.0, 1.0);
    if (t->vblanks_since_flip <= 65534) ++t->vblanks_since_flip;
    return n;
}
