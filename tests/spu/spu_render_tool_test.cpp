// spu-render end to end: an ADPCM sine played by one voice comes out as a clean tone at the
// frequency its pitch gives, and a busy mix of every voice feature renders to the same bytes as
// it always has.
#include "spu_test_util.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kPeriod = 56;    // samples per cycle of the recorded sine
constexpr double kPitch = 0.5; // pitch register 0x0800
constexpr double kRate = 44100.0;

// Runs the tool through the shell with its error output merged in, and puts the exit status in
// front as "ok: " or "failed: ", so one string comparison checks both. Callers quote the paths in
// args themselves.
std::string run(const std::string& args) {
    std::string out;
    FILE* pipe = popen(("'" SPU_RENDER_PATH "' " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buf[256];
    while (std::fgets(buf, sizeof(buf), pipe))
        out += buf;
    const int status = pclose(pipe);
    return (status == 0 ? "ok: " : "failed: ") + out;
}

// Accepts only a file whose data chunk starts at offset 36, that is a 44-byte header; otherwise
// the result is empty and fails the caller's size check.
std::vector<int16_t> read_wav_left(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> left;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0)
        return left;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4) {
        int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        left.push_back(s);
    }
    return left;
}

// Correlates x with one frequency. For a sine of amplitude A over N samples the result is about A
// * A * N / 4, so the caller's factor 2 / N turns it into the sine's mean square, A * A / 2.
double power_at(const std::vector<double>& x, double hz) {
    double re = 0, im = 0;
    const double w = 2 * std::numbers::pi * hz / kRate;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * n);
        im -= x[n] * std::sin(w * n);
    }
    return (re * re + im * im) / static_cast<double>(x.size());
}

// A deterministic script that touches every voice feature: random ADPCM blocks with end and
// loop flags, voices keyed on and off with random pitches (zero included), envelopes and volume
// sweeps, pitch modulation, noise, reverb, the interrupt address, and advances from one frame
// to thousands.
std::string busy_mix_script() {
    // A fixed, non-zero seed; a zero state would stay zero. Adding, removing or moving a call to
    // next changes the values after it, and with them the script and the expected hash.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&](uint32_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state % bound);
    };
    constexpr uint32_t kBase = 0x1F801C00, kSampleBase = 0x1000, kBlocks = 400;
    // Voices 5, 11, 17 and 23 are never written or keyed on: the voice after each is modulated
    // by a silent neighbour.
    constexpr uint32_t kSilentEvery = 6, kSilentVoices = 0x820820;
    std::string out;
    auto write = [&](uint32_t offset, uint32_t value) {
        char line[64];
        std::snprintf(line, sizeof line, "write 0x%X 0x%X\n", kBase + offset, value & 0xFFFF);
        out += line;
    };
    // One time in three the full fixed level, one in three a value with bit 15 clear, otherwise
    // bit 15 is set for a sweep.
    auto volume = [&] {
        const uint32_t pick = next(3);
        return pick == 0 ? 0x3FFFu : pick == 1 ? next(0x8000) : 0x8000 | next(0x8000);
    };
    // A random block's address in 8-byte units: block 3 is at 0x1030 and gives 0x206.
    auto sample = [&] { return (kSampleBase + next(kBlocks) * 16) / 8; };
    write(0x1AA, 0x8000 | (next(2) << 7) | next(2) | (next(16) << 10) | (next(4) << 8));
    write(0x180, volume());
    write(0x182, volume());
    write(0x184, next(0x10000));
    write(0x186, next(0x10000));
    // The reverb area starts at 0xE000 or above (0x1C00 * 8), clear of the samples, which end at
    // 0x2900.
    write(0x1A2, 0x1C00 + next(0x100));
    for (uint32_t i = 0; i < 32; ++i)
        write(0x1C0 + 2 * i, next(0x10000));
    // The transfer address has to be set before the dma-words lines, which then fill memory block
    // after block from 0x1000.
    write(0x1A6, kSampleBase / 8);
    static const uint32_t kFlags[] = {0, 0, 0, 2, 6, 4, 1, 3, 7};
    for (uint32_t block = 0; block < kBlocks; ++block) {
        // A header below 0x50 keeps the filter in its upper half to 0 to 4, the five that exist.
        uint8_t b[16] = {static_cast<uint8_t>(next(0x50)), static_cast<uint8_t>(kFlags[next(9)])};
        for (int k = 2; k < 16; ++k)
            b[k] = static_cast<uint8_t>(next(256));
        out += "dma-words";
        for (int k = 0; k < 16; k += 4) {
            char word[16];
            // The top byte is cast before its shift so that 0x80 and above do not run into the
            // sign bit of int.
            std::snprintf(word, sizeof word, " 0x%X",
                          b[k] | b[k + 1] << 8 | b[k + 2] << 16 |
                              static_cast<uint32_t>(b[k + 3]) << 24);
            out += word;
        }
        out += "\n";
    }
    write(0x1A4, sample());
    static const uint32_t kAdvances[] = {768, 768 * 3, 768 * 100, 768 * 2000};
    for (int step = 0; step < 60; ++step) {
        for (uint32_t n = next(8); n > 0; --n) {
            uint32_t voice = next(24);
            if (voice % kSilentEvery == kSilentEvery - 1) continue; // a silent voice
            voice *= 16;
            static const uint32_t kPitches[] = {0, 0x1000, 0x3FFF, 0xFFFF};
            write(voice + 0, volume());
            write(voice + 2, volume());
            write(voice + 4, next(2) ? kPitches[next(4)] : next(0x4000));
            write(voice + 6, sample());
            write(voice + 8, next(0x10000));
            write(voice + 10, next(0x10000));
            write(voice + 14, sample());
        }
        // The first register of each pair covers voices 0 to 15 and the second voices 16 to 23,
        // hence the bounds 0x10000 and 0x100.
        for (uint32_t reg = 0x190; reg <= 0x198; reg += 4) // modulation, noise, reverb sends
            if (next(4) == 0) {
                write(reg, next(0x10000) | (reg == 0x190 ? 0x1040u : 0u)); // after 5 and 11
                write(reg + 2, next(0x100));
            }
        for (uint32_t reg = 0x188; reg <= 0x18C; reg += 4) // key on, key off
            if (next(2) == 0) {
                const uint32_t keys = next(1u << 24) & ~kSilentVoices;
                write(reg, keys);
                write(reg + 2, keys >> 16);
            }
        char line[32];
        // Four steps in five, on average, advance by whole frames; the others by 1 to 3,840,000
        // cycles, usually ending inside a frame.
        std::snprintf(line, sizeof line, "advance %u\n",
                      next(5) < 4 ? kAdvances[next(4)] : 1 + next(768 * 5000));
        out += line;
    }
    return out;
}

// FNV-1a over a file's bytes.
uint64_t file_hash(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint64_t h = 0xCBF29CE484222325ull;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise set the upper
    // bits of the hash's operand.
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
        h = (h ^ static_cast<uint8_t>(*it)) * 0x100000001B3ull;
    return h;
}

} // namespace

TEST(SpuRenderTool, BusyMixRendersTheSameBytes) {
    const fenwarp_test::TempDir dir("spu-render-mix");
    // The temporary stream closes at the end of the statement, so the script is written out before
    // the tool opens it.
    std::ofstream(dir / "mix.txt") << busy_mix_script();
    const std::string wav = (dir / "mix.wav").string();
    ASSERT_EQ(run("'" + (dir / "mix.txt").string() + "' '" + wav + "'").rfind("ok: ", 0), 0u);
    EXPECT_EQ(file_hash(wav), 0x58C41CD94378AD9Aull) << std::hex << file_hash(wav);
}

TEST(SpuRenderTool, AdpcmSineIsACleanToneAtItsPitch) {
    const fenwarp_test::TempDir dir("spu-render-sine");
    // Ten cycles of 56 samples are 560, exactly 20 ADPCM blocks of 28, so the loop joins without a
    // jump in phase.
    std::vector<int16_t> sine(kPeriod * 10);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] =
            static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / kPeriod)));
    const std::vector<uint8_t> adpcm = spu_test::encode_adpcm(sine, true);
    std::ofstream(dir / "sine.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(adpcm.data()),
               static_cast<std::streamsize>(adpcm.size()));
    // 33,868,800 cycles are 44,100 frames of 768, one second of sound. The start address 0x0200 is
    // the transfer address the sine was loaded at.
    std::ofstream(dir / "sine.txt") << "# one voice playing a looped ADPCM sine at half speed\n"
                                       "write 0x1F801DA6 0x0200   # transfer address 0x1000\n"
                                       "dma sine.bin\n"
                                       "write 0x1F801D80 0x3FFF\n"
                                       "write 0x1F801D82 0x3FFF\n"
                                       "write 0x1F801C00 0x3FFF\n"
                                       "write 0x1F801C02 0x3FFF\n"
                                       "write 0x1F801C04 0x0800\n"
                                       "write 0x1F801C06 0x0200\n"
                                       "write 0x1F801C08 0x000F\n"
                                       "write 0x1F801C0A 0x1FC0\n"
                                       "write 0x1F801DAA 0x8000\n"
                                       "write 0x1F801D88 0x0001\n"
                                       "advance 33868800\n";
    const std::string wav = (dir / "out.wav").string();
    ASSERT_EQ(run("'" + (dir / "sine.txt").string() + "' '" + wav + "'"),
              "ok: spu-render: 44100 frames\n");
    const std::vector<int16_t> left = read_wav_left(wav);
    ASSERT_EQ(left.size(), 44100u);

    // Skips the first 0.1 s, which holds the voice's start, and keeps 32,768 frames.
    std::vector<double> x(left.begin() + 4410, left.begin() + 4410 + 32768);
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    double total = 0;
    for (double& v : x) {
        // Without the mean taken off, a constant offset would count in the total and lower the
        // tone's share.
        v -= mean;
        total += v * v;
    }
    total /= static_cast<double>(x.size());
    const double expected_hz = kRate * kPitch / kPeriod; // 393.75 Hz
    ASSERT_GT(total, 1e6);                               // clearly audible

    // The strongest frequency on a 1 Hz grid from 50 Hz to 3 kHz is the expected one.
    double best_hz = 0, best = 0;
    // The grid has 393 and 394 but not 393.75, hence the tolerance of 1 Hz.
    for (double hz = 50; hz <= 3000; hz += 1) {
        const double p = power_at(x, hz);
        if (p > best) {
            best = p;
            best_hz = hz;
        }
    }
    EXPECT_NEAR(best_hz, expected_hz, 1.0);

    // A pure tone's power is all in its own frequency: residual below -30 dB.
    const double tone = 2 * power_at(x, expected_hz) / static_cast<double>(x.size());
    EXPECT_GT(tone / total, 0.999) << "tone " << tone << " total " << total;
}

TEST(SpuRenderTool, BadScriptsFailWithTheLine) {
    const fenwarp_test::TempDir dir("spu-render-bad");
    // A valid first line shows that the number in the message is the failing line's.
    std::ofstream(dir / "bad.txt") << "write 0x1F801DAA 0x8000\nfrobnicate 1\n";
    EXPECT_EQ(run("'" + (dir / "bad.txt").string() + "' '" + (dir / "o.wav").string() + "'"),
              "failed: spu-render: " + (dir / "bad.txt").string() +
                  ": line 2: unknown command frobnicate\n");
    std::ofstream(dir / "missing.txt") << "dma nothing-here.bin\n";
    EXPECT_EQ(run("'" + (dir / "missing.txt").string() + "' '" + (dir / "o.wav").string() + "'")
                  .rfind("failed: spu-render: ", 0),
              0u);
    EXPECT_EQ(run("").rfind("failed: usage: spu-render SCRIPT OUT.wav", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "o.wav"));
}
