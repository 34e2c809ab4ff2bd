// Video timing of the current video standard (frame and line lengths in guest cycles), switched
// by the GPU between NTSC and PAL, and the small timing helpers the host frame loop and the
// renderer share: millisecond sleeps before a deadline, the frame-interpolation schedule and the
// flip tracker.
#pragma once

#include <cstdint>

// The video timing's record: the standard's frame and line lengths, which standard it is, and a
// generation that moves with every switch.
struct VideoTimingRecord {
    uint32_t g_psx_vblank_cycles = 564480; // guest cycles per frame
    uint32_t g_psx_hblank_cycles = 2146;   // guest cycles per scanline
    uint32_t g_psx_lines_per_frame = 263;  // scanlines per frame
    uint32_t s_pal;
    uint32_t s_generation;
};

extern VideoTimingRecord g_video_timing;

// Switches the standard (pal normalised to 0/1); 1 when it changed, 0 when it was already set.
uint32_t psx_video_timing_set_pal(uint32_t pal);
uint32_t psx_video_timing_is_pal();
uint32_t psx_video_timing_generation();

// Host frame pacer: the next deadline in performance-counter ticks (0 = none yet).
struct FramePacer {
    uint64_t next_deadline;
};

// Waits for the pacer's deadline and sets the next one a period later; lateness of up to 12
// periods is caught up without drifting, more restarts the cadence from now.
void frame_pacer_wait(FramePacer* pacer, double period_ms);

// Milliseconds to sleep before a deadline: one short of the wait so the rest can be spun.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t ticks_per_second,
                               uint64_t max_wait_ticks);

// Presents of one guest frame interval; times in performance-counter ticks. All zero = empty.
struct FrameInterpSchedule {
    double anchor_end;
    double next_present;
    double interval_start;
    double interval_end;
    double period;
    double blend_start;
    double blend_end;
};

void frame_interpolation_schedule_reset(FrameInterpSchedule* s);
int frame_interpolation_schedule_begin_phase(FrameInterpSchedule* s, uint64_t now,
                                             uint64_t ticks_per_second, double guest_hz,
                                             double display_hz, double blend_start,
                                             double blend_end);
int frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now,
                                       uint64_t ticks_per_second, double guest_hz,
                                       double display_hz);
int frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_blend);
int frame_interpolation_schedule_due(FrameInterpSchedule* s, uint64_t now, double limit,
                                     uint64_t* out_time);
void frame_interpolation_schedule_consume(FrameInterpSchedule* s);
uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s);

// VBlanks between guest frame flips.
struct FrameFlipTracker {
    uint32_t vblanks_since_flip; // saturates at 65,535
    uint32_t cadence;            // VBlanks per guest frame, 1 to 4
    uint32_t flips;              // saturates at 0xFFFFFFFF
};

void frame_flip_tracker_reset(FrameFlipTracker* t);
int frame_flip_is_new_frame(uint32_t flag1, uint32_t flag2, uint32_t flag3, uint32_t word1,
                            uint32_t word2, uint32_t prev_word1, uint32_t prev_word2);
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, double* out_phase,
                                   double* out_next_phase);
