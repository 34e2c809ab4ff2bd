// The host frame's audio step: per frame it decides whether the SPU's output is pumped normally,
// sunk (consumed without reaching the device, so a fast-running guest does not pile up sound),
// faded out and muted during an FMV auto-skip, or faded back in; and audio statistics.
#pragma once

#include <cstdint>

struct HostAudioSink {
    // Sink audio during turbo frames; each session starts from the title's opt-in
    // (g_turbo_audio_sink_config_enabled, game.toml's turbo_audio_sink) before its mods choose.
    int32_t turbo_audio_sink_enabled = 0;
    int32_t turbo_audio_sink_config_enabled = 0;
    // Audio is being sunk this frame.
    int32_t turbo_audio_sink_active = 0;
};
extern HostAudioSink g_host_audio_sink;

// FENWARP_AUDIO_LEGACY: the plain queue instead of the resampler (read once).
bool audio_legacy_mode();
void host_audio_step(bool turbo, bool fast_forward, bool fmv_skipped);
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* host_rate);
// With the audio-sync diagnostics on, at most once a second a line on standard error about the
// device buffer: targets, fill, underruns, overflows and the device's restarts.
void audio_buffer_diagnostics_tick();
// The pause resume: no fade-in is pending any more.
void host_audio_clear_fade_in();
