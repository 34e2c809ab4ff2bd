// Audio trace taps and event ring. Tap 2 is also fed from the audio thread; its counters are
// statistics only and are updated without locks.
#include "psx/spu/audio_trace.h"

#include "psx/ports/debug_server_hooks.h"
#include "psx/spu/spu_trace_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

constexpr int32_t kLoudLevel = 256;
// Levels are taken over runs of this many frames: a loop of fixed length becomes vector code.
constexpr int kLevelRun = 16;

// Count is a compile-time constant for whole runs (std::integral_constant) and an int for the rest.
template <typename Count>
void add_levels(const int16_t* frames, Count count, AudioPcmLevels& levels) {
    uint32_t nonzero = 0, loud = 0;
    int32_t peak = 0;
    for (int k = 0; k < count; ++k) {
        const int32_t m = std::max(std::abs(static_cast<int32_t>(frames[k * 2])),
                                   std::abs(static_cast<int32_t>(frames[k * 2 + 1])));
        nonzero += m > 0 ? 1 : 0;
        loud += m > kLoudLevel ? 1 : 0;
        peak = std::max(peak, m);
    }
    levels.nonzero += nonzero;
    levels.loud += loud;
    levels.peak = std::max(levels.peak, peak);
}

struct Tap {
    uint64_t frames;
    uint64_t nonzero;
    uint64_t loud;
    int32_t peak;
};

Tap s_taps[4];

// Main-thread counters of the audio path and its event ring; the level taps stay beside, as the
// device's pull callback adds to them from the audio thread.
struct AudioTraceRecord {
    int32_t s_tap_rate[4] = {44100, 44100, 44100, 44100};
    uint32_t s_noted_frame = 0;
    uint64_t s_pump_calls = 0;
    uint64_t s_pump_skips = 0;
    uint64_t s_underruns = 0;
    uint64_t s_mute_events = 0;
    uint64_t s_unmute_events = 0;
    uint32_t s_queue_hiwater = 0;
    uint32_t s_queue_lowater = 0xFFFFFFFFu;
    uint64_t s_event_head = 0;
    bool s_levels_armed = false; // no reset clears it: a reader stays

    SpuTraceRing<AudioTraceEvent, kAudioTraceEvents> s_events{"audio trace event ring"};
};
AudioTraceRecord g_audio_trace;

} // namespace

void audio_trace_init() {
    std::memset(s_taps, 0, sizeof(s_taps));
    g_audio_trace.s_event_head = 0;
    g_audio_trace.s_noted_frame = 0;
    g_audio_trace.s_pump_calls = g_audio_trace.s_pump_skips = g_audio_trace.s_underruns =
        g_audio_trace.s_mute_events = g_audio_trace.s_unmute_events = 0;
    g_audio_trace.s_queue_hiwater = 0;
    g_audio_trace.s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(int tap, int32_t rate) {
    if (tap >= 0 && tap <= 3 && rate != 0) g_audio_trace.s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(int tap) {
    if (tap < 0 || tap > 3) return 44100;
    return g_audio_trace.s_tap_rate[tap];
}

void audio_trace_note_frame(uint32_t frame) {
    g_audio_trace.s_noted_frame = frame;
}

AudioPcmLevels audio_pcm_levels(const int16_t* frames, int count) {
    AudioPcmLevels levels{0, 0, 0};
    int i = 0;
    for (; i + kLevelRun <= count; i += kLevelRun)
        add_levels(frames + static_cast<ptrdiff_t>(i) * 2, std::integral_constant<int, kLevelRun>{},
                   levels);
    if (i < count) add_levels(frames + static_cast<ptrdiff_t>(i) * 2, count - i, levels);
    return levels;
}

void audio_levels_arm() {
    g_audio_trace.s_levels_armed = true;
}

bool audio_levels_armed() {
    if (!g_audio_trace.s_levels_armed) {
        int listening = 0;
        debug_server_hooks().get_status(&listening, nullptr, nullptr);
        g_audio_trace.s_levels_armed = listening != 0;
    }
    return g_audio_trace.s_levels_armed;
}

void audio_trace_pcm(int tap, const int16_t* frames, int count) {
    if (frames == nullptr || tap < 0 || tap > 3 || count <= 0) return;
    Tap& t = s_taps[tap];
    t.frames += static_cast<uint64_t>(count);
    // The host device's tap is fed only where a device plays, which armed the meters; the SPU's
    // taps ask at its block.
    if (!g_audio_trace.s_levels_armed) return;
    const AudioPcmLevels levels = audio_pcm_levels(frames, count);
    t.nonzero += levels.nonzero;
    t.loud += levels.loud;
    t.peak = std::max(t.peak, levels.peak);
}

void audio_trace_event(int type, int32_t value, uint32_t argument) {
    AudioTraceEvent& e = g_audio_trace.s_events.slot(g_audio_trace.s_event_head);
    e.sequence = g_audio_trace.s_event_head;
    e.tap0_frames = s_taps[0].frames;
    e.noted_frame = g_audio_trace.s_noted_frame;
    e.type = static_cast<uint16_t>(type);
    e.reserved = 0;
    e.value = value;
    e.argument = argument;
    g_audio_trace.s_event_head += 1;
    switch (type) {
    case 2:
        g_audio_trace.s_pump_calls += 1;
        g_audio_trace.s_queue_hiwater = std::max(g_audio_trace.s_queue_hiwater, argument);
        g_audio_trace.s_queue_lowater = std::min(g_audio_trace.s_queue_lowater, argument);
        break;
    case 3:
        g_audio_trace.s_pump_skips += 1;
        break;
    case 4:
        g_audio_trace.s_underruns += 1;
        break;
    case 5:
        g_audio_trace.s_mute_events += 1;
        break;
    case 6:
        g_audio_trace.s_unmute_events += 1;
        break;
    default:
        break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof(*out));
    for (int t = 0; t < 4; ++t) {
        out->frames[t] = s_taps[t].frames;
        out->nonzero_frames[t] = s_taps[t].nonzero;
        out->loud_frames[t] = s_taps[t].loud;
        out->peak[t] = s_taps[t].peak;
    }
    out->pump_calls = g_audio_trace.s_pump_calls;
    out->pump_skips = g_audio_trace.s_pump_skips;
    out->underruns = g_audio_trace.s_underruns;
    out->queue_hiwater = g_audio_trace.s_queue_hiwater;
    out->queue_lowater =
        g_audio_trace.s_queue_lowater == 0xFFFFFFFFu ? 0 : g_audio_trace.s_queue_lowater;
    out->mute_events = g_audio_trace.s_mute_events;
    out->unmute_events = g_audio_trace.s_unmute_events;
    out->events_logged = g_audio_trace.s_event_head;
}

uint64_t audio_trace_tap_total(int tap) {
    if (tap < 0 || tap > 3) return 0;
    return s_taps[tap].frames;
}

uint64_t audio_trace_events_total() {
    return g_audio_trace.s_event_head;
}

uint64_t audio_trace_events_get(AudioTraceEvent* out, uint64_t max) {
    return g_audio_trace.s_events.copy_newest(g_audio_trace.s_event_head, out, max);
}

int audio_trace_dump_wav(const char*, int, uint32_t) {
    return -1;
}
