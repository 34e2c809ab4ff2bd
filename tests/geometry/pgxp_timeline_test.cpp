// Session arming from settings, environment and mod requests; suspension; the geometry-correction
// cache; frame-generation sources and the post-effect projection record.
#include "host_base/host_frame_count.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr const char* kEnvNames[] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING",
                                     "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"};

// Arming reads process-wide settings, so each test starts and ends with the four variables unset
// and the session reset; a value set in the developer's shell would otherwise change the plans.
class PgxpArming : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : kEnvNames)
            unsetenv(name);
        psx_pgxp_session_reset();
    }
    void TearDown() override {
        for (const char* name : kEnvNames)
            unsetenv(name);
        psx_pgxp_session_reset();
        const PgxpSessionConfig off{};
        int32_t plan[kPgxpPlanWords] = {};
        psx_pgxp_session_arm(plan, &off, nullptr);
        // Arming with an empty config leaves the tolerance at -1 and the fallback off, so these
        // two values must be set after it, not before.
        pgxp_set_tolerance(0.5f);
        pgxp_set_position_fallback(1);
    }
};

TEST_F(PgxpArming, EnvironmentRequestsAndConfigCombine) {
    struct Case {
        const char* name;
        // A null pointer leaves the variable unset. An override touches one feature only: with CPU
        // mode forced to 0, the mod's texturing and culling requests still reach the plan.
        const char* env_cpu;
        const char* env_culling;
        bool mod_request;
        int32_t netplay;
        int32_t geometry, texture, cpu, culling;
    } cases[] = {
        {"env 0 beats a mod's CPU request", "0", nullptr, true, 0, 1, 1, 0, 1},
        {"env yes forces CPU mode", "yes", nullptr, false, 0, 1, 0, 1, 0},
        {"empty env is set and 0", "", nullptr, true, 0, 1, 1, 0, 1},
        {"netplay never culls", nullptr, "1", false, 1, 1, 0, 0, 0},
        {"env culling without netplay", nullptr, "1", false, 0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        if (c.env_cpu) setenv("PSX_PGXP_CPU_MODE", c.env_cpu, 1);
        if (c.env_culling) setenv("PSX_PGXP_CULLING", c.env_culling, 1);
        // Arming uses the request up. Nothing clears it at the end of a pass, yet the next case,
        // which makes none, must report 0.
        if (c.mod_request) pgxp_mod_request(1, 1, 1);
        PgxpSessionConfig config{};
        config.geometry_correction = 1;
        config.netplay = c.netplay;
        // The expected plan values are 0 or 1, so a slot that arming fails to write shows up as
        // -1.
        int32_t plan[kPgxpPlanWords] = {-1, -1, -1, -1};
        int32_t report[kPgxpReportWords] = {};
        psx_pgxp_session_arm(plan, &config, report);
        EXPECT_EQ(plan[0], c.geometry) << c.name;
        EXPECT_EQ(plan[1], c.texture) << c.name;
        EXPECT_EQ(plan[2], c.cpu) << c.name;
        EXPECT_EQ(plan[3], c.culling) << c.name;
        // The plan handed back and the state now in force are read separately, and they have to
        // agree.
        EXPECT_EQ(pgxp_cpu_mode(), c.cpu) << c.name;
        EXPECT_EQ(pgxp_culling(), c.culling) << c.name;
        EXPECT_EQ(report[7], c.mod_request ? 1 : 0) << c.name;
        EXPECT_EQ(report[11], c.netplay) << c.name;
        unsetenv("PSX_PGXP_CPU_MODE");
        unsetenv("PSX_PGXP_CULLING");
    }
}

// The has_ fields tell a missing setting from one set to zero. While they are 0, the values beside
// them are ignored, and -1 (no tolerance limit) and a fallback of 0 take their place.
TEST_F(PgxpArming, MissingSettingsMeanNoToleranceAndNoFallback) {
    PgxpSessionConfig config{};
    config.geometry_correction = 1;
    int32_t plan[kPgxpPlanWords] = {};
    psx_pgxp_session_arm(plan, &config, nullptr);
    EXPECT_EQ(pgxp_tolerance(), -1.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(pgxp_enabled(), 1) << "the widescreen engine's re-derivation switches tracking on";
    config.has_tolerance = 1;
    config.tolerance = 0.25f;
    config.has_position_fallback = 1;
    config.position_fallback = 1;
    psx_pgxp_session_arm(plan, &config, nullptr);
    EXPECT_EQ(pgxp_tolerance(), 0.25f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
}

TEST_F(PgxpArming, CorrectionsRequestCountsOnlyWithAModRequest) {
    PgxpSessionConfig config{};
    config.geometry_correction = 1;
    int32_t plan[kPgxpPlanWords] = {};
    psx_pgxp_session_request_corrections(0, 1);
    pgxp_mod_request(1, 0, 0);
    psx_pgxp_session_arm(plan, &config, nullptr);
    EXPECT_EQ(plan[0], 0) << "forced: the request's geometry, not the config's";
    EXPECT_EQ(plan[1], 1);
    // The first arming used up the mod request, so the next one has none behind it and geometry
    // comes from the config, though the corrections request asks for 0.
    psx_pgxp_session_request_corrections(0, 0);
    psx_pgxp_session_arm(plan, &config, nullptr);
    EXPECT_EQ(plan[0], 1) << "no mod request: the config decides";
}

TEST(PgxpSuspension, NestedSuspensionDefersInvalidationToTheLastEnd) {
    pgxp_set_enabled(1);
    const uint32_t generation = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    // The invalidation is held back while suspended. The generation steps at the end that brings
    // the depth to 0, not at the inner one, and it steps once.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), generation);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_test_generation(), generation);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_active(), 1);
    EXPECT_EQ(pgxp_test_generation(), generation + 1);
    EXPECT_EQ(pgxp_suppress_end(), 0) << "depth 0";
    const uint32_t before = pgxp_test_generation();
    pgxp_set_projection_tracking(!pgxp_projection_tracking());
    EXPECT_EQ(pgxp_test_generation(), before + 1) << "a tracking change invalidates";
    pgxp_set_projection_tracking(0);
    pgxp_set_enabled(0);
}

TEST(PgxpDiagnostics, TrianglesCountByPreciseVertices) {
    struct Case {
        // Number of the triangle's three vertices that had a precise position. A triangle with
        // some but not all of them counts as mixed, and -1 counts as native like 0.
        int precise;
        uint64_t PgxpStats::*counter;
    } cases[] = {{3, &PgxpStats::tri_precise},
                 {2, &PgxpStats::tri_mixed},
                 {1, &PgxpStats::tri_mixed},
                 {0, &PgxpStats::tri_native},
                 {-1, &PgxpStats::tri_native}};
    for (const Case& c : cases) {
        PgxpStats before{}, after{};
        pgxp_get_stats(&before);
        pgxp_note_triangle(c.precise);
        pgxp_get_stats(&after);
        EXPECT_EQ(after.*c.counter, before.*c.counter + 1) << c.precise;
    }
}

TEST(PgxpDiagnostics, HintRecordersKeepOnlyTheirWindow) {
    constexpr uint32_t kCode = 0x45444F43, kBox = 0x5F584F42;
    // Accepted addresses are word-aligned and lie below 0x800F8000; 0x800F7FFC is the last that
    // fits. An accepted hint returns its address with the low 16 bits cleared, a refused one
    // returns 0.
    EXPECT_EQ(psx_kv_note_wood_batch_ot(0x800F8000), 0u) << "outside the window";
    EXPECT_EQ(psx_kv_note_wood_batch_ot(0x800F0002), 0u) << "not word-aligned";
    EXPECT_EQ(psx_kv_note_wood_batch_ot(0x800F0100), 0x800F0000u);
    EXPECT_EQ(psx_kv_wood_batch_ot(), 0x800F0100u);
    psx_kv_note_wood_batch_ot_tagged(0x800F0200, kBox);
    EXPECT_EQ(psx_kv_wood_batch_ot(), 0x800F0200u);
    // The untagged hint that follows is newer but must not replace this one, so the tag decides
    // before the order of arrival does.
    psx_kv_note_wood_batch_ot_tagged(0x800F0300, kCode);
    psx_kv_note_wood_batch_ot(0x800F0400);
    EXPECT_EQ(psx_kv_wood_batch_ot(), 0x800F0300u) << "CODE comes first";
    EXPECT_EQ(psx_kv_note_sibling_ot_hint(0x800F7FFC), 0x800F0000u);
    EXPECT_EQ(psx_kv_sibling_ot_hint(), 0x800F7FFCu);
}

TEST(PgxpScope, ProjectiveScopeSwitchesTrackingForItsLength) {
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    PgxpProjectiveScope scope{};
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    // Opening it twice would save the already switched state as the one to restore, so the second
    // begin is refused.
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "already open";
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_EQ(scope.open, 0);
}

class GteTimeline : public ::testing::Test {
  protected:
    void SetUp() override {
        gte_geometry_correction_set(1);
        pgxp_set_position_fallback(1);
    }
    void TearDown() override {
        gte_geometry_correction_set(0);
        gte_fg_source_set(0);
    }
    // Packs a screen position as the GTE does, x in the low half and y in the high. The cast
    // through uint16_t keeps a negative x from spreading its sign into y: (-1, 2) becomes
    // 0x0002FFFF.
    static uint32_t at(int16_t x, int16_t y) {
        return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
    }
    static uint64_t counter(int which) {
        uint64_t c[4] = {};
        gte_geometry_correction_stats(&c[0], &c[1], &c[2], &c[3]);
        return c[which];
    }
};

TEST_F(GteTimeline, CacheRecordsOneVertexPerPosition) {
    constexpr int kUnrecorded = 2, kAmbiguous = 3;
    int32_t x = 0, y = 0;
    gte_geometry_correction_record(10, 20, 0x000A4000, 0x00140000);
    EXPECT_EQ(gte_geometry_correction_lookup(at(10, 20), &x, &y), 1);
    EXPECT_EQ(x, 0x000A4000);
    // 10.25 was recorded for this position and now 10.5 is. With two precise vertices on one
    // integer position, the cache cannot tell which one the caller means and must refuse.
    gte_geometry_correction_record(10, 20, 0x000A8000, 0x00140000);
    EXPECT_EQ(gte_geometry_correction_lookup(at(10, 20), &x, &y), 0);
    EXPECT_EQ(counter(kAmbiguous), 1u);
    // The GTE limits screen x to -1024 through 1023, so 1023 may stand for any point further right
    // and says nothing exact about the vertex.
    gte_geometry_correction_record(1023, 5, 0x03FF8000, 0x00050000);
    EXPECT_EQ(gte_geometry_correction_lookup(at(1023, 5), &x, &y), 0);
    EXPECT_EQ(counter(kUnrecorded), 1u) << "the clamp value is never recorded";
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup_probe(at(10, 20), &x, &y), 0) << "new generation";
}

TEST_F(GteTimeline, SpeculativeSectionsDeferInvalidationAndHideTheCache) {
    int32_t x = 0, y = 0;
    gte_geometry_correction_record(3, 4, 0x00034000, 0x00040000);
    const uint32_t generation = gte_precision_generation();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(at(3, 4), &x, &y), 0);
    // Held back until the section ends, when the generation moves by one. Until then lookups do
    // not see what was recorded before the section either.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_precision_generation(), generation);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_precision_generation(), generation + 1);
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(GteTimeline, RollbackRestoresTheCacheOrLosesIt) {
    for (bool lossy : {false, true}) {
        gte_precision_timeline_invalidate();
        gte_geometry_correction_record(7, 8, 0x00074000, 0x00080000);
        gte_precision_checkpoint_begin();
        if (lossy) pgxp_test_fail_next_allocation();
        gte_geometry_correction_record(7, 8, 0x00078000, 0x00080000); // now ambiguous
        // First recorded inside the checkpoint, so it has no earlier entry to go back to and must
        // be gone after either kind of rollback.
        gte_geometry_correction_record(9, 8, 0x00094000, 0x00080000);
        gte_precision_checkpoint_rollback();
        int32_t x = 0, y = 0;
        EXPECT_EQ(gte_geometry_correction_lookup_probe(at(7, 8), &x, &y), lossy ? 0 : 1);
        EXPECT_EQ(gte_geometry_correction_lookup_probe(at(9, 8), &x, &y), 0);
        if (!lossy) {
            EXPECT_EQ(x, 0x00074000);
        }
    }
}

TEST_F(GteTimeline, SourcesAgeOutAfterFourFrames) {
    gte_fg_source_set(1);
    ASSERT_EQ(gte_fg_source_enabled(), 1);
    Fenwarp::GTE::GTEState state{};
    // 0x1000 is 1.0 in 4.12, so the matrix is the identity and only the translation moves the
    // vertex: camera z is 30 + 1000 = 1030.
    state.rt[0][0] = state.rt[1][1] = state.rt[2][2] = 0x1000;
    state.tr[2] = 1000;
    state.h = 200;
    const Fenwarp::GTE::Vec3S16 vertex{10, -20, 30};
    constexpr uint32_t kSite = 0x00012340;
    const uint64_t saved = s_frame_count;
    s_frame_count = 100;
    gte_fg_source_note(state, at(15, 25), vertex, kSite);
    GteFgSource found[2] = {};
    for (uint64_t later : {uint64_t{0}, uint64_t{4}, uint64_t{5}}) {
        s_frame_count = 100 + later;
        EXPECT_EQ(gte_fg_source_lookup(at(15, 25), found), later <= 4 ? 1 : 0) << later;
    }
    // The last lookup, at age 5, found nothing, so these values come from the one at age 4 and
    // must have been left untouched.
    EXPECT_EQ(found[0].call_site, kSite);
    EXPECT_EQ(found[0].camera[0], 10);
    EXPECT_EQ(found[0].camera[1], -20);
    EXPECT_EQ(found[0].camera[2], 1030);
    s_frame_count = saved;
}

TEST(GtePostfx, TogglingTwiceMovesTheControlWordByFour) {
    const uint32_t start = gte_postfx_projection_enable(0);
    gte_postfx_projection_enable(1);
    gte_postfx_projection_publish(200, 0x00A04000, 0x00780000);
    int32_t out[3] = {};
    EXPECT_EQ(gte_postfx_projection_read(out), 1);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], 0x00A04000);
    gte_postfx_projection_enable(0);
    // The second disable changes no state and is there to read the word. The two real switches
    // account for the 4, which leaves bit 0 as it was.
    const uint32_t now = gte_postfx_projection_enable(0);
    EXPECT_EQ(now & 1u, start & 1u);
    EXPECT_EQ(now, start + 4);
    EXPECT_EQ(gte_postfx_projection_read(out), 0);
}

} // namespace
