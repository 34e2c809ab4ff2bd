// The audio trace: four PCM taps with running statistics (0 SPU output, 1 CD input pushes,
// 2 what reaches the host device, 3 the voices-only mix) and a ring of audio-path events.
#pragma once

#include <cstdint>

struct AudioTraceEvent {
    uint64_t sequence;
    uint64_t tap0_frames;
    uint32_t noted_frame;
    uint16_t type;
    uint16_t reserved;
    int32_t value;
    uint32_t argument;
};

struct AudioTraceStats {
    uint64_t frames[4];
    uint64_t nonzero_frames[4];
    uint64_t loud_frames[4];
    int32_t peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater; // 0 while never set
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events_logged;
};

constexpr uint32_t kAudioTraceEvents = 524288;

void audio_trace_init();
void audio_trace_set_tap_rate(int tap, int32_t rate);
int32_t audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint32_t frame);
// A tap counts every frame; its level meters (non-silent and loud frames, peak) and the SPU's
// own (spu_debug_info) are taken only once armed, for in a headless run nobody reads them. They
// arm when a debug server listens (asked at each output block) or a host audio device opens,
// and stay armed; what they count runs from there.
void audio_trace_pcm(int tap, const int16_t* frames, int count);
void audio_levels_arm();
bool audio_levels_armed();
// Levels of interleaved stereo frames: how many have a side that is not silent, how many one
// louder than 256, and the largest magnitude (the larger side of each frame counts).
struct AudioPcmLevels {
    uint64_t nonzero;
    uint64_t loud;
    int32_t peak;
};
AudioPcmLevels audio_pcm_levels(const int16_t* frames, int count);
void audio_trace_event(int type, int32_t value, uint32_t argument);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total();
uint64_t audio_trace_events_get(AudioTraceEvent* out, uint64_t max);
// There is no WAV dump: always -1, nothing written.
int audio_trace_dump_wav(const char* path, int tap, uint32_t seconds);
