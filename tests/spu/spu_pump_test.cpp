// The host audio stream and audio pump in the normal (resampler) mode, on SDL's dummy driver.
#include "platform/platform_sdl3.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/sdl_audio.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <vector>

using namespace spu_test;

namespace {

// Replaces rendered frames with a constant, both channels at 10000, so that any gain applied by
// the pump shows directly in what is pushed.
void constant_output(int16_t* frames, int count) {
    for (int i = 0; i < count * 2; ++i)
        frames[i] = 10000;
}

// One stream serves the whole suite and its counters run on from test to test, hence the before
// and after differences in the tests.
class SpuPump : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        reset();
        sdl_audio_startup(false, 180);
        ASSERT_NE(g_sdl_audio.sdl_audio_device, 0u) << SDL_GetError();
        ASSERT_TRUE(s_drc_ready);
        psx_sdl_audio_set_paused(g_sdl_audio.sdl_audio_device,
                                 1); // nothing pulls while the tests look
    }
    static void TearDownTestSuite() {
        // The device closes first because its callback pulls from s_drc.
        psx_sdl_audio_close();
        rab_free(&s_drc);
        spu_set_pcm_overlay(nullptr);
    }
    void SetUp() override {
        // Renders the time left over from the previous test and then throws the frames away;
        // flushing alone would let that time turn into frames in the next test.
        spu_catch_up();
        spu_output_flush();
        g_sdl_audio.sdl_audio_fadein_left = 0;
        g_sdl_audio.s_audio_gate = 0;
    }
    // Renders n frames of the constant test signal and pumps once; returns the frames the
    // resampling buffer received, as pushed samples (left channel).
    std::vector<float> pump_frames(uint32_t n) {
        spu_set_pcm_overlay(constant_output);
        spu_write(kCtrl, 0x8000);
        advance(768ull * n);
        // written is a running frame count, so the new frames sit from before up to it, wrapped by
        // capacity. The ring holds two floats per frame scaled to 1.0, and * 32768 turns them back
        // into sample values.
        const uint64_t before = s_drc.written;
        sdl_audio_pump(false);
        std::vector<float> got;
        for (uint64_t i = before; i < s_drc.written; ++i)
            got.push_back(s_drc.ring[(i % s_drc.capacity) * 2] * 32768.0f);
        spu_set_pcm_overlay(nullptr);
        return got;
    }
};

} // namespace

TEST_F(SpuPump, NormalModeIsChosenByZeroOrEmpty) {
    EXPECT_FALSE(sdl_audio_legacy_mode());
}

TEST_F(SpuPump, FiveThousandFramesDropTheOldestAndDeliverAFullBuffer) {
    // Of 5,000 frames, 2,048 reach the resampler and 2,952 are dropped, with an event of type 2
    // logged.
    advance(768 * 5000);
    const uint64_t pushed = s_drc.stats.frames_pushed;
    const uint64_t events = audio_trace_events_total();
    sdl_audio_pump(false);
    EXPECT_EQ(s_drc.stats.frames_pushed - pushed, 2048u);
    EXPECT_EQ(spu_output_available(), 0u);
    AudioTraceEvent ev;
    ASSERT_EQ(audio_trace_events_get(&ev, 1), 1u);
    EXPECT_GT(audio_trace_events_total(), events);
    EXPECT_EQ(ev.type, 2);
    EXPECT_EQ(ev.value, 2048);
}

TEST_F(SpuPump, SinkingDiscardsAndCounts) {
    // Sinking is not held to 2,048 frames: all 3,000 are counted and none is pushed.
    advance(768 * 3000);
    const uint64_t pushed = s_drc.stats.frames_pushed;
    const uint64_t sunk = g_sdl_audio.g_turbo_audio_sink_frames;
    sdl_audio_pump(true);
    EXPECT_EQ(s_drc.stats.frames_pushed, pushed);
    EXPECT_EQ(g_sdl_audio.g_turbo_audio_sink_frames - sunk, 3000u);
}

TEST_F(SpuPump, ResyncDiscardsWhatWasRenderedBefore) {
    // The 300 frames are due but not yet rendered when the flag is raised; the pump discards them
    // all the same.
    advance(768 * 300);
    g_sdl_audio.g_audio_cycle_resync = true;
    const uint64_t pushed = s_drc.stats.frames_pushed;
    sdl_audio_pump(false);
    EXPECT_EQ(s_drc.stats.frames_pushed, pushed);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_FALSE(g_sdl_audio.g_audio_cycle_resync);
    EXPECT_EQ(g_sdl_audio.g_audio_unmute_resync, 1);
}

TEST_F(SpuPump, FadeInGivesTheSameGainsHoweverThePumpsSplitIt) {
    g_sdl_audio.sdl_audio_fadein_left = kAudioFadeFrames;
    const std::vector<float> whole = pump_frames(kAudioFadeFrames);
    ASSERT_EQ(whole.size(), static_cast<size_t>(kAudioFadeFrames));
    EXPECT_EQ(whole.front(), 0.0f);
    EXPECT_EQ(g_sdl_audio.sdl_audio_fadein_left, 0);

    g_sdl_audio.sdl_audio_fadein_left = kAudioFadeFrames;
    std::vector<float> split;
    // 735 + 735 + 294 = 1,764 frames, the whole fade, so the gain has to carry on across pumps.
    for (uint32_t n : {735u, 735u, 294u}) {
        const std::vector<float> part = pump_frames(n);
        split.insert(split.end(), part.begin(), part.end());
    }
    ASSERT_EQ(split.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_NEAR(split[i], whole[i], 1.0f) << i;
    // Frame 882 is halfway through the 1,764, so a linear gain of 0.5 gives 5,000.
    EXPECT_NEAR(whole[882], 5000, 6);
    EXPECT_EQ(pump_frames(10).back(), 10000.0f);
}

TEST_F(SpuPump, MutedGateSuppressesOutputAndTheMidFramePump) {
    g_sdl_audio.s_audio_gate = 1;
    EXPECT_EQ(spu_output_suppressed(), 1);
    advance(768 * 100);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    g_sdl_audio.s_audio_gate = 0;
    EXPECT_EQ(spu_output_suppressed(), 0);
}

TEST_F(SpuPump, CallbackPullsFromTheBuffer) {
    // 259 bytes hold 64 whole frames of 4 bytes; the 3 left over do not make a frame.
    std::vector<uint8_t> bytes(4 * 64 + 3);
    const uint64_t pulled = s_drc.stats.frames_pulled;
    sdl_drc_callback(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(s_drc.stats.frames_pulled - pulled, 64u);
}
