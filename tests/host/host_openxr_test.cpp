// The OpenXR-facing state of a build without a session: the inactive status, the injected input
// and hands, the pose offset, the refused surfaces and the start-up load request.
#include "vr/host_openxr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Every ordered comparison with NaN is false, so a check that only rejects values beyond a limit
// would let it through. The refusal cases include it for that reason.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Switches the state off and drops any pose offset left by an earlier test. Injected input and
// hands are not cleared here, so the tests that inject them end by passing null.
class OpenXr : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_openxr_enable(0);
        psx_openxr_pose_clear();
    }
};

// A valid input in which some values are set but not marked active, so one read shows both what
// passes and what is held back.
PsxOpenXrInput full_input() {
    PsxOpenXrInput in{};
    in.size = kPsxOpenXrInputSize;
    in.focused = 1;
    // Only hand 0 is active, and this flag gates the sticks. Triggers, squeezes and buttons have
    // flags of their own, which is why hand 1's squeeze and buttons still come through.
    in.active[0] = 1;
    in.stick[0][0] = 0.5f;
    in.stick[1][1] = -0.25f;
    in.trigger[0] = 1.0f;
    in.trigger[1] = 0.5f;
    in.trigger_active[0] = 1;
    in.squeeze[1] = 0.75f;
    in.squeeze_active[1] = 1;
    in.buttons[0] = 0xF;
    // The mask keeps only the active buttons: 0xF & 0x5 reads back as 0x5.
    in.buttons_active[0] = 0x5;
    in.buttons[1] = 0x3;
    in.buttons_active[1] = 0x3;
    return in;
}

PsxOpenXrHands tracked_hands() {
    PsxOpenXrHands h{};
    h.size = kPsxOpenXrHandsSize;
    h.focused = 1;
    h.origin_valid = 1;
    // With the other three components zero, a w of 1 is the identity rotation and has the unit
    // length the check asks for.
    h.origin_orientation[3] = 1;
    for (PsxOpenXrHandPose& p : h.poses) {
        p.active = 1;
        p.flags = 3;
        p.orientation[3] = 1;
        p.position[2] = -0.5f;
    }
    // Keeps its flags, orientation and position, so the clearing of an inactive pose can be seen
    // in the result.
    h.poses[3].active = 0;
    return h;
}

} // namespace

TEST_F(OpenXr, SessionIsNeverActive) {
    // Enabling is refused and leaves enabled at 0, while disabling below succeeds.
    EXPECT_EQ(psx_openxr_enable(1), 0);
    PsxOpenXrStats stats{};
    psx_openxr_stats(&stats);
    EXPECT_STREQ(stats.stage, "not_compiled");
    EXPECT_EQ(stats.enabled, 0u);
    EXPECT_EQ(psx_openxr_enable(0), 1);
    EXPECT_EQ(psx_openxr_session_active(), 0);
    EXPECT_EQ(psx_openxr_begin(640, 480, 1.0), 0);
    EXPECT_EQ(psx_openxr_view(), 0);
    EXPECT_EQ(psx_openxr_quad(), 0);
    EXPECT_EQ(psx_openxr_end(1, nullptr), 0);
    // Works without a session. The two calls differ only in the third argument, and a 0 there
    // closes the gate.
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 1, 1), 1);
    EXPECT_EQ(psx_openxr_interp_gate(1, 1, 0, 1), 0);
    // Recentring and shutting down draw from one sequence, so the shutdown right after it returns
    // the next number.
    const uint64_t seq = psx_openxr_recenter();
    EXPECT_EQ(psx_openxr_shutdown(), seq + 1);
    psx_openxr_stats(&stats);
    EXPECT_STREQ(stats.stage, "not_compiled"); // shutdown keeps the rest of the stats
}

TEST_F(OpenXr, InputOverrideIsCheckedAndGated) {
    // Each spoil changes one field of an otherwise valid input, so a refusal can come from that
    // field alone. 16 is the first value past the four button bits, 0xF.
    struct Case {
        const char* what;
        void (*spoil)(PsxOpenXrInput&);
    } const refused[] = {
        {"trigger 1.5", [](PsxOpenXrInput& in) { in.trigger[0] = 1.5f; }},
        {"size 95", [](PsxOpenXrInput& in) { in.size = 95; }},
        {"stick NaN", [](PsxOpenXrInput& in) { in.stick[1][0] = static_cast<float>(kNaN); }},
        {"focused 2", [](PsxOpenXrInput& in) { in.focused = 2; }},
        {"buttons 16", [](PsxOpenXrInput& in) { in.buttons[1] = 16; }},
        {"squeeze active 2", [](PsxOpenXrInput& in) { in.squeeze_active[0] = 2; }},
    };
    for (const Case& c : refused) {
        PsxOpenXrInput in = full_input();
        c.spoil(in);
        EXPECT_EQ(psx_openxr_input_override(&in), 0) << c.what;
    }
    const PsxOpenXrInput in = full_input();
    ASSERT_EQ(psx_openxr_input_override(&in), 1);
    PsxOpenXrInput out{};
    // The reader must fill in the size before the call; a wrong one is refused, as the last check
    // of this test shows.
    out.size = kPsxOpenXrInputSize;
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.synthetic, 1u);
    EXPECT_FLOAT_EQ(out.stick[0][0], 0.5f);
    EXPECT_FLOAT_EQ(out.stick[1][1], 0.0f); // right hand inactive
    EXPECT_FLOAT_EQ(out.trigger[0], 1.0f);
    EXPECT_FLOAT_EQ(out.trigger[1], 0.0f); // trigger not active
    EXPECT_FLOAT_EQ(out.squeeze[1], 0.75f);
    EXPECT_EQ(out.buttons[0], 0x5u);
    EXPECT_EQ(out.buttons[1], 0x3u);
    const uint64_t first = out.sequence;
    PsxOpenXrInput unfocused = full_input();
    // The active flags stay as they were, so the zeros below come from the lost focus alone.
    unfocused.focused = 0;
    ASSERT_EQ(psx_openxr_input_override(&unfocused), 1);
    ASSERT_EQ(psx_openxr_input(&out), 1);
    // The second accepted override moves the sequence on by exactly one, and reading in between
    // adds nothing.
    EXPECT_EQ(out.sequence, first + 1);
    EXPECT_FLOAT_EQ(out.stick[0][0], 0.0f);
    EXPECT_FLOAT_EQ(out.trigger[0], 0.0f);
    EXPECT_FLOAT_EQ(out.squeeze[1], 0.0f);
    EXPECT_EQ(out.buttons[0] | out.buttons[1], 0u);
    PsxOpenXrInput snap{};
    // Takes a struct whose size is still 0, unlike psx_openxr_input, and reports the sequence of
    // the last read without advancing it.
    psx_openxr_input_snapshot(&snap);
    EXPECT_EQ(snap.sequence, out.sequence);
    // Null is a valid argument: it withdraws the injected input, and later reads are no longer
    // marked synthetic.
    EXPECT_EQ(psx_openxr_input_override(nullptr), 1);
    ASSERT_EQ(psx_openxr_input(&out), 1);
    EXPECT_EQ(out.synthetic, 0u);
    out.size = 95;
    EXPECT_EQ(psx_openxr_input(&out), 0);
}

TEST_F(OpenXr, HandsOverrideIsCheckedAndGated) {
    PsxOpenXrHands h = tracked_hands();
    h.origin_orientation[3] = std::sqrt(0.4);
    EXPECT_EQ(psx_openxr_hands_override(&h), 0); // squared length 0.4
    h = tracked_hands();
    // The rest of the pose stays valid, so 100.5 on a single axis is enough to refuse all the
    // hands.
    h.poses[1].position[0] = 100.5f;
    EXPECT_EQ(psx_openxr_hands_override(&h), 0);
    h = tracked_hands();
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    PsxOpenXrHands out{};
    out.size = kPsxOpenXrHandsSize;
    ASSERT_EQ(psx_openxr_hands(&out), 1);
    EXPECT_EQ(out.synthetic, 1u);
    EXPECT_EQ(out.poses[0].active, 1u);
    EXPECT_EQ(out.poses[3].flags, 0u); // an inactive pose is cleared
    h.origin_valid = 0;
    ASSERT_EQ(psx_openxr_hands_override(&h), 1);
    ASSERT_EQ(psx_openxr_hands(&out), 1);
    EXPECT_EQ(out.poses[0].active, 0u); // untracked: every pose is cleared
    ASSERT_EQ(psx_openxr_hands_override(nullptr), 1);
    ASSERT_EQ(psx_openxr_hands(&out), 1);
    EXPECT_EQ(out.synthetic, 0u);
    // With the injected hands withdrawn there is no sample to date, and the age reads -1.
    EXPECT_EQ(out.age_ms, -1);
    out.size = 0;
    EXPECT_EQ(psx_openxr_hands(&out), 0);
}

// The limits are inclusive on both sides: 10 and 90 pass, 10.01 and 90.5 do not.
TEST_F(OpenXr, PoseOffsetLimitsAndBob) {
    struct Case {
        double x;
        int accepted;
    } const offsets[] = {{10.0, 1}, {-10.0, 1}, {10.01, 0}, {kNaN, 0}};
    for (const Case& c : offsets)
        EXPECT_EQ(psx_openxr_pose_override(0, c.x, 0), c.accepted) << c.x;
    const Case pitches[] = {{90.0, 1}, {-90.0, 1}, {90.5, 0}, {kNaN, 0}};
    for (const Case& c : pitches)
        EXPECT_EQ(psx_openxr_pose_pitch_override(c.x), c.accepted) << c.x;
    // The accepted cases above left an offset of -10 and a pitch of -90 behind, which would show
    // in the sums below.
    psx_openxr_pose_clear();
    ASSERT_EQ(psx_openxr_pose_override(0.5, 0, 0), 1);
    ASSERT_EQ(psx_openxr_pose_pitch_override(90), 1);
    double lq[4] = {0, 0, 0, 1}, rq[4] = {0, 0, 0, 1};
    double lp[3] = {0, 0, 0}, rp[3] = {1, 1, 1};
    // The offset is added to both eyes, giving 0 + 0.5 and 1 + 0.5. A pitch of 90 degrees about x
    // turns the identity into (sin 45°, 0, 0, cos 45°), and both of those are sqrt(0.5).
    psx_openxr_pose_bob(lq, rq, lp, rp);
    EXPECT_DOUBLE_EQ(lp[0], 0.5);
    EXPECT_DOUBLE_EQ(rp[0], 1.5);
    EXPECT_NEAR(lq[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(lq[3], std::sqrt(0.5), 1e-12);
    psx_openxr_pose_clear();
    // With the offset cleared the call must leave its arguments alone: lp[0] stays at 0.5 and does
    // not reach 1.0.
    psx_openxr_pose_bob(lq, rq, lp, rp);
    EXPECT_DOUBLE_EQ(lp[0], 0.5);
}

TEST_F(OpenXr, SurfacesAreRefusedWithoutAFrame) {
    std::vector<uint32_t> pixels(4 * 4, 0xFF00FF00u);
    // Filled in completely, with a size, an identity orientation and 4 by 4 pixels, so that the
    // refusal is not down to a malformed surface.
    PsxOpenXrSurface s{};
    s.size = kPsxOpenXrSurfaceSize;
    s.width = s.height = 4;
    s.orientation[3] = 1;
    s.width_m = s.height_m = 1;
    s.pixels = pixels.data();
    for (uint32_t eye = 0; eye < 2; ++eye) {
        s.eye = eye;
        EXPECT_EQ(psx_openxr_surface(&s), 0);
        PsxOpenXrSurface out{};
        EXPECT_EQ(psx_openxr_surface_get(static_cast<int>(eye), &out), 0);
    }
    EXPECT_EQ(psx_openxr_surface(nullptr), 0);
    PsxOpenXrStats stats{};
    psx_openxr_stats(&stats);
    EXPECT_EQ(stats.surface_uploads, 0u);
}

TEST_F(OpenXr, LoadRequestsTakeConsecutiveNonZeroSerials) {
    openxr_ready_record_load_request(-1, "state_load_request_invalid");
    // Kept as a copy, so that recording the second request can't change it; the checks on first
    // further down depend on that.
    const OpenXrLoadRequest first = openxr_ready_load_request();
    openxr_ready_record_load_request(3, nullptr);
    const OpenXrLoadRequest& second = openxr_ready_load_request();
    EXPECT_EQ(second.serial, first.serial + 1);
    EXPECT_EQ(second.slot, 3);
    // A null error is stored as an empty string, so it can be read without a null check.
    EXPECT_STREQ(second.error, "");
    EXPECT_STREQ(first.error, "state_load_request_invalid");
    EXPECT_EQ(first.slot, -1);
    // UINT64_MAX + 1 wraps to 0, and 0 is skipped, so the serial after the largest one is 1.
    EXPECT_EQ(openxr_ready_next_serial(UINT64_MAX), 1u);
    EXPECT_EQ(openxr_ready_next_serial(0), 1u);
    EXPECT_EQ(openxr_ready_next_serial(41), 42u);
}
