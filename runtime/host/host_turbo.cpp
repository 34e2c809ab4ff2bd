#include "host/host_turbo.h"

#include "host/host_cadence.h"
#include "host/host_keymap.h"
#include "host/host_latency.h"
#include "host/host_osd.h"
#include "host_base/host_session.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_memory.h"
#include "psx/mdec/mdec.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_pad.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"
#include "savestate/api/psx_selfcheck.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

HostTurbo g_host_turbo{};

namespace {

constexpr int kOsdMs = 900;
constexpr double kEnvSpeedMin = 1.0;
constexpr double kEnvSpeedMax = 16.0;
constexpr double kPreferenceMin = 1.0;
constexpr double kPreferenceMax = 5.0;
constexpr int kUnlimitedPresentEvery = 4;
constexpr uint32_t kLoadRunCap = 0x100000;
constexpr uint32_t kLoadTurboAfter = 2;
constexpr int32_t kFmvSkipHold = 4;
constexpr uint32_t kTurboPresentEvery = 30;
constexpr uint16_t kPadStartOnly = 0xFFF7;
constexpr unsigned kNetFmvDivDefault = 2;
constexpr unsigned kNetFmvDivMax = 8;

// The per-frame runs and latches of the three decisions.
struct HostTurboRuns {
    uint32_t turbo_skip = 0;
    uint8_t turbo_was_down = 0;
    uint32_t load_run = 0;
    uint32_t release_run = 0;
    uint32_t turbo_present_skip = 0;
    uint32_t fmv_skip_last_mdec = 0;
    int32_t fmv_skip_hold = 0;
    uint32_t fmv_skip_present_skip = 0;
    uint32_t netplay_depth24_present_skip = 0;
    bool toggle_was_down = false;
    bool primary_was_down = false;
};
HostTurboRuns g_host_turbo_runs{};

double round_tenth(double v) {
    return std::floor(v * 10.0 + 0.5) / 10.0;
}

// True with the value when the whole text is one finite number.
bool parse_speed(const std::string& text, double* out) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

void show_fast_forward(bool locked) {
    const double m = manual_fast_forward_multiplier();
    char text[64];
    if (m < 0)
        std::snprintf(text, sizeof text, "Fast forward: max%s", locked ? " (locked)" : "");
    else
        std::snprintf(text, sizeof text, "Fast forward: %.1fx%s", m, locked ? " (locked)" : "");
    host_osd_push(text, kOsdMs);
}

bool turbo_key_down() {
    const bool focused =
        g_host_session.sdl_window == nullptr ||
        (SDL_GetWindowFlags(g_host_session.sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    return focused &&
           host_keymap_down(kHostKeyTurbo, SDL_GetKeyboardState(nullptr), SDL_GetModState()) != 0;
}

unsigned net_fmv_divisor() {
    static PlatformEnvCached<unsigned> div;
    return div.get([] {
        unsigned d = 0;
        const std::string v = fenwarp_switch::PSX_NET_FMV_PRESENT_DIV().value_or("");
        return std::sscanf(v.c_str(), "%u", &d) == 1 && d >= 1 && d <= kNetFmvDivMax
                   ? d
                   : kNetFmvDivDefault;
    });
}

} // namespace

double manual_fast_forward_multiplier() {
    static PlatformEnvCached<double> env;
    const double from_env = env.get([] {
        const std::string v = fenwarp_switch::PSX_FAST_FORWARD_SPEED().value_or("");
        if (v.empty()) return 0.0;
        if (v == "max" || v == "MAX" || v == "0") return -1.0;
        double d = 0.0;
        if (parse_speed(v, &d) && d >= kEnvSpeedMin && d <= kEnvSpeedMax) return round_tenth(d);
        return 0.0;
    });
    if (from_env != 0.0) return from_env;
    const double p = g_host_turbo.fast_forward_preference;
    if (!std::isfinite(p)) return kSessionDefaultFastForwardSpeed;
    return round_tenth(std::clamp(p, kPreferenceMin, kPreferenceMax));
}

void fast_forward_toggle_flip() {
    g_host_turbo.manual_turbo_latched = !g_host_turbo.manual_turbo_latched;
    if (g_host_turbo.manual_turbo_latched)
        show_fast_forward(true);
    else
        host_osd_push("Fast forward: off", kOsdMs);
}

void fast_forward_toggle_poll_buttons() {
    const bool toggle =
        hotkey_shortcut_down(kShortcutFastForwardToggle,
                             g_host_hotkey_pads.hotkey_pad_fast_forward_toggle) != 0;
    const bool primary =
        turbo_key_down() ||
        hotkey_shortcut_down(kShortcutFastForward, g_host_hotkey_pads.hotkey_pad_fast_forward);
    if (primary && !g_host_turbo_runs.primary_was_down && g_host_turbo.fast_forward_toggle_mode &&
        !toggle)
        fast_forward_toggle_flip();
    if (toggle && !g_host_turbo_runs.toggle_was_down) fast_forward_toggle_flip();
    g_host_turbo_runs.primary_was_down = primary;
    g_host_turbo_runs.toggle_was_down = toggle;
}

bool fast_forward_decide() {
    if (g_host_turbo.manual_turbo_latched) return true;
    if (g_host_turbo.fast_forward_toggle_mode) return false;
    return turbo_key_down() ||
           hotkey_shortcut_down(kShortcutFastForward, g_host_hotkey_pads.hotkey_pad_fast_forward) !=
               0;
}

TurboState load_turbo_decide() {
    return load_turbo_step(fntrace_is_game_started() &&
                           (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active()));
}

void load_turbo_session_start(int32_t multiplier, int32_t release_frames) {
    g_host_turbo_runs.load_run = g_host_turbo_runs.release_run = 0;
    const bool on = multiplier >= 0;
    g_host_turbo.turbo_loads_enabled = on ? 1 : 0;
    g_host_turbo.turbo_load_wall_multiplier = on ? multiplier : 0;
    g_host_turbo.turbo_load_release_frames = on ? release_frames : kTurboDefaultReleaseFrames;
}

TurboState load_turbo_step(bool loading) {
    TurboState t{};
    t.loading = loading;
    if (!g_host_turbo.turbo_loads_enabled || psx_netplay_active() || psx_selfcheck_resim_active()) {
        g_host_turbo_runs.load_run = g_host_turbo_runs.release_run = 0;
    } else if (t.loading) {
        if (g_host_turbo_runs.load_run >= kLoadRunCap) {
            t.load_turbo = true;
        } else {
            t.load_turbo =
                g_host_turbo_runs.load_run > kLoadTurboAfter || g_host_turbo_runs.release_run > 0;
            ++g_host_turbo_runs.load_run;
        }
        if (t.load_turbo)
            g_host_turbo_runs.release_run =
                static_cast<uint32_t>(g_host_turbo.turbo_load_release_frames);
    } else {
        g_host_turbo_runs.load_run = 0;
        if (g_host_turbo_runs.release_run > 0) {
            --g_host_turbo_runs.release_run;
            t.load_turbo = true;
        }
    }
    if (psx_bios_hle_boot_turbo_active()) t.load_turbo = true;
    t.load_run = g_host_turbo_runs.load_run;
    return t;
}

bool fmv_auto_skip_step() {
    if (!g_host_turbo.auto_skip_fmv || psx_netplay_active() || psx_selfcheck_resim_active())
        return false;
    return fmv_auto_skip_with(mdec_get_decode_count(), cdrom_xa_stream_active() != 0);
}

bool fmv_auto_skip_with(uint32_t n, bool xa) {
    if (n != g_host_turbo_runs.fmv_skip_last_mdec && (xa || g_host_turbo.fmv_skip_no_xa))
        g_host_turbo_runs.fmv_skip_hold =
            g_host_turbo.fmv_skip_no_xa && !xa ? g_host_turbo.fmv_skip_no_xa_hold : kFmvSkipHold;
    else if (g_host_turbo_runs.fmv_skip_hold > 0)
        --g_host_turbo_runs.fmv_skip_hold;
    g_host_turbo_runs.fmv_skip_last_mdec = n;
    if (g_host_turbo_runs.fmv_skip_hold <= 0 || !(xa || g_host_turbo.fmv_skip_no_xa)) return false;
    if (g_host_turbo.fmv_skip_total_table != 0) {
        const uint32_t movie = psx_read_byte(g_host_turbo.fmv_skip_movie_id);
        psx_host_write_half(g_host_turbo.fmv_skip_total_table + 2 * movie,
                            g_host_turbo.fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, kPadStartOnly);
    }
    return true;
}

bool fast_forward_decimate(bool on, bool* paced) {
    *paced = false;
    if (!on) {
        g_host_turbo_runs.turbo_skip = 0;
        g_host_turbo_runs.turbo_was_down = 0;
        return false;
    }
    const double m = manual_fast_forward_multiplier();
    g_host_turbo.presentation_fast_forward = 1;
    const auto every = static_cast<uint32_t>(m < 0 ? kUnlimitedPresentEvery : std::ceil(m));
    if (!g_host_turbo_runs.turbo_was_down && !g_host_turbo.manual_turbo_latched)
        show_fast_forward(false);
    g_host_turbo_runs.turbo_was_down = 1;
    if (m >= 1 && g_host_cadence.frame_period_ms > 0) {
        frame_pacer_wait(&g_host_cadence.frame_pacer, g_host_cadence.frame_period_ms / m);
        latency_ring_mark(1);
        *paced = true;
    }
    g_host_turbo_runs.turbo_skip = (g_host_turbo_runs.turbo_skip + 1) % every;
    return g_host_turbo_runs.turbo_skip != 0;
}

bool turbo_decimate(bool turbo, bool* paced) {
    *paced = false;
    if (!turbo) return false;
    ++g_host_turbo.turbo_loads_frames;
    if (g_host_turbo.turbo_load_wall_multiplier >= 2 && g_host_cadence.frame_period_ms > 0) {
        frame_pacer_wait(&g_host_cadence.frame_pacer,
                         g_host_cadence.frame_period_ms / g_host_turbo.turbo_load_wall_multiplier);
        latency_ring_mark(1);
        *paced = true;
    }
    g_host_turbo_runs.turbo_present_skip =
        (g_host_turbo_runs.turbo_present_skip + 1) % kTurboPresentEvery;
    return g_host_turbo_runs.turbo_present_skip != 0;
}

bool fmv_skip_decimate(bool skipped) {
    if (!skipped) return false;
    g_host_turbo_runs.fmv_skip_present_skip =
        (g_host_turbo_runs.fmv_skip_present_skip + 1) % kTurboPresentEvery;
    return g_host_turbo_runs.fmv_skip_present_skip != 0;
}

bool netplay_fmv_decimate(bool depth24) {
    if (!psx_netplay_active() || !depth24 || !mdec_recently_active(8)) {
        g_host_turbo_runs.netplay_depth24_present_skip = 0;
        return false;
    }
    const unsigned d = net_fmv_divisor();
    if (d < 2) return false;
    if (g_host_turbo_runs.netplay_depth24_present_skip > 0) {
        --g_host_turbo_runs.netplay_depth24_present_skip;
        return true;
    }
    g_host_turbo_runs.netplay_depth24_present_skip = d - 1;
    return false;
}

void turbo_reset_present_counters() {
    g_host_turbo_runs.turbo_present_skip = 0;
    g_host_turbo_runs.fmv_skip_present_skip = 0;
    g_host_turbo_runs.netplay_depth24_present_skip = 0;
    g_host_turbo_runs.fmv_skip_hold = 0;
    g_host_turbo_runs.fmv_skip_last_mdec = 0;
}
