// The frame trace: one record per attempt to render a stereo pair of extra views: how long each
// stage took, which pair was published or why it went stale, draw and cycle counts per eye, GPU
// costs and presentation measurements. Off unless PSX_FRAME_TRACE switches it on. The render
// passes open a record, stages and transactions add to it, the pair code commits it into a ring;
// the debug server exports the ring as JSON, CSV or a Chrome trace-event document. Main thread
// only.
#pragma once

#include <cstdint>

inline constexpr int kFrameTraceStages = 33;
inline constexpr int kFrameTraceTextChars = 24; // note and failure, with the terminator
inline constexpr uint32_t kFrameTraceMaxCapacity = 4096;

enum FrameTraceFlag : uint32_t {
    kFrameTracePublished = 1,
    kFrameTraceStale = 2,
    kFrameTraceShed = 4,
    kFrameTraceFailed = 8,
    kFrameTraceXrEmpty = 16,
    kFrameTraceScene = 32,
    kFrameTraceIo = 64,
    kFrameTraceNoTelemetry = 128,
    kFrameTraceBaselineReused = 256,
    kFrameTraceXrRepeat = 512,
};

struct FrameTraceRecord {
    uint64_t seq; // from 1
    uint64_t open_ms;
    uint64_t guest_frame;
    uint64_t guest_cycle;
    uint64_t attempt;
    uint64_t pair_id;
    uint64_t pair_age_ms;
    uint32_t stages[kFrameTraceStages]; // microseconds, saturating
    int32_t shed;
    int32_t shed_ms;
    int32_t prims;
    int32_t tex_prims;
    int32_t prims_l, prims_r;
    int32_t tex_prims_l, tex_prims_r;
    int32_t cycles_l, cycles_r;
    uint32_t vram_leaks;
    uint64_t tex_bytes;
    int32_t gpu_scene_us, gpu_present_us, gpu_sample_age_frames;
    int32_t xr_display_delta_us;
    uint32_t flags; // FrameTraceFlag bits
    int32_t eye_failed;
    uint8_t source;
    uint8_t xr_submit_fresh;
    char note[kFrameTraceTextChars];
    char failure[kFrameTraceTextChars];
};

using FrameTraceClock = uint64_t (*)();

// ---- Configuration ----
// Reads PSX_FRAME_TRACE (the switch) and PSX_FRAME_TRACE_CAP (a power of two from 64 to 4096).
void psx_frame_trace_configure_from_env();
void psx_frame_trace_set_clock(FrameTraceClock clock);
void psx_frame_trace_set_enabled(int enabled);
int psx_frame_trace_enabled();
// Clears the ring, the counts, the open and published state, the label and the target period.
void psx_frame_trace_reset();
void psx_frame_trace_session(const char* runtime_label, uint32_t target_period_us);

// ---- Recording (each does nothing unless a record is open) ----
// 1 when a record was opened; 0 when disabled or one is already open.
int psx_frame_trace_open();
void psx_frame_trace_add(int stage, uint32_t microseconds);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, int32_t shed, int32_t shed_ms);
void psx_frame_trace_result(int success, uint64_t pair_id, int32_t eye_failed, const char* failure);
void psx_frame_trace_source(uint8_t source);
void psx_frame_trace_draw(int eye, int32_t prims, int32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, int32_t cycles);
void psx_frame_trace_gpu(uint64_t bytes, uint32_t leaks);
void psx_frame_trace_gpu_sample(int32_t scene_us, int32_t present_us, int32_t age_frames);
void psx_frame_trace_xr_cadence(int32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit();

// ---- Reading ----
uint32_t psx_frame_trace_capacity();
uint64_t psx_frame_trace_committed();
uint64_t psx_frame_trace_missing();
uint64_t psx_frame_trace_dropped();
// Copies the newest records (at most `max_records`), oldest first; returns how many.
int psx_frame_trace_read(FrameTraceRecord* out, int max_records);
// The stage's name; "?" for an index outside 0 to 32.
const char* psx_frame_trace_stage_name(int stage);
// The names of the set flag bits joined by "|", cut at the size; empty for a null buffer.
void psx_frame_trace_flag_names(uint32_t flags, char* buffer, int size);
// The exports: a null buffer only measures; the result is the length the whole text needs (0
// for a negative size, or a buffer with size 0). `max_records` 0 means all held records.
int psx_frame_trace_to_json(char* buffer, int size, uint32_t max_records);
int psx_frame_trace_to_csv(char* buffer, int size, uint32_t max_records);
int psx_frame_trace_to_chrome_json(char* buffer, int size, uint32_t max_records);
