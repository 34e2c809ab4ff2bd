// The float shadow renderer: its switch, its tap, its verifier and its CD bypass.
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_shadow.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace spu_test;

namespace {

// One voice playing a looped sine, as the render tool's test plays it.
void start_sine(uint16_t pitch) {
    // Ten whole periods of 56 samples fill exactly 20 ADPCM blocks of 28, so the loop joins
    // without a step in the waveform.
    std::vector<int16_t> sine(56 * 10);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] =
            static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 56)));
    upload(0x1000, encode_adpcm(sine, true));
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(voice_reg(0, 0), 0x3FFF);
    spu_write(voice_reg(0, 2), 0x3FFF);
    spu_write(voice_reg(0, 4), pitch);
    // The start address register counts in 8-byte units, so the sample at 0x1000 is written as
    // 0x200.
    spu_write(voice_reg(0, 6), 0x1000 / 8);
    spu_write(voice_reg(0, 8), 0x000F);
    spu_write(voice_reg(0, 10), 0x1FC0);
    spu_write(kCtrl, 0x8000);
    // Key-on comes last, once the sample and all the voice's registers are in place.
    spu_write(kKonLo, 1);
}

std::vector<int16_t> render(uint32_t frames) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(4096 * 2);
    // Works in whole chunks of 4096, so a count that is not a multiple is rounded up. Popping
    // after each chunk keeps a long render from overflowing the output ring.
    for (uint32_t done = 0; done < frames; done += 4096) {
        advance(768ull * 4096);
        spu_catch_up();
        const uint32_t n = spu_output_pop(chunk.data(), 4096);
        out.insert(out.end(), chunk.begin(), chunk.begin() + n * 2);
    }
    return out;
}

SpuShadowInfo info() {
    SpuShadowInfo i;
    spu_shadow_get_info(&i);
    return i;
}

} // namespace

TEST(SpuShadow, EnvironmentOverridesTheConfiguredChoice) {
    // A value inherited from the shell running the tests would override the first two checks.
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(true);
    EXPECT_TRUE(spu_shadow_enabled());
    spu_shadow_set_enabled(false);
    EXPECT_FALSE(spu_shadow_enabled());
    // With the variable set, the argument loses in both directions: "yes" enables despite false,
    // and "0" disables despite true.
    setenv("PSX_AUDIO_SHADOW", "yes", 1);
    spu_shadow_set_enabled(false);
    EXPECT_TRUE(spu_shadow_enabled());
    setenv("PSX_AUDIO_SHADOW", "0", 1);
    spu_shadow_set_enabled(true);
    EXPECT_FALSE(spu_shadow_enabled());
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(false);
}

TEST(SpuShadow, ProvesItselfOnAToneAndOnlyThenReplacesTheMix) {
    reset();
    start_sine(0x0800);
    // The reference run with the shadow off is 81,920 frames long, enough to cover the
    // 65,536-frame window and the 4096 frames compared after it.
    const std::vector<int16_t> plain = render(4096 * 20);

    spu_shadow_set_enabled(true);
    reset();
    start_sine(0x0800);
    const std::vector<int16_t> first = render(4096 * 16); // 65,536 frames: one window
    // Nothing changes before the window is judged (the block that completes it may already be
    // replaced).
    const size_t unjudged = (65536 - 2048) * 2;
    EXPECT_EQ(std::vector<int16_t>(first.begin(), first.begin() + unjudged),
              std::vector<int16_t>(plain.begin(), plain.begin() + unjudged));
    EXPECT_EQ(spu_shadow_tap_count(), kSpuShadowTapFrames);
    EXPECT_TRUE(spu_shadow_tap_buffer()[0].voices[0].valid);
    EXPECT_EQ(spu_shadow_tap_buffer()[0].enabled, 1);
    const SpuShadowInfo i = info();
    EXPECT_EQ(i.enabled, 1);
    EXPECT_EQ(i.proven, 1) << "correlation " << i.correlation << " ratio " << i.level_ratio;
    EXPECT_GT(i.correlation, 0.9f);
    EXPECT_NEAR(i.level_ratio, 1.0f, 0.15f);

    // Proven: the float mix now replaces the integer one, staying close to it.
    const std::vector<int16_t> later = render(4096);
    // Both runs start from a reset with the same writes, so the reference frames for the later
    // block begin right after the window's length.
    const std::vector<int16_t> canon(plain.begin() + first.size(),
                                     plain.begin() + first.size() + later.size());
    EXPECT_NE(later, canon);
    // Differing from the integer mix is not enough, since silence would differ too. The peak shows
    // that the tone is still there.
    double peak = 0;
    for (int16_t s : later)
        peak = std::max(peak, std::fabs(static_cast<double>(s)));
    EXPECT_GT(peak, 3000);
    spu_shadow_set_enabled(false);
    reset();
}

TEST(SpuShadow, SilenceNeverApproves) {
    spu_shadow_set_enabled(true);
    reset();
    spu_write(kCtrl, 0x8000);
    // 33 chunks are 135,168 frames, more than two full windows, so judging has had its chance and
    // still must not approve silence.
    render(4096 * 33);
    EXPECT_EQ(info().proven, 0);
    spu_shadow_set_enabled(false);
    reset();
}

TEST(SpuShadow, CdInputKeepsTheCanonicalMix) {
    spu_shadow_set_enabled(true);
    reset();
    spu_write(kCtrl, 0x8001);
    std::vector<int16_t> cd(2 * 1000, 500);
    spu_cd_audio_push(cd.data(), 1000);
    // Capture starts after the push, so the notice has to come from rendering. The exact
    // comparison also requires it to be printed once, not for each block.
    testing::internal::CaptureStderr();
    render(4096);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[spu_shadow] CD/XA input: canonical mix immediately\n");
    EXPECT_STREQ(info().reason, "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(info().proven, 0);
    spu_shadow_set_enabled(false);
    reset();
}
