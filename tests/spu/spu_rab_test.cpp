// The rate-adaptive resampling buffer.
#include "psx/spu/rab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Equal input and output rates make the nominal step 1, so that what the tests see comes from the
// fade, the correction or the buffer's fill.
RabConfig config(double target = 20) {
    RabConfig c;
    rab_config_defaults(&c);
    c.input_rate = 44100;
    c.output_rate = 44100;
    c.target_ms = target;
    return c;
}

// Frees the buffer at scope exit, also when a failed ASSERT leaves the test early.
struct Buffer {
    RabState s{};
    explicit Buffer(const RabConfig& c) { EXPECT_EQ(rab_init(&s, &c), 0); }
    ~Buffer() { rab_free(&s); }
};

std::vector<int16_t> constant(int frames, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(frames) * 2, value);
}

} // namespace

TEST(SpuRab, BadParametersReturnTheirCodes) {
    RabState s{};
    RabConfig c = config();
    EXPECT_EQ(rab_init(nullptr, &c), 1);
    EXPECT_EQ(rab_init(&s, nullptr), 1);
    struct Case {
        void (*edit)(RabConfig&);
        int code;
    };
    const Case cases[] = {
        {[](RabConfig& x) { x.channels = 3; }, 2},    {[](RabConfig& x) { x.channels = 0; }, 2},
        {[](RabConfig& x) { x.taps = 31; }, 3},       {[](RabConfig& x) { x.taps = 2; }, 3},
        {[](RabConfig& x) { x.phases = 8; }, 4},      {[](RabConfig& x) { x.output_rate = 0; }, 5},
        {[](RabConfig& x) { x.input_rate = -1; }, 5},
    };
    for (const Case& k : cases) {
        RabConfig bad = config();
        k.edit(bad);
        EXPECT_EQ(rab_init(&s, &bad), k.code);
    }
    RabConfig d;
    rab_config_defaults(&d);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.taps, 32);
    EXPECT_EQ(d.phases, 512);
    EXPECT_DOUBLE_EQ(d.target_ms, 180);
    EXPECT_DOUBLE_EQ(d.correction_limit, 0.005);
}

TEST(SpuRab, SilentUntilTheTargetThenPassesDc) {
    Buffer b(config(20));
    std::vector<int16_t> out(2 * 256);
    rab_pull(&b.s, out.data(), 256);
    for (int16_t v : out)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(b.s.running, 0);

    const auto in = constant(882 - 1, 8000); // just under 20 ms
    // The 20 ms target is 882 frames at 44,100 Hz. With 881 pushed the pull stays silent; with 981
    // it starts.
    rab_push(&b.s, in.data(), 881);
    rab_pull(&b.s, out.data(), 16);
    EXPECT_EQ(b.s.running, 0);
    rab_push(&b.s, in.data(), 100);
    rab_pull(&b.s, out.data(), 256);
    EXPECT_EQ(b.s.running, 1);
    // After the 3 ms fade-in (133 frames) a DC input comes out unchanged.
    EXPECT_NEAR(out[2 * 255], 8000, 2);
    EXPECT_NEAR(out[2 * 255 + 1], 8000, 2);
    EXPECT_LT(out[0], 200);
}

TEST(SpuRab, ErrorIsZeroOnlyInsideTheDeadband) {
    // At 1,000 Hz one frame is one millisecond, so fills land exactly on the band's edges.
    for (const auto& [fill_ms, moves] : {std::pair{20.5, false}, std::pair{21.0, true},
                                         std::pair{19.0, true}, std::pair{30.0, true}}) {
        RabConfig c = config(20);
        c.input_rate = c.output_rate = 1000;
        Buffer b(c);
        const int frames = static_cast<int>(fill_ms);
        const auto in = constant(frames, 100);
        rab_push(&b.s, in.data(), frames);
        // Placing the read position by hand gives fractional fills: 20 frames written and a
        // position of -0.5 make 20.5 ms. Setting running skips the wait for the target. The band
        // is 1 ms wide on either side and its edges, 19.0 and 21.0, count as outside.
        b.s.read_pos = frames - fill_ms;
        b.s.running = 1;
        std::vector<int16_t> out(2);
        rab_pull(&b.s, out.data(), 1);
        EXPECT_DOUBLE_EQ(b.s.stats.fill_ms, fill_ms);
        EXPECT_EQ(b.s.smoothed_error != 0, moves) << fill_ms;
    }
}

TEST(SpuRab, UnderrunHoldsFadesAndWaitsForTheTarget) {
    Buffer b(config(10));
    const auto in = constant(500, 10000);
    // 500 frames are past the 441 of the 10 ms target, so playback starts, then runs dry within
    // the 1,000 asked for and counts one underrun.
    rab_push(&b.s, in.data(), 500);
    std::vector<int16_t> out(2 * 1000);
    rab_pull(&b.s, out.data(), 1000);
    RabStats st;
    rab_get_stats(&b.s, &st);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(b.s.running, 0);
    EXPECT_EQ(out[2 * 999], 0); // faded to zero after 3 ms of holding
    rab_pull(&b.s, out.data(), 100);
    rab_get_stats(&b.s, &st);
    EXPECT_EQ(st.underruns, 1u); // not running: no further underruns
    rab_push(&b.s, in.data(), 441);
    rab_pull(&b.s, out.data(), 10);
    EXPECT_EQ(b.s.running, 1);
}

TEST(SpuRab, OverflowKeepsTheNewestCapacityMinusOne) {
    Buffer b(config(20));
    const int64_t cap = b.s.capacity;
    const auto in = constant(static_cast<int>(cap + 500), 1);
    // One push larger than the ring: capacity - 1 frames stay and 501 are surplus, but the
    // overflow count is half - 1 lower because of where reading starts.
    rab_push(&b.s, in.data(), static_cast<int>(cap + 500));
    RabStats st;
    rab_get_stats(&b.s, &st);
    // The read position starts half a filter behind the first frame.
    EXPECT_EQ(static_cast<int64_t>(st.overflow_frames), cap + 500 - (cap - 1) - (b.s.half - 1));
    EXPECT_NEAR(rab_fill_ms(&b.s), (cap - 1) * 1000.0 / 44100, 1e-9);
}

TEST(SpuRab, CorrectionIsLimitedInSizeAndSpeed) {
    RabConfig c = config(20);
    // Room for 400 ms lets the 300 ms (13,230 frames) pushed below stay in the buffer.
    c.capacity_floor_ms = 400;
    Buffer b(c);
    const auto in = constant(44100 / 100 * 30, 100); // 300 ms: far above the target
    rab_push(&b.s, in.data(), 44100 / 100 * 30);
    std::vector<int16_t> out(2 * 441);
    double last = 0;
    for (int i = 0; i < 100; ++i) { // one second of 10 ms pulls
        rab_pull(&b.s, out.data(), 441);
        RabStats st;
        rab_get_stats(&b.s, &st);
        EXPECT_LE(std::fabs(st.correction), 0.005 + 1e-12);
        // The correction may change by 0.0075 per second, 0.000075 per 10 ms pull, so reaching
        // 0.005 takes at least 67 of the 100 pulls.
        EXPECT_LE(std::fabs(st.correction - last), 0.0075 * 0.01 + 1e-12);
        last = st.correction;
        // Pushing back as many frames as were pulled keeps the fill far above the target; at the
        // limit about 2 extra frames leave per pull.
        rab_push(&b.s, out.data(), 441);
    }
    EXPECT_NEAR(last, 0.005, 1e-12); // steered towards draining, at the limit
}

TEST(SpuRab, ResumeAfterSinkCrossfadesFromTheLastFrame) {
    Buffer b(config(10));
    const auto loud = constant(882, 20000);
    rab_push(&b.s, loud.data(), 882);
    std::vector<int16_t> out(2 * 10);
    rab_pull(&b.s, out.data(), 10);
    ASSERT_EQ(b.s.running, 1);
    const double step = rab_resume_after_sink(&b.s);
    EXPECT_DOUBLE_EQ(step, 1.0);
    // 3 ms at 44,100 Hz is 132.3 frames, cut to 132.
    EXPECT_EQ(b.s.xfade_len, 132);
    const auto quiet = constant(200, 0);
    // The blend is written into the ring as frames are pushed: the first new slot still holds the
    // old level of 20000, the middle one is part way down, and slot 132 holds the pushed zero
    // unblended.
    const uint64_t at = b.s.written;
    rab_push(&b.s, quiet.data(), 200);
    const float* ring = b.s.ring;
    const auto slot = [&](uint64_t i) { return ring[(i % b.s.capacity) * 2]; };
    EXPECT_FLOAT_EQ(slot(at), 20000.0f / 32768.0f);
    EXPECT_GT(slot(at + 66), 0.1f);
    EXPECT_FLOAT_EQ(slot(at + 132), 0.0f);

    // Not running: resuming stops and clears the crossfade.
    Buffer idle(config(10));
    rab_resume_after_sink(&idle.s);
    EXPECT_EQ(idle.s.xfade_left, 0);
    EXPECT_EQ(idle.s.running, 0);
}
