// Frame generation's settings and statistics: the switches the host sets, the rates and holds it
// feeds, the source notes of the precise-geometry path, and the counts, costs and JSON report.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gl/gl_fg.h"
#include "gl/gl_frame_gen.h"
#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"
#include "platform/platform_switch_read.h"

namespace {

// Before the first fit the camera has not moved: the first view's rotation is the identity.
FgCamFit no_fit() {
    FgCamFit fit{};
    // The report turns this component into an angle: 1.0 gives 0 degrees, while the zero left by
    // value initialisation would read as a turn of 180.
    fit.view[0].motion.q[0] = 1.0;
    return fit;
}

} // namespace

// gl_fg_tick.cpp reads these switches too: the method picks its cost average, and the force flag
// keeps a tick from ending early for waiting real frames.
GlFgSettingsRecord g_gl_fg_settings;

std::atomic<uint64_t> s_fg_generated{0};
std::atomic<uint64_t> s_fg_real_presents{0};
std::atomic<uint64_t> s_fg_dups{0};
std::atomic<uint64_t> s_fg_flushed{0};
std::atomic<uint64_t> s_fg_rejected{0};
std::atomic<uint64_t> s_fg_skip_unplaced{0};
std::atomic<uint64_t> s_fg_end_ahead{0};
std::atomic<uint64_t> s_fg_end_bp{0};
std::atomic<uint64_t> s_fg_end_phase{0};
std::atomic<uint32_t> s_fg_src_seen{0};
// These averages start at 0.0, which fg_average_add takes to mean that no sample has arrived yet.
std::atomic<double> s_fg_real_ema{0.0};
std::atomic<double> s_fg_real_gpu_ema{0.0};
std::atomic<double> s_fg_swap_ema{0.0};
std::atomic<double> s_fg_last_match_ms{0.0};
FgCamFit s_fg_fit = no_fit();
// Just the pointer is stored, so whatever text is put here must outlive every later report; string
// literals do.
std::atomic<const char*> s_fg_reject_why{""};
std::atomic<const char*> s_fg_noplan_why{""};

std::atomic<uint64_t> s_rp_frames{0};
std::atomic<uint64_t> s_rp_fallback{0};
std::atomic<uint64_t> s_rp_older_frames{0};
std::atomic<float> s_rp_pzs_last{0.0f};
std::atomic<uint32_t> s_rp_zn{0};
std::atomic<double> s_rp_t_z{0.0};
std::atomic<double> s_rp_t_w{0.0};

namespace {

constexpr double kNsPerSecond = 1e9;
// A running average takes this share of each new sample.
constexpr double kAverageTake = 0.1;
constexpr double kMsPerSecond = 1e3;
constexpr double kDegreesPerRadian = 57.29578;
constexpr double kDefaultGuestHz = 59.94;
// Depth reprojection recovers quickly: its holds last at most this long.
constexpr double kReprojectHoldMaxS = 0.05;
// A hold of no length still holds this long.
constexpr uint64_t kDefaultHoldNs = 100000000;
// The hold kind that depth reprojection ignores; every other kind is reported as a step down.
constexpr int kHoldOverBudget = 1;
// The real frame's share: the budget fraction of an interval and the share's limits.
constexpr double kBudgetFraction = 0.85;
constexpr double kShareMin = 0.35, kShareMax = 1.0;
// Counted in display refreshes of the guest per flip. Below this the real frame keeps its whole
// interval.
constexpr int32_t kShareMinFlips = 2;
// The source note's 84 bytes: keys, screen coordinates, positions, distances.
constexpr int kSourceWords = 21;
// Each vertex gives one key, two screen coordinates, three position words and one distance, so 3 +
// 6 + 9 + 3 fills the 21 words of a note.
constexpr int kVertices = 3;
constexpr int kPositionWords = 9;

bool forced_by_environment() {
    return fenwarp_switch::PSX_FRAME_GEN_FORCE();
}

// Relaxed order is enough because each figure is used by itself and publishes no other data.
double load(const std::atomic<double>& v) {
    return v.load(std::memory_order_relaxed);
}

// The cast makes the argument match %llu on platforms where uint64_t is unsigned long.
unsigned long long ull(const std::atomic<uint64_t>& v) {
    return static_cast<unsigned long long>(v.load(std::memory_order_relaxed));
}

// Passing a null pointer to %s is undefined, so a reason that was not set prints as empty text.
const char* text(const char* s) {
    return s != nullptr ? s : "";
}

} // namespace

// The first sample is taken whole, so the average does not have to climb from zero. After that an
// average of 0.010 and a sample of 0.020 give 0.1 * 0.020 + 0.9 * 0.010 = 0.011.
void fg_average_add(std::atomic<double>& average, double sample) {
    const double old = average.load(std::memory_order_relaxed);
    average.exchange(old > 0.0 ? kAverageTake * sample + (1.0 - kAverageTake) * old : sample);
}

void gl_renderer_set_frame_generation(int on) {
    // The main thread takes the renderer from the render thread before it touches its state.
    gl_rth_acquire("frame_generation");
    g_gl_fg_settings.s_fg_on = on != 0 ? 1 : 0;
    g_gl_fg_settings.s_fg_force = forced_by_environment() ? 1 : 0;
    // The lists are reset on every call, also when the switch already had this value.
    fg_lists_reset();
    // Switching off gives back the generation surfaces, the kept window image and its payload
    // copy. Switching on allocates none of them here: the tick code creates them when first
    // needed.
    if (!g_gl_fg_settings.s_fg_on) {
        fg_release_surfaces();
        rp_free();
    }
}

int gl_renderer_frame_generation() {
    return g_gl_fg_settings.s_fg_on;
}

void gl_renderer_set_frame_generation_method(int method) {
    gl_rth_acquire("frame_generation_method");
    // An unknown method number falls back to replay, so the stored value is one of the two.
    const int32_t m = method == FG_METHOD_REPROJECT ? FG_METHOD_REPROJECT : FG_METHOD_REPLAY;
    // Setting the same method again must not throw away the recorded lists.
    if (m == g_gl_fg_settings.s_fg_reproject) return;
    g_gl_fg_settings.s_fg_reproject = m;
    fg_lists_reset();
    // The change to reprojection needs no counterpart here, because fg_tick calls rp_resources
    // before it draws.
    if (m == FG_METHOD_REPLAY) rp_free();
}

int gl_renderer_frame_generation_method() {
    return g_gl_fg_settings.s_fg_reproject == FG_METHOD_REPROJECT ? 1 : 0;
}

void gl_renderer_fg_source(const uint32_t keys[3], const int32_t positions[9],
                           const int32_t distances[3], const int32_t xs[3], const int32_t ys[3]) {
    if (!g_gl_fg_settings.s_fg_on || !rth_record_mode()) return;
    uint32_t words[kSourceWords] = {};
    uint32_t* w = words;
    for (int i = 0; i < kVertices; ++i)
        *w++ = keys[i];
    // Coordinates go in as x, y pairs per vertex in words 3 to 8, although they arrive as separate
    // arrays. Positions follow in words 9 to 17 and distances in 18 to 20; a reader of the command
    // depends on this order. Negative values keep their bits through the cast.
    for (int i = 0; i < kVertices; ++i) {
        *w++ = static_cast<uint32_t>(xs[i]);
        *w++ = static_cast<uint32_t>(ys[i]);
    }
    for (int i = 0; i < kPositionWords; ++i)
        *w++ = static_cast<uint32_t>(positions[i]);
    for (int i = 0; i < kVertices; ++i)
        *w++ = static_cast<uint32_t>(distances[i]);
    void* p = rth_cmd_begin(kRtFgSource, sizeof words);
    // Without room for the command the note is dropped, and nothing may be committed.
    if (p == nullptr) return;
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
    s_fg_refresh_hz.exchange(refresh_hz);
    // A guest rate of 1 Hz or less is ignored and the previous one stays, whereas the refresh rate
    // is stored as given; gl_renderer_frame_gen_real_share checks it before use.
    if (guest_hz > 1.0) s_fg_guest_hz.exchange(guest_hz);
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
    const bool reproject = g_gl_fg_settings.s_fg_reproject == FG_METHOD_REPROJECT;
    if (!g_gl_fg_settings.s_fg_on || (kind == kHoldOverBudget && reproject)) return;
    // With reprojection a request of 0.5 s is cut to 0.05 s; replay holds for the full time asked.
    const double d = reproject ? std::min(seconds, kReprojectHoldMaxS) : seconds;
    s_fg_hold_reason.exchange(kind == kHoldOverBudget ? "dynres over budget"
                                                      : "dynres stepped down");
    const uint64_t now = rt_now_ns();
    // A negative length takes the default as well, which keeps it out of the conversion to an
    // unsigned number.
    const uint64_t until =
        now + (d > 0.0 ? static_cast<uint64_t>(d * kNsPerSecond) : kDefaultHoldNs);
    uint64_t held = s_fg_hold_until.load();
    // A hold can extend the deadline but not shorten it. When the exchange fails, held receives
    // the current value and the comparison runs again, so a later deadline set by another thread
    // wins.
    while (until > held && !s_fg_hold_until.compare_exchange_weak(held, until)) {
    }
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated != nullptr) *generated = s_fg_generated.load(std::memory_order_relaxed);
    if (real != nullptr) *real = s_fg_real_presents.load(std::memory_order_relaxed);
}

// The generated count can exceed the measured one, since fg_tick counts a drawn frame even when it
// had no free timer query. Any output pointer may be null.
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
    uint64_t m = 0, c = 0;
    fg_gen_cost_totals(&m, &c);
    if (generated != nullptr) *generated = s_fg_generated.load(std::memory_order_relaxed);
    if (measured != nullptr) *measured = m;
    if (cost_ns != nullptr) *cost_ns = c;
}

// Gives the fraction of the flip interval the real frame may use. Two flips at 60 Hz make 33.3 ms;
// with 4 slots and 3 ms per generated frame including its swap, (0.85 * 33.3 - 3 * 3) / 33.3 is
// about 0.58.
double gl_renderer_frame_gen_real_share() {
    const int32_t flips = s_fg_flip_vb.load(std::memory_order_relaxed);
    if (!g_gl_fg_settings.s_fg_on || !rth_record_mode() || flips < kShareMinFlips) return kShareMax;
    const double g = load(s_fg_guest_hz);
    const double interval = flips / (g > 1.0 ? g : kDefaultGuestHz);
    const double refresh = load(s_fg_refresh_hz);
    if (interval <= 0.0 || refresh <= 0.0) return kShareMax;
    const int32_t slots = fg_slots(interval, refresh);
    double cost = load(s_fg_cost_ema_pub);
    // The test comes before the swap time is added, so a known swap time cannot pass for a
    // measured generation cost.
    if (cost <= 0.0 || slots < 2) return kShareMax;
    cost += load(s_fg_swap_ema);
    // One slot belongs to the real frame, hence slots - 1 generated ones. At 10 ms each in the
    // example above the result is negative and the clamp raises it to 0.35.
    const double share = (kBudgetFraction * interval - cost * (slots - 1)) / interval;
    return std::clamp(share, kShareMin, kShareMax);
}

// Writes a run of members without enclosing braces, for the caller to place inside an object. The
// result is snprintf's: the length the full text needs, so a value of size or more means it was
// cut short.
int gl_renderer_frame_gen_json(char* buffer, int size) {
    const FgCostAverage& cost = *fg_cost_ready(g_gl_fg_settings.s_fg_reproject);
    const FgCeiling& ceiling = *fg_ceiling_ready();
    const uint64_t now_ns = rt_now_ns();
    const double now = static_cast<double>(now_ns) / kNsPerSecond;
    // True means generation may run: active requires it, and breaker_s then reports 0 instead of
    // the time left until reopening.
    const bool breaker_open = s_fg_brk_init == 0 || fg_breaker_open(&s_fg_brk, now);
    const uint64_t hold_until = s_fg_hold_until.load();
    // The comparison guards the unsigned subtraction, which would wrap to a huge time once the
    // hold has passed.
    const double held =
        hold_until > now_ns ? static_cast<double>(hold_until - now_ns) / kNsPerSecond : 0.0;
    const FgCamFit& fit = s_fg_fit;
    const FgCamView& v0 = fit.view[0];
    // q[0] is the cosine of half the angle. A quaternion and its negative are the same rotation,
    // hence fabs, and the limit of 1.0 keeps rounding from making acos return NaN. For 0.9999 the
    // angle is about 1.62 degrees.
    const double angle =
        2.0 * std::acos(std::min(std::fabs(v0.motion.q[0]), 1.0)) * kDegreesPerRadian;
    const double shift =
        std::sqrt(v0.motion.t[0] * v0.motion.t[0] + v0.motion.t[1] * v0.motion.t[1] +
                  v0.motion.t[2] * v0.motion.t[2]);
    const double real_ms = load(s_fg_real_ema) * kMsPerSecond;
    const unsigned long long swaps = gl_swaps_total();
    const unsigned long long flips = s_fg_flips;
    // A null buffer or a size of zero or less becomes size 0, with which snprintf writes nothing
    // and still returns the length. Arguments must stay in the order and type of the format.
    // Averages held in seconds are scaled to milliseconds here; gen_cpu_ms, gen_gpu_ms and
    // match_ms are printed as stored.
    return std::snprintf(
        buffer, buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0,
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,"
        "\"flips\":%llu,\"dups\":%llu,\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,"
        "\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,\"real_ms\":%.3f,\"gen_ms\":%.3f,"
        "\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,"
        "\"breaker_s\":%.2f,\"trips\":%u,\"last_trip\":\"%s\",\"held_s\":%.2f,"
        "\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,"
        "\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,"
        "\"real_gpu_ms\":%.3f,\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,"
        "\"trips_behind\":%u,\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,"
        "\"place_unchanged\":%u,\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.4f,"
        "\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,"
        "\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\","
        "\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,\"reprojected\":%llu,"
        "\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],"
        "\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        g_gl_fg_settings.s_fg_on,
        g_gl_rth.s_rth_on && g_gl_fg_settings.s_fg_on && breaker_open ? 1 : 0,
        g_gl_fg_settings.s_fg_force, ull(s_fg_generated), ull(s_fg_real_presents), flips,
        ull(s_fg_dups), ull(s_fg_flushed), ull(s_fg_skipped_plan), s_fg_last_n.load(),
        s_fg_last_slots.load(), s_fg_flip_vb.load(), load(s_fg_refresh_hz), real_ms,
        cost.average * kMsPerSecond, load(s_fg_gen_cpu_ms), load(s_fg_gen_gpu_ms),
        load(s_fg_swap_ema) * kMsPerSecond, load(s_fg_last_match_ms), fit.prims, fit.views,
        v0.pairs, v0.inliers, s_fg_src_seen.load(), breaker_open ? 0.0 : s_fg_brk.reopen_at - now,
        static_cast<unsigned>(s_fg_brk.trips), text(s_fg_brk.reason), held,
        text(s_fg_hold_why.load()), swaps, static_cast<unsigned>(cost.samples),
        static_cast<unsigned>(cost.cold_skipped), static_cast<unsigned>(cost.probes),
        ull(s_fg_ignored_late), ull(s_fg_ignored_bp), real_ms,
        load(s_fg_real_gpu_ema) * kMsPerSecond, ceiling.current,
        static_cast<unsigned>(s_fg_trip_late.load()), static_cast<unsigned>(s_fg_trip_bp.load()),
        static_cast<unsigned>(s_fg_trip_behind.load()), fit.n_camera, fit.n_moving, fit.n_follow,
        fit.n_none, ull(s_fg_skip_unplaced), ull(s_rp_older_frames),
        static_cast<double>(s_rp_pzs_last.load()), angle, shift, fit.clamped, fit.spread, fit.ok,
        ull(s_fg_rejected), text(s_fg_reject_why.load()), text(s_fg_noplan_why.load()), 0.0,
        load(s_rp_t_z), load(s_rp_t_w), s_rp_zn.load(), ull(s_rp_frames), ull(s_rp_fallback),
        g_gl_fg_settings.s_fg_reproject, ull(s_fg_np_brk), ull(s_fg_np_stale), ull(s_fg_np_held),
        ull(s_fg_np_room), ull(s_fg_end_ahead), ull(s_fg_end_bp), ull(s_fg_end_phase));
}
