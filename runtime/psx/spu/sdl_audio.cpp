// Host audio stream and audio pump.
#include "psx/spu/sdl_audio.h"

#include "host_base/host_volume.h"
#include "platform/platform_sdl3.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_interrupts.h"
#include "psx/ports/psx_netplay.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

SdlAudioRecord g_sdl_audio;
RabState s_drc{};
bool s_drc_ready = false;

namespace {

constexpr int kFeedChunk = 16384;

// The stream and the pump's own buffer and memory, on the main thread.
struct SdlAudioPump {
    SDL_AudioStream* s_audio_stream = nullptr;
    int16_t sdl_audio_buf[kAudioPumpFrames * 2];
    bool had_audio = false;
    uint64_t prev_underruns = 0;
};
SdlAudioPump g_sdl_audio_pump;

// Read by the stream's get-callback on the audio thread.
PsxSdlAudioCallback s_audio_callback = nullptr;
void* s_audio_userdata = nullptr;

// The stream's get-callback, on the audio thread with the stream lock held.
void SDLCALL psx_sdl3_audio_feed(void*, SDL_AudioStream* stream, int additional, int) {
    uint8_t chunk[kFeedChunk];
    while (additional > 0) {
        const PsxSdlAudioCallback cb = s_audio_callback;
        if (cb == nullptr) return;
        const int len = std::min(additional, kFeedChunk);
        cb(s_audio_userdata, chunk, len);
        if (!SDL_PutAudioStreamData(stream, chunk, len)) return;
        additional -= len;
    }
}

// Scales samples by a float factor, truncating towards zero.
int16_t scale(int16_t sample, float gain) {
    return static_cast<int16_t>(static_cast<float>(sample) * gain);
}

void apply_fade_in(uint32_t n) {
    const int32_t f = g_sdl_audio.sdl_audio_fadein_left;
    if (f <= 0) return;
    const int32_t m = std::min<int32_t>(f, static_cast<int32_t>(n));
    const float g0 = 1.0f - static_cast<float>(f) / kAudioFadeFrames;
    const float dg = ((1.0f - static_cast<float>(f - m) / kAudioFadeFrames) - g0) / m;
    for (int32_t k = 0; k < m; ++k) {
        const float g = g0 + k * dg;
        g_sdl_audio_pump.sdl_audio_buf[k * 2] = scale(g_sdl_audio_pump.sdl_audio_buf[k * 2], g);
        g_sdl_audio_pump.sdl_audio_buf[k * 2 + 1] =
            scale(g_sdl_audio_pump.sdl_audio_buf[k * 2 + 1], g);
    }
    g_sdl_audio.sdl_audio_fadein_left = f - m;
}

void apply_host_volume(uint32_t n) {
    const int v = host_volume_get();
    if (v >= 100) return;
    const float g = static_cast<float>(v) / 100.0f;
    for (uint32_t i = 0; i < n * 2; ++i)
        g_sdl_audio_pump.sdl_audio_buf[i] = scale(g_sdl_audio_pump.sdl_audio_buf[i], g);
}

} // namespace

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* spec, PsxSdlAudioSpec* obtained) {
    if (spec == nullptr || g_sdl_audio_pump.s_audio_stream != nullptr) return 0;
    s_audio_callback = spec->callback;
    s_audio_userdata = spec->userdata;
    const SDL_AudioSpec want{static_cast<SDL_AudioFormat>(spec->format), spec->channels,
                             spec->rate};
    g_sdl_audio_pump.s_audio_stream =
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &want,
                                  spec->callback ? psx_sdl3_audio_feed : nullptr, nullptr);
    if (g_sdl_audio_pump.s_audio_stream == nullptr) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    audio_levels_arm(); // a host that plays the sound reports the levels of what it plays
    if (obtained != nullptr) {
        *obtained = PsxSdlAudioSpec{};
        obtained->rate = spec->rate;
        obtained->format = spec->format;
        obtained->channels = spec->channels;
        obtained->device_frames = spec->device_frames;
    }
    return SDL_GetAudioStreamDevice(g_sdl_audio_pump.s_audio_stream);
}

int psx_sdl_audio_resume(uint32_t) {
    if (g_sdl_audio_pump.s_audio_stream == nullptr) return -1;
    return SDL_ResumeAudioStreamDevice(g_sdl_audio_pump.s_audio_stream) ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (g_sdl_audio_pump.s_audio_stream == nullptr) return;
    if (paused)
        SDL_PauseAudioStreamDevice(g_sdl_audio_pump.s_audio_stream);
    else
        SDL_ResumeAudioStreamDevice(g_sdl_audio_pump.s_audio_stream);
}

void psx_sdl_audio_close() {
    if (g_sdl_audio_pump.s_audio_stream != nullptr)
        SDL_DestroyAudioStream(g_sdl_audio_pump.s_audio_stream);
    g_sdl_audio_pump.s_audio_stream = nullptr;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(uint32_t) {
    if (g_sdl_audio_pump.s_audio_stream != nullptr)
        SDL_ClearAudioStream(g_sdl_audio_pump.s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(uint32_t) {
    if (g_sdl_audio_pump.s_audio_stream == nullptr) return 0;
    return static_cast<uint32_t>(
        std::max(0, SDL_GetAudioStreamQueued(g_sdl_audio_pump.s_audio_stream)));
}

int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes) {
    if (g_sdl_audio_pump.s_audio_stream == nullptr) return -1;
    return SDL_PutAudioStreamData(g_sdl_audio_pump.s_audio_stream, data, static_cast<int>(bytes))
               ? 0
               : -1;
}

int psx_sdl_audio_take(uint32_t, void* out, uint32_t bytes) {
    if (g_sdl_audio_pump.s_audio_stream == nullptr) return -1;
    return SDL_GetAudioStreamData(g_sdl_audio_pump.s_audio_stream, out, static_cast<int>(bytes));
}

void psx_sdl_audio_lock(uint32_t) {
    if (g_sdl_audio_pump.s_audio_stream != nullptr)
        SDL_LockAudioStream(g_sdl_audio_pump.s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (g_sdl_audio_pump.s_audio_stream != nullptr)
        SDL_UnlockAudioStream(g_sdl_audio_pump.s_audio_stream);
}

bool sdl_audio_legacy_mode() {
    return fenwarp_switch::FENWARP_AUDIO_LEGACY();
}

void sdl_drc_callback(void*, uint8_t* buffer, int bytes) {
    if (!s_drc_ready) {
        std::memset(buffer, 0, static_cast<size_t>(std::max(bytes, 0)));
        return;
    }
    const int frames = bytes / 4;
    auto* out = reinterpret_cast<int16_t*>(buffer);
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(2, out, frames);
}

int spu_output_suppressed() {
    return psx_netplay_is_resimulating() || savestate_hooks().selfcheck_resim_active() ||
           g_sdl_audio.s_audio_gate == 1;
}

void sdl_audio_pump(bool sink) {
    const bool legacy = sdl_audio_legacy_mode();
    uint32_t queued = 0;
    bool deliver = false;
    if (!sink) {
        if (legacy && g_sdl_audio.sdl_audio_device != 0) {
            queued = psx_sdl_audio_queued_size(g_sdl_audio.sdl_audio_device);
            if (queued == 0 && g_sdl_audio_pump.had_audio) {
                g_sdl_audio.g_legacy_underruns += 1;
                audio_trace_event(4, 0, 0);
                deliver = true;
            } else if (queued > kLegacyQueueLimit) {
                audio_trace_event(3, static_cast<int32_t>(queued), 0);
            } else {
                deliver = true;
            }
        } else if (!legacy && g_sdl_audio.sdl_audio_device != 0 && s_drc_ready) {
            const uint64_t u = s_drc.stats.underruns;
            if (g_sdl_audio.g_audio_unmute_resync) {
                g_sdl_audio_pump.prev_underruns = u;
                g_sdl_audio.g_audio_unmute_resync = 0;
            } else if (u > g_sdl_audio_pump.prev_underruns) {
                audio_trace_event(4, static_cast<int32_t>(u - g_sdl_audio_pump.prev_underruns), 1);
                g_sdl_audio_pump.prev_underruns = u;
            }
            queued = static_cast<uint32_t>(rab_fill_ms(&s_drc));
            deliver = true;
        }
    }
    spu_catch_up();
    if (g_sdl_audio.g_audio_cycle_resync) {
        spu_output_flush();
        g_sdl_audio.g_audio_cycle_resync = false;
        if (legacy && g_sdl_audio.sdl_audio_device != 0) {
            psx_sdl_audio_clear(g_sdl_audio.sdl_audio_device);
            g_sdl_audio.audio_stream_clears += 1;
        } else {
            g_sdl_audio.g_audio_unmute_resync = 1;
        }
        return;
    }
    uint32_t n = spu_output_available();
    if (n == 0) return;
    if (n > kAudioPumpFrames) {
        const uint32_t extra = n - kAudioPumpFrames;
        spu_output_drop(extra);
        if (sink) g_sdl_audio.g_turbo_audio_sink_frames += extra;
        n = kAudioPumpFrames;
    }
    audio_trace_event(2, static_cast<int32_t>(n), queued);
    spu_output_pop(g_sdl_audio_pump.sdl_audio_buf, n);
    if (sink) {
        g_sdl_audio.g_turbo_audio_sink_frames += n;
        audio_trace_event(10, static_cast<int32_t>(n), 0);
        return;
    }
    if (!deliver || g_sdl_audio.sdl_audio_device == 0) return;
    apply_fade_in(n);
    apply_host_volume(n);
    if (!legacy) {
        psx_sdl_audio_lock(g_sdl_audio.sdl_audio_device);
        rab_push(&s_drc, g_sdl_audio_pump.sdl_audio_buf, static_cast<int>(n));
        psx_sdl_audio_unlock(g_sdl_audio.sdl_audio_device);
    } else {
        audio_trace_pcm(2, g_sdl_audio_pump.sdl_audio_buf, static_cast<int>(n));
        psx_sdl_audio_queue(g_sdl_audio.sdl_audio_device, g_sdl_audio_pump.sdl_audio_buf, n * 4);
        g_sdl_audio_pump.had_audio = true;
    }
}

void sdl_audio_pump_midframe() {
    if (g_sdl_audio.s_audio_gate == 1) return;
    sdl_audio_pump(g_sdl_audio.s_audio_gate == 2);
}

namespace {

// SDL's own messages about the device do not say what becomes of the session.
void say_silent() {
    std::fprintf(stderr,
                 "fenwarp: no audio device could be opened (%s); the session runs without sound\n",
                 SDL_GetError());
}

} // namespace

void sdl_audio_startup(bool headless, double buffer_ms) {
    audio_trace_init();
    const bool legacy = sdl_audio_legacy_mode();
    if (!headless && SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        PsxSdlAudioSpec want{44100,  SDL_AUDIO_S16LE, 2,
                             1024,   legacy ? 0 : 1,  legacy ? nullptr : sdl_drc_callback,
                             nullptr};
        PsxSdlAudioSpec have{};
        g_sdl_audio.sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (g_sdl_audio.sdl_audio_device == 0) say_silent();
        if (g_sdl_audio.sdl_audio_device != 0) {
            if (!legacy) {
                RabConfig config;
                rab_config_defaults(&config);
                config.channels = 2;
                config.input_rate = 44100;
                config.output_rate = have.rate;
                config.target_ms = buffer_ms > 0 ? buffer_ms : 180.0;
                s_drc_ready = rab_init(&s_drc, &config) == 0;
                if (s_drc_ready) ++g_sdl_audio.audio_bridge_inits;
            }
            audio_trace_set_tap_rate(2, have.rate);
            psx_sdl_audio_resume(g_sdl_audio.sdl_audio_device);
        }
    } else if (!headless) {
        say_silent();
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump(g_sdl_audio.s_audio_gate == 2);
}
