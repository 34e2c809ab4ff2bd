/*
 * Does the host's share of a guest frame: it takes input, chooses between normal speed and the
 * faster modes, feeds audio, and paces and presents the picture. The entry point matches the
 * cadence to the video standard, runs the frame body, then does the work that must follow it: the
 * render thread's frame boundary, self-check and resolution sampling, and last the netplay tail.
 * The body fills a result record that tells the tail whether netplay was active and whether the
 * picture was skipped. Without netplay the pacing wait happens inside the body, just before a
 * second input sample; with netplay it happens in the tail. Resimulated frames skip audio, pacing
 * and resampling.
 */
#include "host/host_frame.h"

#include "debug/debug_frame_records.h"
#include "debug/debug_input.h"
#include "debug/debug_server.h"
#include "gl/gl_renderer.h"
#include "gl/vk_renderer.h"
#include "host/host_audio_step.h"
#include "host/host_cadence.h"
#include "host/host_diagnostics.h"
#include "host/host_disc_tray.h"
#include "host/host_dynres.h"
#include "host/host_dynres_sample.h"
#include "host/host_events.h"
#include "host/host_frame_report.h"
#include "host/host_keymap.h"
#include "host/host_latency.h"
#include "host/host_local_mouse.h"
#include "host/host_look.h"
#include "host/host_loops.h"
#include "host/host_mod_present.h"
#include "host/host_netplay_hooks.h"
#include "host/host_osd.h"
#include "host/host_pad_ext.h"
#include "host/host_pad_sample.h"
#include "host/host_perf_scope.h"
#include "host/host_players.h"
#include "host/host_post_load_probe.h"
#include "host/host_present.h"
#include "host/host_rumble.h"
#include "host/host_runtime_menu.h"
#include "host/host_runtime_perf.h"
#include "host/host_savestate_menu.h"
#include "host/host_turbo.h"
#include "host_base/host_menu_host.h"
#include "host_base/host_player.h"
#include "host_base/host_services.h"
#include "host_base/host_session.h"
#include "host_base/host_timing.h"
#include "overlay_loader/overlay_autocapture.h"
#include "overlay_loader/overlay_autocompile.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/core/psx_scheduler.h"
#include "psx/geometry/ws_backdrop.h"
#include "psx/gpu/gpu.h"
#include "psx/gpu/gr_backend.h"
#include "psx/ports/mod_core_hooks.h"
#include "psx/ports/psx_netplay.h"
#include "psx/sio/sio_pad.h"
#include "psx/trace/debug_fntrace.h"
#include "psx/trace/host_rings.h"
#include "psx_mod_plugin.h"
#include "savestate/api/psx_rewind.h"
#include "savestate/api/psx_selfcheck.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

HostFrame g_host_frame{};

namespace {

constexpr int kGamepadButtons = 26;
constexpr int kButtonBack = 4;
constexpr int kButtonLeftStick = 7;
constexpr uint32_t kDirectHotkeyBase = 1000;
// Bits of direct_shortcut_allowed; a hotkey whose bit is clear claims no button through
// direct_bit().
constexpr uint32_t kAllowRewind = 0x1;
constexpr uint32_t kAllowSaveStateMenu = 0x2;
constexpr uint32_t kAllowFastForward = 0x4;
constexpr uint32_t kAllowFastForwardToggle = 0x8;
constexpr uint64_t kDeviceRetryMs = 500;
constexpr int kDiscUnavailableMs = 5000;
// Pad words are active low, so all ones means nothing is held.
constexpr uint16_t kPadReleased = 0xFFFF;
constexpr int kVsyncVariable = 2;
constexpr int kAspect43Num = 4;
constexpr int kAspect43Den = 3;
constexpr int kLogicalHeight = 480;

// The frame's own latches (render thread tried, shortcut keys held, device retry) and the hooks
// mods register, run in order.
struct HostFrameState {
    // Set at the first attempt whatever its outcome, so a failed start is not repeated and logged
    // on every frame.
    bool render_thread_tried = false;
    // The two was_down flags hold the previous frame's state, so a shortcut acts on the press and
    // not again while it is held.
    bool savestate_menu_was_down = false;
    bool rewind_was_down = false;
    uint64_t last_device_retry_ms = 0;
    std::vector<void (*)()> frame_hooks;
};
HostFrameState g_host_frame_state{};

SDL_Gamepad* p1_gamepad() {
    return g_players[0].gamepad;
}

// Without a window there is no focus to lose, so the answer is false.
bool window_lacks_focus() {
    return g_host_session.sdl_window != nullptr &&
           (SDL_GetWindowFlags(g_host_session.sdl_window) & SDL_WINDOW_INPUT_FOCUS) == 0;
}

void mouse_begin(int pad_override) {
    psx_local_mouse_begin(g_host_session.sdl_window, local_mouse_live(pad_override));
}

// A direct hotkey: code 1000 + m with m a single button bit.
uint32_t direct_bit(int32_t code, uint32_t allow_mask) {
    // Codes up to 1000 stop here, which keeps the subtraction below from wrapping and m at 1 or
    // more.
    if (!(g_host_hotkey_pads.direct_shortcut_allowed & allow_mask) ||
        code <= static_cast<int32_t>(kDirectHotkeyBase))
        return 0;
    const auto m = static_cast<uint32_t>(code) - kDirectHotkeyBase;
    // A power of two shares no bit with the number below it. Code 1016 gives m = 16, and 16 & 15
    // is 0, so button 4 is returned as 0x10; code 1048 gives m = 48, and 48 & 47 is 32, so a
    // two-button combination claims nothing.
    return (m & (m - 1)) == 0 ? m : 0;
}

// Works out which of player 1's buttons belong to hotkeys. A claim taken while a button is held
// lasts until its release, even if the hotkey stops being allowed meanwhile: with 0x10 held and
// direct, the latch is 0x10; if direct then drops to 0 the latch stays 0x10 while the button is
// down, and it clears once the button is up.
void direct_shortcut_claim() {
    uint32_t direct = 0;
    // While rewind is off or blocked for this title its button is not claimed, unless another
    // hotkey or the latch holds it.
    if (g_rewind_enabled && !psx_rewind_title_blocked())
        direct |= direct_bit(g_host_hotkey_pads.hotkey_pad_rewind, kAllowRewind);
    direct |= direct_bit(g_host_hotkey_pads.hotkey_pad_save_state_menu, kAllowSaveStateMenu);
    direct |= direct_bit(g_host_hotkey_pads.hotkey_pad_fast_forward, kAllowFastForward);
    direct |=
        direct_bit(g_host_hotkey_pads.hotkey_pad_fast_forward_toggle, kAllowFastForwardToggle);
    uint32_t pressed = 0;
    for (int b = 0; b < kGamepadButtons; ++b)
        if (SDL_GetGamepadButton(p1_gamepad(), b)) pressed |= 1u << b;
    g_host_frame.p1_claim_latched = pressed & (direct | g_host_frame.p1_claim_latched);
    // Direct buttons count as claimed even while they are up, so a press that first appears later
    // in this frame is already covered.
    g_host_frame.p1_claimed_buttons = g_host_frame.p1_claim_latched | direct;
}

void runtime_menu_chord() {
    const bool back = SDL_GetGamepadButton(p1_gamepad(), kButtonBack);
    const bool stick = SDL_GetGamepadButton(p1_gamepad(), kButtonLeftStick);
    const bool chord = back && stick;
    // Opens the menu on the frame the two buttons first come together. The state is stored below
    // even when opening was refused, so a chord begun without focus, or with another screen open,
    // does not fire later just because that obstacle goes away; it has to be released and pressed
    // again.
    if (chord && !runtime_menu_chord_was && !window_lacks_focus() && !g_host_savestate_menu.open &&
        !psx_rewind_is_open())
        psx_runtime_menu_open();
    runtime_menu_chord_was = chord;
}

// Looks after player 1's gamepad when no hot-plug event did. A pad that has just gone is refreshed
// at once; with no pad open the device list is searched at most every 500 ms, as doing so on each
// frame would be needless work.
void recover_disconnected_controllers() {
    PlayerInput& p = g_players[0];
    if (p.source != kPlayerSourceGamepad) return;
    const uint64_t now = SDL_GetTicks();
    if (p.gamepad != nullptr) {
        if (SDL_GamepadConnected(p.gamepad)) return;
        std::fprintf(stderr, "fenwarp input: detached controller slot=%d instance=%d; recovering\n",
                     1, p.open_instance);
        // Stamped before the refresh, so if that finds no replacement the next attempt waits the
        // full 500 ms.
        g_host_frame_state.last_device_retry_ms = now;
        refresh_player_devices();
    } else if (now - g_host_frame_state.last_device_retry_ms >= kDeviceRetryMs) {
        g_host_frame_state.last_device_retry_ms = now;
        refresh_player_devices();
    }
}

void savestate_menu_poll_toggle_buttons() {
    const bool down = hotkey_shortcut_down(kShortcutSaveStateMenu,
                                           g_host_hotkey_pads.hotkey_pad_save_state_menu) != 0;
    // Acts on the press alone, and not while rewind is open. A press ignored for that reason is
    // still recorded below, so holding the button until rewind closes does not open the menu.
    if (down && !g_host_frame_state.savestate_menu_was_down && !psx_rewind_is_open())
        savestate_menu_toggle(0);
    g_host_frame_state.savestate_menu_was_down = down;
}

void rewind_poll_toggle_buttons() {
    const bool down =
        hotkey_shortcut_down(kShortcutRewind, g_host_hotkey_pads.hotkey_pad_rewind) != 0;
    if (down && !g_host_frame_state.rewind_was_down && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
    g_host_frame_state.rewind_was_down = down;
}

// The blocking loops; the runtime menu only where asked.
void blocking_loops(bool with_runtime_menu) {
    // Each test is made after the loops before it have returned, so a pause requested during one
    // of them is still honoured in this same call.
    if (with_runtime_menu && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    if (g_host_savestate_menu.open) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open()) rewind_host_pause_loop();
    if (psx_host_pause_depth() > 0) host_pause_loop();
}

// False when netplay asked to leave (the frame is abandoned).
bool windowed_events(int pad_override) {
    mouse_begin(pad_override);
    // Events come first because the steps below depend on them: window focus, devices and the
    // shortcut state should be current before they are read.
    if (!drain_host_events()) return false;
    host_pause_service();
    runtime_menu_chord();
    recover_disconnected_controllers();
    savestate_menu_poll_toggle_buttons();
    rewind_poll_toggle_buttons();
    fast_forward_toggle_poll_buttons();
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<unsigned>(SDL_GetTicks()));
    // Runs last, so a menu opened by the chord or a shortcut above blocks in this very frame,
    // before the guest's input is sampled.
    blocking_loops(true);
    return true;
}

// Sets both ports for a frame that is neither netplay nor replay. Headless, a debug override wins,
// then the self-check's generated word, and otherwise both ports read as released; a windowed run
// passes the override to the normal sampler. The port 2 override and the environment hold come
// afterwards on both paths, so they act on top of what was sampled.
void sample_live_input(int override1, int override2) {
    if (g_host_session.headless) {
        uint16_t word = 0;
        if (override1 >= 0) {
            apply_input_override_to_sio(override1);
        } else if (psx_selfcheck_mash_override(&word)) {
            apply_input_override_to_sio(word);
        } else {
            sio_set_pad_state_slot(0, kPadReleased);
            sio_set_pad_state_slot(1, kPadReleased);
        }
    } else {
        sample_pad_into_sio(override1);
    }
    apply_input_override_port2(override2);
    env_pad_hold_apply();
}

void sample_input(bool netplay, int override1, int override2) {
    // Under netplay the session's own frame end takes the place of local sampling, and neither the
    // mods' controller source nor the self-check is called.
    if (netplay) {
        psx_netplay_finish_frame();
        return;
    }
    mod_controller_source_begin_frame();
    // A self-check replay supplies the pads itself; its frame still ends here.
    if (!psx_selfcheck_replay_input()) sample_live_input(override1, override2);
    psx_selfcheck_finish_frame(0);
}

int reduce_gcd(int a, int b) {
    // gcd(0, 0) is 0; returning at least 1 makes the result usable as a divisor.
    const int g = std::gcd(a, b);
    return g < 2 ? 1 : g;
}

// Makes the picture's aspect follow the window's shape, between 4:3 and the configured maximum.
void adaptive_view_aspect() {
    if (g_host_session.sdl_window == nullptr || !g_host_session.ws_adaptive_view) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(g_host_session.sdl_window, &w, &h);
    // A window without a usable size keeps the last aspect and avoids a zero denominator.
    if (w <= 0 || h <= 0) return;
    int num = kAspect43Num, den = kAspect43Den;
    // Wider than 4:3, with one pixel of tolerance: at 641x480, 3 * 640 = 1920 is not above 4 * 480
    // = 1920, so 4:3 stays; at 642 it is 1923 and the window's own ratio is taken. A narrower
    // window stays at 4:3 too.
    if (3 * (w - 1) > 4 * h) {
        const int g = reduce_gcd(w, h);
        num = w / g;
        den = h / g;
        // Compares the ratios by cross-multiplying, in 64 bits so that large sizes cannot
        // overflow. With a limit of 21:9, a 3440x1440 window gives 3440 * 9 = 30960 against 1440 *
        // 21 = 30240, so 43:18 is replaced by 21:9. A limit with a zero part means no limit.
        if (g_host_session.ws_adaptive_max_num > 0 && g_host_session.ws_adaptive_max_den > 0 &&
            static_cast<int64_t>(w) * g_host_session.ws_adaptive_max_den >=
                static_cast<int64_t>(h) * g_host_session.ws_adaptive_max_num) {
            num = g_host_session.ws_adaptive_max_num;
            den = g_host_session.ws_adaptive_max_den;
        }
    }
    if (g_host_session.ws_native_wide && 3 * num > 4 * den)
        gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &num, &den);
    // An unchanged aspect ends here, so the renderers and the projection are not reconfigured on
    // every frame.
    if (num == g_host_session.video_aspect_num && den == g_host_session.video_aspect_den) return;
    g_host_session.video_aspect_num = num;
    g_host_session.video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (g_host_session.sdl_renderer != nullptr) {
        // Multiplies before dividing to keep precision: 16:9 at scale 2 gives 16 * 2 * 480 / 9 =
        // 1706 wide for a height of 960.
        g_host_session.logical_w = num * g_host_session.video_scale * kLogicalHeight / den;
        SDL_SetRenderLogicalPresentation(g_host_session.sdl_renderer, g_host_session.logical_w,
                                         g_host_session.video_scale * kLogicalHeight,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    refresh_widescreen_projection();
}

void widescreen_projection() {
    // While ws_engaged is set, the refresh here waits for the game to start. The first frame after
    // that clears the flag and puts the mode back to -1 before refreshing, and later frames go
    // straight to the refresh.
    if (g_host_session.ws_engaged) {
        if (!fntrace_is_game_started()) return;
        g_host_session.ws_engaged = 0;
        g_host_session.ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
}

// Samples the pads a second time, after the pacing wait, so the guest sees input from the end of
// the wait rather than from before it. Locked self-check input must not be replaced by live input,
// so it is left alone.
void low_latency_resample(int override1, int override2) {
    if (!g_host_session.low_latency_input || psx_selfcheck_input_locked()) return;
    SDL_UpdateGamepads();
    // With a local mouse installed the queue has to be drained in full, so hotkeys and pauses can
    // arrive here as well and are served on the spot; the runtime menu is left to the next frame's
    // event step. Without one, pumping is enough and the events stay queued for that step.
    if (psx_local_mouse_installed()) {
        psx_local_mouse_begin(g_host_session.sdl_window, local_mouse_live(override1));
        if (!drain_host_events()) return;
        host_pause_service();
        blocking_loops(false);
        psx_local_mouse_begin(g_host_session.sdl_window, local_mouse_live(override1));
    } else {
        SDL_PumpEvents();
    }
    // The same order as in sample_live_input(), so the overrides end up on top of the new sample
    // as they did on the first.
    sample_pad_into_sio(override1);
    apply_input_override_port2(override2);
    env_pad_hold_apply();
    // Moves the latency record's input time to this sample; otherwise the pacing wait would be
    // counted as input delay.
    latency_ring_restamp_input();
}

// The start is tried once, but the frame-generation rates and the frame boundary below run on
// every frame for which the render thread is configured.
void start_render_thread_once() {
    if (!g_host_frame.render_thread) return;
    if (!g_host_frame_state.render_thread_tried) {
        g_host_frame_state.render_thread_tried = true;
        gl_renderer_set_present_thread(g_host_frame.present_thread,
                                       g_host_frame.present_thread_slots);
        // The start itself is the last condition, so it is not attempted unless OpenGL is active
        // and the backend matches. A refusal is reported once and the program carries on.
        if (g_host_session.gl_active && gr_backend() == 1 &&
            gl_renderer_render_thread_start(g_host_frame.render_thread_frames)) {
            // The present cadence was set up before the thread existed, so it is applied and
            // logged again now that the thread is running.
            apply_present_cadence();
            log_present_cadence();
            std::printf("fenwarp: render thread on (OpenGL, %d frame(s) in flight)\n",
                        g_host_frame.render_thread_frames);
            if (g_host_frame.frame_generation) {
                gl_renderer_set_frame_generation_method(g_host_frame.frame_generation_method);
                gl_renderer_set_frame_generation(1);
                std::printf("fenwarp: Smooth motion (frame generation) on (render thread, from "
                            "surplus only)\n");
            }
        } else {
            std::printf("fenwarp: render thread requested but not started (needs the OpenGL "
                        "backend without netplay, frame interpolation or a 24-bit display)\n");
            if (g_host_frame.frame_generation)
                std::printf("fenwarp: Smooth motion (frame generation) needs the render thread; "
                            "off\n");
        }
        std::fflush(stdout);
    }
    if (g_host_frame.frame_generation) {
        // With variable sync the display's highest rate is the limit, provided it is known;
        // otherwise the current refresh rate is used.
        const double host_hz =
            g_host_cadence.video_vsync == kVsyncVariable && g_host_cadence.host_refresh_max_hz > 0
                ? g_host_cadence.host_refresh_max_hz
                : g_host_cadence.host_refresh_hz;
        // A guest frame of 20 ms gives 1000 / 20 = 50 Hz; an unknown period gives 0 instead of a
        // division by zero.
        const double guest_hz = g_host_cadence.guest_frame_period_ms > 0
                                    ? 1000.0 / g_host_cadence.guest_frame_period_ms
                                    : 0.0;
        gl_renderer_frame_gen_configure(host_hz, guest_hz);
    }
    gl_renderer_render_thread_frame_boundary();
}

// The wall-clock pacing wait, added to the frame report's wait total and the performance
// diagnostics' pacer time.
void paced_wait() {
    const uint64_t before = SDL_GetPerformanceCounter();
    {
        const RuntimePerfSectionScope section(runtime_perf_accumulator(&RuntimePerfTicks::pacer));
        frame_pacer_wait(&g_host_cadence.frame_pacer, g_host_cadence.frame_period_ms);
    }
    const uint64_t after = SDL_GetPerformanceCounter();
    // The comparison keeps the unsigned difference from wrapping should the counter not have
    // advanced.
    if (after > before) g_frame_report_wait_ticks += after - before;
}

// The frame's loading state as the load-transition ring records it.
void note_load_transition(const TurboState& turbo) {
    constexpr uint32_t kRunMax = 0xFFFF;
    load_transition_note(
        static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(SDL_GetTicks()),
        static_cast<uint16_t>(std::min(turbo.load_run, kRunMax)),
        cdrom_data_read_active() != 0 ? 1 : 0, turbo.loading ? 1 : 0, turbo.load_turbo ? 1 : 0);
}

// Ends a netplay frame once its picture is out: admits the next input unless the session is
// returning to the lobby, resumes what a rollback held back, then paces.
void netplay_tail(const HostFrameResult& r) {
    if (!psx_return_to_lobby_requested()) host_netplay_hooks().barrier_admit(r.pad_override);
    psx_netplay_rb_flush_resume();
    // A skipped, departing or resimulated frame must not spend real time waiting.
    if (r.not_presented || psx_return_to_lobby_requested() || psx_netplay_is_resimulating()) return;
    // A side that has fallen behind spends one frame of its budget by not waiting, and so gains on
    // its peer. During a 24-bit display the budget is left untouched and the normal wait applies.
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() >= 1) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    if (present_should_wall_pace()) paced_wait();
    latency_ring_mark(1);
}

// The body after input and audio: decimations, pacing and presentation. True when presented.
bool present_steps(HostFrameResult* result, const TurboState& turbo, bool fast_forward,
                   bool fmv_skipped, int override1, int override2) {
    // A resimulated frame repeats guest time that has already passed, so it gets neither the wait
    // nor a fresh input sample.
    const bool resimulating = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    // Marks the frame as not presented, which keeps netplay_tail() from pacing it. Two exits
    // further down return false without the mark, and after those the tail still paces.
    auto skip = [result] {
        result->not_presented = 1;
        return false;
    };
    if (g_host_session.headless) return skip();
    refresh_host_display_cadence(0, 0);
    bool ff_paced = false, turbo_paced = false;
    // The decimations run in this order and the first to drop the frame ends the step, so the
    // later ones do not see that frame.
    if (fast_forward_decimate(fast_forward, &ff_paced)) return skip();
    if (turbo_decimate(turbo.load_turbo, &turbo_paced)) return skip();
    if (fmv_skip_decimate(fmv_skipped)) return skip();
    // Returns without the mark: the picture is dropped but the netplay frame keeps its real-time
    // pace.
    if (netplay_fmv_decimate(gpu_display_is_depth24() != 0)) return false;
    if (!result->netplay_active && !resimulating) {
        // Fast-forward and a turbo step that did its own pacing must not wait a second time. Under
        // netplay this block is skipped and the tail does the waiting.
        if (!fast_forward && !turbo_paced && present_should_wall_pace()) paced_wait();
        latency_ring_mark(1);
        low_latency_resample(override1, override2);
    }
    // Comes after the wait, so a held 24-bit picture still takes its normal share of time.
    if (gpu_depth24_present_hold_tick()) return false;
    const RuntimePerfSectionScope canonical(runtime_perf_accumulator(&RuntimePerfTicks::canonical));
    host_present_frame();
    return true;
}

// While the debug server listens, the frame recorder advances the frame counter and records the
// frame's history, display and fingerprint; otherwise the counter just advances.
void host_frame_advance_counter() {
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    if (listening)
        debug_server_record_frame();
    else
        ++s_frame_count;
}

} // namespace

void mod_register_frame_hook(void (*fn)()) {
    // Appending may move the vector's storage even while a hook is running, so the loop over it
    // must not hold iterators or references to elements.
    if (fn != nullptr) g_host_frame_state.frame_hooks.push_back(fn);
}

void sdl_vblank_present_body(HostFrameResult* result) {
    *result = HostFrameResult{0, 0, -1};
    // This and the probe below live until the body returns, so they also close on the early exit
    // when netplay leaves; the probe's fields are filled in along the way.
    const RuntimePerfFrameScope frame_end;
    PostLoadProbeScope probe;
    psx_scheduler_top_level_resume_clear();
    debug_server_poll();
    // Advances before the stamp below, so what this frame records carries its own new number.
    host_frame_advance_counter();
    const int override1 = debug_server_get_input_override();
    const int override2 = debug_server_get_input_override_port2();
    // Negative means no override; a word of 0 is a real one, with every button held.
    g_host_frame.digital_pad_injected_frame = override1 >= 0 ? 1 : 0;
    uint64_t overlay_checks = 0, hits = 0, variant_misses = 0, address_misses = 0;
    psx_overlay_static_get_stats(&overlay_checks, &hits, &variant_misses, &address_misses);
    host_frame_stamp(s_frame_count, g_dirty_ram.process.g_dirty_ram_insns_run, overlay_checks);
    mouse_begin(override1);
    host_frame_diagnostics_tick();
    {
        const uint64_t span = host_span_begin();
        const RuntimePerfSectionScope section(
            runtime_perf_accumulator(&RuntimePerfTicks::autocapture));
        overlay_autocapture_tick();
        host_span_end(static_cast<int>(HostSpanKind::autocapture_tick), span, 0);
    }
    if (const PsxCodeProvider* provider = code_provider_active(); provider && provider->poll) {
        const uint64_t span = host_span_begin();
        const RuntimePerfSectionScope section(
            runtime_perf_accumulator(&RuntimePerfTicks::provider_poll));
        provider->poll();
        host_span_end(static_cast<int>(HostSpanKind::provider_poll), span, 0);
    }
    int tray_arg = 0;
    const int tray_request = mod_runtime_disc_request(&tray_arg);
    if (psx_disc_tray_auto_poll(tray_request, tray_arg) > 0)
        host_osd_push("Disc unavailable. Open game menu to choose another.", kDiscUnavailableMs);
    // A headless run never reaches windowed_events(), so an open runtime menu gets its loop here.
    if (g_host_session.headless && psx_runtime_menu_is_open()) runtime_menu_host_loop();
    // Settled before the events and the sampling, so the claims are current when the pad is read.
    direct_shortcut_claim();
    if (g_host_session.headless) {
        if (psx_host_pause_depth() > 0) host_pause_loop();
    } else if (!windowed_events(override1)) {
        // The result still holds its initial values here, netplay_active included, so the caller
        // skips netplay_tail().
        return;
    }
    // Captured before sample_input(), which runs the netplay frame end; the tail goes by this
    // value even if the session's state changes there.
    result->netplay_active = psx_netplay_active();
    result->pad_override = override1;
    sample_input(result->netplay_active != 0, override1, override2);
    // A headless run has no pad to shake: it updates rumble only to trace it.
    if (!g_host_session.headless || fenwarp_switch::PSX_RUMBLE_TRACE()) update_controller_rumble();
    latency_ring_frame_begin();

    // Asked after the input step, whose netplay and self-check calls may change the answer. The
    // disc boost and the audio belong to new frames, so a resimulated one skips them.
    const bool resimulating = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    if (!resimulating) cdrom_savestate_boost_vblank();
    const TurboState turbo = load_turbo_decide();
    note_load_transition(turbo);
    const bool fmv_skipped = fmv_auto_skip_step();
    const bool fast_forward = fast_forward_decide();
    probe.turbo = turbo.load_turbo;
    if (!resimulating) host_audio_step(turbo.load_turbo, fast_forward, fmv_skipped);
    // The condition groups as (load_turbo || fmv_skipped) ? 1 : 0; the player's own fast-forward
    // is not part of it.
    g_host_turbo.presentation_fast_forward = turbo.load_turbo || fmv_skipped ? 1 : 0;
    // By index: a hook may register another (appended, it runs from this frame on).
    std::vector<void (*)()>& hooks = g_host_frame_state.frame_hooks;
    for (size_t i = 0; i < hooks.size(); ++i)
        hooks[i]();
    // Comes before the projection step, so that step works with this frame's aspect.
    adaptive_view_aspect();
    widescreen_projection();
    probe.presented = present_steps(result, turbo, fast_forward, fmv_skipped, override1, override2);
}

// The body comes first because the calls after it close the frame it produced. The netplay tail is
// last, so its wait falls after presentation and the render thread's frame boundary.
void sdl_vblank_present() {
    sync_guest_cadence_to_video_standard();
    HostFrameResult result{};
    sdl_vblank_present_body(&result);
    if (g_host_session.gl_active) gl_renderer_guest_frame_end(g_host_frame.render_thread_frames);
    start_render_thread_once();
    psx_selfcheck_flush_load();
    if (g_dynres.active && g_host_session.gl_active) dynres_frame_sample();
    if (result.netplay_active) netplay_tail(result);
}
