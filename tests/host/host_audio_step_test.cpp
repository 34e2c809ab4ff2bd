// The host audio step in the legacy queued mode on SDL's dummy audio driver: a test source in
// the SPU's output chain gives 10,000 on both channels, and what the step queues is read back
// from the paused stream.
#include "host/host_audio_step.h"
#include "host/host_turbo.h"
#include "host_base/host_volume.h"
#include "mods/api/mod_host_enh.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/sdl_audio.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_rings.h"
#include "psx_cycles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint64_t kFrameCycles = 768; // one 44.1 kHz output frame
constexpr int kSource = 10000;

void source(int16_t* frames, int count) {
    for (int i = 0; i < count * 2; ++i)
        frames[i] = kSource;
}

void advance_frames(uint64_t frames) {
    g_psx_cyc_batch = 0;
    psx_cycle_count += frames * kFrameCycles;
}

// The frames queued since the last call (left channel; the right must match).
std::vector<int16_t> take_left() {
    std::vector<int16_t> all(kSpuOutRingFrames * 2);
    const int bytes = psx_sdl_audio_take(g_sdl_audio.sdl_audio_device, all.data(), all.size() * 2);
    std::vector<int16_t> left;
    for (int i = 0; i + 1 < bytes / 2; i += 2) {
        EXPECT_EQ(all[i], all[i + 1]) << "frame " << i / 2;
        left.push_back(all[i]);
    }
    return left;
}

bool saw_unmute_event(uint64_t after) {
    std::vector<AudioTraceEvent> events(kAudioTraceEvents);
    const uint64_t n = audio_trace_events_get(events.data(), events.size());
    for (uint64_t i = 0; i < n; ++i)
        if (events[i].sequence >= after && events[i].type == 6 &&
            events[i].value == kAudioFadeFrames)
            return true;
    return false;
}

class HostAudioStep : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(audio_legacy_mode());
        g_psx_cyc_batch = 0;
        psx_cycle_count = 1'000'000;
        spu_set_pcm_overlay(source);
        spu_init();
        sdl_audio_startup(false, 0);
        ASSERT_NE(g_sdl_audio.sdl_audio_device, 0u);
        psx_sdl_audio_set_paused(g_sdl_audio.sdl_audio_device, 1);
    }
    static void TearDownTestSuite() {
        psx_sdl_audio_close();
        spu_set_pcm_overlay(nullptr);
    }
    void SetUp() override {
        host_volume_set(100);
        // A steady frame first, so no fade is pending, then nothing queued.
        advance_frames(735);
        host_audio_step(false, false, false);
        while (!take_left().empty()) {
        }
    }
    static std::vector<int16_t> steady_frame() {
        advance_frames(735);
        host_audio_step(false, false, false);
        return take_left();
    }
};

TEST_F(HostAudioStep, TheHostVolumeScalesASteadyFrame) {
    struct Case {
        int volume_adjust_from_100;
        int expected;
    };
    for (const Case c : {Case{0, 10000}, Case{-50, 5000}, Case{-150, 0}}) {
        SCOPED_TRACE(c.volume_adjust_from_100);
        host_volume_set(100);
        host_volume_adjust(c.volume_adjust_from_100);
        const std::vector<int16_t> pushed = steady_frame();
        ASSERT_FALSE(pushed.empty());
        for (int16_t s : pushed)
            ASSERT_EQ(s, c.expected);
    }
}

TEST_F(HostAudioStep, AnFmvSkipFadesOutStaysSilentAndFadesBackIn) {
    advance_frames(2000);
    host_audio_step(false, false, true);
    const std::vector<int16_t> fade = take_left();
    ASSERT_EQ(fade.size(), static_cast<size_t>(kAudioFadeFrames));
    const double last = static_cast<double>(fade.size() - 1);
    for (size_t k = 0; k < fade.size(); ++k) {
        const double linear = kSource * (last - static_cast<double>(k)) / last;
        ASSERT_NEAR(fade[k], std::trunc(linear), 1.0) << k;
    }
    EXPECT_EQ(fade.front(), kSource);
    EXPECT_EQ(fade.back(), 0);

    // Three more skip frames and the eight frames after them push nothing.
    for (int i = 0; i < 3 + 8; ++i) {
        advance_frames(735);
        host_audio_step(false, false, i < 3);
        ASSERT_TRUE(take_left().empty()) << i;
        EXPECT_EQ(g_sdl_audio.s_audio_gate, 1);
    }
    const uint64_t events = audio_trace_events_total();
    advance_frames(2000);
    host_audio_step(false, false, false);
    EXPECT_TRUE(saw_unmute_event(events));
    EXPECT_EQ(g_sdl_audio.s_audio_gate, 0);
    const std::vector<int16_t> rise = take_left();
    ASSERT_GE(rise.size(), static_cast<size_t>(kAudioFadeFrames));
    EXPECT_LT(rise.front(), 100);
    for (int k = 1; k < kAudioFadeFrames; ++k)
        ASSERT_GE(rise[k], rise[k - 1]) << k;
    EXPECT_LT(rise[kAudioFadeFrames - 1], kSource);
    for (size_t k = kAudioFadeFrames; k < rise.size(); ++k)
        ASSERT_EQ(rise[k], kSource) << k;
    EXPECT_EQ(g_sdl_audio.sdl_audio_fadein_left, 0);
}

TEST_F(HostAudioStep, WithoutADeviceTheFadeStillDrainsTheOutputAndMutes) {
    const uint32_t device = g_sdl_audio.sdl_audio_device;
    g_sdl_audio.sdl_audio_device = 0;
    advance_frames(1000);
    host_audio_step(false, false, true);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_sdl_audio.s_audio_gate, 1);
    g_sdl_audio.sdl_audio_device = device;
    EXPECT_TRUE(take_left().empty());
    // The mute runs its course: eight frames of hangover, then sound returns.
    for (int i = 0; i < 9; ++i) {
        advance_frames(735);
        host_audio_step(false, false, false);
    }
    EXPECT_EQ(g_sdl_audio.s_audio_gate, 0);
    take_left();
}

TEST_F(HostAudioStep, StatisticsOfTheLegacyQueue) {
    double fill = -1, target = -1, correction = -1;
    uint64_t underruns = 7, overflows = 7;
    int legacy = 0, rate = 0;
    EXPECT_EQ(
        psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate),
        1);
    EXPECT_EQ(fill, 0.0);
    EXPECT_EQ(target, 0.0);
    EXPECT_EQ(underruns, g_sdl_audio.g_legacy_underruns);
    EXPECT_EQ(overflows, 0u);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, 44100);
}

// With audio synchronisation on, fast-forward drops the sound it cannot play in time, except at
// exactly 1.0x, which plays at the normal rate; turbo sinking still applies there.
TEST_F(HostAudioStep, FastForwardAtOneTimesWithAudioSyncKeepsTheSound) {
    const double preference = g_host_turbo.fast_forward_preference;
    const struct {
        double speed;
        bool turbo;
        int turbo_sink;
        int sinking;
    } cases[] = {
        {1.0, false, 0, 0},
        {2.0, false, 0, 1},
        {1.0, true, 1, 1},
        {1.0, true, 0, 0},
    };
    psx_audio_sync_set_enabled(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.speed << "x turbo " << c.turbo << " sink " << c.turbo_sink);
        g_host_turbo.fast_forward_preference = c.speed;
        g_host_audio_sink.turbo_audio_sink_enabled = c.turbo_sink;
        advance_frames(735);
        host_audio_step(c.turbo, true, false);
        EXPECT_EQ(g_host_audio_sink.turbo_audio_sink_active, c.sinking);
        EXPECT_EQ(take_left().empty(), c.sinking == 1) << "what a sinking frame drops";
        // Back to normal frames until any fade-in after the sink has run out.
        for (int i = 0; i < 3; ++i)
            steady_frame();
    }
    psx_audio_sync_set_enabled(0);
    g_host_audio_sink.turbo_audio_sink_enabled = 0;
    g_host_turbo.fast_forward_preference = preference;
}

} // namespace
