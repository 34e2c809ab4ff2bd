/*
 * Connects the dynamic resolution controllers to the GL renderer. Setup derives the range of
 * internal scale levels from the settings and prepares two controllers, one for direct rendering
 * and one for the render thread; g_dynres.render_thread selects which one the later calls consult.
 * Level changes are timed as they are applied, and the status readouts combine the renderer's
 * figures with the chosen controller's. Setup has to run before the other calls, since it resets
 * the whole shared state.
 */
#include "host/host_dynres.h"

#include "gl/gl_renderer.h"
#include "host/host_resolution.h"
#include "host_base/host_session.h"
#include "platform/platform_env.h"
#include "platform/platform_sdl3.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_text_out.h"

#include <cstdio>
#include <cstdlib>

HostDynres g_dynres{};

namespace {

// Codes -101 to -132 name the multiples 1 to 32 directly: -100 - (-103) gives 3.
constexpr int kMultipleBase = -100;
constexpr int kFirstMultiple = -101;
constexpr int kLastMultiple = -132;
constexpr int kCodeDisplay = -1;
constexpr int kCodeAutomatic = -2;
// A forced level is below this.
constexpr int64_t kForcedLevelEnd = 1000;
constexpr double kMsPerSecond = 1000.0;

constexpr size_t kUpBlockedCap = 256;
constexpr size_t kUpBlockedStop = 232;

// Rounds up, so the level covers at least the lines asked for: 1080 lines over a reference of 240
// give (1080 + 239) / 240 = 5. Anything up to the reference is level 1.
int lines_to_level(int lines, int reference) {
    return lines > reference ? (lines + reference - 1) / reference : 1;
}

// Turns a resolution code into a level: a multiple is taken as it is, the display codes use the
// display's height, and 2 or more is a number of lines. Whatever remains, 0 and 1 included, means
// level 1.
int floor_level(int code, int reference) {
    if (code <= kFirstMultiple && code >= kLastMultiple) return kMultipleBase - code;
    if (code == kCodeDisplay || code == kCodeAutomatic)
        return lines_to_level(match_display_px_h(nullptr), reference);
    if (code >= 2) return lines_to_level(code, reference);
    return 1;
}

// A positive integer from the environment, else 0.
// The level PSX_DYNRES_FORCE asks for, or 0.
int forced_level() {
    const std::optional<int64_t> v = fenwarp_switch::PSX_DYNRES_FORCE();
    return v && *v > 0 && *v < kForcedLevelEnd ? static_cast<int>(*v) : 0;
}

} // namespace

bool dynres_wanted() {
    const HostResolution& h = g_host_resolution;
    // A negative env_dynres means the environment does not decide, and the automatic setting does.
    return h.env_dynres >= 0 ? h.env_dynres != 0 : h.automatic;
}

double dynres_now_s() {
    return static_cast<double>(SDL_GetPerformanceCounter()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void dynres_setup() {
    // The reset below wipes the pointer, so an open trace has to be closed first.
    if (g_dynres.trace != nullptr) std::fclose(g_dynres.trace);
    g_dynres = HostDynres{};
    if (!g_host_session.gl_active) return;
    const int ceiling = gl_renderer_dynamic_resolution_ceiling();
    // With one level there is nothing to step between. g_dynres stays inactive, and the message
    // appears only if the feature was asked for.
    if (ceiling <= 1) {
        if (dynres_wanted())
            std::printf(
                "fenwarp: dynamic resolution off: the internal scale is fixed here (1x, the "
                "high-resolution window, or dual raster)\n");
        return;
    }
    const HostResolution& h = g_host_resolution;
    const int reference = resolution_reference_lines();
    // A non-zero floor from the environment wins over the configured one.
    int floor_code = h.env_floor != 0 ? h.env_floor : h.floor;
    // A display floor follows the resolution in effect, so a chosen line count or multiple becomes
    // the floor too. Automatic falls back to the display's height, and code 0 leaves the display
    // code in place.
    if (floor_code == kCodeDisplay) {
        int code = effective_resolution_code();
        if (code == kCodeAutomatic) code = kCodeDisplay;
        if (code != 0) floor_code = code;
    }
    int floor = floor_level(floor_code, reference);
    if (floor < 1) floor = 1;
    // The upper clamp follows the lower one, and the ceiling is at least 2 here, so the floor ends
    // between 1 and the ceiling.
    if (floor > ceiling) floor = ceiling;
    g_dynres.direct_params = dynres_default_params();
    g_dynres.render_params = dynrt_default_params();
    dynres_init(&g_dynres.direct, &g_dynres.direct_params, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.render, &g_dynres.render_params, floor, ceiling, ceiling);
    // Equal floor and ceiling leave no room to move, so the feature is reported as inert.
    g_dynres.active = floor < ceiling;
    if (const int forced = forced_level()) {
        // Forcing needs the feature active even where floor equals ceiling. Both controllers are
        // told, so the forced level holds whichever one is in use later; the renderer follows the
        // direct controller's answer.
        g_dynres.active = true;
        dynrt_force(&g_dynres.render, forced);
        gl_renderer_step_internal_scale_now(dynres_force(&g_dynres.direct, forced));
    }
    // A trace that cannot be opened leaves the pointer null, and setup carries on without it.
    if (const auto path = fenwarp_switch::PSX_DYNRES_TRACE(); path && !path->empty()) {
        g_dynres.trace = std::fopen(path->c_str(), "w");
        if (g_dynres.trace != nullptr)
            std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
    }
    g_dynres.start_s = dynres_now_s();
    std::printf("fenwarp: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.active ? "on" : "inert (floor = ceiling)", floor, ceiling,
                floor * reference, ceiling * reference);
}

// Moves the renderer to `level` and records what the step cost. Nothing is recorded when the level
// is already current or the renderer does not step.
void dynres_apply_level(int level) {
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    const int current = stats.level;
    if (current == level) return;
    const uint64_t before = SDL_GetPerformanceCounter();
    const int stepped = gl_renderer_step_internal_scale_now(level);
    const uint64_t ticks = SDL_GetPerformanceCounter() - before;
    if (!stepped) return;
    const double seconds =
        static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
    // The direct controller gets the cost in seconds whichever controller asked for the step. The
    // ticks are added to two sums, the overall one and the one for the current sample.
    dynres_note_step_cost(&g_dynres.direct, seconds);
    g_dynres.step_ticks += ticks;
    g_dynres.sample_step_ticks += ticks;
    g_dynres.last_from = current;
    g_dynres.last_to = level;
    g_dynres.last_ms = seconds * kMsPerSecond;
    g_dynres.stepped = true;
}

// Returns -1 while dynamic resolution is inactive, otherwise the controller's answer. Only a
// positive answer is applied as a level.
int psx_dynres_force(int level) {
    if (!g_dynres.active) return -1;
    const int answer = g_dynres.render_thread ? dynrt_force(&g_dynres.render, level)
                                              : dynres_force(&g_dynres.direct, level);
    if (answer > 0) dynres_apply_level(answer);
    return answer;
}

// Each output may be null. The floor can come from the direct controller in both modes because
// setup gives the two controllers the same one; it is 0 while inactive.
void psx_dynres_summary(int* enabled, int* level, int* floor, int* alloc_scale) {
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    if (enabled != nullptr) *enabled = g_dynres.active ? 1 : 0;
    if (level != nullptr) *level = stats.level;
    if (alloc_scale != nullptr) *alloc_scale = stats.alloc_scale;
    if (floor != nullptr) *floor = g_dynres.active ? g_dynres.direct.floor : 0;
}

void dynres_range(int* floor, int* ceiling, int* forced) {
    const bool rt = g_dynres.render_thread;
    *floor = rt ? g_dynres.render.floor : g_dynres.direct.floor;
    *ceiling = rt ? g_dynres.render.ceiling : g_dynres.direct.ceiling;
    *forced = rt ? g_dynres.render.forced : g_dynres.direct.forced;
}

namespace {

double seconds_left(double until, double now) {
    return until > now ? until - now : 0.0;
}

// The levels whose up-step is still blocked, as "level":seconds pairs.
void up_blocked_text(char* out, double now) {
    // The loop stops adding at 232 of the 256 bytes, which leaves room for one more entry such as
    // ,"12":30.5 without cutting it in half.
    PsxTextOut text(out, kUpBlockedCap);
    if (!g_dynres.active) return;
    int floor = 0, ceiling = 0, forced = 0;
    dynres_range(&floor, &ceiling, &forced);
    for (int level = floor; level <= ceiling && text.length() < static_cast<int>(kUpBlockedStop);
         ++level) {
        const double left = g_dynres.render_thread
                                ? dynrt_up_blocked_s(&g_dynres.render, level, now)
                                : dynres_up_blocked_s(&g_dynres.direct, level, now);
        // Only blocks still running are listed, and the comma depends on the text so far, so
        // skipped levels leave no stray separator.
        if (left <= 0.0) continue;
        text.add("%s\"%d\":%.1f", text.length() > 0 ? "," : "", level, left);
    }
}

} // namespace

// Writes JSON members without enclosing braces and returns out.needed(). The set of members
// depends on the controller in use; only the render thread's has "mode", so a reader can tell them
// apart by that key.
int psx_dynres_status_json(char* buf, int size) {
    // One time for all remaining-seconds values, so they agree with each other within a readout.
    const double now = dynres_now_s();
    char up_blocked[kUpBlockedCap] = {};
    up_blocked_text(up_blocked, now);
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    const int enabled = g_dynres.active ? 1 : 0;
    const int requested = dynres_wanted() ? 1 : 0;
    const int reference = resolution_reference_lines();
    int floor = 0, ceiling = 0, forced = 0;
    dynres_range(&floor, &ceiling, &forced);
    // An inactive feature reports floor 0, as the summary does.
    if (!g_dynres.active) floor = 0;
    // The counters are cast because %llu requires exactly unsigned long long, which uint64_t is
    // not on every platform.
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    PsxTextOut out(buf, size > 0 ? static_cast<size_t>(size) : 0);
    if (g_dynres.render_thread) {
        const DynrtController& c = g_dynres.render;
        GlRenderThreadCosts costs{};
        gl_renderer_render_thread_costs(&costs);
        // "budget" is the share of the frame left after the reserve: a reserve of 0.15 prints as
        // 0.850.
        out.add("\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,"
                "\"floor\":%d,\"level\":%d,\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,"
                "\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,\"cpu_ms\":%.3f,"
                "\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%.3f,\"scaled_share\":%.3f,",
                enabled, requested, stats.alloc_scale, floor, stats.level, stats.level * reference,
                forced, c.load, 1.0 - c.params.reserve, c.wait_share, c.rate, g_dynres.rt_cpu_ms,
                g_dynres.rt_gpu_ms, c.guest_bound, static_cast<double>(c.over), c.scaled_share);
        out.add("\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,"
                "\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
                "\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,",
                g_dynres.hold_reason, seconds_left(c.hold_until, now), c.last_reason, n(c.downs),
                n(c.ups), n(c.undos), n(c.relapses), n(c.windows), n(c.held_windows),
                n(c.guest_bound_windows), n(c.thin_windows));
        out.add("\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
                "\"frames_measured\":%llu,\"gpu_frames\":%llu,\"frames_dropped\":%llu,"
                "\"down_blocked_s\":%.2f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
                "\"descent_armed\":%d",
                n(stats.steps), g_dynres.last_from, g_dynres.last_to, g_dynres.last_ms,
                n(costs.frames), n(costs.gpu_frames), n(costs.dropped),
                seconds_left(c.down_block.until, now), up_blocked, n(c.fast_downs),
                c.descent_armed);
        return out.needed();
    }
    const DynresController& c = g_dynres.direct;
    out.add("\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"late\":%.3f,"
            "\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
            "\"last_reason\":\"%s\",",
            enabled, requested, stats.alloc_scale, floor, stats.level, stats.level * reference,
            forced, c.load, static_cast<double>(c.late), c.rate, c.scaled_share,
            g_dynres.hold_reason, seconds_left(c.hold_until, now), c.last_reason);
    out.add("\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
            "\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,"
            "\"last_to\":%d,\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,"
            "\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,",
            n(c.downs), n(c.ups), n(c.undos), n(c.relapses), n(c.windows), n(c.held_windows),
            n(stats.steps), n(stats.deferred), g_dynres.last_from, g_dynres.last_to,
            g_dynres.last_ms, stats.last_interval_ms, stats.last_prep_ms, stats.last_seed_ms,
            stats.last_rects_ms, stats.last_wide_ms);
    // The controller keeps the step cost in seconds; it is scaled here to match the other
    // millisecond values.
    out.add("\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
            "\"down_blocked_s\":%.2f,\"up_blocked\":{%s}",
            n(stats.hr_reallocs), n(stats.wide_reallocs), c.step_cost * kMsPerSecond,
            seconds_left(c.down_block.until, now), up_blocked);
    return out.needed();
}
