/*
 * Decides on each step whether the guest's sound is played, muted for a skipped FMV or sunk during
 * turbo and catch-up, then sets the gate and pumps the audio. The decision rests on state kept
 * between steps, so fades, trace events and resyncs happen on changes only. The rate-controlled
 * buffer s_drc is read and changed under the device lock. Two further functions report buffer
 * figures for statistics and diagnostics.
 */
#include "host/host_audio_step.h"

#include "gl/gl_renderer.h"
#include "host/host_cadence.h"
#include "host/host_osd.h"
#include "host/host_turbo.h"
#include "host_base/host_frame_count.h"
#include "host_base/host_session.h"
#include "mods/api/mod_host_enh.h"
#include "platform/platform_clock.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/ports/psx_netplay.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/sdl_audio.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cstdio>

HostAudioSink g_host_audio_sink{};

namespace {

constexpr int32_t kHangoverFrames = 8;
constexpr int kHostRate = 44100;
// 44100 frames a second at 4 bytes each.
constexpr double kLegacyBytesPerSecond = 176400.0;
constexpr int kTraceMute = 5;
constexpr int kTraceUnmute = 6;
constexpr int kBytesPerFrame = 4;
constexpr int kGateNormal = 0;
constexpr int kGateMuted = 1;
constexpr int kGateSink = 2;

// The FMV skip fade, the mute and hangover of turbo sinking, the underrun and catch-up watch.
struct HostAudioStepState {
    // The fade-out of an FMV skip, in static storage (the step runs on the guest's stack).
    int16_t fade_buf[kAudioFadeFrames * 2];

    // Set once the fade-out has run, so later skipped steps do not fade again.
    bool muted = false;
    int32_t hangover = 0;
    bool was_sinking = false;
    uint64_t last_underruns = 0;
    // Latched: stays set over several steps until the guest is back on time or another condition
    // clears it.
    bool catchup = false;
    // Time of the last diagnostics line; 0 means none has been printed.
    uint64_t buffer_line_ms = 0;
};
HostAudioStepState g_host_audio_step{};
constexpr uint64_t kBufferLineGapMs = 1000;
constexpr int kDefaultSyncTargetMs = 180;

bool sink_requested(bool turbo, bool fast_forward) {
    if (psx_audio_sync_enabled()) {
        if (psx_bios_hle_boot_turbo_active()) return true;
        // Fast forward at a multiplier of exactly 1.0 does not sink the sound.
        if (fast_forward && manual_fast_forward_multiplier() != 1.0) return true;
    }
    return g_host_audio_sink.turbo_audio_sink_enabled && turbo;
}

// The catch-up sink: the device ran dry while the guest fell a frame or more behind its pacer,
// so what sits in the buffer is dropped until it shrinks below the target.
bool catchup_sink(bool sink_request, bool fmv_skipped) {
    if (g_sdl_audio.sdl_audio_device == 0 || !s_drc_ready) {
        g_host_audio_step.last_underruns = 0;
        g_host_audio_step.catchup = false;
        return false;
    }
    // The three figures are read under one lock so that they belong to the same moment.
    psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
    const double buffered = std::max(0.0, rab_fill_ms(&s_drc));
    const double target = s_drc.config.target_ms;
    const uint64_t underruns = s_drc.stats.underruns;
    psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);

    const uint64_t now = platform_clock_ticks();
    const uint64_t deadline = g_host_cadence.frame_pacer.next_deadline;
    const uint64_t period =
        static_cast<uint64_t>(g_host_cadence.frame_period_ms / 1000.0 * PLATFORM_CLOCK_FREQUENCY);
    // Catch-up judges lateness by the wall-clock pacer's deadline, so it stands down when audio
    // sync is off or when netplay or frame interpolation sets the pace.
    const bool owned_elsewhere =
        !psx_audio_sync_enabled() || psx_netplay_active() ||
        (g_host_cadence.frame_interpolation && gl_renderer_interpolation_owns_cadence()) ||
        !present_should_wall_pace();
    // A deadline still ahead means the guest has caught up, and a falling underrun count means the
    // statistics restarted. An active sink blocks catch-up only when it is not catch-up's own;
    // without that exception the latch would clear itself one step after it started sinking.
    if (deadline > now || deadline == 0 || period == 0 || fmv_skipped || sink_request ||
        (g_host_audio_sink.turbo_audio_sink_active && !g_host_audio_step.catchup) ||
        owned_elsewhere || underruns < g_host_audio_step.last_underruns)
        g_host_audio_step.catchup = false;
    else if (underruns > g_host_audio_step.last_underruns && now >= deadline + period)
        g_host_audio_step.catchup = true;
    // Updated on each pass through here, so an underrun can start catch-up only in the step that
    // first sees it.
    g_host_audio_step.last_underruns = underruns;
    // With a target of 180 ms, a latched catch-up sinks at 200 ms buffered and plays at 150 ms,
    // without dropping the latch.
    return g_host_audio_step.catchup && target > 0 && buffered >= target;
}

// Takes up to kAudioFadeFrames of pending SPU output, ramps it down to silence and hands it to the
// device, so that the skip does not cut the sound off abruptly.
void fmv_fade_out() {
    const int v = host_volume_get();
    const int32_t f = g_sdl_audio.sdl_audio_fadein_left;
    g_sdl_audio.sdl_audio_fadein_left = 0;
    spu_catch_up();
    const auto n = static_cast<int>(spu_output_pop(g_host_audio_step.fade_buf, kAudioFadeFrames));
    // Starts from the level an unfinished fade-in had reached: with half of it left and volume 80,
    // the gain is 0.5 * 0.8 = 0.4.
    const float g =
        (1.0f - static_cast<float>(f) / kAudioFadeFrames) * static_cast<float>(v) / 100.0f;
    for (int k = 0; k < n; ++k) {
        // Five frames get 1, 0.75, 0.5, 0.25 and 0 times the gain. A single frame is silenced,
        // which also avoids dividing by zero.
        const float gk =
            n > 1 ? g * static_cast<float>(n - 1 - k) / static_cast<float>(n - 1) : 0.0f;
        g_host_audio_step.fade_buf[2 * k] =
            static_cast<int16_t>(static_cast<float>(g_host_audio_step.fade_buf[2 * k]) * gk);
        g_host_audio_step.fade_buf[2 * k + 1] =
            static_cast<int16_t>(static_cast<float>(g_host_audio_step.fade_buf[2 * k + 1]) * gk);
    }
    audio_trace_event(kTraceMute, n, 1);
    if (n > 0 && g_sdl_audio.sdl_audio_device != 0) {
        if (audio_legacy_mode()) {
            audio_trace_pcm(2, g_host_audio_step.fade_buf, n);
            psx_sdl_audio_queue(g_sdl_audio.sdl_audio_device, g_host_audio_step.fade_buf,
                                static_cast<uint32_t>(n * kBytesPerFrame));
        } else if (s_drc_ready) {
            psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
            rab_push(&s_drc, g_host_audio_step.fade_buf, n);
            psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);
        }
    }
    // Set even when there was nothing to fade, since the step must still go through the hangover
    // and unmute.
    g_host_audio_step.muted = true;
}

} // namespace

bool audio_legacy_mode() {
    return sdl_audio_legacy_mode();
}

void host_audio_step(bool turbo, bool fast_forward, bool fmv_skipped) {
    const bool request = sink_requested(turbo, fast_forward);
    // Runs before the early returns below, so the underrun count stays current and a skip clears
    // the catch-up latch.
    const bool catchup = catchup_sink(request, fmv_skipped);
    audio_trace_note_frame(static_cast<uint32_t>(s_frame_count));
    if (fmv_skipped) {
        if (!g_host_audio_step.muted) fmv_fade_out();
        g_sdl_audio.s_audio_gate = kGateMuted;
        // Each skipped step starts the hangover afresh, so it counts from the last one.
        g_host_audio_step.hangover = kHangoverFrames;
        return;
    }
    if (g_host_audio_step.muted) {
        // Eight steps after the last skip return here without pumping, with the gate still muted;
        // the ninth unmutes and carries on below.
        if (g_host_audio_step.hangover > 0) {
            --g_host_audio_step.hangover;
            return;
        }
        g_host_audio_step.muted = false;
        g_sdl_audio.sdl_audio_fadein_left = kAudioFadeFrames;
        audio_trace_event(kTraceUnmute, kAudioFadeFrames, 0);
        g_sdl_audio.g_audio_unmute_resync = 1;
    }
    const bool sink = request || catchup;
    if (sink) {
        g_sdl_audio.s_audio_gate = kGateSink;
        g_host_audio_sink.turbo_audio_sink_active = 1;
        // Traced only on the step that enters the sink.
        if (!g_host_audio_step.was_sinking) audio_trace_event(kTraceMute, 0, kGateSink);
    } else {
        g_host_audio_sink.turbo_audio_sink_active = 0;
        g_sdl_audio.s_audio_gate = kGateNormal;
        if (g_host_audio_step.was_sinking) {
            // With audio sync the rate-controlled buffer resumes by itself and no fade-in is
            // armed; otherwise the sound fades back in.
            if (psx_audio_sync_enabled() && g_sdl_audio.sdl_audio_device != 0 && s_drc_ready &&
                !audio_legacy_mode()) {
                psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
                rab_resume_after_sink(&s_drc);
                psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);
                audio_trace_event(kTraceUnmute, 0, 0);
            } else {
                g_sdl_audio.sdl_audio_fadein_left = kAudioFadeFrames;
                audio_trace_event(kTraceUnmute, kAudioFadeFrames, 0);
            }
            g_sdl_audio.g_audio_unmute_resync = 1;
        }
    }
    // The early returns leave this alone, so a sink interrupted by a skip still gets its leaving
    // steps afterwards.
    g_host_audio_step.was_sinking = sink;
    sdl_audio_pump(sink);
}

// Any output pointer may be null. The result is 0 when neither the rate-controlled buffer nor an
// open device can supply a fill level.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* host_rate) {
    const bool is_legacy = audio_legacy_mode();
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    int result = 0;
    if (!is_legacy && s_drc_ready) {
        psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
        fill = rab_fill_ms(&s_drc);
        target = s_drc.config.target_ms;
        under = s_drc.stats.underruns;
        over = s_drc.stats.overflow_frames;
        corr = s_drc.correction;
        psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);
        result = 1;
    } else {
        if (g_sdl_audio.sdl_audio_device != 0) {
            // Turns queued bytes into milliseconds: 17640 bytes are 100 ms. Target, overflows and
            // correction stay 0 on this path.
            fill = psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device) / kLegacyBytesPerSecond *
                   1000.0;
            result = 1;
        }
        under = g_sdl_audio.g_legacy_underruns;
    }
    if (fill_ms) *fill_ms = fill;
    if (target_ms) *target_ms = target;
    if (underruns) *underruns = under;
    if (overflows) *overflows = over;
    if (correction) *correction = corr;
    if (legacy) *legacy = is_legacy ? 1 : 0;
    if (host_rate) *host_rate = kHostRate;
    return result;
}

void host_audio_clear_fade_in() {
    g_sdl_audio.sdl_audio_fadein_left = 0;
}

void audio_buffer_diagnostics_tick() {
    if (!psx_audio_sync_diagnostics() || g_sdl_audio.sdl_audio_device == 0 || !s_drc_ready) return;
    const double now_ms = static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
                          static_cast<double>(SDL_GetPerformanceFrequency());
    const auto whole_ms = static_cast<uint64_t>(now_ms);
    // Allows at most one line a second; the first goes out at once.
    if (g_host_audio_step.buffer_line_ms != 0 &&
        whole_ms - g_host_audio_step.buffer_line_ms < kBufferLineGapMs)
        return;
    // A time of 0 is stored as 1, because 0 stands for no line yet.
    g_host_audio_step.buffer_line_ms = whole_ms != 0 ? whole_ms : 1;
    psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
    const double active_target = s_drc.config.target_ms;
    const double fill = rab_fill_ms(&s_drc);
    const uint64_t underruns = s_drc.stats.underruns;
    const uint64_t overflows = s_drc.stats.overflow_frames;
    // Released before printing, so a slow stderr does not hold up the audio device.
    psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);
    std::fprintf(stderr,
                 "audio-buffer time_ms=%.1f configured_target_ms=%d active_target_ms=%.1f "
                 "fill_ms=%.2f underruns=%llu overflow_frames=%llu device_closes=%llu "
                 "stream_clears=%llu bridge_initializations=%llu\n",
                 now_ms, psx_audio_sync_target(kDefaultSyncTargetMs), active_target, fill,
                 static_cast<unsigned long long>(underruns),
                 static_cast<unsigned long long>(overflows),
                 static_cast<unsigned long long>(g_host_session.audio_host_closes),
                 static_cast<unsigned long long>(g_sdl_audio.audio_stream_clears),
                 static_cast<unsigned long long>(g_sdl_audio.audio_bridge_inits));
}
