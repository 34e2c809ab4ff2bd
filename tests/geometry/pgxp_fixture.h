// A PGXP layer switched on with known settings, and encoders of the instructions its hooks see.
#pragma once

#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp.h"

#include <psx_guest_calls.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace pgxp_test {

// Builds guest instruction words and feeds them to the PGXP hooks in the order a running program
// would: the register result is set first, then the hook is called with the instruction and its
// values. Precise positions enter through a seeded SXY2 and travel from there by MFC2 into a
// register or by SWC2 into memory. The layer's settings and shadows are process-wide, so the
// fixture sets them before each test and switches the layer off afterwards.
constexpr uint32_t kOpSpecial = 0x00;
constexpr uint32_t kOpAddiu = 0x09;
constexpr uint32_t kOpAndi = 0x0C;
constexpr uint32_t kOpOri = 0x0D;
constexpr uint32_t kOpCop2 = 0x12;
constexpr uint32_t kOpLh = 0x21;
constexpr uint32_t kOpLw = 0x23;
constexpr uint32_t kOpSh = 0x29;
constexpr uint32_t kOpSw = 0x2B;
constexpr uint32_t kOpSwc2 = 0x3A;
constexpr uint32_t kFnSll = 0x00;
constexpr uint32_t kFnSrl = 0x02;
constexpr uint32_t kFnMflo = 0x12;
constexpr uint32_t kFnDiv = 0x1A;
constexpr uint32_t kFnAddu = 0x21;
constexpr uint32_t kFnOr = 0x25;
constexpr uint32_t kMfc2 = 0x00;
constexpr uint32_t kSxy2 = 14;

// The mask keeps a negative immediate from overwriting the register fields. LW $8, 0($0) is
// itype(0x23, 0, 8, 0) = 0x8C080000.
inline uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// No opcode is merged in because SPECIAL is 0. OR $9, $8, $9 is rtype(0x25, 8, 9, 9) = 0x01094825.
inline uint32_t rtype(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
inline uint32_t cop2_move(uint32_t move, uint32_t rt, uint32_t rd) {
    return kOpCop2 << 26 | move << 21 | rt << 16 | rd << 11;
}
// Casting through uint16_t stops a negative x from filling the y half with ones; sxy(100, 50) is
// 0x00320064.
inline uint32_t sxy(int16_t x, int16_t y) {
    return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16;
}
// Converts to 16.16 and truncates toward zero: 100.75 becomes 0x0064C000. The value must fit 16
// signed integer bits.
inline int32_t fixed(double v) {
    return static_cast<int32_t>(v * 65536.0);
}

struct Shadow {
    int live = 0;
    uint32_t word = 0;
    uint16_t flags = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
};

inline Shadow shadow(int space, uint32_t index) {
    Shadow s;
    pgxp_debug_shadow(space, index, &s.live, &s.word, &s.flags, &s.x, &s.y, &s.z);
    return s;
}

class PgxpTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(-1.0f);
        pgxp_set_position_fallback(0);
        pgxp_set_preserve_projection(0);
        pgxp_set_culling(0);
        pgxp_invalidate_all();
    }
    void TearDown() override {
        // Suppression nests, so a test that stopped midway may leave several levels open, and each
        // needs its own end.
        while (pgxp_test_suppress_depth() > 0)
            pgxp_suppress_end();
        pgxp_set_cpu_mode(0);
        pgxp_set_preserve_projection(0);
        pgxp_set_projection_tracking(0);
        pgxp_set_enabled(0);
    }
    // Register r holds the vertex word with the precise position (x, y) and depth z.
    void seed_register(uint32_t r, uint32_t word, int32_t x, int32_t y, uint16_t z) {
        // The seed's word and the word passed to the MFC2 hook must be the same, as the shadow
        // describes that exact value.
        pgxp_test_seed_gte_sxy(2, word, x, y, z, 1);
        cpu.gpr[r] = word;
        psx_pgxp_cop2(&cpu, cop2_move(kMfc2, r, kSxy2), word, 0);
    }
    // Memory word at address holds the vertex word with its shadow (stored by SWC2 of SXY2).
    void seed_memory(uint32_t address, uint32_t word, int32_t x, int32_t y, uint16_t z) {
        pgxp_test_seed_gte_sxy(2, word, x, y, z, 1);
        psx_pgxp_cop2(&cpu, itype(kOpSwc2, 0, kSxy2, 0), word, address);
    }
    void alu(uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
        // The destination is rd for SPECIAL instructions and rt for immediate ones. Operands a and
        // b are passed separately because this write may already have replaced a source register.
        cpu.gpr[(instr >> 26) == kOpSpecial ? (instr >> 11) & 31 : (instr >> 16) & 31] = result;
        psx_pgxp_alu(&cpu, instr, result, a, b);
    }
    void load(uint32_t instr, uint32_t address, uint32_t value) {
        cpu.gpr[(instr >> 16) & 31] = value;
        psx_pgxp_load(&cpu, instr, address, value);
    }
    void store(uint32_t instr, uint32_t address) {
        const uint32_t rt = (instr >> 16) & 31;
        const uint32_t op = instr >> 26;
        // SH stores a halfword, so its hook receives just the low 16 bits of the register.
        psx_pgxp_store(&cpu, instr, address, op == kOpSh ? cpu.gpr[rt] & 0xFFFF : cpu.gpr[rt]);
    }
    PgxpStats stats() {
        PgxpStats s{};
        pgxp_get_stats(&s);
        return s;
    }
};

} // namespace pgxp_test
