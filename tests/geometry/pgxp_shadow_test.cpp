// Shadows following guest words between registers and memory, through CPU instructions, and
// back after a checkpoint's rollback.
#include "pgxp_fixture.h"

#include <vector>

namespace {

using namespace pgxp_test;

constexpr uint32_t kVertex = 0x80001000;
constexpr uint32_t kIoAddress = 0x1F801000;
constexpr uint16_t kDepth = 0x0123;

class PgxpShadow : public PgxpTest {};

// Loading into register 9, not back into 8, means the fractions and the depth found there must
// have passed through the memory word's shadow.
TEST_F(PgxpShadow, StoredVertexLoadsBackWhole) {
    const uint32_t word = sxy(100, 50);
    seed_register(8, word, fixed(100.75), fixed(50.25), kDepth);
    store(itype(kOpSw, 0, 8, 0), kVertex);
    load(itype(kOpLw, 0, 9, 0), kVertex, word);
    const Shadow r = shadow(1, 9);
    EXPECT_EQ(r.live, 1);
    EXPECT_EQ(r.x, fixed(100.75));
    EXPECT_EQ(r.y, fixed(50.25));
    EXPECT_EQ(r.z, kDepth);
    EXPECT_EQ(r.flags, PGXP_X | PGXP_Y | PGXP_Z);
}

// A shadow is checked against the guest word one half at a time when it is used, so a change that
// no hook reported costs only the half that differs.
TEST_F(PgxpShadow, HighHalfChangedBehindTheHooksKeepsOnlyX) {
    const uint32_t word = sxy(100, 50);
    seed_register(8, word, fixed(100.75), fixed(50.25), kDepth);
    ASSERT_EQ(shadow(1, 8).flags, PGXP_X | PGXP_Y | PGXP_Z);
    // Bit 16 is the lowest bit of y: 50 (0x0032) turns into 51 (0x0033), while the low half stays
    // 100 and still agrees with the precise 100.75.
    cpu.gpr[8] = word ^ 0x00010000; // no hook saw this change
    store(itype(kOpSw, 0, 8, 0), kVertex);
    const Shadow m = shadow(0, kVertex);
    EXPECT_EQ(m.flags, PGXP_X);
    EXPECT_EQ(m.word, word ^ 0x00010000);
    EXPECT_EQ(m.x, fixed(100.75));
}

TEST_F(PgxpShadow, HalfLoadsTakeThePreciseHalfAndTheSign) {
    struct Case {
        int16_t x;
        uint32_t op;
        uint32_t loaded;
        // High half of the sign-extended register as 16.16. A half of -5 loads as 0xFFFFFFFB,
        // whose high half is -1, hence 0xFFFF0000; a half of 5 leaves it 0.
        int32_t y;
        uint16_t flags;
    } cases[] = {
        {-5, kOpLh, 0xFFFFFFFB, static_cast<int32_t>(0xFFFF0000), PGXP_X | PGXP_Y},
        {5, kOpLh, 0x00000005, 0, PGXP_X | PGXP_Y},
    };
    for (const Case& c : cases) {
        const uint32_t word = sxy(c.x, 50);
        seed_memory(kVertex, word, fixed(c.x + 0.5), fixed(50), kDepth);
        load(itype(c.op, 0, 10, 0), kVertex, c.loaded);
        const Shadow r = shadow(1, 10);
        EXPECT_EQ(r.x, fixed(c.x + 0.5)) << c.x;
        EXPECT_EQ(r.y, c.y) << c.x;
        EXPECT_EQ(r.flags & (PGXP_X | PGXP_Y), c.flags) << c.x;
        EXPECT_EQ(r.z, kDepth) << "the depth rides along, not yet valid";
        // A single half is no longer a vertex, so its depth may not be used as one; the carried
        // flag keeps it for a later store that joins the halves again.
        EXPECT_TRUE(r.flags & PGXP_Z_CARRIED);
        EXPECT_FALSE(r.flags & PGXP_Z);
    }
}

// Takes a vertex apart with two LH and puts it together at another address with two SH. Guest
// memory is little-endian, so x lies at offset 0 and y at offset 2, and after its load each sits
// in the low half of its own register.
TEST_F(PgxpShadow, HalfStoresRebuildTheVertexWithItsDepth) {
    const uint32_t word = sxy(100, 50);
    seed_memory(kVertex, word, fixed(100.75), fixed(50.25), kDepth);
    load(itype(kOpLh, 0, 10, 0), kVertex, 100);
    load(itype(kOpLh, 0, 11, 0), kVertex + 2, 50);
    store(itype(kOpSh, 0, 10, 0), kVertex + 0x100);
    store(itype(kOpSh, 0, 11, 0), kVertex + 0x102);
    const Shadow m = shadow(0, kVertex + 0x100);
    EXPECT_EQ(m.word, word);
    EXPECT_EQ(m.x, fixed(100.75));
    EXPECT_EQ(m.y, fixed(50.25));
    EXPECT_EQ(m.z, kDepth);
    EXPECT_EQ(m.flags & (PGXP_X | PGXP_Y | PGXP_Z), PGXP_X | PGXP_Y | PGXP_Z);
}

TEST_F(PgxpShadow, WordsWithoutShadowsLoadPlain) {
    // Register 12 starts with a precise shadow, so the test fails if a load from an address
    // without shadows leaves the old fractions behind.
    seed_register(12, sxy(1, 2), fixed(1.5), fixed(2), kDepth);
    load(itype(kOpLw, 0, 12, 0), kIoAddress, 0x1234);
    const Shadow r = shadow(1, 12);
    // Live with no flags means the shadow is current for this word but claims no precise
    // component.
    EXPECT_EQ(r.live, 1);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.word, 0x1234u);
    EXPECT_EQ(
        pgxp_debug_shadow(0, kIoAddress, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PgxpShadow, RawBusWritesMakeWordsPlain) {
    const uint32_t word = sxy(100, 50);
    seed_memory(kVertex, word, fixed(100.75), fixed(50.25), kDepth);
    // The word loaded below equals the seeded one, so comparing values alone would accept the old
    // shadow. The write has to be reported by its physical address even if it leaves the same
    // value.
    pgxp_invalidate_word(kVertex & 0x1FFFFFFF);
    load(itype(kOpLw, 0, 9, 0), kVertex, word);
    EXPECT_EQ(shadow(1, 9).flags, 0);
}

TEST_F(PgxpShadow, MirrorsShareShadows) {
    const uint32_t word = sxy(7, 8);
    seed_memory(kVertex, word, fixed(7.25), fixed(8), 0);
    // The 2 MB of RAM repeat, so 0x00201000 is the same cell as 0x00001000 and has to lead to the
    // same shadow.
    const Shadow m = shadow(0, (kVertex & 0x1FFFFFFF) + 0x00200000); // RAM mirror
    EXPECT_EQ(m.live, 1);
    EXPECT_EQ(m.x, fixed(7.25));
}

// Ten shadowed words overwritten inside a checkpoint: the rollback brings them back, or with a
// lossy checkpoint drops every shadow instead.
TEST_F(PgxpShadow, RollbackRestoresOrInvalidates) {
    constexpr int kWords = 10;
    const uint32_t untouched = kVertex + 0x400;
    for (bool lossy : {false, true}) {
        for (int i = 0; i < kWords; ++i)
            seed_memory(kVertex + 4u * i, sxy(int16_t(i), 3), fixed(i + 0.5), fixed(3), kDepth);
        seed_memory(untouched, sxy(9, 9), fixed(9.5), fixed(9), kDepth);
        const uint32_t generation = pgxp_test_generation();
        EXPECT_EQ(pgxp_checkpoint_begin(), 0);
        if (lossy) pgxp_test_fail_next_allocation(); // the log's first growth fails
        for (int i = 0; i < kWords; ++i) {
            // Register 5 gets a value that no hook or seed gave a shadow, so the store replaces
            // each precise shadow with a plain one.
            cpu.gpr[5] = 0xDEAD0000u + i;
            store(itype(kOpSw, 0, 5, 0), kVertex + 4u * i);
        }
        EXPECT_EQ(shadow(0, kVertex).flags, 0);
        EXPECT_EQ(pgxp_checkpoint_rollback(), 0);
        for (int i = 0; i < kWords; ++i) {
            const Shadow m = shadow(0, kVertex + 4u * i);
            // Without its log the rollback cannot tell which words changed, so it steps the
            // generation, and every shadow stamped with the old one stops being live at once.
            EXPECT_EQ(m.live, lossy ? 0 : 1) << i;
            if (!lossy) {
                EXPECT_EQ(m.word, sxy(int16_t(i), 3)) << i;
                EXPECT_EQ(m.x, fixed(i + 0.5)) << i;
            }
        }
        const Shadow other = shadow(0, untouched);
        EXPECT_EQ(other.live, lossy ? 0 : 1);
        // Stepping the generation makes a shadow stale but does not erase it, so the fraction is
        // still readable here with live at 0.
        EXPECT_EQ(other.x, fixed(9.5)) << "never written, never logged";
        EXPECT_EQ(pgxp_test_generation(), lossy ? generation + 1 : generation);
    }
}

// The generation is 32 bits wide. Its last step, to 0xFFFFFFFF, only makes the older shadows
// stale; the wrap after it restarts at 1 with every table cleared, so a shadow stamped with
// generation 1 long ago cannot come back, and a checkpoint open across the wrap is lossy: its
// rollback restores nothing.
TEST_F(PgxpShadow, GenerationWrapClearsEveryShadow) {
    constexpr uint32_t kLongAgo = kVertex + 0x800;
    constexpr uint32_t kLast = 0xFFFFFFFFu;
    for (bool checkpoint : {false, true}) {
        SCOPED_TRACE(checkpoint ? "checkpoint open across the wrap" : "no checkpoint");
        // Gives kLongAgo the stamp 1, the very number at which the counter restarts. If the wrap
        // left the tables alone, this shadow would match the new generation and be live again.
        pgxp_test_set_generation(1);
        seed_memory(kLongAgo, sxy(2, 3), fixed(2.5), fixed(3), kDepth);
        pgxp_test_set_generation(kLast - 1);
        EXPECT_EQ(shadow(0, kLongAgo).live, 0);
        seed_memory(kVertex, sxy(4, 5), fixed(4.5), fixed(5), kDepth);
        pgxp_invalidate_all();
        ASSERT_EQ(pgxp_test_generation(), kLast);
        EXPECT_EQ(shadow(0, kVertex).live, 0) << "the step to the last generation";
        EXPECT_EQ(shadow(0, kVertex).word, sxy(4, 5)) << "a plain step clears nothing";

        seed_memory(kVertex, sxy(6, 7), fixed(6.5), fixed(7), kDepth);
        ASSERT_EQ(shadow(0, kVertex).live, 1);
        if (checkpoint) {
            ASSERT_EQ(pgxp_checkpoint_begin(), 0);
        }
        pgxp_invalidate_all();
        EXPECT_EQ(pgxp_test_generation(), 1u);
        for (uint32_t address : {kLongAgo, kVertex}) {
            const Shadow m = shadow(0, address);
            EXPECT_EQ(m.live, 0) << std::hex << address;
            EXPECT_EQ(m.word, 0u) << std::hex << address << " cleared by the wrap";
        }
        if (checkpoint) {
            EXPECT_EQ(pgxp_checkpoint_rollback(), 0);
            EXPECT_EQ(pgxp_test_generation(), 1u)
                << "the saved last generation comes back and, lossy, wraps once more";
            EXPECT_EQ(shadow(0, kVertex).live, 0);
        }
        seed_memory(kVertex, sxy(8, 9), fixed(8.5), fixed(9), kDepth);
        EXPECT_EQ(shadow(0, kVertex).live, 1) << "tracking goes on after the wrap";
    }
}

TEST_F(PgxpShadow, NestedCheckpointsActOnlyOutermost) {
    seed_memory(kVertex, sxy(1, 1), fixed(1.5), fixed(1), 0);
    // Begin returns the number of checkpoints already open, 0 and then 1, and rollback returns the
    // number still open, 1 and then 0. The rollback that returns 0 is the one that restores.
    EXPECT_EQ(pgxp_checkpoint_begin(), 0);
    EXPECT_EQ(pgxp_checkpoint_begin(), 1);
    cpu.gpr[5] = 7;
    store(itype(kOpSw, 0, 5, 0), kVertex);
    EXPECT_EQ(pgxp_checkpoint_rollback(), 1);
    EXPECT_EQ(shadow(0, kVertex).word, 7u) << "inner rollback does nothing";
    EXPECT_EQ(pgxp_checkpoint_rollback(), 0);
    EXPECT_EQ(shadow(0, kVertex).word, sxy(1, 1));
}

TEST_F(PgxpShadow, WordShadowsRestoreOnlyInsideTheirCheckpoint) {
    const uint32_t word = sxy(4, 5);
    seed_memory(kVertex, word, fixed(4.25), fixed(5), kDepth);
    PGXPWordShadow saved{};
    ASSERT_EQ(pgxp_checkpoint_begin(), 0);
    ASSERT_EQ(pgxp_capture_word_shadow(kVertex, word, &saved), 1);
    EXPECT_EQ(saved.valid, 1u);
    EXPECT_EQ(saved.address, kVertex & 0x1FFFFFFF);
    // Same guest word, but written straight into the register without precision. The 4.25 found at
    // kVertex + 8 can therefore come only from the saved shadow, not from the store.
    cpu.gpr[5] = word;
    store(itype(kOpSw, 0, 5, 0), kVertex + 8);
    EXPECT_EQ(pgxp_restore_word_shadow(kVertex + 8, word, &saved), 0) << "another address";
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(kVertex + 8, word, &saved), 1);
    EXPECT_EQ(shadow(0, kVertex + 8).x, fixed(4.25));
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_restore_word_shadow(kVertex, word, &saved), 0) << "no checkpoint open";
}

// CPU mode: one row per rule. The source register holds the vertex (100.75, 50.25) depth 0x123.
TEST_F(PgxpShadow, CpuInstructionsCarryPrecision) {
    const uint32_t word = sxy(100, 50);
    const int32_t px = fixed(100.75), py = fixed(50.25);
    // Result, a and b are the guest values handed to the hook; the rest is expected in register
    // 9's shadow. The word is 0x00320064, so SRL 16 leaves 0x32 with x = 50.25. In 16.16, adding 8
    // is 0x80000 and the ORI bit 0x1000 is 4096, or 0x10000000. ADDU gives 0x0064 + 0xFFFF =
    // 0x10063, whose carry changes y and ends the tracking.
    struct Case {
        const char* name;
        int cpu_mode;
        uint32_t instr;
        uint32_t result, a, b;
        uint16_t flags;
        int32_t x, y;
    } cases[] = {
        {"SRL 16 moves y into x", 1, rtype(kFnSrl, 0, 8, 9, 16), word >> 16, word, 16,
         PGXP_X | PGXP_Y, py, 0},
        {"SLL 16 moves x into y", 1, rtype(kFnSll, 0, 8, 9, 16), word << 16, word, 16,
         PGXP_X | PGXP_Y, 0, px},
        {"ADDIU 8 adds 8.0", 1, itype(kOpAddiu, 8, 9, 8), word + 8, word, 8,
         PGXP_X | PGXP_Y | PGXP_Z, px + 0x80000, py},
        {"ANDI 0xFFFF keeps x, y exact 0", 1, itype(kOpAndi, 8, 9, 0xFFFF), word & 0xFFFF, word,
         0xFFFF, PGXP_X | PGXP_Y, px, 0},
        {"ORI flag bit moves x along", 0, itype(kOpOri, 8, 9, 0x1000), word | 0x1000, word, 0x1000,
         PGXP_X | PGXP_Y | PGXP_Z, px + 0x10000000, py},
        {"ADDU with a carry is plain", 1, rtype(kFnAddu, 8, 10, 9), word + 0xFFFF, word, 0xFFFF, 0,
         0, 0},
        {"SLL 16 outside CPU mode is plain", 0, rtype(kFnSll, 0, 8, 9, 16), word << 16, word, 16, 0,
         0, 0},
        {"OR with r0 copies", 0, rtype(kFnOr, 8, 0, 9), word, word, 0, PGXP_X | PGXP_Y | PGXP_Z, px,
         py},
    };
    for (const Case& c : cases) {
        pgxp_set_cpu_mode(c.cpu_mode);
        // Otherwise register 9 could still hold the previous row's shadow and hide a hook that
        // wrote nothing.
        pgxp_invalidate_all();
        seed_register(8, word, px, py, kDepth);
        cpu.gpr[10] = 0xFFFF;
        alu(c.instr, c.result, c.a, c.b);
        const Shadow d = shadow(1, 9);
        EXPECT_EQ(d.flags & ~(PGXP_X_APPROX | PGXP_Y_APPROX), c.flags) << c.name;
        EXPECT_EQ(d.word, c.result) << c.name;
        if (c.flags & PGXP_X) {
            EXPECT_EQ(d.x, c.x) << c.name;
        }
        if (c.flags & PGXP_Y) {
            EXPECT_EQ(d.y, c.y) << c.name;
        }
    }
}

// Source and destination share one shadow here, so the hook has to read the source fully before it
// writes. The second instruction starts from the first one's result: 100.75 + 8 = 108.75, and the
// flag bit adds 4096 to make 4204.75.
TEST_F(PgxpShadow, DestinationMayBeTheSource) {
    pgxp_set_cpu_mode(1);
    const uint32_t word = sxy(100, 50);
    seed_register(8, word, fixed(100.75), fixed(50.25), kDepth);
    alu(itype(kOpAddiu, 8, 8, 8), word + 8, word, 8);
    EXPECT_EQ(shadow(1, 8).x, fixed(108.75));
    alu(itype(kOpOri, 8, 8, 0x1000), (word + 8) | 0x1000, word + 8, 0x1000);
    EXPECT_EQ(shadow(1, 8).x, fixed(108.75) + 0x10000000);
}

// A quotient keeps its fraction through LO, MFLO and a word store; a division by zero does not.
TEST_F(PgxpShadow, DivisionScalarsReachMemory) {
    pgxp_set_cpu_mode(1);
    struct Case {
        uint32_t divisor;
        // The integer LO the guest sees: 100 / 2 = 50, beside a precise 100.5 / 2 = 50.25.
        // Dividing a non-negative number by zero leaves 0xFFFFFFFF in LO, which is no quotient and
        // so must stay plain.
        uint32_t lo;
        uint16_t flags;
        int32_t x;
    } cases[] = {
        {2, 50, PGXP_X | PGXP_Y, fixed(50.25)},
        {0, 0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        pgxp_invalidate_all();
        seed_register(8, 100, fixed(100.5), 0, 0); // the scalar 100.5
        cpu.gpr[11] = c.divisor;
        cpu.lo = c.lo;
        psx_pgxp_muldiv(&cpu, rtype(kFnDiv, 8, 11, 0), 0, c.lo, 100, c.divisor);
        alu(rtype(kFnMflo, 0, 0, 12), c.lo, c.lo, 0);
        store(itype(kOpSw, 0, 12, 0), kVertex);
        const Shadow m = shadow(0, kVertex);
        EXPECT_EQ(m.flags & (PGXP_X | PGXP_Y), c.flags) << c.divisor;
        if (c.flags) {
            EXPECT_EQ(m.x, c.x);
        }
    }
}

TEST_F(PgxpShadow, HooksDoNothingWhileSuspended) {
    seed_register(8, sxy(1, 1), fixed(1.5), fixed(1), 0);
    pgxp_suppress_begin();
    store(itype(kOpSw, 0, 8, 0), kVertex + 0x200);
    pgxp_suppress_end();
    EXPECT_EQ(shadow(0, kVertex + 0x200).live, 0);
}

} // namespace
