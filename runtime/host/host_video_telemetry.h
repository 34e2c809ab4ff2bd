// Video cadence telemetry: counts of presents and failed presents, the size of the last composed
// frame, and the intervals between successful presents (host steady clock, when the present call
// returned) with cadence statistics over a window. The presenting thread writes (the main thread
// or the OpenGL presentation thread, one at a time); readers copy optimistically and accept a
// copy only when the version counters show no write in progress and none in between.
#pragma once

#include <cstdint>

struct VideoCadenceStats {
    int32_t valid;
    uint32_t swaps;
    uint32_t mean_us;
    uint32_t p50_us;
    uint32_t p95_us;
    uint32_t p99_us;
    uint32_t max_us;
    uint32_t hitches; // intervals above 1.5 × p50
    double span_ms;
    double fps;
};

struct VideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int32_t composed_valid;
    int32_t path; // 1 software renderer, 2 OpenGL
    int32_t output_scale;
    int32_t status_available;
    int32_t source_width;
    int32_t source_height;
    int32_t output_width;
    int32_t output_height;
    int32_t destination_width;
    int32_t destination_height;
};

inline constexpr uint32_t kVideoCadenceIntervals = 4096;

void psx_video_telemetry_compose(int path, int output_scale, int source_width, int source_height,
                                 int output_width, int output_height, int destination_width,
                                 int destination_height);
// A non-zero status is a successful present, 0 a failed one; a negative status marks the status
// as unavailable.
void psx_video_telemetry_present(int status);
void psx_video_telemetry_present_at(int status, uint64_t time_us);
// Statistics over the newest intervals whose sum stays within `window_ms` (all when below 1);
// a non-zero `reset` forgets the intervals at the next present.
void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out);
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size);
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out);
