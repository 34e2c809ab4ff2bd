// The SPU's registers and voices, sound RAM, its event ring, the audio trace and the host audio
// output. The output's statistics come from the host frame, so these commands are built beside it.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_requests.h"

#include "host/host_audio_step.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

// 512 KiB, so valid addresses run from 0 to 0x7FFFF and fit the five hex digits printed.
constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr int kSpuRamDefault = 16;
constexpr int kSpuRamMax = 4096;
constexpr unsigned kPathArgMax = 512;
constexpr int kEventsDefault = 256;
constexpr int kSpuEventsMax = 4096;
constexpr int kAudioEventsMax = 8192;
constexpr int kTapCount = 3;
// Room for one formatted entry. snprintf cuts what does not fit, which would leave broken JSON, so
// a longer entry needs a larger buffer.
constexpr size_t kEntryBuffer = 320;
constexpr unsigned kCtrlReverbBit = 7;
constexpr int kSpuVoices = 24;
// The start and loop registers count in units of 8 bytes: a register value of 0x0200 is byte
// address 0x1000.
constexpr unsigned kSpuAddressUnit = 8;

// Indexed by tap number, in the order of the arrays in AudioTraceStats.
const char* const kTapNames[kTapCount] = {"spu_out", "cd_in", "host"};
// Indexed by the record's kind, so the order is fixed by the event numbers: kind 3 prints
// END_STOP. Entry 0 also serves for numbers past the end.
const char* const kSpuEventNames[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
const char* const kAudioEventNames[] = {"?",        "REG",     "RENDER",   "SKIP",
                                        "UNDERRUN", "MUTE",    "UNMUTE",   "CD_PUSH",
                                        "DMA",      "XA_ZERO", "SINK_DROP"};

// N comes from the array itself, so a name appended to a table is in range at once. With six
// names, kind 5 gives IRQ and kind 6 gives the question mark.
template <size_t N> const char* event_name(const char* const (&names)[N], unsigned kind) {
    return kind < N ? names[kind] : names[0];
}

// The text is put between the quotes unescaped, so it must hold no quote or backslash; the callers
// here pass fixed texts.
void send_err(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

// Wraps entries that are already joined by commas. The total is the number the trace reports and
// count the number of entries in this reply, so the two can differ.
void send_events(int id, uint64_t total, unsigned count, const std::string& events) {
    debug_server_send_line(("{\"id\":" + std::to_string(id) +
                            ",\"ok\":true,\"total\":" + std::to_string(total) +
                            ",\"count\":" + std::to_string(count) + ",\"events\":[" + events + "]}")
                               .c_str());
}

} // namespace

// A negative addr turns into a huge unsigned value and fails the range test like one past the end;
// the reply is then still ok, with len 0. The len in the reply is what spu_ram_peek returned, not
// what was asked for.
void debug_cmd_spu_ram(int id, const char* line) {
    const auto addr = static_cast<uint32_t>(json_get_int(line, "addr", 0));
    int len = json_get_int(line, "len", kSpuRamDefault);
    len = len < 1 ? 1 : len > kSpuRamMax ? kSpuRamMax : len;
    // Sized for the largest len the clamp lets through.
    uint8_t bytes[kSpuRamMax];
    const uint32_t got =
        addr < kSpuRamBytes ? spu_ram_peek(addr, bytes, static_cast<uint32_t>(len)) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}",
                          id, addr, got, debug_hex_bytes(bytes, got, true).c_str());
}

void debug_cmd_audio_wav(int id, const char* line) {
    char path[kPathArgMax];
    if (json_get_str(line, "path", path, sizeof path) == nullptr) {
        send_err(id, "missing path");
        return;
    }
    // The audio trace keeps no sample history, so every dump is refused; a name with a folder
    // part is refused before it is handed on.
    const int tap = json_get_int(line, "tap", 0);
    // A rejected path is turned into the same -1 as a failed dump, so both get one error text.
    const int frames = debug_path_accept(path) ? audio_trace_dump_wav(path, tap, 0) : -1;
    if (frames < 0) {
        send_err(id, "dump failed (bad tap/path or empty ring)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,"
                          "\"tap_total\":%llu}",
                          id, tap, static_cast<long long>(frames),
                          static_cast<unsigned>(audio_trace_tap_rate(tap)),
                          static_cast<unsigned long long>(audio_trace_tap_total(tap)));
}

// Asks for 1 to 4096 records, 256 by default, and formats those spu_event_get delivers, which may
// be fewer.
void debug_cmd_spu_events(int id, const char* line) {
    const int count = debug_clamp(json_get_int(line, "count", kEventsDefault), 1, kSpuEventsMax);
    // With nothrow a failed allocation gives null and an error reply instead of an exception.
    std::unique_ptr<SpuEventRecord[]> records(new (std::nothrow) SpuEventRecord[count]);
    if (!records) return send_err(id, "alloc");
    const uint64_t total = spu_event_total();
    const auto got =
        static_cast<unsigned>(spu_event_get(records.get(), static_cast<uint64_t>(count)));
    std::string events;
    for (unsigned i = 0; i < got; ++i) {
        const SpuEventRecord& e = records[i];
        char entry[kEntryBuffer];
        // The comma goes before the entry, except for the first, so no trailing comma has to be
        // removed.
        std::snprintf(entry, sizeof entry,
                      "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\","
                      "\"addr\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                      "\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                      i ? "," : "", static_cast<unsigned long long>(e.sequence), e.frame,
                      event_name(kSpuEventNames, e.kind), e.voice, e.pitch, e.address, e.adsr_lo,
                      e.adsr_hi, e.volume_l, e.volume_r);
        events += entry;
    }
    send_events(id, total, got, events);
}

// Takes no arguments; the unnamed parameter keeps the signature of the other commands.
void debug_cmd_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Works like debug_cmd_spu_events on the audio trace's ring, with up to 8192 records. The smp
// value is the record's tap0_frames, which places an event on the time line of tap 0, spu_out.
void debug_cmd_audio_events(int id, const char* line) {
    const int count = debug_clamp(json_get_int(line, "count", kEventsDefault), 1, kAudioEventsMax);
    std::unique_ptr<AudioTraceEvent[]> records(new (std::nothrow) AudioTraceEvent[count]);
    if (!records) return send_err(id, "alloc");
    const uint64_t total = audio_trace_events_total();
    const auto got =
        static_cast<unsigned>(audio_trace_events_get(records.get(), static_cast<uint64_t>(count)));
    std::string events;
    for (unsigned i = 0; i < got; ++i) {
        const AudioTraceEvent& e = records[i];
        char entry[kEntryBuffer];
        std::snprintf(entry, sizeof entry,
                      "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\","
                      "\"b\":\"0x%X\"}",
                      i ? "," : "", static_cast<unsigned long long>(e.sequence),
                      static_cast<unsigned long long>(e.tap0_frames), e.noted_frame,
                      event_name(kAudioEventNames, e.type), static_cast<unsigned>(e.value),
                      e.argument);
        events += entry;
    }
    send_events(id, total, got, events);
}

// Joins three sources in one object: the audio trace's counters, the host output's statistics and
// the SPU's output queue. Two fields are called underruns: the outer one comes from the trace, the
// one inside out from psx_audio_out_stats.
void debug_cmd_audio_stats(int id, const char*) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    // The taps array and the outer object stay open here; the tail below closes them.
    std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"taps\":[";
    for (int tap = 0; tap < kTapCount; ++tap) {
        char entry[kEntryBuffer];
        std::snprintf(entry, sizeof entry,
                      "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,"
                      "\"peak\":%d,\"rate\":%u}",
                      tap ? "," : "", kTapNames[tap],
                      static_cast<unsigned long long>(st.frames[tap]),
                      static_cast<unsigned long long>(st.nonzero_frames[tap]),
                      static_cast<unsigned long long>(st.loud_frames[tap]), st.peak[tap],
                      static_cast<unsigned>(audio_trace_tap_rate(tap)));
        text += entry;
    }
    // Start at zero so that a value the call leaves alone prints as zero.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, drops = 0;
    int legacy = 0, host_rate = 0;
    const int active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &drops, &correction,
                                           &legacy, &host_rate);
    char tail[kEntryBuffer * 2];
    std::snprintf(tail, sizeof tail,
                  "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
                  "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,"
                  "\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,"
                  "\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
                  "\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
                  static_cast<unsigned long long>(st.pump_calls),
                  static_cast<unsigned long long>(st.pump_skips),
                  static_cast<unsigned long long>(st.underruns), st.queue_hiwater, st.queue_lowater,
                  static_cast<unsigned long long>(st.mute_events),
                  static_cast<unsigned long long>(st.unmute_events),
                  static_cast<unsigned long long>(st.events_logged), active,
                  legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms,
                  static_cast<unsigned long long>(underruns),
                  static_cast<unsigned long long>(drops), correction, spu_output_available(),
                  static_cast<unsigned long long>(spu_output_overflow_drops()));
    debug_server_send_line((text + tail).c_str());
}

// Merges two snapshots: the control word, active voices, volumes and frame counters come from
// spu_debug_info, the remaining masks and the interrupt, reverb, noise and sweep state from
// spu_get_global_state. The voice masks are six hex digits, one bit for each of the 24 voices.
// reverb_on is bit 7 of the control word: 0xC080 gives 1, 0xC000 gives 0.
void debug_cmd_spu_status(int id, const char*) {
    SpuDebugInfo i{};
    spu_debug_info(&i);
    SpuGlobalDebugState g{};
    spu_get_global_state(&g);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,"
        "\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,"
        "\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,"
        "\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
        "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\","
        "\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, i.spucnt, i.active_voices, i.main_volume_l, i.main_volume_r, i.cd_volume_l,
        i.cd_volume_r, i.key_on_count, static_cast<unsigned long long>(i.render_frames),
        static_cast<unsigned long long>(i.nonzero_frames), i.last_peak, i.peak, i.cd_frames_waiting,
        static_cast<unsigned long long>(i.cd_frames_pushed),
        static_cast<unsigned long long>(i.cd_overflow_frames),
        static_cast<unsigned long long>(i.cd_underflow_frames), g.pitch_mod, g.noise, g.reverb_send,
        g.end_flags, g.irq_pending, g.irq_address, (i.spucnt >> kCtrlReverbBit) & 1u, g.reverb_base,
        g.rev_cur, g.capture_pos, g.noise_lfsr, g.sweep_left_mask, g.sweep_right_mask,
        g.main_sweep_modes);
}

// Sends the global state once and then one object for each of the 24 voices. main_l and main_r are
// printed in hex here, from the global state, while debug_cmd_spu_status prints them in decimal
// from its other record.
void debug_cmd_spu_voices(int id, const char*) {
    SpuGlobalDebugState g{};
    spu_get_global_state(&g);
    char head[kEntryBuffer * 2];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\","
                  "\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\",\"koff\":\"0x%06X\","
                  "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
                  "\"active_mask\":\"0x%06X\",\"voices\":[",
                  id, g.spucnt, g.main_volume_l, g.main_volume_r, g.kon_latch, g.koff_latch,
                  g.pitch_mod, g.noise, g.reverb_send, g.end_flags, g.active_voices);
    std::string text = head;
    for (int v = 0; v < kSpuVoices; ++v) {
        // A fresh zeroed record for each voice, so nothing carries over from the one before.
        SpuVoiceDebugState s{};
        spu_get_voice_state(v, &s);
        char entry[kEntryBuffer * 2];
        // The keys do not follow the field names: phase is the record's counter, env its level and
        // env_phase its phase. start and loop are register values scaled to bytes, while cur_addr
        // and repeat_addr are printed as they are stored.
        std::snprintf(entry, sizeof entry,
                      "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\","
                      "\"pitch\":\"0x%04X\",\"start\":\"0x%05X\",\"loop\":\"0x%05X\","
                      "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
                      "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
                      "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,"
                      "\"vol_cur_r\":%d}",
                      v ? "," : "", v, s.active, s.volume_l, s.volume_r, s.pitch,
                      static_cast<unsigned>(s.start) * kSpuAddressUnit,
                      static_cast<unsigned>(s.repeat_reg) * kSpuAddressUnit, s.adsr_lo, s.adsr_hi,
                      s.address, s.repeat, s.block_flags, s.position, s.counter, s.level, s.phase,
                      s.current_volume_l, s.current_volume_r);
        text += entry;
    }
    debug_server_send_line((text + "]}").c_str());
}
