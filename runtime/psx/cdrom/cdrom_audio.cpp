// Disc audio for the SPU's CD input: XA-ADPCM sectors met during a data stream and CD-DA sectors
// played by Play, both through the guest's volume matrix and the Mute flag.
#include "psx/cdrom/cdrom_state.h"
#include "psx/cdrom/cdrom_xa.h"
#include "psx/disc/disc_iso.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu_rings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Prediction weights in 64ths for the newest and the older sample, indexed by the filter number:
// filter 1 adds 60/64 of the newest sample.
constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

int16_t clamp16(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

int32_t decode_nibble(uint8_t nibble, int range, int filter, int32_t* h) {
    // Moving the nibble to the top of a signed byte and back extends its sign: 9 becomes 0x90,
    // then -7.
    int32_t s = static_cast<int32_t>(static_cast<int8_t>(nibble << 4)) >> 4;
    // A larger range means a smaller step: range 8 turns -7 into -112. Ranges above 12 scale by 1.
    s *= 1 << std::max(12 - range, 0);
    // Adding 32 rounds the division by 64. Filter 2 with history 1000 and 900 adds (115000 - 46800
    // + 32) >> 6 = 1066.
    s += (kK0[filter] * h[0] + kK1[filter] * h[1] + 32) >> 6;
    // The history keeps the clamped value, because the next prediction must start from the sample
    // that was output.
    const int32_t c = clamp16(s);
    h[1] = h[0];
    h[0] = c;
    return c;
}

// Reports runs of more than 63 silent frames to the audio trace.
void report_silence(const int16_t* frames, int count, int32_t lba, uint32_t extra) {
    int run = 0, first = 0;
    // Runs one step past the last frame, which counts as not silent, so that a run reaching the
    // end is reported too.
    for (int i = 0; i <= count; ++i) {
        const bool silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (silent) {
            if (run++ == 0) first = i;
            continue;
        }
        // Length goes in bits 0-13 and first frame in bits 14-27: 100 silent frames from frame 5
        // give 0x14064. The caller's extra sits above them.
        if (run > 63)
            audio_trace_event(9, lba,
                              static_cast<uint32_t>(std::min(run, 0x3FFF)) |
                                  ((static_cast<uint32_t>(first) << 14) & 0x0FFFC000u) | extra);
        run = 0;
    }
}

} // namespace

// Decodes 18 groups of 128 bytes, each with a 16-byte header and 28 rows of 4 bytes. Mono gives 18
// * 8 * 28 = 4032 frames and stereo half of that, so out needs room for 4032 stereo frames. The
// history is read and updated so that the next sector continues the waveform.
int xa_decode_adpcm(const uint8_t* user, bool stereo, XaHistory& hist, int16_t* out) {
    int frames = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t* grp = user + g * 128;
        if (!stereo) {
            for (int unit = 0; unit < 8; ++unit) {
                const uint8_t param = grp[4 + unit];
                const int range = param & 0x0F, filter = (param >> 4) & 3;
                for (int j = 0; j < 28; ++j) {
                    // Two mono units share a byte column: unit 5 reads column 2 and takes the high
                    // nibble.
                    const uint8_t b = grp[16 + unit / 2 + 4 * j];
                    const uint8_t nib = (unit & 1) ? b >> 4 : b & 0x0F;
                    const int16_t s =
                        static_cast<int16_t>(decode_nibble(nib, range, filter, hist.l));
                    out[2 * frames] = s;
                    out[2 * frames + 1] = s;
                    ++frames;
                }
            }
        } else {
            for (int pair = 0; pair < 4; ++pair) {
                const uint8_t pl = grp[4 + 2 * pair], pr = grp[5 + 2 * pair];
                for (int j = 0; j < 28; ++j) {
                    const uint8_t b = grp[16 + pair + 4 * j];
                    out[2 * frames] = static_cast<int16_t>(
                        decode_nibble(b & 0x0F, pl & 0x0F, (pl >> 4) & 3, hist.l));
                    out[2 * frames + 1] = static_cast<int16_t>(
                        decode_nibble(b >> 4, pr & 0x0F, (pr >> 4) & 3, hist.r));
                    ++frames;
                }
            }
        }
    }
    // Mono advances only the left history; copying it keeps both channels equal.
    if (!stereo) {
        hist.r[0] = hist.l[0];
        hist.r[1] = hist.l[1];
    }
    return frames;
}

// Linear interpolation to 44100 Hz, with p as the position between two input frames in 44100ths.
// At 37800, 2016 frames become 2352; at 18900, 4032 become 9408. Output stops at
// kXaMaxOutputFrames.
int xa_resample(const int16_t* in, int frames, int rate, int16_t* out) {
    int i = 0, n = 0;
    int32_t p = 0;
    while (i < frames && n < kXaMaxOutputFrames) {
        // The last frame has no successor here and is interpolated with itself.
        const int next = i + 1 < frames ? i + 1 : i;
        for (int c = 0; c < 2; ++c) {
            const int32_t a = in[2 * i + c], b = in[2 * next + c];
            out[2 * n + c] = static_cast<int16_t>(a + (b - a) * p / 44100);
        }
        ++n;
        p += rate;
        while (p >= 44100) {
            p -= 44100;
            ++i;
        }
    }
    return n;
}

// vol holds left to left, left to right, right to left and right to right, with 128 as full
// volume: 64 turns 1000 into 500. The straight setting returns early. The sum of both inputs can
// exceed 16 bits, hence the clamp.
void cd_apply_volume(int16_t* frames, int count, const uint8_t vol[4]) {
    if (vol[0] == 128 && vol[1] == 0 && vol[2] == 0 && vol[3] == 128) return;
    for (int i = 0; i < count; ++i) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((vol[0] * l) >> 7) + ((vol[2] * r) >> 7));
        frames[2 * i + 1] = clamp16(((vol[1] * l) >> 7) + ((vol[3] * r) >> 7));
    }
}

namespace {

// Room for one sector's samples on their way to the SPU; nothing in it outlives a call.
struct CdromAudioScratch {
    int16_t source[4032 * 2];
    int16_t output[kXaMaxOutputFrames * 2];
    int16_t frames[588 * 2];
};
CdromAudioScratch g_audio_scratch;

} // namespace

namespace cdrom_internal {

void xa_reset() {
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
    g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 255;
    g_cd.xa_stream_active = 0;
}

void audio_reset_state() {
    xa_reset();
    g_cd.xa_data_end_pending = 0;
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_lba = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
    g_cd.cdda_sectors_played = 0;
}

// Decodes one XA sector and sends it to the SPU. False means nothing was played, because the
// filter rejected it or its coding is not handled.
bool xa_route_sector(const uint8_t* raw, int32_t lba) {
    const uint8_t file = raw[16], channel = raw[17], coding = raw[19];
    if ((g_cd.mode_reg & 0x08) && (file != g_cd.filter_file || channel != g_cd.filter_channel)) {
        trace_cdrom('a', 0, coding | static_cast<uint32_t>(file) << 16 | channel << 8, 0);
        return false;
    }
    const int rate_code = (coding >> 2) & 3;
    // Only the two defined sample rates and 4-bit samples pass, as the decoder reads nibbles.
    if (rate_code >= 2 || (coding & 0x30)) {
        trace_cdrom('X', 0, channel << 8 | static_cast<uint32_t>(file) << 16 | coding, 0);
        return false;
    }
    // Sectors of one stream continue each other's history. A change of file, channel or coding
    // starts from silence, since the old samples would predict the new sound wrongly.
    if (!g_cd.xa_stream_active || file != g_cd.xa_stream_file ||
        channel != g_cd.xa_stream_channel || coding != g_cd.xa_stream_coding) {
        g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
        g_cd.xa_stream_file = file;
        g_cd.xa_stream_channel = channel;
        g_cd.xa_stream_coding = coding;
        g_cd.xa_stream_active = 1;
    }
    auto& source = g_audio_scratch.source;
    auto& output = g_audio_scratch.output;
    XaHistory hist{{g_cd.xa_hist_l[0], g_cd.xa_hist_l[1]}, {g_cd.xa_hist_r[0], g_cd.xa_hist_r[1]}};
    const int frames = xa_decode_adpcm(raw + 24, coding & 1, hist, source);
    std::memcpy(g_cd.xa_hist_l, hist.l, sizeof hist.l);
    std::memcpy(g_cd.xa_hist_r, hist.r, sizeof hist.r);
    report_silence(source, frames, lba, 0);
    const int count = xa_resample(source, frames, rate_code == 0 ? 37800 : 18900, output);
    // Volume follows resampling; the second silence report carries bit 28 to tell its output from
    // the decoded source.
    cd_apply_volume(output, count, g_cd.cd_decode_vol);
    report_silence(output, count, lba, 0x10000000u);
    spu_cd_audio_push(output, count);
    trace_cdrom('A', 0,
                static_cast<uint32_t>(file) << 24 | static_cast<uint32_t>(channel) << 16 |
                    static_cast<uint32_t>(coding) << 8 | ((count / 32) & 0xFF),
                0);
    return true;
}

void cdda_start(int track, int32_t lba) {
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = lba;
    // The first sector plays a full sector period after the start, the same step cdda_play adds
    // per sector.
    g_cd.cdda_delay = 451584;
}

void cdda_stop() {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
}

// Posts an INT1 position report on every tenth frame of a second. If an earlier interrupt is still
// unacknowledged, the report is dropped, not postponed.
static void cdda_report(const int16_t* frames) {
    const int32_t a = std::max(g_cd.cdda_lba + 150, 0);
    const int32_t t = a % 4500 % 75;
    if (t % 10 != 0 || g_cd.irq_flag != 0) return;
    const int32_t start =
        static_cast<int32_t>(iso_cdda_track_start_lba(g_cd.iso_handle, g_cd.cdda_track));
    g_cd.response_read = g_cd.response_count = 0;
    respond(g_cd.stat_reg);
    respond(bcd(g_cd.cdda_track));
    respond(g_cd.cdda_lba >= start ? 1 : 0);
    // Frames 10, 30, 50 and 70 report time within the track, marked by 0x80 on the seconds, so 12
    // seconds reads 0x92. The others report disc time: a = 4745 gives minute 1, second 3, frame
    // 0x20.
    if ((t / 10) & 1) {
        const int32_t d = std::abs(g_cd.cdda_lba - start);
        respond(bcd(d / 4500));
        respond(static_cast<uint8_t>(bcd(d / 75 % 60) + 0x80));
        respond(bcd(d % 75));
    } else {
        respond(bcd(a / 4500));
        respond(bcd(a / 75 % 60));
        respond(static_cast<uint8_t>((t / 10) << 4));
    }
    int32_t peak = 0;
    for (int i = 0; i < 588; ++i)
        peak = std::max(peak, std::abs(static_cast<int32_t>(frames[2 * i])));
    // The magnitude of -32768 is 32768; the cap keeps bit 15 of the peak clear.
    peak = std::min(peak, 0x7FFF);
    respond(static_cast<uint8_t>(peak & 0xFF));
    respond(static_cast<uint8_t>(peak >> 8));
    set_irq(1);
    finish_irq();
}

// True while playback goes on past the current sector.
static bool cdda_track_continues() {
    if (!g_cd.iso_handle) return false;
    const int count = iso_cdda_track_count(g_cd.iso_handle);
    const int t = g_cd.cdda_track;
    uint32_t end = 0;
    // A track ends where the next one's pregap begins; the last track ends with the disc audio.
    if (t > 0 && t < count)
        end = iso_cdda_track_pregap_lba(g_cd.iso_handle, t + 1);
    else
        end = iso_cdda_sector_count(g_cd.iso_handle);
    if (end == 0 || static_cast<int64_t>(g_cd.cdda_lba) < end) return true;
    // Without auto-pause (mode bit 1), playback runs on into a following audio track, and this
    // check itself advances the track number.
    if (!(g_cd.mode_reg & 0x02) && t < count && iso_cdda_track_is_audio(g_cd.iso_handle, t + 1)) {
        ++g_cd.cdda_track;
        return true;
    }
    return false;
}

void cdda_play(uint32_t elapsed) {
    const bool due = static_cast<int64_t>(elapsed) >= g_cd.cdda_delay;
    // due was decided from the full step; limiting the subtraction keeps the signed countdown in
    // range.
    g_cd.cdda_delay -= static_cast<int32_t>(std::min<uint32_t>(elapsed, 0x3FFFFFFF));
    if (!due) return;
    int played = 0;
    auto& frames = g_audio_scratch.frames;
    // Catches up on a long step. A delay of 100000 and a step of 1000000 leave -900000, so two
    // sectors play and 3168 cycles remain. After 16 sectors the leftover backlog is dropped below.
    while (g_cd.cdda_playing && g_cd.cdda_delay < 1 && played < 16) {
        if (!g_cd.iso_handle || g_cd.cdda_lba < 0 ||
            !iso_read_cdda_sector(g_cd.iso_handle, static_cast<uint32_t>(g_cd.cdda_lba),
                                  reinterpret_cast<uint8_t*>(frames), sizeof frames))
            std::memset(frames, 0, sizeof frames);
        // The report comes before mute and volume, so its peak reflects the disc's samples. Muted
        // sectors are still pushed as silence and keep position and timing going.
        if (g_cd.mode_reg & 0x04) cdda_report(frames);
        if (g_cd.cd_muted) std::memset(frames, 0, sizeof frames);
        cd_apply_volume(frames, 588, g_cd.cd_decode_vol);
        spu_cd_audio_push(frames, 588);
        ++g_cd.cdda_sectors_played;
        trace_cdrom('d', 0, static_cast<uint32_t>(g_cd.cdda_lba),
                    static_cast<uint8_t>(g_cd.cdda_track));
        g_cd.cdda_delay += 451584;
        ++g_cd.cdda_lba;
        ++played;
        if (!cdda_track_continues()) {
            cdda_stop();
            g_cd.stat_reg &= 0x7F;
            // Set after cdda_stop, which clears this flag.
            g_cd.cdda_data_end_pending = 1;
            deliver_cdda_data_end();
        }
    }
    if (g_cd.cdda_playing && g_cd.cdda_delay < 1) g_cd.cdda_delay = 451584;
}

void post_cdda_data_end() {
    g_cd.cdda_data_end_pending = 0;
    // Discards any unread response so that INT4 comes with the status byte alone.
    g_cd.response_read = g_cd.response_count = 0;
    respond(g_cd.stat_reg);
    set_irq(4);
    finish_irq();
}

} // namespace cdrom_internal
