// HD FMV lookups in process: a found frame keeps its serial while it stays the same, the report's
// snprintf semantics, and a shutdown after which the next lookup starts the pack again.
#include "host_base/host_png.h"
#include "psx/content/fmv_hd.h"
#include "support/test_support_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A bound for the workers' decode of a frame on a loaded machine.
constexpr auto kDecodeBound = std::chrono::seconds(30);

constexpr int kSide = 16;
constexpr uint32_t kBlack = 0xFF000000u;

// One movie of one black source frame whose HD frame is a red 16 x 16 PNG.
class FmvLookup : public ::testing::Test {
  protected:
    void SetUp() override {
        fenwarp_test::write_file(pack_ / "liste.txt", "m1\n");
        std::vector<uint8_t> index(64 + 64 + 4, 0);
        std::memcpy(index.data(), "FMVHD003", 8);
        const uint32_t header[] = {1, 8, 8, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1000};
        std::memcpy(index.data() + 8, header, sizeof header);
        fenwarp_test::write_bytes(pack_ / "m1" / "index.bin", index);
        std::vector<uint8_t> red;
        for (int i = 0; i < kSide * kSide; ++i)
            red.insert(red.end(), {255, 0, 0, 255});
        std::filesystem::create_directories(pack_ / "m1" / "frames");
        std::FILE* f = std::fopen((pack_ / "m1" / "frames" / "000000.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(png_write_channels(f, red.data(), kSide, kSide, 4));
        std::fclose(f);
        ASSERT_EQ(setenv("PSX_FMV_HD_DIR", pack_.path().c_str(), 1), 0);
    }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
    }
    // Looks up until a frame comes (the workers decode meanwhile) or a loaded machine's bound
    // passed.
    int look(FmvHdFrame& out) {
        const auto deadline = std::chrono::steady_clock::now() + kDecodeBound;
        for (;;) {
            const int found = gpu_fmv_hd_lookup(source_.data(), kSide, kSide, 0, &moment_, &out);
            if (found || std::chrono::steady_clock::now() >= deadline) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::string report() {
        char buf[512];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    fenwarp_test::TempDir pack_{"fmv-lookup"};
    std::vector<uint32_t> source_ = std::vector<uint32_t>(kSide * kSide, kBlack);
    FmvTimeline moment_{1000, 1, 0, 1, 5, 15, 1};
};

TEST_F(FmvLookup, AFoundFrameKeepsItsSerialWhileUnchanged) {
    FmvHdFrame first{}, again{};
    ASSERT_EQ(look(first), 1);
    EXPECT_EQ(first.width, kSide);
    EXPECT_EQ(first.height, kSide);
    EXPECT_EQ(std::vector<uint8_t>(first.pixels, first.pixels + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
    moment_.guest_cycle += 1000;
    ASSERT_EQ(look(again), 1);
    EXPECT_EQ(again.serial, first.serial);
    // Null arguments and sizes outside 1..16384 find nothing.
    EXPECT_EQ(gpu_fmv_hd_lookup(nullptr, kSide, kSide, 0, &moment_, &again), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(source_.data(), kSide, kSide, 0, &moment_, nullptr), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(source_.data(), 0, kSide, 0, &moment_, &again), 0);
    EXPECT_NE(report().find("\"hd_frames\":"), std::string::npos);
}

TEST_F(FmvLookup, ReportIsCutLikeSnprintf) {
    FmvHdFrame frame{};
    ASSERT_EQ(look(frame), 1);
    const std::string whole = report();
    char small[8];
    EXPECT_EQ(gpu_fmv_hd_debug_json(small, sizeof small), static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(small), whole.substr(0, 7));
    EXPECT_EQ(gpu_fmv_hd_debug_json(nullptr, 0), static_cast<int>(whole.size()));
}

TEST_F(FmvLookup, ShutdownLetsTheNextLookupStartAgain) {
    FmvHdFrame frame{};
    ASSERT_EQ(look(frame), 1);
    gpu_fmv_hd_shutdown();
    EXPECT_EQ(report().rfind("\"init\":0,\"enabled\":0,\"movies\":0", 0), 0u) << report();
    ASSERT_EQ(look(frame), 1);
    EXPECT_EQ(frame.serial, 1u);
    EXPECT_EQ(report().rfind("\"init\":1,\"enabled\":1,\"movies\":1", 0), 0u) << report();
}

} // namespace
