/*
 * Turns mod requests into host state: each setter checks its arguments and then writes the shared
 * cadence, session, turbo, pad or rumble records, or this file's own record of load requests. Most
 * setters only store, so an aspect change reaches the GTE when refresh_widescreen_projection next
 * runs and finds that its result differs from the last one applied.
 * host_presentation_session_start must run before the plugins ask for anything, since it wipes the
 * earlier session's requests and puts the forced values back to a baseline captured once.
 */
#include "host/host_mod_present.h"

#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_cadence.h"
#include "host/host_keymap.h"
#include "host/host_rumble.h"
#include "host/host_turbo.h"
#include "host_base/host_session.h"
#include "host_base/host_video.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/psx_netplay.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_mod_plugin.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/savestate_slots.h"

#include <cmath>
#include <cstdio>
#include <numeric>

HostModPresent g_host_mod_present_choice{};

namespace {

constexpr unsigned kMaxAspectTerm = 99;
constexpr unsigned kMinRate = 60;
constexpr unsigned kMaxRate = 1000;
constexpr unsigned kStockRate = 60;
constexpr double kMsPerSecond = 1000.0;
// Also the length of the name table in psx_mod_set_frame_interpolation_blend; raising it without
// adding a name there leaves a null string to be printed.
constexpr unsigned kBlendModes = 3;
constexpr unsigned kSources = 2;
constexpr unsigned kShortcutSlots = 4;
constexpr unsigned kMaxRumble = 255;
constexpr int kTextureFilters = 3;
constexpr int kAspect43Num = 4;
constexpr int kAspect43Den = 3;
constexpr int kRendererOpenGl = 1;
// The field-of-view scale goes to the GTE as a ratio over this unit, so it keeps three decimals.
constexpr int kFovUnit = 1000;
constexpr int kAdaptiveLimitNum = 16;
constexpr int kAdaptiveLimitDen = 9;
constexpr int kMinWindowSide = 64;
constexpr int kMaxWindowSide = 16384;
constexpr int kLogicalHeight = 480;
// Equals no mode that refresh_widescreen_projection computes, so storing it forces the next
// refresh to configure everything again.
constexpr int kModeUnknown = -1;
constexpr int kModePlain = 0;
constexpr int kModeWidened = 1;
constexpr int kModeNativeWide = 2;

// What a mod may force, as the first session start found it.
struct ModOwnedBaseline {
    // False until the first session start has filled the record; the other fields mean nothing
    // before that.
    bool taken;
    int32_t vsync;
    int32_t interpolation;
    int32_t interpolation_fps;
    int32_t auto_skip_fmv;
    double guest_period_ms;
    double frame_period_ms;
};

constexpr unsigned kMaxLoadMultiplier = 1024;
constexpr unsigned kMaxReleaseFrames = 60;
constexpr unsigned kMaxDiscDivisor = 1024;
constexpr unsigned kMaxInstantBudget = 256;

// The projection a mod last asked for, what a mod may force as the first session start found
// it, and the loads mods asked for.
struct HostModPresentState {
    // The aspect last applied, after any doubling for a split screen, so it can differ from the
    // session's video aspect. The starting 0:0 matches no accepted aspect.
    int32_t proj_num = 0;
    int32_t proj_den = 0;
    ModOwnedBaseline baseline{};
    HostModLoadRequests load_requests;
};
HostModPresentState g_host_mod_present{};

// Accepts 4:3 and wider, compared by cross-multiplying so nothing is rounded: 16:9 gives 48 >= 36
// and passes, 5:4 gives 15 >= 16 and fails. The term limits are tested first, which rules out a
// zero denominator and keeps the products small.
bool aspect_ok(unsigned num, unsigned den) {
    return num >= 1 && num <= kMaxAspectTerm && den >= 1 && den <= kMaxAspectTerm &&
           num * 3 >= den * 4;
}

// Whether the GTE keeps 4:3: with the game's split-screen local viewport, never when the halves
// are drawn through the widened projection, and under a match while a split screen is shown when
// they are drawn native wide; otherwise when the title renders native wide.
bool gte_kept_43() {
    if (g_host_mod_present_choice.netplay_local_viewport == 1) {
        // The projection renderer has to widen the GTE itself, so this answer comes before the
        // match test and overrides ws_native_wide.
        if (g_host_mod_present_choice.netplay_local_viewport_projection) return false;
        // Read from the last frame, so the answer can change during a match as the game enters or
        // leaves its split screen; refresh_widescreen_projection has to run again to follow it.
        if (psx_netplay_active()) return gpu_last_frame_vertical_split_screen() != 0;
    }
    return g_host_session.ws_native_wide != 0;
}

// Each half of a match's split screen is half the display wide, so its projection takes twice the
// aspect's width; only over a display that shows a picture.
bool split_aspect_doubles(int num, int den) {
    // An aspect of 4:3 or narrower is never doubled. The cheap tests come first, and the display
    // is queried only when a match is really showing a split screen.
    if (g_host_mod_present_choice.netplay_local_viewport != 1 || !psx_netplay_active() ||
        gpu_last_frame_vertical_split_screen() == 0 || num * kAspect43Den <= den * kAspect43Num)
        return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return !info.disabled && !info.depth24 && info.width >= 2 && info.visible_height != 0;
}

// 0 is a valid request and means no fixed rate: uncapped pacing for the VBlank setter, the
// display's refresh for interpolation. Otherwise 60 to 1000 inclusive.
bool rate_ok(unsigned fps) {
    return fps == 0 || (fps >= kMinRate && fps <= kMaxRate);
}

// The mod runtime is told as well, so both sides agree that vsync is off because of a mod. The
// user's own value survives in the baseline and returns at the next session start.
void force_vsync_off() {
    g_host_cadence.video_vsync = 0;
    mod_runtime_note_vsync_forced_off();
}

// Expects terms that aspect_ok has passed. A fixed aspect ends the adaptive view, so of the two
// kinds of request the last one wins.
void set_fixed_aspect(unsigned num, unsigned den) {
    g_host_session.video_aspect_num = static_cast<int32_t>(num);
    g_host_session.video_aspect_den = static_cast<int32_t>(den);
    g_host_session.ws_adaptive_view = 0;
    std::printf("fenwarp: mod selected fixed display aspect %u:%u\n", num, den);
}

void set_gte_aspect(int num, int den) {
    gte_set_display_aspect(num, den);
}

} // namespace

// Refers to the live record: later setter calls show through it, and the next session start resets
// it. Copy whatever must last longer.
const HostModLoadRequests& host_mod_load_requests() {
    return g_host_mod_present.load_requests;
}

int psx_mod_set_load_acceleration(int multiplier, int release_frames) {
    // The cast folds both range checks into one, as a negative argument becomes a huge unsigned
    // value: -1 turns into 4294967295 and fails the upper limit. A mod therefore cannot pass -1 to
    // withdraw a request; 0 is accepted for either argument.
    const auto m = static_cast<unsigned>(multiplier);
    const auto release = static_cast<unsigned>(release_frames);
    if (m > kMaxLoadMultiplier || release > kMaxReleaseFrames) {
        std::fprintf(stderr,
                     "fenwarp: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                     m, release);
        return 0;
    }
    g_host_mod_present.load_requests.load_multiplier = multiplier;
    g_host_mod_present.load_requests.load_release_frames = release_frames;
    return 1;
}

int psx_mod_set_disc_speed(int divisor, int budget) {
    const auto d = static_cast<unsigned>(divisor);
    const auto b = static_cast<unsigned>(budget);
    // A divisor from 1 to 1024 selects divisor mode, whatever the budget says. Divisor 0 selects
    // instant mode and then needs a budget of 1 to 256, so 0 with budget 0 is rejected.
    const bool divisor_mode = d >= 1 && d <= kMaxDiscDivisor;
    const bool instant_mode = d == 0 && b >= 1 && b <= kMaxInstantBudget;
    if (!divisor_mode && !instant_mode) {
        std::fprintf(stderr, "fenwarp: mod rejected disc speed (divisor %u, instant budget %u)\n",
                     d, b);
        return 0;
    }
    g_host_mod_present.load_requests.disc_divisor = divisor;
    // In divisor mode the budget is stored as -1, so a budget left by an earlier instant request
    // cannot linger beside the new divisor.
    g_host_mod_present.load_requests.disc_instant_budget = instant_mode ? budget : -1;
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (path == nullptr || *path == '\0') {
        std::fprintf(stderr, "fenwarp: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The record holds a std::string, so the text is copied and the mod may release its buffer
    // after the call.
    g_host_mod_present.load_requests.bezel_path = path;
    g_session_settings.renderer = kRendererOpenGl; // the artwork frames the OpenGL presentation
    std::printf("fenwarp: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    set_fixed_aspect(num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den) {
    // 0:0 stands for no upper limit and skips aspect_ok, which would refuse it. Having only one
    // term at zero is still rejected.
    const bool unlimited = max_num == 0 && max_den == 0;
    if (!unlimited && !aspect_ok(max_num, max_den)) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid adaptive display aspect %u:%u\n",
                     max_num, max_den);
        return 0;
    }
    // The current video aspect is left alone and serves as the starting shape; only the adaptive
    // flag and its upper limit change.
    g_host_session.ws_adaptive_view = 1;
    g_host_session.ws_adaptive_max_num = static_cast<int32_t>(max_num);
    g_host_session.ws_adaptive_max_den = static_cast<int32_t>(max_den);
    if (unlimited)
        std::printf("fenwarp: mod selected adaptive display aspect (initial %d:%d, fit to window, "
                    "no upper aspect limit)\n",
                    g_host_session.video_aspect_num, g_host_session.video_aspect_den);
    else
        std::printf("fenwarp: mod selected adaptive display aspect (initial %d:%d, range 4:3 "
                    "through %u:%u)\n",
                    g_host_session.video_aspect_num, g_host_session.video_aspect_den, max_num,
                    max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(unsigned fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    // Tells the cadence code that a mod set the rate. Both periods below get the same value, so
    // guest frames and host frames stay in step: 120 FPS gives 1000 / 120 = 8.3333 ms, and 0 gives
    // 0.0, which means no pacing.
    g_host_cadence.mod_native_vblank_rate = 1;
    const double period = fps == 0 ? 0.0 : kMsPerSecond / fps;
    g_host_cadence.guest_frame_period_ms = period;
    g_host_cadence.frame_period_ms = period;
    // At the stock 60 the vsync setting stays as it is; other rates, uncapped included, must not
    // be held to the display's refresh.
    if (fps != kStockRate) force_vsync_off();
    if (fps == 0)
        std::printf("fenwarp: mod selected uncapped native guest VBlank pacing\n");
    else
        std::printf("fenwarp: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n",
                    fps, period);
    return 1;
}

int psx_mod_set_frame_interpolation(unsigned fps) {
    if (!rate_ok(fps)) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    // Blending is done by the OpenGL presentation, so asking for it also selects that renderer.
    // The guest and frame periods are not touched, which keeps the game's speed unchanged while
    // more pictures are presented.
    g_session_settings.renderer = kRendererOpenGl;
    force_vsync_off();
    g_host_cadence.frame_interpolation = 1;
    g_host_cadence.frame_interpolation_fps = static_cast<int32_t>(fps);
    if (fps > 0)
        std::printf("fenwarp: mod selected presentation-only temporal blending at %u presents/s; "
                    "guest timing remains stock (no motion vectors)\n",
                    fps);
    else
        std::printf("fenwarp: mod selected display-refresh presentation-only temporal blending; "
                    "guest timing remains stock (no motion vectors)\n");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend) {
    static const char* const kNames[kBlendModes] = {
        "linear crossfade", "motion-adaptive clarity",
        "hold (render passes supply in-between frames)"};
    if (blend >= kBlendModes) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_host_cadence.frame_interpolation_blend = static_cast<int32_t>(blend);
    // Handed to the renderer at once, so the blend can be switched in mid-session without
    // restarting interpolation.
    gl_renderer_set_interpolation_blend(g_host_cadence.frame_interpolation_blend);
    std::printf("fenwarp: frame-interpolation blend = %s\n", kNames[blend]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source >= kSources) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid frame-interpolation source %u\n",
                     source);
        return 0;
    }
    g_host_mod_present_choice.frame_interpolation_source = static_cast<int32_t>(source);
    std::printf("fenwarp: frame-interpolation source = %s\n",
                source == 0 ? "every guest VBlank" : "guest frame flips");
    return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
    // Strict on purpose of the contract: a value such as 2 is refused rather than read as on.
    if (on != 0 && on != 1) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid auto-skip-FMV value %d\n", on);
        return 0;
    }
    g_host_turbo.auto_skip_fmv = on;
    std::printf("fenwarp: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

int psx_mod_allow_direct_shortcut(unsigned id) {
    if (id >= kShortcutSlots) return 0;
    // Permissions add up over calls, one bit per slot: id 2 sets 0x4 and leaves the others
    // standing. Only the session start clears them. An id of 4 or more returns 0 without logging.
    g_host_hotkey_pads.direct_shortcut_allowed |= 1u << id;
    return 1;
}

int psx_mod_set_controller_mode_override(unsigned player, unsigned mode) {
    // Only the first player's pad can be overridden, and only to analog or digital; other modes
    // are refused before anything is stored.
    if (player != 0 || (mode != kPadModeAnalog && mode != kPadModeDigital)) {
        std::fprintf(stderr,
                     "fenwarp: mod rejected controller-mode override (player %u, mode %u)\n",
                     player, mode);
        return 0;
    }
    g_host_pad_mode.mod_controller_mode_override[0] = static_cast<int32_t>(mode);
    return 1;
}

int psx_mod_set_controller_presentation_policy(unsigned player, PadPolicyCallback policy,
                                               unsigned initial_mode, int config_capable) {
    if (policy == nullptr || player != 0 ||
        (initial_mode != kPadModeAnalog && initial_mode != kPadModeDigital)) {
        std::fprintf(stderr,
                     "fenwarp: mod rejected controller-presentation policy (player %u, initial "
                     "mode %u)\n",
                     player, initial_mode);
        return 0;
    }
    // The whole record is replaced, so callback, initial mode and capability always come from the
    // same call. The capability is reduced to 0 or 1.
    g_host_pad_mode.mod_controller_policy[0] =
        ModControllerPolicy{policy, static_cast<int32_t>(initial_mode), config_capable ? 1 : 0};
    return 1;
}

int psx_mod_set_host_rumble(unsigned player, int enabled, unsigned strength) {
    if (player != 0) return 0;
    // During a match or a resimulated frame the request is dropped but still reported as accepted,
    // so a mod sees the same result and does not behave differently because of netplay.
    if (psx_netplay_active() || psx_netplay_is_resimulating()) return 1;
    g_mod_rumble.small_on = enabled ? 1 : 0;
    // Strengths above 255 saturate instead of wrapping in the byte: 300 is stored as 255, where a
    // plain cast would give 44.
    g_mod_rumble.large =
        enabled ? static_cast<uint8_t>(strength > kMaxRumble ? kMaxRumble : strength) : 0;
    // Set for a disabling call too: motors at zero are a request of their own, stamped with the
    // current VBlank count like any other.
    g_mod_rumble.active = 1;
    g_mod_rumble.set_at = g_rumble_vblank;
    return 1;
}

int psx_mod_set_rewind_blocked(int blocked) {
    return psx_rewind_set_title_blocked(blocked);
}

int psx_mod_set_savestate_blocked(int blocked) {
    return savestate_set_title_blocked(blocked);
}

int psx_mod_set_widescreen_hud_size(unsigned size) {
    // 0 and 1 are the two sizes; the session start goes back to the configured one.
    if (size > 1) return 0;
    gpu_ws_set_auto_ui_proportional(static_cast<int>(size));
    return 1;
}

void psx_mod_set_texture_filter(int filter) {
    // Out-of-range codes are ignored silently, including -1, so a mod can change its choice but
    // not withdraw it; the session start does that.
    if (filter < 0 || filter >= kTextureFilters) return;
    g_host_mod_present_choice.mod_texture_filter = filter;
    gr_set_texture_filter(filter);
}

// Returns the stored setting and not a success flag, so 0 here means off.
int psx_smooth_60fps_set(int on) {
    g_host_session.smooth_60fps = on != 0 ? 1 : 0;
    return g_host_session.smooth_60fps;
}

int psx_ws_set_native_wide(int on) {
    g_host_session.ws_native_wide = on != 0 ? 1 : 0;
    // Forgetting the applied mode makes the refresh below reconfigure even when its result would
    // look unchanged.
    g_host_session.ws_projection_mode = kModeUnknown;
    refresh_widescreen_projection();
    return 1;
}

int psx_ws_get_native_wide() {
    return g_host_session.ws_native_wide;
}

int psx_presentation_fast_forward() {
    return g_host_turbo.presentation_fast_forward;
}

void debug_get_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold,
                          const char** config_path) {
    if (auto_skip != nullptr) *auto_skip = g_host_turbo.auto_skip_fmv;
    if (total_table != nullptr) *total_table = static_cast<int>(g_host_turbo.fmv_skip_total_table);
    if (movie_id != nullptr) *movie_id = static_cast<int>(g_host_turbo.fmv_skip_movie_id);
    if (no_xa_hold != nullptr) *no_xa_hold = g_host_turbo.fmv_skip_no_xa_hold;
    if (config_path != nullptr)
        *config_path = g_host_session.active_config_path != nullptr
                           ? g_host_session.active_config_path
                           : "(null)";
}

// Can be called repeatedly at little cost: the field of view is set on each call, but the aspect
// is pushed to the GTE and the widescreen engine only when mode or aspect differs from what was
// last applied.
void refresh_widescreen_projection() {
    // Before the game starts, the first call sets 4:3 once and raises ws_engaged. In this function
    // the flag means that the 4:3 hold is on, and while it is set the aspect logic further down is
    // skipped.
    if (!g_host_session.ws_engaged && !fntrace_is_game_started()) {
        g_host_session.ws_engaged = 1;
        g_host_session.ws_projection_mode = kModeUnknown;
        set_gte_aspect(kAspect43Num, kAspect43Den);
        gpu_ws_configure(kAspect43Num, kAspect43Den, g_host_session.ws_anchor_addr, 0, kModePlain);
    }
    if (g_host_session.fov_scale > 0 && g_host_session.fov_scale != 1.0) {
        // A scale of 1.25 becomes the ratio 1000:1250. A tiny positive scale would round to 0, so
        // the second term is kept at 1 or more. Zero, negative and exactly 1.0 take the neutral
        // 1:1 path.
        const int n = static_cast<int>(std::lround(g_host_session.fov_scale * kFovUnit));
        gte_set_fov_scale(kFovUnit, n < 1 ? 1 : n);
    } else {
        gte_set_fov_scale(1, 1);
    }
    if (g_host_session.ws_engaged) return;
    int num = g_host_session.video_aspect_num;
    int den = g_host_session.video_aspect_den;
    // Cross-multiplied, so an unreduced 8:6 also counts as 4:3.
    const bool plain = num * kAspect43Den == den * kAspect43Num;
    int mode = kModeWidened;
    // The order of the cases matters. An aspect of 4:3 needs no widening and wins over native
    // wide; native wide wins over the local-view case; only what is left can be widened, and only
    // that may be doubled for a split screen.
    if (plain || gte_kept_43()) {
        mode = plain ? kModePlain : kModeNativeWide;
    } else if (gpu_ws_local_view_only()) {
        mode = kModePlain;
    } else if (split_aspect_doubles(num, den)) {
        // 16:10 becomes 32:10, and dividing by the common factor 2 gives 16:5. Reducing keeps the
        // terms small and gives equal aspects equal terms for the comparison below.
        const int g = std::gcd(2 * num, den);
        num = 2 * num / g;
        den /= g;
    }
    if (mode == g_host_session.ws_projection_mode && num == g_host_mod_present.proj_num &&
        den == g_host_mod_present.proj_den)
        return;
    g_host_session.ws_projection_mode = mode;
    g_host_mod_present.proj_num = num;
    g_host_mod_present.proj_den = den;
    // Only the widened mode bends the GTE's projection. In the other modes the GTE stays at 4:3
    // while the widescreen engine still receives the display's aspect along with the mode.
    if (mode == kModeWidened)
        set_gte_aspect(num, den);
    else
        set_gte_aspect(kAspect43Num, kAspect43Den);
    gpu_ws_configure(num, den, g_host_session.ws_anchor_addr, g_host_session.ws_hud_sprt, mode);
}

int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive) {
    if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
    if (!aspect_ok(num, den)) {
        std::fprintf(stderr, "fenwarp: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    set_fixed_aspect(num, den);
    // The mod setter leaves this to later stages; here the change has to show in a running
    // session, so both renderers, the SDL presentation and the projection are updated in turn.
    gl_renderer_set_display_aspect(g_host_session.video_aspect_num,
                                   g_host_session.video_aspect_den);
    vk_renderer_set_display_aspect(g_host_session.video_aspect_num,
                                   g_host_session.video_aspect_den);
    if (g_host_session.sdl_renderer != nullptr) {
        // With a video scale of 2 the height is 960, and 16:9 gives 16 * 960 / 9 = 1706, the
        // fraction dropped. Multiplying before dividing keeps the width accurate.
        const int height = g_host_session.video_scale * kLogicalHeight;
        g_host_session.logical_w =
            g_host_session.video_aspect_num * height / g_host_session.video_aspect_den;
        SDL_SetRenderLogicalPresentation(g_host_session.sdl_renderer, g_host_session.logical_w,
                                         height, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    g_host_session.ws_projection_mode = kModeUnknown;
    refresh_widescreen_projection();
    return 1;
}

int psx_debug_window_size(int w, int h) {
    // Sides from 64 to 16384 are accepted; without a window there is nothing to resize and the
    // call returns 0.
    if (w < kMinWindowSide || w > kMaxWindowSide || h < kMinWindowSide || h > kMaxWindowSide ||
        g_host_session.sdl_window == nullptr)
        return 0;
    SDL_SetWindowSize(g_host_session.sdl_window, w, h);
    return 1;
}

void host_presentation_session_start() {
    // Captured once per process. Taking it again at a later start would record values that the
    // previous session's mods had forced, and they would become permanent. The initialiser is
    // positional, so its order must follow the struct's fields.
    if (!g_host_mod_present.baseline.taken)
        g_host_mod_present.baseline = ModOwnedBaseline{true,
                                                       g_host_cadence.video_vsync,
                                                       g_host_cadence.frame_interpolation,
                                                       g_host_cadence.frame_interpolation_fps,
                                                       g_host_turbo.auto_skip_fmv,
                                                       g_host_cadence.guest_frame_period_ms,
                                                       g_host_cadence.frame_period_ms};
    g_host_cadence.video_vsync = g_host_mod_present.baseline.vsync;
    // The video side keeps its own copy of the unforced vsync value, with a flag saying it is
    // filled.
    g_host_video.video_vsync_baseline = g_host_mod_present.baseline.vsync;
    g_host_video.video_vsync_baseline_valid = true;
    g_host_cadence.frame_interpolation = g_host_mod_present.baseline.interpolation;
    g_host_cadence.frame_interpolation_fps = g_host_mod_present.baseline.interpolation_fps;
    g_host_turbo.auto_skip_fmv = g_host_mod_present.baseline.auto_skip_fmv;
    g_host_cadence.guest_frame_period_ms = g_host_mod_present.baseline.guest_period_ms;
    g_host_cadence.frame_period_ms = g_host_mod_present.baseline.frame_period_ms;
    g_host_cadence.mod_native_vblank_rate = 0;
    // A fresh record brings back the -1 and empty defaults, so no load, disc or bezel request
    // outlives its session.
    g_host_mod_present.load_requests = HostModLoadRequests{};
    g_host_hotkey_pads.direct_shortcut_allowed = 0;
    g_host_mod_present_choice.mod_texture_filter = -1;
    g_host_session.ws_adaptive_view = 0;
    // The HUD size returns to the configured value and not to a fixed default, as it can be set
    // outside mods too.
    gpu_ws_set_auto_ui_proportional(g_host_session.ws_auto_ui_proportional_cfg);
    g_host_session.ws_adaptive_max_num = kAdaptiveLimitNum;
    g_host_session.ws_adaptive_max_den = kAdaptiveLimitDen;
    g_host_cadence.frame_interpolation_blend = 0;
    g_host_mod_present_choice.frame_interpolation_source = 0;
}
