// Rate-adaptive resampling buffer: the main thread pushes 16-bit frames into a float ring, the
// audio thread pulls frames at the device rate through a windowed-sinc polyphase resampler whose
// ratio a controller steers to hold the ring's fill near a target. Underruns and restarts are
// declicked. No lock of its own: callers hold the audio stream's lock around every call.
#pragma once

#include <cstdint>

struct RabConfig {
    int32_t channels;
    double input_rate;
    double output_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double capacity_floor_ms;
    double proportional_gain;
    double integral_gain; // per second
    double correction_limit;
    double error_smoothing_ms;
    double slew_limit; // percent per second
    double deadband_ms;
};

struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflow_frames;
    double fill_ms;
    double correction;
};

struct RabState {
    RabConfig config;
    int32_t half;
    float* table; // phases x taps
    float* ring;  // capacity x channels, -1..1
    int64_t capacity;
    uint64_t written;
    double read_pos;
    double step;
    double smoothed_error;
    double correction;
    double integral;
    double gain;
    int32_t running;
    float last_out[2];
    float xfade_from[2];
    int32_t xfade_left;
    int32_t xfade_len;
    RabStats stats;
};

void rab_config_defaults(RabConfig* config);
// 0 on success; 1 null argument, 2 channels, 3 taps, 4 phases, 5 rate, 6 table, 7 ring.
int rab_init(RabState* state, const RabConfig* config);
void rab_free(RabState* state);
void rab_push(RabState* state, const int16_t* frames, int count);
int rab_pull(RabState* state, int16_t* out, int count);
double rab_resume_after_sink(RabState* state);
double rab_fill_ms(const RabState* state);
void rab_get_stats(const RabState* state, RabStats* stats);
