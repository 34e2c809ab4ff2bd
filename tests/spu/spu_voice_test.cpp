// The voice engine: ADPCM decoding, the interpolation table, pitch, envelopes and end flags.
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_snapshot.h"
#include "psx/spu/spu_voice.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace spu_test;

namespace {

SpuVoiceDebugState voice(int v) {
    SpuVoiceDebugState s;
    spu_get_voice_state(v, &s);
    return s;
}

void frames(uint32_t n) {
    advance(768ull * n);
    spu_catch_up();
}

// Voice v at `start` (bytes) with the given pitch and ADSR, keyed on.
void key_on(uint32_t v, uint32_t start, uint16_t pitch, uint16_t adsr_lo = 0x000F,
            uint16_t adsr_hi = 0x1FC0) {
    spu_write(voice_reg(v, 0), 0x3FFF);
    spu_write(voice_reg(v, 2), 0x3FFF);
    spu_write(voice_reg(v, 4), pitch);
    spu_write(voice_reg(v, 6), start / 8);
    spu_write(voice_reg(v, 8), adsr_lo);
    spu_write(voice_reg(v, 10), adsr_hi);
    spu_write(v < 16 ? kKonLo : kKonLo + 2, 1u << (v % 16));
}

} // namespace

// Every filter, shifts up to the largest (and past it), headers past the last filter, with data
// that holds every nibble and histories that push the filtered samples past 16 bits.
TEST(SpuAdpcm, HeaderSelectsShiftAndFilter) {
    struct Case {
        uint8_t header;
        int shift;
        int filter;
        int16_t h1, h2;
    };
    const int f0[5] = {0, 60, 115, 98, 122};
    const int f1[5] = {0, 0, -52, -55, -60};
    const Case cases[] = {
        {0x4D, 12, 4, 100, -50},     {0xC5, 5, 0, 100, -50},       {0x00, 0, 0, 100, -50},
        {0x2F, 12, 2, 100, -50},     {0x10, 0, 1, 32000, 32000},   {0x31, 1, 3, -32000, 30000},
        {0x45, 5, 4, 32767, -32768}, {0x2C, 12, 2, -32768, 32767}, {0x5F, 12, 0, 5, 5},
        {0x33, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = constant_block(c.header, 0, 0x3);
        for (int k = 0; k < 14; ++k)
            b[2 + k] = static_cast<uint8_t>(k * 0x4B + 0x17);
        int16_t out[28];
        int16_t h1 = c.h1, h2 = c.h2;
        spu_decode_adpcm_block(b.data(), out, h1, h2);
        int e1 = c.h1, e2 = c.h2;
        for (int k = 0; k < 28; ++k) {
            const int byte = b[2 + k / 2];
            const int nibble = k % 2 == 0 ? byte & 0xF : byte >> 4;
            const int n = nibble >= 8 ? nibble - 16 : nibble;
            int s = ((n * 4096) >> c.shift) + ((f0[c.filter] * e1 + f1[c.filter] * e2 + 32) >> 6);
            s = std::clamp(s, -32768, 32767);
            e2 = e1;
            e1 = s;
            ASSERT_EQ(out[k], s) << "header " << int(c.header) << " sample " << k;
        }
        EXPECT_EQ(h1, static_cast<int16_t>(e1));
        EXPECT_EQ(h2, static_cast<int16_t>(e2));
    }
}

TEST(SpuGauss, TableHasTheKnownEntriesAndRowSums) {
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(spu_gauss_table[i], -1);
    EXPECT_EQ(spu_gauss_table[255], 4807);
    EXPECT_EQ(spu_gauss_table[256], 4871);
    EXPECT_EQ(spu_gauss_table[511], 22963);
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[i] + spu_gauss_table[255 - i] + spu_gauss_table[256 + i] +
                        spu_gauss_table[511 - i];
        EXPECT_NEAR(sum, 32640, 1) << i;
    }
    EXPECT_EQ(spu_gauss_table[0] + spu_gauss_table[255] + spu_gauss_table[256] +
                  spu_gauss_table[511],
              32640);
}

TEST(SpuVoice, PitchIsLimitedToFourSamplesPerFrame) {
    reset();
    spu_write(kCtrl, 0x8000);
    key_on(0, 0x1000, 0x5000);
    key_on(1, 0x1000, 0x4000);
    frames(20);
    EXPECT_EQ(voice(0).address, voice(1).address);
    EXPECT_EQ(voice(0).position, voice(1).position);
    EXPECT_EQ(voice(0).address, 0x1000u + 3 * 16); // 80 samples: blocks 0..2 fetched
}

TEST(SpuVoice, PitchZeroStaysOnTheFirstBlock) {
    reset();
    spu_write(kCtrl, 0x8000);
    key_on(0, 0x2000, 0);
    frames(100);
    EXPECT_EQ(voice(0).address, 0x2010u);
    EXPECT_EQ(voice(0).position, 0);
    EXPECT_EQ(voice(0).active, 1);
}

TEST(SpuVoice, AttackHoldsAtTheTopForOneFrameThenDecays) {
    reset();
    spu_write(kCtrl, 0x8000);
    upload(0x1000, constant_block(0x00, 0x00, 0x1));
    key_on(0, 0x1000, 0, 0x000F, 0x1FC0);
    const int want_level[] = {14336, 28672, 32767, 16383};
    const int want_phase[] = {0, 0, 0, 2};
    for (int f = 0; f < 4; ++f) {
        frames(1);
        EXPECT_EQ(voice(0).level, want_level[f]) << f;
        EXPECT_EQ(voice(0).phase, want_phase[f]) << f;
        EXPECT_EQ(spu_read(voice_reg(0, 12)), want_level[f]);
    }
    frames(50); // sustain rate 127 never moves
    EXPECT_EQ(voice(0).level, 16383);
}

TEST(SpuVoice, EndWithoutRepeatFlagsThenStopsTheVoice) {
    reset();
    spu_write(kCtrl, 0x8000);
    upload(0x3000, constant_block(0x00, 0x01, 0x2));
    key_on(4, 0x3000, 0x4000);
    frames(1);
    EXPECT_EQ(spu_read(0x1F801D9C) & 0x10, 0x10);
    EXPECT_EQ(voice(4).active, 1);
    frames(6); // 28 samples consumed
    EXPECT_EQ(voice(4).active, 1);
    frames(1);
    EXPECT_EQ(voice(4).active, 0);
    EXPECT_EQ(voice(4).level, 0);

    // A key-on clears the end flag.
    key_on(4, 0x3000, 0x4000);
    EXPECT_EQ(spu_read(0x1F801D9C) & 0x10, 0);
}

TEST(SpuVoice, KeyOffOfAnInactiveVoiceDoesNothing) {
    reset();
    const uint64_t before = spu_event_total();
    spu_write(kKoffLo, 0x0001);
    EXPECT_EQ(spu_event_total(), before);
    EXPECT_EQ(voice(0).phase, 0);

    spu_write(kCtrl, 0x8000);
    key_on(0, 0x1000, 0x1000);
    spu_write(kKoffLo, 0x0001);
    EXPECT_EQ(voice(0).phase, 3);
    SpuEventRecord ev[2];
    ASSERT_EQ(spu_event_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].kind, 1);
    EXPECT_EQ(ev[1].kind, 2);
}

TEST(SpuVoice, PitchModulationOfVoiceZeroIsIgnored) {
    reset();
    spu_write(kCtrl, 0x8000);
    upload(0x1000, constant_block(0x00, 0x02, 0x7));
    spu_write(0x1F801D90, 0x0001);
    key_on(0, 0x1000, 0x1000);
    key_on(2, 0x1000, 0x1000);
    frames(30);
    EXPECT_EQ(voice(0).address, voice(2).address);
    EXPECT_EQ(voice(0).position, voice(2).position);
}

TEST(SpuSweep, RateSevenBitsOfOnesNeverMoves) {
    SpuVolumeSweep s{1234, 0};
    for (int i = 0; i < 100000; ++i)
        spu_sweep_step(s, 0x807F);
    EXPECT_EQ(s.level, 1234);
    // A fast linear increase climbs and stops at the top.
    SpuVolumeSweep up{0, 0};
    for (int i = 0; i < 10; ++i)
        spu_sweep_step(up, 0x8000);
    EXPECT_EQ(up.level, 0x7FFF);
    // Fixed mode never steps.
    SpuVolumeSweep fixed{500, 0};
    spu_sweep_step(fixed, 0x0123);
    EXPECT_EQ(fixed.level, 500);
}

// Voice volume sweeps step on every frame in which any voice plays, whether or not their own
// voice sounds, and stand still while no voice does.
TEST(SpuSweep, VoiceSweepsMoveWhileAnyVoicePlays) {
    struct Case {
        const char* name;
        int keyed;        // voice keyed on, or -1 for none
        uint16_t pitch;   // the keyed voice's pitch
        bool sweeps_move; // some voice is live through the run
    };
    const Case cases[] = {
        {"no voice plays", -1, 0, false},
        {"another voice plays", 0, 0x1000, true},
        {"the sweeping voice plays", 5, 0x1000, true},
        {"another voice walks sound RAM silently", 9, 0x0800, true},
    };
    constexpr uint16_t kSweepUp = 0x8000 | 0x30; // linear increase, moderate rate
    constexpr uint16_t kSweepDown = 0x8000 | 0x2000 | 0x30;
    constexpr uint32_t kFrames = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        spu_write(kCtrl, 0x8000);
        upload(0x1000, constant_block(0x00, 0x00, 0x3));
        upload(0x1010, constant_block(0x00, 0x03, 0x3));
        if (c.keyed >= 0) key_on(static_cast<uint32_t>(c.keyed), 0x1000, c.pitch);
        if (c.keyed == 9) {
            // Released at once: silent, but its pitch keeps it walking sound RAM.
            spu_write(kKoffLo, 1u << 9);
            frames(50);
            ASSERT_EQ(voice(9).active, 0);
        }
        spu_write(voice_reg(5, 0), 0x2000);
        spu_write(voice_reg(5, 2), 0x2000);
        spu_write(voice_reg(5, 0), kSweepUp);
        spu_write(voice_reg(5, 2), kSweepDown);
        frames(kFrames);
        SpuVolumeSweep up{0x4000, 0}, down{0x4000, 0};
        for (uint32_t i = 0; c.sweeps_move && i < kFrames; ++i) {
            spu_sweep_step(up, kSweepUp);
            spu_sweep_step(down, kSweepDown);
        }
        EXPECT_EQ(static_cast<int16_t>(spu_read(0x1F801E00 + 5 * 4)), up.level);
        EXPECT_EQ(static_cast<int16_t>(spu_read(0x1F801E02 + 5 * 4)), down.level);
    }
}

// A voice that was never keyed on but has a pitch walks sound RAM from address 0, where the
// capture buffers are written frame by frame; each block it fetches holds the words written by
// the frames before the fetch. Frame 0's CD word lands in the first block's flags byte.
TEST(SpuVoice, SilentVoiceFetchesSeeTheCaptureWritesOfEarlierFrames) {
    struct Case {
        const char* name;
        uint16_t first_cd_word; // frame 0's left CD sample: header byte, then flags byte
        bool end_flag;
    };
    const Case cases[] = {
        {"loop end written by frame 0", 0x0100, true},
        {"no flags written", 0x0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        spu_write(kCtrl, 0x8000);
        std::vector<int16_t> cd(2 * 64, 0);
        cd[0] = static_cast<int16_t>(c.first_cd_word);
        spu_cd_audio_push(cd.data(), 64);
        spu_write(voice_reg(5, 4), 0x4000); // four samples a frame: the first fetch in frame 7
        frames(64);
        EXPECT_EQ(((spu_read(0x1F801D9C) >> 5) & 1) != 0, c.end_flag);
    }
}

namespace {

// Everything a run of the voices leaves that a program or a debugger can see.
struct VoicesRun {
    std::vector<int16_t> output;
    std::vector<SpuEventRecord> events;
    std::vector<SpuVoiceDebugState> voices;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> captures; // the capture buffers after each run of frames
    uint32_t parts[3];             // the snapshot section's digests: registers, voices, the rest
};

// Records compared byte for byte (their padding is zeroed where they are made).
template <typename T> bool same_records(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const T& x, const T& y) { return std::memcmp(&x, &y, sizeof x) == 0; });
}

// All 24 voices in every way a block mixes them: looped and one-shot samples (loop and end
// events), each envelope mode, capped and modulated pitches (a negative one too), noise, reverb
// sends and swept volumes, keyed off and on again, rendered in runs of one frame up to several
// blocks. An interrupt armed at an address nothing reaches makes the renderer mix frame by frame.
// The reverb's work area and whether it writes and sounds are the layout's, and so are whether
// the main volume sweeps and whether CD input plays for part of the run (into the reverb too).
struct ReverbLayout {
    const char* name;
    uint16_t base; // the work area's start register
    bool writes;
    uint16_t out_volume;
    uint16_t addresses; // every address register's value (0: the spread ones)
    bool main_sweeps = true;
    bool cd_input = false;
};

VoicesRun play_all_voices(bool frame_by_frame, const ReverbLayout& reverb) {
    reset();
    spu_write(0x1F801DA2, reverb.base);
    spu_write(kIrqAddr, 0x60000 / 8);
    spu_write(0x1F801D84, reverb.out_volume);
    spu_write(0x1F801D86, reverb.out_volume);
    for (uint32_t a = 0x1F801DC0; a < 0x1F801E00; a += 2)
        spu_write(a, (a * 0x9E37u) & 0x1FFF);
    if (reverb.addresses != 0)
        for (uint32_t a = 0x1F801DD4; a <= 0x1F801DFA; a += 2)
            spu_write(a, reverb.addresses);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, reverb.main_sweeps ? 0x8000 | 0x4000 | 0x20 : 0x6000); // a sweep up
    std::vector<int16_t> wave(28 * 24);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.21)));
    upload(0x1000, encode_adpcm(wave, true));
    upload(0x3000, encode_adpcm(std::vector<int16_t>(wave.begin(), wave.begin() + 28 * 5), false));
    // The noise clock steps every three or four frames.
    spu_write(kCtrl, 0xC000 | (reverb.writes ? 0x80 : 0) | 13 << 10 | 1 << 8 |
                         (frame_by_frame ? 0x40 : 0) | (reverb.cd_input ? 0x5 : 0));
    if (reverb.cd_input) {
        spu_write(0x1F801DB0, 0x5A00);
        spu_write(0x1F801DB2, 0xB300);
        // Enough for the first runs and part of the 2100 frames' first block.
        std::vector<int16_t> cd(2 * 2900);
        for (size_t i = 0; i < cd.size(); ++i)
            cd[i] = static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.013)));
        spu_cd_audio_push(cd.data(), static_cast<int>(cd.size() / 2));
    }
    const uint16_t adsr[][2] = {{0x000F, 0x1FC0}, {0x8F0F, 0xDFC0}, {0x3A44, 0x4F8A},
                                {0x7FFF, 0x1FFF}, {0x00F8, 0x8005}, {0x1234, 0xC0E5}};
    const uint16_t pitches[] = {0x1000, 0x0800, 0x4000, 0x5000, 0x0333, 0x2A00, 0xC000, 0x0100};
    for (uint32_t v = 0; v < 24; ++v) {
        const uint16_t vol_l = v % 5 == 2 ? 0x8000 | 0x2000 | 0x28 : 0x1800 + v * 0x100;
        const uint16_t vol_r = v % 7 == 3 ? 0x8000 | 0x1000 | 0x35 : 0x3000 - v * 0x80;
        spu_write(voice_reg(v, 0), vol_l);
        spu_write(voice_reg(v, 2), vol_r);
        spu_write(voice_reg(v, 4), pitches[v % 8]);
        spu_write(voice_reg(v, 6), (v % 3 == 1 ? 0x3000 : 0x1000) / 8);
        spu_write(voice_reg(v, 8), adsr[v % 6][0]);
        spu_write(voice_reg(v, 10), adsr[v % 6][1]);
        spu_write(voice_reg(v, 14), 0x1000 / 8); // a one-shot's end goes on into the loop
    }
    spu_write(0x1F801D90, 0xA4A6); // pitch modulation, voice 0's bit ignored
    spu_write(0x1F801D92, 0x0041);
    spu_write(0x1F801D94, 0x0810); // noise
    spu_write(0x1F801D96, 0x0002);
    spu_write(0x1F801D98, 0x5B3D); // reverb sends
    spu_write(0x1F801D9A, 0x00C3);
    // Voice 7 stays off without a pitch (walking from address 0 it would read the capture
    // buffers): voice 8's modulation has no voice before it.
    spu_write(voice_reg(7, 4), 0);
    spu_write(kKonLo, 0xFF7F);
    spu_write(kKonLo + 2, 0x00FF);
    VoicesRun run;
    const auto render = [&run](uint32_t n) {
        advance(768ull * n);
        spu_catch_up();
        const size_t at = run.output.size();
        run.output.resize(at + 2 * n);
        EXPECT_EQ(spu_output_pop(run.output.data() + at, n), n);
        run.captures.insert(run.captures.end(), spu_get_ram_ptr(), spu_get_ram_ptr() + 0x1000);
    };
    for (const uint32_t n : {1u, 37u, 735u, 2100u, 300u})
        render(n);
    spu_write(kKoffLo, 0x0F0F);
    spu_write(kKoffLo + 2, 0x0003);
    render(900);
    spu_write(kKonLo, 0x0101);
    spu_write(0x1F801D94, 0x0000); // noise off
    render(5000);
    run.events.resize(spu_event_total());
    run.events.resize(spu_event_get(run.events.data(), run.events.size()));
    for (uint32_t v = 0; v < 24; ++v)
        run.voices.push_back(voice(static_cast<int>(v)));
    run.ram.assign(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    spu_snapshot_part_digests(run.parts);
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0u) << "the interrupt never fired";
    return run;
}

// The two runs, by voice and frame by frame, leave the same sound, events, voices and sound RAM.
void expect_voice_by_voice_as_frame_by_frame(const ReverbLayout& layout) {
    const VoicesRun by_voice = play_all_voices(false, layout);
    const VoicesRun by_frame = play_all_voices(true, layout);
    ASSERT_EQ(by_voice.output.size(), by_frame.output.size());
    size_t differ = 0;
    while (differ < by_voice.output.size() && by_voice.output[differ] == by_frame.output[differ])
        ++differ;
    EXPECT_EQ(differ, by_voice.output.size()) << "first different sample";
    EXPECT_GT(std::count_if(by_voice.output.begin(), by_voice.output.end(),
                            [](int16_t s) { return s != 0; }),
              1000);
    EXPECT_EQ(by_voice.events.size(), by_frame.events.size());
    EXPECT_TRUE(same_records(by_voice.events, by_frame.events));
    EXPECT_GT(std::count_if(by_voice.events.begin(), by_voice.events.end(),
                            [](const SpuEventRecord& e) { return e.kind == 3 || e.kind == 4; }),
              20)
        << "loops and ends were logged";
    EXPECT_TRUE(same_records(by_voice.voices, by_frame.voices));
    EXPECT_TRUE(by_voice.ram == by_frame.ram) << "capture buffers and reverb area";
    EXPECT_TRUE(by_voice.captures == by_frame.captures) << "capture buffers along the way";
    // The registers differ only in the interrupt's; the reverb's, noise's and capture's state
    // are in the rest.
    EXPECT_EQ(by_voice.parts[1], by_frame.parts[1]) << "voices";
    EXPECT_EQ(by_voice.parts[2], by_frame.parts[2]) << "reverb, noise, capture and latches";
}

} // namespace

// Over the capture buffers a silent reverb without writes leaves the buffers to the block's end,
// while one that sounds reads them frame by frame (here voice 1's, right behind its writes).
TEST(SpuVoice, BlocksMixedVoiceByVoiceSoundAsFrameByFrame) {
    const ReverbLayout layouts[] = {
        {"writing work area from 0x70000", 0xE000, true, 0x2000, 0},
        {"silent reverb over the capture buffers", 0, false, 0, 0x800 / 8},
        {"sounding reverb over the capture buffers", 0, false, 0x2000, 0x800 / 8},
        {"silent reverb, fixed main volumes", 0xE000, false, 0, 0, false},
        {"silent reverb, fixed main volumes, CD input", 0xE000, false, 0, 0, false, true},
        {"sounding reverb, fixed main volumes, CD input", 0xE000, true, 0x2000, 0, false, true},
    };
    for (const ReverbLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        expect_voice_by_voice_as_frame_by_frame(layout);
    }
}