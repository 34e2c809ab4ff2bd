// Netplay glue of the session and of presentation.
#include "startup/startup_netplay.h"

#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_cadence.h"
#include "host/host_latency.h"
#include "host/host_mod_present.h"
#include "host/host_netplay_hooks.h"
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_mode.h"
#include "host/host_players.h"
#include "host/host_present.h"
#include "host_base/host_clock.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_netpad.h"
#include "host_base/host_player.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "mods/api/mod_netplay_switches.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_scheduler.h"
#include "psx/core/psx_starvation.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/geometry/ws_config.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx/gpu/sw_renderer.h"
#include "psx/ports/debug_host_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/memcard_store.h"
#include "psx/trace/debug_crash.h"
#include "savestate/api/netplay_texts.h"
#include "savestate/api/psx_rewind.h"
#include "startup/startup_exit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The expectation used for discs without an entry of their own; netplay_expect_for_disc copies it
// and leaves it unchanged.
FenwarpV4::NetplayDiscExpect g_netplay_disc_expect;
// Disc fingerprints keyed by the image's file stem in upper case; a key with lower-case letters
// would not be found.
std::map<std::string, std::string> g_disc_netplay_fps;
// Text for the last soft exit, replaced by each netplay_soft_exit; readers must allow for null.
const char* g_netplay_exit_reason_text = nullptr;
// Set once psx_frontend_netplay_force_sw_gpu has a working present path, and cleared by the
// session teardown, so that later calls can take the short route.
int32_t s_netplay_sw_gpu_locked = 0;
int32_t s_netplay_gl_present = 0;
int32_t s_netplay_sim_native_scale = 0;
// Holds a LocalViewportAspect value; kAspectNone turns the local viewport off.
int32_t g_netplay_local_viewport_aspect = 0;

namespace {

constexpr uint32_t kBootMismatchHoldMs = 3000;
constexpr uint64_t kBarrierStallMs = 90000;
// A configured limit outside these bounds is replaced by the default, not clamped to the nearer
// bound.
constexpr int64_t kAdmitStallMinMs = 2000;
constexpr int64_t kAdmitStallMaxMs = 600000;
constexpr uint32_t kAdmitStallDefaultMs = 20000;
constexpr uint64_t kWaitReportMs = 2000;
constexpr uint32_t kDesyncWaitMs = 16;
constexpr size_t kStallTextBytes = 64;
constexpr size_t kLinkTextBytes = 160;
constexpr size_t kFailureTextBytes = 192;
// Pad words are active low: a clear bit is a pressed button. 0xFFFF holds nothing, and 0xFFDF
// holds Right alone.
constexpr uint16_t kPadRight = 0x0020, kPadLeft = 0x0080, kPadDown = 0x0040, kPadUp = 0x0010;
constexpr uint16_t kPadStart = 0x0008, kReleasedButtons = 0xFFFF;
constexpr uint8_t kStickMax = 0xFF, kStickMin = 0x00;
constexpr uint8_t kTypeDigital = 0, kTypeAnalog = 1, kTypeJogcon = 2;
constexpr uint32_t kHoldIntervalMinMs = 8, kHoldIntervalMaxMs = 33;
constexpr unsigned kCatchupLiveMinFrames = 24;
constexpr uint64_t kCatchupLivePeriodMs = 150;
constexpr size_t kMaxPresentGaps = 128;
constexpr int kMaxScale = 32;
constexpr int kSwPresentWidth = 640, kSwPresentHeight = 576, kLogicalHeight = 480;
constexpr int kMaxSwScale = 4;
constexpr int kAspect16x9[2] = {16, 9};
constexpr int kAspect21x9[2] = {21, 9};
enum LocalViewportAspect : int32_t {
    kAspectNone,
    kAspect169,
    kAspect219,
    kAspectAdaptive,
    kAspectFixed
};

// Spans here are in SDL performance-counter ticks, unlike the milliseconds of PresentTiming;
// `frames` counts barrier entries made with timing on.
struct BarrierTiming {
    uint64_t guest_ticks = 0;
    uint64_t admit_ticks = 0;
    uint64_t frames = 0;
    uint64_t last_admit_end = 0;
};

// A time of 0 in the last_ fields means "not yet", which is why the writers store 1 when the clock
// reads 0. The gap list keeps the first 128 gaps and then stops growing.
struct PresentTiming {
    uint64_t last_ms = 0;
    uint32_t gaps[kMaxPresentGaps] = {};
    size_t gap_count = 0;
    uint64_t last_hold_ms = 0;
    uint64_t last_live_ms = 0;
    bool logged_tick = false;
    uint32_t logged_tick_value = 0;
};

BarrierTiming s_barrier_timing;
PresentTiming s_present_timing;
// Limits the desync message to one per stall; the next admitted frame rearms it.
bool desync_logged = false;

bool netplay_timing_on() {
    return fenwarp_switch::PSX_NETPLAY_TIMING();
}

// Milliseconds stored for "now"; 0 means never, so a time of 0 is kept as 1.
uint64_t stamp_now() {
    const uint64_t now = psx_host_mono_ms();
    return now != 0 ? now : 1;
}

void record_present_gap() {
    PresentTiming& t = s_present_timing;
    const uint64_t now = stamp_now();
    // The first present has no predecessor and records no gap. The time below is updated even when
    // the list is full.
    if (t.last_ms != 0 && t.gap_count < kMaxPresentGaps)
        t.gaps[t.gap_count++] = static_cast<uint32_t>(now - t.last_ms);
    t.last_ms = now;
}

// The SDL objects of the session: texture, renderer, window, the hidden validation window and
// the software present buffer.
void destroy_session_windows() {
    // Order matters: a texture belongs to its renderer and the renderer to its window, so each
    // goes before its owner.
    if (g_host_session.sdl_texture != nullptr) SDL_DestroyTexture(g_host_session.sdl_texture);
    if (g_host_session.sdl_renderer != nullptr) SDL_DestroyRenderer(g_host_session.sdl_renderer);
    if (g_host_session.sdl_window != nullptr) SDL_DestroyWindow(g_host_session.sdl_window);
    if (g_host_session.headless_gl_window != nullptr)
        SDL_DestroyWindow(g_host_session.headless_gl_window);
    // Clearing the pointers lets a second call, or a presenter that tests them, see that nothing
    // is left.
    g_host_session.sdl_texture = nullptr;
    g_host_session.sdl_renderer = nullptr;
    g_host_session.sdl_window = nullptr;
    g_host_session.headless_gl_window = nullptr;
    std::free(g_host_session.sdl_pixel_buf);
    g_host_session.sdl_pixel_buf = nullptr;
    g_host_session.sdl_pixel_buf_capacity = 0;
}

// Applies the host's effective swap interval to every live presenter.
void apply_swap_interval() {
    // One value is computed and given to every active presenter, so OpenGL, Vulkan, the SDL
    // renderer and the latency record agree. SDL's renderer gets only on or off here.
    const int interval = present_effective_swap_interval();
    if (g_host_session.gl_active) gl_renderer_set_swap_interval(interval);
    if (g_host_session.vk_active) vk_renderer_set_present_mode(interval);
    if (g_host_session.sdl_renderer != nullptr)
        SDL_SetRenderVSync(g_host_session.sdl_renderer, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode(interval);
}

// Events while the barrier waits: a window close or Escape leaves the match.
bool drain_barrier_events() {
    // Returns true only when a soft exit has asked for the lobby. In a session not started from
    // the lobby, netplay_soft_exit ends the process and does not come back.
    if (g_host_session.headless) return false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        // An event taken by the input sink goes no further, so an Escape it consumes does not
        // leave the match.
        if (psx_host_input_sink_dispatch(&ev)) continue;
        if (ev.type == SDL_QUIT) {
            netplay_soft_exit("sdl_window_close");
            if (psx_return_to_lobby_requested()) return true;
        } else if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE) {
            netplay_soft_exit("netplay_barrier_escape");
            if (psx_return_to_lobby_requested()) return true;
        } else if (ev.type == SDL_CONTROLLERDEVICEADDED || ev.type == SDL_CONTROLLERDEVICEREMOVED) {
            refresh_player_devices();
        }
    }
    if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
    return false;
}

// The soft exits of one barrier pass; true when the barrier must end.
bool barrier_exits(uint64_t entered_ms, uint64_t wait_since_ms, uint32_t tick, const char* stall,
                   int32_t lead) {
    // Ends the match and tells whether the barrier must unwind to the lobby.
    const auto leave = [](const char* reason) {
        netplay_soft_exit(reason);
        return psx_return_to_lobby_requested() != 0;
    };
    if (psx_netplay_peer_disconnected() && leave("netplay_peer_disconnect")) return true;
    const uint32_t since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    // The start time is a 32-bit millisecond value, so the clock is cut to the same width;
    // unsigned subtraction then stays right across a wrap.
    const auto now32 = static_cast<uint32_t>(psx_host_mono_ms());
    if (netplay_boot_mismatch_final(since, now32, kBootMismatchHoldMs)) {
        std::printf("fenwarp: netplay boot digest mismatch held %u ms — returning to lobby\n",
                    now32 - since);
        if (leave("netplay_boot_mismatch")) return true;
    }
    if (psx_netplay_consume_load_apply_failed() && leave("netplay_load_failed")) return true;
    // The three stalls exclude one another. A state load and a link that is not up are timed from
    // barrier entry, 90 seconds each; a running match is timed from its last tick change. With the
    // default limit, a tick that last changed 5 seconds into the barrier gives up at 25 seconds.
    const uint64_t now = SDL_GetTicks();
    const bool in_load = psx_netplay_in_load_barrier() != 0;
    const char* why = nullptr;
    const char* format = nullptr;
    if (in_load && now - entered_ms >= kBarrierStallMs) {
        why = "netplay_load_stall";
        format = "fenwarp: netplay state barrier timeout sim=%u stall=%s lead=%d — returning to "
                 "lobby\n";
    } else if (!in_load && !psx_netplay_is_running() && now - entered_ms >= kBarrierStallMs) {
        why = "netplay_link_stall";
        format = "fenwarp: netplay link stall timeout sim=%u stall=%s lead=%d — returning to "
                 "lobby\n";
    } else if (!in_load && psx_netplay_is_running() &&
               now - wait_since_ms >= netplay_admit_stall_limit_ms()) {
        why = "netplay_admit_stall";
        format = "fenwarp: netplay admit stall timeout sim=%u stall=%s lead=%d — returning to "
                 "lobby\n";
    }
    if (why == nullptr) return false;
    std::printf(format, tick, stall, lead);
    netplay_soft_exit(why);
    return true;
}

// Each pass pumps the network, checks the exits, stages a local pad if one is wanted and asks
// whether the frame is admitted. The loop ends on admission, on a soft exit or on a request for
// the lobby, and it returns nothing, so callers tell these apart by the lobby request.
void barrier_loop() {
    const uint64_t entered = SDL_GetTicks();
    uint64_t wait_since = entered, last_report = entered;
    uint32_t last_tick = 0;
    bool first = true;
    for (;;) {
        char stall[kStallTextBytes] = "";
        uint32_t tick = 0;
        int32_t lead = 0;
        if (psx_netplay_is_running()) {
            psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
            // Progress on the tick restarts the admit timeout, so a slow match that still advances
            // is not ended as stalled.
            if (tick != last_tick) wait_since = SDL_GetTicks();
            last_tick = tick;
        }
        const char* stall_text = stall[0] != '\0' ? stall : "?";
        psx_netplay_pump();
        // Done once per barrier, before barrier_exits first asks whether the peer has
        // disconnected.
        if (first) psx_netplay_touch_peer_liveness();
        first = false;
        if (barrier_exits(entered, wait_since, tick, stall_text, lead)) return;
        const uint64_t now = SDL_GetTicks();
        const bool linked = psx_netplay_is_running() != 0;
        // A waiting line appears at most every two seconds; while the link is down it is followed
        // by the link diagnosis.
        if (now - last_report >= kWaitReportMs) {
            last_report = now;
            std::printf("fenwarp: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", tick,
                        stall_text, lead, static_cast<unsigned long long>(now - wait_since),
                        linked ? "" : ", linking");
            if (!linked) {
                char link[kLinkTextBytes];
                psx_netplay_link_diag(link, sizeof link);
                std::printf("fenwarp: netplay link not up: %s\n", link);
            }
        }
        psx_lobby_pump();
        uint32_t d_tick = 0, local = 0, remote = 0;
        // While the inputs disagree no new pad is staged, but the pass still polls for admission
        // and still runs the exit checks on the next turn, so the stall can end either way.
        if (psx_netplay_input_desync(&d_tick, &local, &remote)) {
            if (!desync_logged)
                std::printf("fenwarp: netplay INPUT desync tick=%u local=%08x remote=%08x — "
                            "stalled\n",
                            d_tick, local, remote);
            desync_logged = true;
            SDL_Delay(kDesyncWaitMs);
        } else if (psx_netplay_needs_local_sample() ||
                   (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
            const PsxNetPad pad = netplay_local_pad_sample(-1);
            psx_netplay_stage_local(&pad);
        } else if (psx_start_bisect_spin_log() && !g_host_session.headless) {
            psx_start_bisect_log("spin", static_cast<int>(tick), -1, -1, -1, -1, 0, 0, 0);
        }
        if (psx_netplay_poll_admit()) {
            desync_logged = false;
            if (netplay_timing_on())
                s_barrier_timing.admit_ticks +=
                    SDL_GetPerformanceCounter() - s_barrier_timing.last_admit_end;
            // Stamped whether or not timing is on, because the next barrier entry measures guest
            // time from here.
            s_barrier_timing.last_admit_end = SDL_GetPerformanceCounter();
            return;
        }
        // The pause set by netplay_barrier_admit is lifted just for the resume flush and put back
        // before the loop goes on.
        debug_host_hooks().freeze_set_paused(0);
        psx_netplay_rb_flush_resume();
        debug_host_hooks().freeze_set_paused(1);
        if (drain_barrier_events()) return;
        if (psx_return_to_lobby_requested()) return;
        // These rollback states can hold the barrier for a while, so the last picture is shown
        // again; the call limits its own rate.
        if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() &&
             !psx_netplay_rb_is_resimulating()))
            netplay_hold_last_present_tick();
        psx_netplay_wait_recv(1);
        // The guest does not run while the barrier waits, so the watchdog is fed here on every
        // pass that goes round again.
        starvation_watchdog_heartbeat();
    }
}

} // namespace

uint32_t netplay_admit_stall_limit_ms() {
    const int64_t ms = fenwarp_switch::PSX_NET_ADMIT_STALL_MS().value_or(kAdmitStallDefaultMs);
    // For example, 1500 gives 20000, not 2000, and 45000 is kept.
    return ms >= kAdmitStallMinMs && ms <= kAdmitStallMaxMs ? static_cast<uint32_t>(ms)
                                                            : kAdmitStallDefaultMs;
}

// Holds the guest until the current tick may run. A `forced_buttons` of 0 or more is a pad word to
// send in place of the device; a negative value means none.
void netplay_barrier_admit(int forced_buttons) {
    if (!psx_netplay_active()) return;
    // Pumping first brings waiting system events into the queue, so the flush drops a quit that
    // was already pending; one that arrives during the wait reaches drain_barrier_events.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    if (netplay_timing_on()) {
        s_barrier_timing.guest_ticks +=
            SDL_GetPerformanceCounter() - s_barrier_timing.last_admit_end;
        ++s_barrier_timing.frames;
    }
    // Staged before the loop so that the forced word, not a device sample, fills a tick that still
    // needs its local pad.
    if (forced_buttons >= 0 && psx_netplay_needs_local_sample()) {
        const PsxNetPad pad = netplay_local_pad_sample(forced_buttons);
        psx_netplay_stage_local(&pad);
    }
    debug_host_hooks().freeze_set_paused(1);
    barrier_loop();
    debug_host_hooks().freeze_set_paused(0);
}

void netplay_glue_register() {
    // The table is static because its address is handed over and must stay valid after this
    // function returns.
    static constexpr HostNetplayHooks kGlue = {netplay_barrier_admit, netplay_soft_exit};
    host_netplay_hooks_set(&kGlue);
}

void netplay_start_failure(int code, const PsxNetplayConfig& config) {
    static char text[kFailureTextBytes];
    netplay_start_failure_text(code, 0, config.bind, config.peer, -1, 0, "", text, sizeof text);
    std::printf("fenwarp: netplay start failed (%d) — %s (slot=%d bind=%s peer=%s)\n", code, text,
                config.slot, config.bind, config.peer);
    std::fflush(stdout);
}

// Ends the match for the given reason, which may be null. From a lobby session it returns with the
// lobby requested; otherwise it shuts the runtime down and exits the process with code 0, so code
// after the call runs only in the first case.
void netplay_soft_exit(const char* reason) {
    // A peer that drops while a boot mismatch is pending is reported as the mismatch, the more
    // useful cause. This is read before psx_netplay_shutdown, while the match is still up.
    if (reason != nullptr && std::string(reason) == "netplay_peer_disconnect" &&
        psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
        reason = "netplay_boot_mismatch";
    g_netplay_exit_reason_text = netplay_exit_reason_text(reason);
    psx_crash_trace_set_exit_origin(reason);
    netplay_host_present_restore();
    psx_netplay_shutdown();
    if (g_host_session.netplay_from_lobby) {
        std::printf("fenwarp: netplay ended (%s) — returning to lobby\n",
                    reason != nullptr ? reason : "?");
        std::fflush(stdout);
        psx_request_return_to_lobby();
        return;
    }
    if (g_netplay_exit_reason_text != nullptr)
        std::printf("fenwarp: %s\n", g_netplay_exit_reason_text);
    shutdown_runtime();
    std::fflush(stdout);
    std::exit(0);
}

// Releases the session's netplay, audio, pads, renderers and windows, but does not shut the lobby
// down. The pending lobby request is cleared last, so the next session does not start with it set.
void teardown_game_session_keep_lobby() {
    // Restoring the swap interval touches the live presenters, so it comes before they are shut
    // down.
    netplay_host_present_restore();
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    shutdown_host_audio();
    for (PlayerInput& player : g_players)
        close_player(player);
    if (g_host_session.vk_active) {
        vk_renderer_shutdown();
        g_host_session.vk_active = 0;
    }
    if (g_host_session.gl_active) {
        // The render thread stops before the overlay is detached and the renderer it draws with is
        // shut down.
        gl_renderer_render_thread_stop();
        recomp_overlay_detach();
        gl_renderer_shutdown();
        g_host_session.gl_active = 0;
    }
    destroy_session_windows();
    // With the lock cleared, the next match sets its present path up from the beginning instead of
    // taking the short route.
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    sw_set_faithful_authority(0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_clear_return_to_lobby();
}

PsxNetPad netplay_local_pad_sample(int forced_buttons) {
    // A headless peer of a negotiated match sends a released pad under the forced-word rules.
    if (forced_buttons < 0 && g_host_session.headless &&
        FenwarpV4::mod_runtime_netplay_content_negotiation())
        forced_buttons = kReleasedButtons;
    // A released analog pad with centred sticks. It is the result when a headless run has no
    // forced word, and the fallback when the pad cannot be resolved.
    const PsxNetPad dualshock{
        kReleasedButtons, kStickCentre, kStickCentre, kStickCentre, kStickCentre, kTypeAnalog, 1};
    PsxNetPad pad = dualshock;
    const PlayerInput& p = g_players[0];
    if (forced_buttons >= 0) {
        const auto w = static_cast<uint16_t>(forced_buttons);
        pad.buttons = w;
        const bool analog = p.pad_mode == kPadModeAnalog;
        if (analog) {
            // In analog mode the directions also drive the stick: 0xFFDF has the Right bit clear,
            // so lx becomes 0xFF. Right wins over Left and Down over Up when both are held; in
            // other modes the sticks stay centred.
            pad.lx = !(w & kPadRight) ? kStickMax : !(w & kPadLeft) ? kStickMin : kStickCentre;
            pad.ly = !(w & kPadDown) ? kStickMax : !(w & kPadUp) ? kStickMin : kStickCentre;
        }
        // A wheel takes precedence over the analog setting.
        pad.type = p.wheel ? kTypeJogcon : analog ? kTypeAnalog : kTypeDigital;
    } else if (!g_host_session.headless) {
        if (!pad_ext_resolve(pad_ext_host_table(), 0, &pad)) pad = dualshock;
        psx_netplay_normalize_pad(&pad);
    }
    psx_netplay_pad_trace_dev((pad.buttons & kPadStart) == 0 ? 1 : 0);
    // The mod transform runs last, on forced and live pads alike, but only for a playing peer in
    // slot 0.
    if (FenwarpV4::mod_runtime_netplay_input_active() && psx_netplay_is_spectator() == 0 &&
        psx_netplay_local_slot() == 0)
        pad_ext_run_transform(pad_ext_host_table(), 0, 0, false, &pad);
    return pad;
}

FenwarpV4::NetplayDiscExpect netplay_expect_for_disc(const std::string& image_path) {
    FenwarpV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (g_disc_netplay_fps.empty()) return expect;
    // Only the file name counts, without folder or last extension: "discs/qvar (usa).cue" is
    // looked up as "QVAR (USA)".
    std::string stem = std::filesystem::path(image_path).stem().string();
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A match replaces the fingerprint alone; the other expectations stay as in the shared
    // default.
    if (auto it = g_disc_netplay_fps.find(stem); it != g_disc_netplay_fps.end())
        expect.required_disc_fp = it->second;
    return expect;
}

// ---- Presentation ----

void psx_frontend_netplay_force_sw_gpu() {
    // Makes the CPU copy of VRAM the authority for the match and picks a present path: OpenGL
    // beside the software raster when OpenGL is active, else a software window. It may be called
    // repeatedly.
    sw_set_faithful_authority(1);
    const int internal = std::clamp(g_host_session.video_scale, 1, kMaxScale);
    // Once locked, a present path that is still usable only has its settings reasserted. If none
    // of the three cases fits, control falls through and the path is built again.
    if (s_netplay_sw_gpu_locked) {
        if (g_host_session.gl_active && g_host_session.gl_fbo_present) {
            gr_set_scale(1);
            s_netplay_sim_native_scale = 1;
            return;
        }
        if (s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
            gr_set_backend(1);
            gl_renderer_set_cpu_auth_dual(1);
            gr_set_scale(internal);
            s_netplay_sim_native_scale = 1;
            return;
        }
        if (!g_host_session.gl_active && !g_host_session.vk_active &&
            g_host_session.sdl_renderer != nullptr && g_host_session.sdl_texture != nullptr &&
            g_host_session.sdl_pixel_buf != nullptr) {
            gr_set_scale(1);
            s_netplay_sim_native_scale = 1;
            return;
        }
    }
    // What OpenGL has drawn must reach the CPU copy before that copy takes over. In dual mode the
    // CPU side is already the authority and needs no readback.
    if (g_host_session.gl_active && gr_backend() == 1 && !gl_renderer_cpu_auth_dual())
        gl_renderer_sync_cpu();
    // Vulkan is read back before its shutdown, since its VRAM goes with it. Unless OpenGL is
    // active, the software branch below then takes over.
    if (g_host_session.vk_active) {
        vk_renderer_sync_cpu();
        vk_renderer_shutdown();
        g_host_session.vk_active = 0;
        s_netplay_gl_present = 0;
    }
    if (g_host_session.gl_active) {
        // The simulation side stays at native scale while the internal scale, limited to 1..32,
        // applies to the OpenGL picture.
        gr_set_backend(1);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(internal);
        g_host_session.gl_fbo_present = 0;
        s_netplay_gl_present = 1;
        s_netplay_sim_native_scale = 1;
        // VRAM is staged to OpenGL again and the old present dropped, so the picture is rebuilt
        // from the CPU copy.
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        s_netplay_sw_gpu_locked = 1;
        latency_ring_set_backend("opengl");
        std::fprintf(stderr,
                     "fenwarp: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO "
                     "readback)\n",
                     internal);
    } else {
        g_host_session.gl_fbo_present = 1;
        gl_renderer_set_cpu_auth_dual(0);
        gr_set_backend(0);
        gr_set_scale(1);
        s_netplay_sim_native_scale = 1;
        s_netplay_gl_present = 0;
        // Zero means success. The lock is set only then, so after a failure the next call goes
        // through the whole setup again.
        if (ensure_sw_sdl_present() == 0) {
            s_netplay_sw_gpu_locked = 1;
            latency_ring_set_backend("software");
            std::fprintf(stderr, "fenwarp: netplay software GPU (CPU-authoritative VRAM; sim "
                                 "scale 1)\n");
        } else {
            std::fprintf(stderr, "fenwarp: netplay SW GPU forced but present path failed (expect "
                                 "black/empty window — will retry)\n");
        }
    }
    std::fflush(stderr);
}

// True only in the mode where OpenGL presents beside the CPU raster; gl_fbo_present is 0 there.
bool netplay_gl_dual_quality() {
    return s_netplay_gl_present && g_host_session.gl_active && !g_host_session.gl_fbo_present &&
           gl_renderer_cpu_auth_dual() != 0;
}

void netplay_host_present_uncap() {
    g_host_cadence.netplay_vsync_forced_off = 1;
    apply_swap_interval();
}

void netplay_host_present_restore() {
    // Does nothing unless the cap was lifted, so the soft exit and the later teardown can both
    // call it.
    if (!g_host_cadence.netplay_vsync_forced_off) return;
    g_host_cadence.netplay_vsync_forced_off = 0;
    apply_swap_interval();
}

uint32_t netplay_hold_interval_ms(double frame_period_ms) {
    // Rounds to the nearest millisecond, then limits to 8..33: a period of 16.68 gives 17, and 40
    // gives 33.
    const double rounded = std::floor(frame_period_ms + 0.5);
    return static_cast<uint32_t>(std::clamp(rounded, static_cast<double>(kHoldIntervalMinMs),
                                            static_cast<double>(kHoldIntervalMaxMs)));
}

void netplay_hold_last_present_tick() {
    const uint32_t interval = netplay_hold_interval_ms(g_host_cadence.frame_period_ms);
    // Interpolation is suspended even when the rate limit below skips this present.
    if (g_host_session.gl_active) gl_renderer_set_interpolation_suspended(1);
    PresentTiming& t = s_present_timing;
    const uint64_t now = psx_host_mono_ms();
    // The barrier loop may call far more often than a frame lasts; at 17 ms, a call 10 ms after
    // the last hold returns here.
    if (t.last_hold_ms != 0 && now - t.last_hold_ms < interval) return;
    bool presented = false;
    if (g_host_session.gl_active) {
        presented = gl_renderer_present_hold_last() != 0;
    } else if (!g_host_session.vk_active && g_host_session.sdl_renderer != nullptr &&
               g_host_session.sdl_texture != nullptr && g_host_present.sw_hold_valid) {
        SDL_SetRenderDrawColor(g_host_session.sdl_renderer, 0, 0, 0, 0xFF);
        SDL_RenderClear(g_host_session.sdl_renderer);
        psx_sdl_render_copy(g_host_session.sdl_renderer, g_host_session.sdl_texture,
                            &g_host_present.sw_hold_src, &g_host_present.sw_hold_dst);
        host_osd_draw_sdl(g_host_session.sdl_renderer);
        software_present_with_telemetry(g_host_session.sdl_renderer);
        presented = true;
    }
    // A failed present leaves the hold time alone, so the next call tries again at once.
    if (!presented) return;
    if (psx_netplay_active() && netplay_timing_on()) record_present_gap();
    t.last_hold_ms = stamp_now();
}

// Decides whether a frame replayed during catch-up is shown. The last 24 frames are not; before
// that, one is allowed at most every 150 ms, and a true result uses up that turn.
bool netplay_replay_catchup_should_live_present(unsigned frames_remaining) {
    if (frames_remaining <= kCatchupLiveMinFrames) return false;
    PresentTiming& t = s_present_timing;
    const uint64_t now = psx_host_mono_ms();
    if (t.last_live_ms != 0 && now - t.last_live_ms < kCatchupLivePeriodMs) return false;
    t.last_live_ms = now != 0 ? now : 1;
    const uint32_t tick = psx_netplay_sim_tick();
    // The message appears once per simulation tick, even if several frames are shown for it.
    if (!t.logged_tick || t.logged_tick_value != tick) {
        t.logged_tick = true;
        t.logged_tick_value = tick;
        std::printf("fenwarp: rb catchup frontier_rem=%u sim=%u target=%u present=live\n",
                    frames_remaining, tick, psx_netplay_rb_episode_target());
    }
    return true;
}

// Counts ordinary presents; held ones are recorded by netplay_hold_last_present_tick, and both
// feed the same gap list.
void netplay_note_present() {
    if (!psx_netplay_active() || !netplay_timing_on()) return;
    record_present_gap();
}

void apply_netplay_local_viewport_aspect(bool active) {
    // All three must agree: an active request, a mod that chose the local viewport, and an aspect
    // other than none. Otherwise the viewport is switched off and the display aspect is left as it
    // is.
    if (!active || g_host_mod_present_choice.netplay_local_viewport != 1 ||
        g_netplay_local_viewport_aspect == kAspectNone) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
    const auto fixed = [](const int(&aspect)[2]) {
        psx_mod_set_fixed_display_aspect(static_cast<unsigned>(aspect[0]),
                                         static_cast<unsigned>(aspect[1]));
    };
    switch (g_netplay_local_viewport_aspect) {
    case kAspect169:
        fixed(kAspect16x9);
        break;
    case kAspect219:
        fixed(kAspect21x9);
        break;
    case kAspectFixed:
        // The player's aspect is honoured only if it is exactly 21:9; any other, such as 4:3,
        // becomes 16:9.
        fixed(g_host_session.video_aspect_num == kAspect21x9[0] &&
                      g_host_session.video_aspect_den == kAspect21x9[1]
                  ? kAspect21x9
                  : kAspect16x9);
        break;
    case kAspectAdaptive:
        // 16:9 is set first, and 21:9 is then given to the adaptive setting.
        fixed(kAspect16x9);
        psx_mod_set_adaptive_display_aspect(kAspect21x9[0], kAspect21x9[1]);
        break;
    default:
        break;
    }
}

// The half of the screen to show, 0 or 1, or -1 for the whole picture. It depends on the last
// frame being a vertical split, so the answer can change from frame to frame.
int netplay_local_viewport_slot() {
    if (g_host_mod_present_choice.netplay_local_viewport != 1 || !psx_netplay_active() ||
        !gpu_last_frame_vertical_split_screen())
        return -1;
    const int port = psx_netplay_local_port();
    return port == 0 || port == 1 ? port : -1;
}

bool netplay_game_local_view(const GpuDisplayInfo& info, int* x, int* y, int* width, int* height) {
    // 24-bit, disabled and empty displays have no local view; the outputs are then left untouched.
    if (info.depth24 || info.disabled || info.width == 0 || info.visible_height == 0) return false;
    return psx_netplay_local_view(info.width, info.visible_height, x, y, width, height) != 0;
}

// Cuts the picture in place to the half of the given port and stores the new width. On bad
// arguments it returns false and changes nothing.
bool netplay_crop_to_half(uint32_t* pixels, int* width, int rows, int port) {
    if (pixels == nullptr || width == nullptr || rows < 1 || *width < 2 || (port != 0 && port != 1))
        return false;
    const int w = *width;
    const int half = w / 2;
    // Port 1 counts from the right edge, so an odd width loses its middle column: 641 gives halves
    // of 320, columns 0..319 and 321..640.
    const int start = port == 0 ? 0 : w - half;
    // Rows are packed tightly, so the new width is also the new row pitch. Row y moves to y *
    // half, which is not past its source, so going from the top down overwrites no row still to be
    // read.
    for (int y = 0; y < rows; ++y)
        std::copy_n(pixels + static_cast<size_t>(y) * w + start, half,
                    pixels + static_cast<size_t>(y) * half);
    *width = half;
    return true;
}

// Returns 1 only if the picture was cropped, in which case the caller must use the reduced
// `*width`.
int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows) {
    const int slot = netplay_local_viewport_slot();
    if (slot < 0) return 0;
    return netplay_crop_to_half(pixels, width, rows, slot) ? 1 : 0;
}
