// The host audio stream (one SDL3 audio device stream at 44,100 Hz, signed 16-bit stereo) and the
// audio pump that moves the SPU's output into it. Normal mode: the device pulls resampled frames
// from the rate-adaptive buffer `s_drc` through a callback on the audio thread. Legacy mode
// (FENWARP_AUDIO_LEGACY): the pump queues frames straight into the stream and keeps it short.
#pragma once

#include "psx/spu/rab.h"

#include <cstdint>

using PsxSdlAudioCallback = void (*)(void* userdata, uint8_t* buffer, int bytes);

struct PsxSdlAudioSpec {
    int32_t rate;
    uint32_t format; // SDL3 audio format code
    uint8_t channels;
    uint16_t device_frames; // echoed back, not passed on
    int32_t pull;
    PsxSdlAudioCallback callback;
    void* userdata;
};

// Stream layer (device ids are accepted and ignored: there is one stream).
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* spec, PsxSdlAudioSpec* obtained);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close();
void psx_sdl_audio_clear(uint32_t device);
uint32_t psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
// Takes queued bytes back out of the stream (what a paused device has not played); the bytes
// taken, -1 when no stream is open.
int psx_sdl_audio_take(uint32_t device, void* out, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

constexpr int32_t kAudioFadeFrames = 1764;
constexpr uint32_t kAudioPumpFrames = 2048;
constexpr uint32_t kLegacyQueueLimit = 35280;

// The pump's state on the main thread, which the host frame reads and sets.
struct SdlAudioRecord {
    uint32_t sdl_audio_device = 0;
    int32_t s_audio_gate = 0; // 0 normal, 1 muted, 2 sink
    int32_t sdl_audio_fadein_left = 0;
    bool g_audio_cycle_resync = false;
    int32_t g_audio_unmute_resync = 0;
    uint64_t g_turbo_audio_sink_frames = 0;
    uint64_t g_legacy_underruns = 0;
    uint64_t audio_stream_clears = 0;
    // Times the rate-adaptive bridge between the SPU and the device was set up.
    uint64_t audio_bridge_inits = 0;
};
extern SdlAudioRecord g_sdl_audio;

// Shared with the device's pull callback on the audio thread (under the stream's lock).
extern RabState s_drc;
extern bool s_drc_ready;

// The normal mode's pull callback.
void sdl_drc_callback(void* userdata, uint8_t* buffer, int bytes);
// Moves the SPU output into the host buffer; sink discards it (fast-forward).
void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe();
// The SPU output gate: 1 while rendered audio must be discarded.
int spu_output_suppressed();
// Legacy queued mode, from FENWARP_AUDIO_LEGACY (read once).
bool sdl_audio_legacy_mode();
// Opens and starts the stream (unless headless), sets up the buffer, installs the output gate and
// runs one pump. buffer_ms <= 0 takes the default target of 180 ms.
void sdl_audio_startup(bool headless, double buffer_ms);
