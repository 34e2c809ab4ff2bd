// The OpenXR-facing state. This program is built without an OpenXR session: no runtime is
// loaded, the session never runs and the status stage reads "not_compiled". What exists is the
// state around the session that the renderer, the render passes, the mods and the debug server
// call: the status record, the controller input and hand records (each can be injected), two
// eye-surface slots, a diagnostic pose offset, the frame entry points (which always fail) and the
// start-up load request that the readiness receipt waits on. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Per-eye view data of the status record.
struct PsxOpenXrEyeView {
    float position_m[3];
    float orientation_xyzw[4];
    float fov_lrud[4];
    int32_t rotation_q12[9];
    int32_t translation[3];
    int32_t projection_q16[4];
};

struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* stage; // null: "off"
    const char* last_failure;
    uint64_t view_flags, waits, submitted, empty, failures, predicted_time;
    uint64_t session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    int32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    const char* runtime;
    PsxOpenXrEyeView eyes[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint64_t submitted_layer, quad_submitted, submitted_source, native_submitted;
    uint64_t submitted_native_frame;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint64_t losses, submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

inline constexpr uint32_t kPsxOpenXrInputSize = 96;
inline constexpr uint32_t kPsxOpenXrHandsSize = 240;
inline constexpr uint32_t kPsxOpenXrSurfaceSize = 64;

struct PsxOpenXrInput {
    uint32_t size; // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2]; // per hand X, Y in -1..1
    uint64_t sequence;
    float trigger[2]; // 0..1
    float squeeze[2]; // 0..1
    uint32_t trigger_active[2];
    uint32_t squeeze_active[2];
    uint32_t buttons[2]; // 0..15
    uint32_t buttons_active[2];
};
static_assert(sizeof(PsxOpenXrInput) == kPsxOpenXrInputSize);

struct PsxOpenXrHandPose {
    uint32_t active;
    uint32_t flags; // bit 0 position valid, bit 1 orientation valid
    float position[3];
    float orientation[4]; // X, Y, Z, W
};

struct PsxOpenXrHands {
    uint32_t size; // 240
    uint32_t focused;
    uint32_t synthetic;
    uint32_t origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    int32_t age_ms; // -1: no age
    double origin_position[3];
    double origin_orientation[4];
    PsxOpenXrHandPose poses[4]; // two per hand
};
static_assert(sizeof(PsxOpenXrHands) == kPsxOpenXrHandsSize);

struct PsxOpenXrSurface {
    uint32_t size; // 64
    uint32_t eye;
    uint32_t width, height; // 1..1024
    uint32_t flag;
    float position[3];
    float orientation[4];
    float width_m, height_m; // 0.001..2
    const uint32_t* pixels;
};
static_assert(sizeof(PsxOpenXrSurface) == kPsxOpenXrSurfaceSize);

// The eye copy a session would call at frame end (eye, target texture, width, height).
using PsxOpenXrCopyFn = int (*)(int eye, uint32_t texture, int width, int height);

// ---- Session and frame ----
// Clears the store and sets the stage "not_compiled"; 1 when asked to disable, 0 to enable.
int psx_openxr_enable(int on);
// Clears the store as enable does, keeping the stats but the enabled field; the new hands
// sequence.
uint64_t psx_openxr_shutdown();
int psx_openxr_session_active();
void psx_openxr_stats(PsxOpenXrStats* out);
int psx_openxr_begin(uint32_t width, uint32_t height, double predicted_time);
int psx_openxr_view();
int psx_openxr_quad();
int psx_openxr_end(int submit, PsxOpenXrCopyFn copy);
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(int a, int b, int c, int d);
// Clears the live hands; the new hands sequence.
uint64_t psx_openxr_recenter();

// ---- Input and hands ----
int psx_openxr_input_override(const PsxOpenXrInput* input);
int psx_openxr_input(PsxOpenXrInput* out);
void psx_openxr_input_snapshot(PsxOpenXrInput* out);
int psx_openxr_hands_override(const PsxOpenXrHands* hands);
int psx_openxr_hands(PsxOpenXrHands* out);

// ---- Diagnostic pose offset ----
int psx_openxr_pose_override(double x, double y, double z);
int psx_openxr_pose_pitch_override(double degrees);
void psx_openxr_pose_clear();
// Adds the armed offset to both eye positions and pitches both orientations.
void psx_openxr_pose_bob(double left_q[4], double right_q[4], double left_pos[3],
                         double right_pos[3]);

// ---- Eye surfaces ----
int psx_openxr_surface(const PsxOpenXrSurface* surface);
int psx_openxr_surface_get(int eye, PsxOpenXrSurface* out);

// ---- The start-up load the readiness receipt waits on ----
struct OpenXrLoadRequest {
    uint64_t serial; // 0: none recorded
    uint64_t execution_generation;
    uint32_t savestate_generation;
    int32_t slot;
    char error[64]; // empty: the load was staged
};

// ---- The record ----
inline constexpr int kHostOpenXrEyes = 2;
struct HostOpenXrEyeSurface {
    uint32_t* pixels;
    size_t capacity; // pixels
    PsxOpenXrSurface desc;
};
struct HostOpenXrState {
    PsxOpenXrStats stats;
    bool input_armed;
    PsxOpenXrInput injected_input;
    PsxOpenXrInput built_input;
    bool hands_armed;
    PsxOpenXrHands injected_hands;
    PsxOpenXrHands live_hands;
    uint64_t hands_sequence;
    bool pose_armed;
    double pose_offset[3];
    double pose_pitch;
    HostOpenXrEyeSurface eyes[kHostOpenXrEyes];
    uint32_t surface_mask;
};
// The state around the session, the start-up load request and the execution generation (start-up
// advances it, skipping 0, once per game run).
struct HostOpenXrRecord {
    HostOpenXrState s_xr;
    OpenXrLoadRequest s_load_request;
    uint64_t g_openxr_ready_execution_generation;
};
extern HostOpenXrRecord g_host_openxr;

// The counter value after `v`, skipping 0 on wrap: the request serial and the execution
// generation advance this way.
uint64_t openxr_ready_next_serial(uint64_t v);
void openxr_ready_record_load_request(int slot, const char* error);
const OpenXrLoadRequest& openxr_ready_load_request();
