// Precise vertices for the GPU, memory-word lookups, and the GTE's precise paths (NCLIP's sign,
// the preserved projection, projection records) running against real shadows.
#include "pgxp_fixture.h"

#include <psx_gte.h>

#include <cmath>

namespace {

using namespace pgxp_test;

constexpr uint32_t kPacket = 0x80001000;
constexpr uint16_t kDepth = 0x0200;
constexpr uint32_t kNclip = 0x01400006;
constexpr uint32_t kRtps = 0x00180001;
constexpr uint32_t kMac0 = 24;

class PgxpVertex : public PgxpTest {
  protected:
    // Returns where the position came from: 2 for the packet word's own shadow, 1 for the
    // geometry-correction cache, 0 for the native integers. y and the depth are dropped since
    // these tests compare only x.
    int lookup(uint32_t word, int32_t sx, int32_t sy, int32_t* x) {
        int32_t y = 0;
        uint16_t z = 0;
        return pgxp_get_precise_vertex(kPacket, word, sx, sy, x, &y, &z);
    }
};

// A vertex at (100, 50) whose precise x is seeded, stored by SWC2 into a packet and looked up.
TEST_F(PgxpVertex, LookupAcceptsWithinTheRules) {
    // Two checks run in order. Without a preserved projection the precise x must keep the integer
    // part, so 101.6 fails against 100 with or without a tolerance. Then the distance must lie
    // within the tolerance, 0.75 being too far for 0.5, unless the tolerance is negative and the
    // check is off. A preserved projection skips the first check, which lets 101.6 through. Each
    // refusal hands back the native 100.0, 0x00640000.
    struct Case {
        double x;
        int preserve;
        float tolerance;
        int result;
        int32_t out_x;
        uint64_t PgxpStats::*counter;
    } cases[] = {
        {100.75, 0, -1.0f, 2, 0x0064C000, &PgxpStats::dataflow_hit},
        {100.75, 0, 0.5f, 0, 0x00640000, &PgxpStats::tolerance_reject},
        {101.6, 0, 0.5f, 0, 0x00640000, &PgxpStats::trunc_reject},
        {101.6, 0, -1.0f, 0, 0x00640000, &PgxpStats::trunc_reject},
        {101.6, 1, 0.5f, 0, 0x00640000, &PgxpStats::tolerance_reject},
        {101.6, 1, -1.0f, 2, fixed(101.6), &PgxpStats::dataflow_hit},
    };
    const uint32_t word = sxy(100, 50);
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        pgxp_set_tolerance(c.tolerance);
        seed_memory(kPacket, word, fixed(c.x), fixed(50), kDepth);
        const uint64_t before = stats().*c.counter;
        int32_t x = -1;
        EXPECT_EQ(lookup(word, 100, 50, &x), c.result) << c.x << " " << c.tolerance;
        EXPECT_EQ(x, c.out_x) << c.x << " " << c.tolerance;
        EXPECT_EQ(stats().*c.counter, before + 1) << c.x << " " << c.tolerance;
    }
}

TEST_F(PgxpVertex, FlagBitsSetByTheGuestAreShiftedBack) {
    const uint32_t word = sxy(100, 50);
    seed_memory(kPacket, word, fixed(100.75), fixed(50), kDepth);
    load(itype(kOpLw, 0, 8, 0), kPacket, word);
    // Bit 12 lies in the x half, so the shadow follows the guest to 100.75 + 4096 = 4196.75. The
    // lookup is still asked about x = 100 and takes that difference off again to return 100.75.
    alu(itype(kOpOri, 8, 8, 0x1000), word | 0x1000, word, 0x1000);
    store(itype(kOpSw, 0, 8, 0), kPacket);
    int32_t x = 0;
    EXPECT_EQ(lookup(word | 0x1000, 100, 50, &x), 2);
    EXPECT_EQ(x, 0x0064C000);
}

TEST_F(PgxpVertex, MismatchAndFallback) {
    const uint32_t word = sxy(30, 40);
    seed_memory(kPacket, word, fixed(30.5), fixed(40), kDepth);
    int32_t x = 0;
    const uint64_t mismatches = stats().value_mismatch;
    // The shadow belongs to the word (30, 40). A packet that now holds another word must not take
    // its fractions, so x comes back as the plain 31.0.
    EXPECT_EQ(lookup(sxy(31, 40), 31, 40, &x), 0) << "another word, no fallback";
    EXPECT_EQ(stats().value_mismatch, mismatches + 1);
    EXPECT_EQ(x, 31 * 65536);

    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    pgxp_set_position_fallback(1);
    // The cache is keyed by screen position, not by address, so it can still answer for (31, 40)
    // although the word's shadow does not match. Correction, tracking and the fallback are all
    // switched on for this.
    gte_geometry_correction_record(31, 40, fixed(31.25), fixed(40));
    EXPECT_EQ(lookup(sxy(31, 40), 31, 40, &x), 1) << "from geometry correction";
    EXPECT_EQ(x, fixed(31.25));
    gte_geometry_correction_set(0);
}

TEST_F(PgxpVertex, MemoryWordLookupsSayWhyTheyMiss) {
    const uint32_t word = sxy(5, 6);
    struct Case {
        uint32_t asked;
        // Depth 0 seeds a vertex without a usable depth. The position matches, yet this lookup
        // needs all three components and refuses it.
        uint16_t depth;
        int result;
        uint64_t PgxpStats::*counter;
    } cases[] = {
        {word, kDepth, 1, &PgxpStats::word_hit},
        {word + 1, kDepth, 0, &PgxpStats::word_mismatch},
        {word, 0, 0, &PgxpStats::word_no_z},
    };
    for (const Case& c : cases) {
        seed_memory(kPacket, word, fixed(5.5), fixed(6), c.depth);
        const uint64_t before = stats().*c.counter;
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        EXPECT_EQ(gte_precision_load_word(kPacket, c.asked, &x, &y, &z), c.result);
        EXPECT_EQ(stats().*c.counter, before + 1);
    }
    const uint64_t untracked = stats().word_untracked;
    // Nothing was stored at this address in the test, so the miss counts as untracked and not as a
    // mismatch. On such a miss the outputs may be null.
    EXPECT_EQ(pgxp_load_precise_word(kPacket + 0x40, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stats().word_untracked, untracked + 1);
}

TEST_F(PgxpVertex, UnclampedDepthOnlyForSaturatedVertices) {
    pgxp_set_preserve_projection(1);
    for (bool saturated : {true, false}) {
        const uint32_t word = sxy(1023, 10);
        pgxp_gte_push_sxy(fixed(1500.5), fixed(10), 0xFFFF, word);
        // 0x12345 is 74565, more than the 16-bit depth register can hold. The mark goes on the
        // vertex just pushed, so it has to come before the SWC2 that copies the vertex to memory.
        if (saturated) pgxp_gte_mark_unclamped(0x12345);
        psx_pgxp_cop2(&cpu, itype(kOpSwc2, 0, kSxy2, 0), word, kPacket);
        EXPECT_EQ(pgxp_get_unclamped_depth(kPacket, word), saturated ? 74565.0f : 0.0f);
    }
}

TEST_F(PgxpVertex, StoresAreRecordedInTheStoreRing) {
    const uint32_t pc = 0x80012340;
    const uint64_t frame = 77;
    pgxp_set_trace_sources(&pc, &frame);
    seed_register(8, sxy(3, 4), fixed(3.5), fixed(4), kDepth);
    store(itype(kOpSw, 0, 8, 0), kPacket + 0x20);
    const PgxpStoreRecord* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    ASSERT_GT(total, 0u);
    ASSERT_NE(ring, nullptr);
    // Records are numbered from 1, so number total sits in slot (total - 1) % capacity: with a
    // capacity of 4, the fifth record would be back in slot 0.
    const PgxpStoreRecord& r = ring[(total - 1) % capacity];
    EXPECT_EQ(r.sequence, total);
    EXPECT_EQ(r.pc, pc);
    EXPECT_EQ(r.frame, 77u);
    EXPECT_EQ(r.address, kPacket + 0x20);
    EXPECT_EQ(r.opcode, kOpSw);
    EXPECT_EQ(r.reg, 8);
    EXPECT_EQ(r.source_live, 1);
    EXPECT_EQ(r.dest_flags, PGXP_X | PGXP_Y | PGXP_Z);
    EXPECT_EQ(r.dest_x, fixed(3.5));
    pgxp_set_trace_sources(nullptr, nullptr);
}

// The precise re-projection of (X, Y, Z) in 20.12 with H = 200 and no offsets.
TEST_F(PgxpVertex, PreciseProjectionOffersOnlyGenuineVertices) {
    constexpr int64_t kOne = 4096;
    // x and z are camera coordinates in 20.12, while ir1 and sz3 are what the GTE made of them and
    // must agree. 4095 is just under 1.0 and leaves SZ3 at 0. H = 200 against a depth of 100 is
    // exactly where the GTE's division overflows, since H must be below twice SZ3. 40000 does not
    // fit IR1, which stops at 0x7FFF; a preserved projection still offers that vertex, marked by
    // result 2.
    struct Case {
        const char* name;
        int preserve;
        int64_t x, z;
        int32_t shift, ir1;
        uint32_t sz3;
        int64_t den;
        int result;
    } cases[] = {
        {"in range", 0, 37 * kOne, 300 * kOne, 12, 37, 300, 1, 1},
        {"no shift", 0, 37 * kOne, 300 * kOne, 0, 37, 300, 1, 0},
        {"no denominator", 0, 37 * kOne, 300 * kOne, 12, 37, 300, 0, 0},
        {"too near", 0, 37, 4095, 12, 0, 0, 1, 0},
        {"SZ3 disagrees", 0, 37 * kOne, 300 * kOne, 12, 37, 301, 1, 0},
        {"H beyond twice the depth", 0, 37 * kOne, 100 * kOne, 12, 37, 100, 1, 0},
        {"saturated, not preserved", 0, 40000 * kOne, 300 * kOne, 12, 0x7FFF, 300, 1, 0},
        {"saturated, preserved", 1, 40000 * kOne, 300 * kOne, 12, 0x7FFF, 300, 1, 2},
    };
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        int32_t px = 0, py = 0;
        EXPECT_EQ(pgxp_project_precise(c.x, 0, c.z, c.shift, c.ir1, 0, c.sz3, 200, 0, 0, 1, c.den,
                                       &px, &py),
                  c.result)
            << c.name;
        if (c.result == 1) {
            // 37 * 200 / 300 is 24.666..., which rounds down to 1616554 in 16.16.
            EXPECT_EQ(px, static_cast<int32_t>(std::floor(37.0 * 200 / 300 * 65536))) << c.name;
        }
    }
}

TEST_F(PgxpVertex, ProjectedPairsMustKeepTheIntegerPosition) {
    // Normally the integer part must stay: 24.9 floors to 24, 25.1 does not. A preserved
    // projection allows some distance from 24, enough for 1.1 but not for 5.5.
    struct Case {
        int preserve;
        int32_t px;
        int accepted;
    } cases[] = {
        {0, fixed(24.9), 1},
        {0, fixed(25.1), 0},
        {1, fixed(25.1), 1},
        {1, fixed(29.5), 0},
    };
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        const PgxpStats before = stats();
        EXPECT_EQ(pgxp_ppp_accept(c.px, fixed(3), sxy(24, 3)), c.accepted) << c.px;
        EXPECT_EQ(stats().ppp_produced, before.ppp_produced + (c.accepted ? 1 : 0));
        EXPECT_EQ(stats().ppp_window_fallback, before.ppp_window_fallback + (c.accepted ? 0 : 1));
    }
}

class PgxpGte : public PgxpTest {
  protected:
    void SetUp() override {
        gte_geometry_correction_set(1);
        PgxpTest::SetUp();
    }
    void TearDown() override {
        gte_geometry_correction_set(0);
        PgxpTest::TearDown();
    }
    void identity_camera(uint32_t ofx, uint16_t h) {
        // The rotation is packed two 16-bit elements to a register, so the diagonal falls in the
        // low halves of registers 0, 2 and 4. 0x1000 is 1.0 and the translation is 0, so a
        // vertex's coordinates are its camera coordinates. Register 24 takes the x offset in 16.16
        // and 26 takes H.
        gte_write_ctrl(&cpu, 0, 0x00001000);
        gte_write_ctrl(&cpu, 1, 0);
        gte_write_ctrl(&cpu, 2, 0x00001000);
        gte_write_ctrl(&cpu, 3, 0);
        gte_write_ctrl(&cpu, 4, 0x1000);
        for (uint32_t i = 5; i <= 7; ++i)
            gte_write_ctrl(&cpu, i, 0);
        gte_write_ctrl(&cpu, 24, ofx);
        gte_write_ctrl(&cpu, 25, 0);
        gte_write_ctrl(&cpu, 26, h);
    }
};

// Integer cross product 0, precise 5: culling takes the precise sign, otherwise only counted.
TEST_F(PgxpGte, NclipTakesThePreciseSignWhenCulling) {
    for (int culling : {1, 0}) {
        pgxp_set_culling(culling);
        // All three points lie on y = 0, so the integer result is 0. The seeded y of 0.5 on the
        // third makes it 10 * 0.5 - 20 * 0 = 5.
        const uint32_t words[3] = {sxy(0, 0), sxy(10, 0), sxy(20, 0)};
        for (uint32_t i = 0; i < 3; ++i)
            gte_write_data(&cpu, 12 + i, words[i]);
        pgxp_test_seed_gte_sxy(0, words[0], 0, 0, 0, 1);
        pgxp_test_seed_gte_sxy(1, words[1], fixed(10), 0, 0, 1);
        pgxp_test_seed_gte_sxy(2, words[2], fixed(20), fixed(0.5), 0, 1);
        const PgxpStats before = stats();
        gte_execute(&cpu, kNclip);
        EXPECT_EQ(gte_read_data(&cpu, kMac0), culling ? 5u : 0u);
        EXPECT_EQ(stats().nclip_disagree, before.nclip_disagree + 1);
        EXPECT_EQ(stats().nclip_corrected, before.nclip_corrected + (culling ? 1 : 0));
    }
}

// RTPS of (37, 11, Z) with H = 200 and OFX = 160.25: the preserved projection pushes the exact
// 16.16 position when one exists, the GTE's own position otherwise.
TEST_F(PgxpGte, PreservedProjectionPushesThePrecisePair) {
    constexpr uint32_t kOfx = 0x00A04000;
    constexpr uint16_t kH = 200;
    // At z = 300 the precise x is 24.666... + 160.25, about 184.917. At z = 100, H is not below
    // twice the depth, so there is no precise pair even with the projection preserved.
    struct Case {
        int preserve;
        int16_t z;
        bool exact;
    } cases[] = {{1, 300, true}, {0, 300, false}, {1, 100, false}};
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        identity_camera(kOfx, kH);
        gte_write_data(&cpu, 0, sxy(37, 11));
        gte_write_data(&cpu, 1, static_cast<uint16_t>(c.z));
        const uint64_t produced = stats().produced;
        gte_execute(&cpu, kRtps);
        EXPECT_EQ(stats().produced, produced + 1);
        int32_t x = 0, y = 0;
        ASSERT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
        const int32_t exact = static_cast<int32_t>(std::floor(37.0 * kH / c.z * 65536.0 + kOfx));
        EXPECT_EQ(x == exact, c.exact) << c.preserve << " z " << c.z << " x " << x;
        EXPECT_EQ(x >> 16, static_cast<int16_t>(gte_read_data(&cpu, 14))) << "integer part";
    }
}

TEST_F(PgxpGte, RtpsRecordIsTheOneReadBack) {
    pgxp_set_projection_tracking(1);
    identity_camera(0, 200);
    gte_write_data(&cpu, 0, sxy(37, 11));
    gte_write_data(&cpu, 1, 300);
    gte_execute(&cpu, kRtps);
    float rec[4] = {};
    ASSERT_EQ(pgxp_get_gte_projection(2, gte_read_data(&cpu, 14), rec), 1);
    EXPECT_FLOAT_EQ(rec[2], 300.0f);
    EXPECT_FLOAT_EQ(rec[3], 100.0f);
    // A record answers only for the exact screen word it was made with, so a word off by 1 is
    // refused.
    EXPECT_EQ(pgxp_get_gte_projection(2, gte_read_data(&cpu, 14) + 1, rec), 0) << "other word";
    pgxp_set_projection_tracking(0);
    EXPECT_EQ(pgxp_get_gte_projection(2, gte_read_data(&cpu, 14), rec), 0);
}

// MVMVA (rotation x IR, no translation) of IR = (10.5, 0, 0) tracked as a scalar: in CPU mode
// MAC1 and IR1 keep the fraction, which MFC2 and a word store bring into memory.
TEST_F(PgxpGte, MvmvaCarriesScalarsInCpuMode) {
    constexpr uint32_t kMvmvaRotationIr = 0x0009E012;
    constexpr uint32_t kIr1 = 9, kMac1 = 25;
    for (int cpu_mode : {1, 0}) {
        for (uint32_t result_reg : {kIr1, kMac1}) {
            pgxp_set_cpu_mode(cpu_mode);
            pgxp_invalidate_all();
            identity_camera(0, 200);
            seed_register(8, 10, fixed(10.5), 0, 0);
            // The value goes into the GTE first and the hook then attaches register 8's shadow to
            // it; the same pairing of a real write and its hook returns at MFC2.
            gte_write_data(&cpu, kIr1, 10);
            psx_pgxp_cop2(&cpu, cop2_move(4, 8, kIr1), 10, 0);
            // IR2 and IR3 are zero, so MAC1 is just 1.0 * 10.5 and no other term can disturb the
            // fraction.
            for (uint32_t n : {10u, 11u})
                gte_write_data(&cpu, n, 0);
            gte_execute(&cpu, kMvmvaRotationIr);
            ASSERT_EQ(gte_read_data(&cpu, result_reg), 10u);
            cpu.gpr[9] = 10;
            psx_pgxp_cop2(&cpu, cop2_move(kMfc2, 9, result_reg), 10, 0);
            store(itype(kOpSw, 0, 9, 0), kPacket);
            int live = 0;
            uint16_t flags = 0;
            int32_t x = 0;
            pgxp_debug_shadow(0, kPacket, &live, nullptr, &flags, &x, nullptr, nullptr);
            EXPECT_EQ((flags & PGXP_X) != 0, cpu_mode == 1) << cpu_mode << " " << result_reg;
            if (cpu_mode) {
                EXPECT_EQ(x, fixed(10.5)) << result_reg;
            }
        }
    }
}

TEST_F(PgxpGte, SxypWriteCarriesTheRegistersPrecision) {
    const uint32_t word = sxy(12, 34);
    seed_register(8, word, fixed(12.5), fixed(34), kDepth);
    // Writing data register 15 pushes the screen queue instead of setting one slot, so the new
    // pair turns up in the newest slot, 2.
    gte_write_data(&cpu, 15, word);
    psx_pgxp_cop2(&cpu, cop2_move(4, 8, 15), word, 0);
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_get_gte_sxy_checked(2, word, 1, &x, &y), 1);
    EXPECT_EQ(x, fixed(12.5));
}

} // namespace
