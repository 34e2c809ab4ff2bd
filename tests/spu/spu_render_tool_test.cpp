// spu-render end to end: an ADPCM sine played by one voice comes out as a clean tone at the
// frequency its pitch gives.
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

double power_at(const std::vector<double>& x, double hz) {
    double re = 0, im = 0;
    const double w = 2 * std::numbers::pi * hz / kRate;
    for (size_t n = 0; n < x.size(); ++n) {
        re += x[n] * std::cos(w * n);
        im -= x[n] * std::sin(w * n);
    }
    return (re * re + im * im) / static_cast<double>(x.size());
}

} // namespace

TEST(SpuRenderTool, AdpcmSineIsACleanToneAtItsPitch) {
    const fs::path dir = fenwarp_test::make_temp_dir("spu-render-sine");
    std::vector<int16_t> sine(kPeriod * 10);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] =
            static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / kPeriod)));
    const std::vector<uint8_t> adpcm = spu_test::encode_adpcm(sine, true);
    std::ofstream(dir / "sine.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(adpcm.data()),
               static_cast<std::streamsize>(adpcm.size()));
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

    std::vector<double> x(left.begin() + 4410, left.begin() + 4410 + 32768);
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    double total = 0;
    for (double& v : x) {
        v -= mean;
        total += v * v;
    }
    total /= static_cast<double>(x.size());
    const double expected_hz = kRate * kPitch / kPeriod; // 393.75 Hz
    ASSERT_GT(total, 1e6);                               // clearly audible

    // The strongest frequency on a 1 Hz grid from 50 Hz to 3 kHz is the expected one.
    double best_hz = 0, best = 0;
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
    fs::remove_all(dir);
}

TEST(SpuRenderTool, BadScriptsFailWithTheLine) {
    const fs::path dir = fenwarp_test::make_temp_dir("spu-render-bad");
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
    fs::remove_all(dir);
}
