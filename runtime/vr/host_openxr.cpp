/*
 * Holds the state of an OpenXR host whose begin, view, quad and end calls do nothing and return 0,
 * and whose enable call reports the stage not_compiled. Input, hands and head pose can still be
 * injected: overrides are checked, stored in the shared g_host_openxr record and handed out by the
 * matching read calls, with input and hands marked synthetic. Eye surfaces are copied into buffers
 * the record owns, but only while its stats show tracking and an open frame. A separate part
 * records the latest savestate load request under a growing serial.
 */
#include "vr/host_openxr.h"

#include "psx/ports/savestate_hooks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

constinit HostOpenXrRecord g_host_openxr{};

namespace {

constexpr const char* kStageNotCompiled = "not_compiled";
constexpr int kEyes = kHostOpenXrEyes;
// Button masks and pose flags may use only their four low bits.
constexpr uint32_t kMaxMask = 15;
constexpr double kMaxHandPosition = 100.0;
// Bounds on the squared length, so lengths from about 0.71 to 1.22 are accepted.
constexpr double kQuatMinSq = 0.5;
constexpr double kQuatMaxSq = 1.5;
constexpr double kMaxPoseOffset = 10.0;
constexpr double kMaxPitch = 90.0;
constexpr uint32_t kMaxSurfaceSide = 1024;
constexpr double kMaxSurfacePosition = 100.0;
constexpr double kSurfaceQuatTolerance = 0.01;
constexpr double kMinSurfaceMetres = 0.001;
constexpr double kMaxSurfaceMetres = 2.0;
constexpr uint32_t kPosePositionValid = 1;
constexpr uint32_t kPoseOrientationValid = 2;
// A quaternion takes the sine and cosine of half the angle, so the halving is folded into the
// conversion from degrees.
constexpr double kDegToHalfRad = M_PI / 180.0 * 0.5;

using EyeSurface = HostOpenXrEyeSurface;

// The counter is not reset by clear_store, so hands sequences keep rising across enable and
// shutdown.
uint64_t next_hands_sequence() {
    return ++g_host_openxr.s_xr.hands_sequence;
}

void reset_live_hands() {
    g_host_openxr.s_xr.live_hands = PsxOpenXrHands{};
    g_host_openxr.s_xr.live_hands.size = kPsxOpenXrHandsSize;
    g_host_openxr.s_xr.live_hands.sequence = next_hands_sequence();
    g_host_openxr.s_xr.live_hands.age_ms = -1;
}

// Releases the surfaces and clears the input and hands; the caller decides about the stats.
void clear_store() {
    // The pose override is not touched here; it survives enable and shutdown until
    // psx_openxr_pose_clear.
    for (EyeSurface& e : g_host_openxr.s_xr.eyes) {
        std::free(e.pixels);
        // Replacing the whole record also drops the freed pointer and its capacity, so a later
        // upload does not write to released memory.
        e = EyeSurface{};
    }
    g_host_openxr.s_xr.surface_mask = 0;
    g_host_openxr.s_xr.built_input = PsxOpenXrInput{};
    g_host_openxr.s_xr.input_armed = false;
    g_host_openxr.s_xr.injected_input = PsxOpenXrInput{};
    g_host_openxr.s_xr.hands_armed = false;
    g_host_openxr.s_xr.injected_hands = PsxOpenXrHands{};
    reset_live_hands();
}

bool flag01(uint32_t v) {
    return v <= 1;
}

bool in_range(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

// Values are checked even for a hand or control marked inactive, so one bad number refuses the
// whole record.
bool input_valid(const PsxOpenXrInput& in) {
    if (in.size != kPsxOpenXrInputSize || !flag01(in.focused)) return false;
    for (int h = 0; h < 2; ++h) {
        if (!flag01(in.active[h]) || !flag01(in.trigger_active[h]) ||
            !flag01(in.squeeze_active[h]) || in.buttons[h] > kMaxMask ||
            in.buttons_active[h] > kMaxMask)
            return false;
        if (!in_range(in.stick[h][0], -1, 1) || !in_range(in.stick[h][1], -1, 1) ||
            !in_range(in.trigger[h], 0, 1) || !in_range(in.squeeze[h], 0, 1))
            return false;
    }
    return true;
}

template <typename T> bool positions_ok(const T* p) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(p[i]) || std::fabs(p[i]) > kMaxHandPosition) return false;
    return true;
}

template <typename T> bool orientation_ok(const T* q) {
    double sq = 0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(q[i])) return false;
        sq += static_cast<double>(q[i]) * q[i];
    }
    return sq >= kQuatMinSq && sq <= kQuatMaxSq;
}

bool hands_valid(const PsxOpenXrHands& h) {
    if (h.size != kPsxOpenXrHandsSize || !flag01(h.focused) || !flag01(h.origin_valid))
        return false;
    for (double v : h.origin_orientation)
        if (!std::isfinite(v)) return false;
    if (!positions_ok(h.origin_position)) return false;
    // The origin's numbers must be finite in any case, but its length counts only when the origin
    // is valid, so an all-zero quaternion may accompany an invalid one.
    if (h.origin_valid != 0 && !orientation_ok(h.origin_orientation)) return false;
    for (const PsxOpenXrHandPose& p : h.poses) {
        if (!flag01(p.active) || p.flags > kMaxMask || !positions_ok(p.position)) return false;
        for (float v : p.orientation)
            if (!std::isfinite(v)) return false;
        // Either valid bit asks for a usable quaternion, even when only the position is marked
        // valid.
        if ((p.flags & (kPosePositionValid | kPoseOrientationValid)) != 0 &&
            !orientation_ok(p.orientation))
            return false;
    }
    return true;
}

// Stricter than the hands check: the squared length must lie within 0.01 of 1. The side limits
// keep a surface to at most 1024 x 1024 pixels, which is 4 MiB.
bool surface_valid(const PsxOpenXrSurface* s) {
    if (s == nullptr || s->size != kPsxOpenXrSurfaceSize || s->eye > 1 || s->pixels == nullptr)
        return false;
    if (s->width < 1 || s->width > kMaxSurfaceSide || s->height < 1 ||
        s->height > kMaxSurfaceSide || !flag01(s->flag))
        return false;
    for (float v : s->position)
        if (!std::isfinite(v) || std::fabs(v) > kMaxSurfacePosition) return false;
    double sq = 0;
    for (float v : s->orientation) {
        if (!std::isfinite(v)) return false;
        sq += static_cast<double>(v) * v;
    }
    return std::fabs(sq - 1.0) <= kSurfaceQuatTolerance &&
           in_range(s->width_m, kMinSurfaceMetres, kMaxSurfaceMetres) &&
           in_range(s->height_m, kMinSurfaceMetres, kMaxSurfaceMetres);
}

// r ⊗ q with r = (x, 0, 0, w).
void pitch_quat(double* q, double rx, double rw) {
    // The old values are copied first because each result needs components that the lines before
    // it overwrite. The identity (0, 0, 0, 1) becomes (rx, 0, 0, rw).
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    q[0] = rw * x + rx * w;
    q[1] = rw * y - rx * z;
    q[2] = rw * z + rx * y;
    q[3] = rw * w - rx * x;
}

} // namespace

// Clears everything for on and off alike. The result is 1 only for switching off; a request to
// switch on gets 0.
int psx_openxr_enable(int on) {
    clear_store();
    g_host_openxr.s_xr.stats = PsxOpenXrStats{};
    g_host_openxr.s_xr.stats.stage = kStageNotCompiled;
    return on != 0 ? 0 : 1;
}

// Apart from enabled, the stats stay readable afterwards. The returned sequence is the one
// clear_store has just given to the emptied live hands.
uint64_t psx_openxr_shutdown() {
    clear_store();
    g_host_openxr.s_xr.stats.enabled = 0;
    return g_host_openxr.s_xr.hands_sequence;
}

int psx_openxr_session_active() {
    const PsxOpenXrStats& s = g_host_openxr.s_xr.stats;
    return (s.compiled | s.enabled | s.initialized | s.running) != 0 ? 1 : 0;
}

void psx_openxr_stats(PsxOpenXrStats* out) {
    if (out != nullptr) *out = g_host_openxr.s_xr.stats;
}

int psx_openxr_begin(uint32_t, uint32_t, double) {
    return 0;
}

int psx_openxr_view() {
    return 0;
}

int psx_openxr_quad() {
    return 0;
}

int psx_openxr_end(int, PsxOpenXrCopyFn) {
    return 0;
}

void psx_openxr_pair_metadata(uint64_t, uint64_t) {}

void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(int a, int b, int c, int d) {
    return a != 0 && b != 0 && c != 0 && d != 0 ? 1 : 0;
}

// Only the live hands are emptied and renumbered; injected hands stay armed and unchanged.
uint64_t psx_openxr_recenter() {
    reset_live_hands();
    return g_host_openxr.s_xr.live_hands.sequence;
}

// Null disarms the override and counts as success. A refused record returns 0 and leaves the
// earlier override in force.
int psx_openxr_input_override(const PsxOpenXrInput* input) {
    if (input == nullptr) {
        g_host_openxr.s_xr.input_armed = false;
        g_host_openxr.s_xr.injected_input = PsxOpenXrInput{};
        return 1;
    }
    if (!input_valid(*input)) return 0;
    g_host_openxr.s_xr.injected_input = *input;
    g_host_openxr.s_xr.input_armed = true;
    return 1;
}

// Builds a new input on every successful call, so it is not a plain read: it advances the input
// sequence and may blank the live hands. The caller must set out->size beforehand.
int psx_openxr_input(PsxOpenXrInput* out) {
    if (out == nullptr || out->size != kPsxOpenXrInputSize) return 0;
    // Counts on from the last built input, which clear_store empties, so unlike the hands sequence
    // this one starts over.
    const uint64_t sequence = g_host_openxr.s_xr.built_input.sequence + 1;
    PsxOpenXrInput in{};
    if (g_host_openxr.s_xr.input_armed) {
        in = g_host_openxr.s_xr.injected_input;
        in.synthetic = 1;
        // Without focus all controls read as released and the live poses are dropped too, while
        // the active flags stay as injected.
        if (in.focused == 0) {
            std::memset(in.stick, 0, sizeof in.stick);
            std::memset(in.trigger, 0, sizeof in.trigger);
            std::memset(in.squeeze, 0, sizeof in.squeeze);
            std::memset(in.buttons, 0, sizeof in.buttons);
            std::memset(g_host_openxr.s_xr.live_hands.poses, 0,
                        sizeof g_host_openxr.s_xr.live_hands.poses);
        } else {
            for (int h = 0; h < 2; ++h) {
                if (in.active[h] == 0) in.stick[h][0] = in.stick[h][1] = 0;
                if (in.trigger_active[h] == 0) in.trigger[h] = 0;
                if (in.squeeze_active[h] == 0) in.squeeze[h] = 0;
                // Buttons 0101 with active bits 0011 leave 0001.
                in.buttons[h] &= in.buttons_active[h];
            }
        }
    } else {
        // With no override the input stays neutral, and the live hands lose origin and poses under
        // a fresh sequence on each call.
        PsxOpenXrHands& live = g_host_openxr.s_xr.live_hands;
        std::memset(live.origin_position, 0, sizeof live.origin_position);
        std::memset(live.origin_orientation, 0, sizeof live.origin_orientation);
        std::memset(live.poses, 0, sizeof live.poses);
        live.sequence = next_hands_sequence();
        live.age_ms = -1;
    }
    // Set after the copy, because an injected record brings a sequence of its own.
    in.size = kPsxOpenXrInputSize;
    in.sequence = sequence;
    g_host_openxr.s_xr.built_input = in;
    *out = in;
    return 1;
}

// Returns the last built input without advancing anything, so it can be called at will between two
// psx_openxr_input calls.
void psx_openxr_input_snapshot(PsxOpenXrInput* out) {
    if (out != nullptr) *out = g_host_openxr.s_xr.built_input;
}

int psx_openxr_hands_override(const PsxOpenXrHands* hands) {
    if (hands == nullptr) {
        g_host_openxr.s_xr.hands_armed = false;
        reset_live_hands();
        return 1;
    }
    // Checked before a sequence number is taken, so a refused record changes nothing.
    if (!hands_valid(*hands)) return 0;
    PsxOpenXrHands h = *hands;
    h.synthetic = 1;
    h.sequence = next_hands_sequence();
    const bool tracked = h.focused != 0 && h.origin_valid != 0;
    // Untracked and inactive poses are blanked once here, which lets psx_openxr_hands copy the
    // stored record as it is.
    for (PsxOpenXrHandPose& p : h.poses)
        if (!tracked || p.active == 0) p = PsxOpenXrHandPose{};
    g_host_openxr.s_xr.injected_hands = h;
    g_host_openxr.s_xr.hands_armed = true;
    return 1;
}

// Reading does not advance the sequence, so an unchanged number means the same injected or live
// record.
int psx_openxr_hands(PsxOpenXrHands* out) {
    if (out == nullptr || out->size != kPsxOpenXrHandsSize) return 0;
    if (g_host_openxr.s_xr.hands_armed) {
        *out = g_host_openxr.s_xr.injected_hands;
    } else {
        *out = g_host_openxr.s_xr.live_hands;
        // Filled in again because a caller may come before any reset_live_hands has set them.
        out->size = kPsxOpenXrHandsSize;
        out->age_ms = -1;
    }
    return 1;
}

int psx_openxr_pose_override(double x, double y, double z) {
    // All three are checked before the first is stored, so a refusal cannot leave a half-changed
    // offset.
    for (double v : {x, y, z})
        if (!std::isfinite(v) || std::fabs(v) > kMaxPoseOffset) return 0;
    g_host_openxr.s_xr.pose_offset[0] = x;
    g_host_openxr.s_xr.pose_offset[1] = y;
    g_host_openxr.s_xr.pose_offset[2] = z;
    g_host_openxr.s_xr.pose_armed = true;
    return 1;
}

int psx_openxr_pose_pitch_override(double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) > kMaxPitch) return 0;
    g_host_openxr.s_xr.pose_pitch = degrees;
    // Offset and pitch share one armed flag; arming either applies both, with the other at its
    // last stored value.
    g_host_openxr.s_xr.pose_armed = true;
    return 1;
}

void psx_openxr_pose_clear() {
    g_host_openxr.s_xr.pose_armed = false;
    g_host_openxr.s_xr.pose_offset[0] = g_host_openxr.s_xr.pose_offset[1] =
        g_host_openxr.s_xr.pose_offset[2] = 0;
    g_host_openxr.s_xr.pose_pitch = 0;
}

// Changes the caller's arrays in place, so a second call on the same arrays adds the offset and
// pitch again. The pitch turns only the orientations; the eye positions are not swung round with
// it.
void psx_openxr_pose_bob(double left_q[4], double right_q[4], double left_pos[3],
                         double right_pos[3]) {
    if (!g_host_openxr.s_xr.pose_armed || left_q == nullptr || right_q == nullptr ||
        left_pos == nullptr || right_pos == nullptr)
        return;
    for (int i = 0; i < 3; ++i) {
        left_pos[i] += g_host_openxr.s_xr.pose_offset[i];
        right_pos[i] += g_host_openxr.s_xr.pose_offset[i];
    }
    if (g_host_openxr.s_xr.pose_pitch == 0) return;
    // A pitch of 90 degrees gives h of about 0.785, with sine and cosine both about 0.707.
    const double h = g_host_openxr.s_xr.pose_pitch * kDegToHalfRad;
    pitch_quat(left_q, std::sin(h), std::cos(h));
    pitch_quat(right_q, std::sin(h), std::cos(h));
}

int psx_openxr_surface(const PsxOpenXrSurface* surface) {
    if (!surface_valid(surface) || g_host_openxr.s_xr.stats.tracking == 0 ||
        g_host_openxr.s_xr.stats.frame_open == 0)
        return 0;
    EyeSurface& e = g_host_openxr.s_xr.eyes[surface->eye];
    const size_t count = static_cast<size_t>(surface->width) * surface->height;
    // Capacity is in pixels and only grows, so a smaller surface reuses the buffer.
    if (e.capacity < count) {
        auto* grown = static_cast<uint32_t*>(std::realloc(e.pixels, count * sizeof(uint32_t)));
        // A failed realloc leaves the old block alive; e.pixels still points to it and the
        // previous surface stays intact.
        if (grown == nullptr) {
            ++g_host_openxr.s_xr.stats.surface_failures;
            return 0;
        }
        e.pixels = grown;
        e.capacity = count;
    }
    // The source must hold width x height 32-bit pixels with no padding between rows.
    std::memcpy(e.pixels, surface->pixels, count * sizeof(uint32_t));
    e.desc = *surface;
    // Points the stored description at the copy, so the caller's buffer is not needed after the
    // return.
    e.desc.pixels = e.pixels;
    g_host_openxr.s_xr.surface_mask |= 1u << surface->eye;
    ++g_host_openxr.s_xr.stats.surface_uploads;
    return 1;
}

// The pixels handed out still belong to the store: a later upload for the same eye overwrites or
// moves them, and clear_store frees them. The eye is range-checked before it is used as a shift.
int psx_openxr_surface_get(int eye, PsxOpenXrSurface* out) {
    if (eye < 0 || eye >= kEyes || out == nullptr ||
        (g_host_openxr.s_xr.surface_mask & (1u << eye)) == 0 ||
        g_host_openxr.s_xr.stats.frame_open == 0)
        return 0;
    *out = g_host_openxr.s_xr.eyes[eye].desc;
    return 1;
}

// Wraps from the largest value to 1, so 0 is never produced.
uint64_t openxr_ready_next_serial(uint64_t v) {
    return v == UINT64_MAX ? 1 : v + 1;
}

// Overwrites the previous request, so only the latest is kept. A null error is stored as an empty
// text, and one too long for the field is cut.
void openxr_ready_record_load_request(int slot, const char* error) {
    SavestateStatus status{};
    savestate_hooks().get_status(&status);
    OpenXrLoadRequest& r = g_host_openxr.s_load_request;
    r.serial = openxr_ready_next_serial(r.serial);
    r.execution_generation = g_host_openxr.g_openxr_ready_execution_generation;
    r.savestate_generation = status.generation;
    r.slot = slot;
    std::snprintf(r.error, sizeof r.error, "%s", error != nullptr ? error : "");
}

// The reference is to the shared record, which the next request changes in place; copy it to
// compare serials.
const OpenXrLoadRequest& openxr_ready_load_request() {
    return g_host_openxr.s_load_request;
}
