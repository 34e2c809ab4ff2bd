// Stereo and local pairs on the OpenGL side: each eye pass of a pair keeps its picture in a
// staging record, a finished pair is published for presentation (the two records swap roles),
// a staged pair can be read back for mods, and published pairs can be dumped as PNG files.
#pragma once

#include <cstdint>

// One pair's eye pictures and what was published with it.
struct StereoPairRecord {
    uint32_t eye_tex[2];
    uint32_t eye_fbo[2];
    uint32_t eye_w[2];
    uint32_t eye_h[2];
    int32_t x, y, w, h;
    uint32_t staged_mask;
    uint64_t pair_id;
    uint64_t guest_cycle;
    int32_t view_offset[2][3];
};
static_assert(sizeof(StereoPairRecord) == 96);

// A dumped pair, as the debug server lists it.
struct StereoCaptureRecord {
    uint64_t pair_id;
    uint64_t guest_cycle;
    uint32_t width;
    uint32_t height;
    int32_t view_offset[2][3];
};
static_assert(sizeof(StereoCaptureRecord) == 48);

struct StereoDiag {
    uint64_t pair_id;
    uint64_t guest_cycle;
    uint64_t presents;
    int32_t valid;
    int32_t staged_mask;
    int32_t mode;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(StereoDiag) == 48);

// Presentation modes.
enum StereoMode : int {
    kStereoModeOff = 0,
    kStereoModePair = 1,
    kStereoModeLocalPair = 2,
};

// The most dumps one arm takes, and the capture records kept.
constexpr int kStereoDumpMax = 100;
constexpr int kStereoCaptureRecords = 100;

// ---- Entry points (the guest thread; each borrows the context) ----

// Availability codes of a stereo eye and of a local-pair eye (0 available, 1 unavailable,
// 2 refused).
int gl_renderer_stereo_unavailable();
int gl_renderer_local_pair_unavailable();
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
// Ends an eye pass (always a rollback), keeping its picture when `keep`: 1 when kept, or when
// keep was 0; 0 when keeping failed or no pass was open.
int gl_renderer_stereo_end(int eye, int keep);
void gl_renderer_stereo_stage_reset();
// Reads the staged pair as w x 2h RGBA8 pixels (left eye rows first); 1 when read.
int gl_renderer_stereo_stage_readback_pair(int w, int h, uint8_t* out);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view[2][3]);
void gl_renderer_stereo_reset();
int gl_renderer_stereo_set_presentation(uint32_t mode);
int gl_renderer_local_pair_set_presentation(int on);
void gl_renderer_stereo_diag(StereoDiag* out);
void gl_renderer_stereo_dump_arm(const char* folder, int count);
uint32_t gl_renderer_stereo_capture_records(StereoCaptureRecord* out, uint32_t max);
// No GPU timing samples are kept: 0.
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age_frames);

// ---- The renderer's side (the thread that holds the context) ----

// The presentation mode, and the published pair (null when none).
int gl_stereo_mode();
const StereoPairRecord* gl_stereo_published();
// Shows the published pair side by side instead of the VRAM area x, y, w, h when it may be
// shown; 1 when it was.
int gl_stereo_present(int x, int y, int w, int h);
// While the local-pair presentation is on, the picture just presented in the window rectangle
// x, y, w, h is shown in both halves of an 8:3 box instead, which becomes the rectangle.
void gl_stereo_share_local(int* x, int* y, int* w, int* h);
// The published pair withdrawn (valid 0, both staged masks 0).
void gl_stereo_withdraw();
// Every GL object of the pair records and the read-back released (the context is going).
void gl_stereo_forget_gl();
