// Propagation of shadows through ALU, MULT/DIV and COP2 instructions, with the CPU mode's
// tracked scalars.
#include "psx/core/psx_mips_fields.h"
#include "psx/geometry/pgxp_internal.h"
#include "psx_guest_calls.h"

#include <cmath>

using namespace pgxp;

namespace {

// These are the values of the COP2 instruction's rs field that select a register move; other
// values fall through psx_pgxp_track_cop2 without touching a shadow.
enum : uint32_t { kMfc2 = 0, kCfc2 = 2, kMtc2 = 4, kCtc2 = 6 };
constexpr uint32_t kShiftByHalf = 16;
// carry_field lets a bitwise operation change a half only above these bits.
constexpr uint32_t kLow11 = 0x7FF;
constexpr uint32_t kIr0 = 8;
constexpr uint32_t kIr3 = 11;

const PGXPValue kNone{};

bool has_depth(const PGXPValue* v) {
    return v != nullptr && live(*v) && (v->flags & PGXP_Z) && v->z != 0;
}

// The 16-bit half of v with its sign, as the shadows' x and y count it: 0xFFF6 reads as -10.
int32_t signed_half(uint32_t v, bool high) {
    return static_cast<int16_t>(high ? v >> 16 : v);
}

// The half of source s standing for operand o, carried into result r.
bool carry_field(const PGXPValue* s, uint32_t o, uint32_t r, bool high, int32_t* p,
                 uint16_t* flags) {
    // p and flags are written only on success, so a caller can try one operand and then the other
    // with the same variables.
    if (s == nullptr || !live(*s) || (s->flags & PGXP_UNCLAMPED)) return false;
    const uint16_t valid = high ? PGXP_Y : PGXP_X;
    const uint16_t approx = high ? PGXP_Y_APPROX : PGXP_X_APPROX;
    if (!(s->flags & valid)) return false;
    const uint32_t shift = high ? 16 : 0;
    const uint16_t oh = static_cast<uint16_t>(o >> shift), rh = static_cast<uint16_t>(r >> shift);
    // The shadow must describe the half the instruction really read; a stale word here would
    // attach a fraction to an unrelated number.
    if (static_cast<uint16_t>(s->word >> shift) != oh) return false;
    const int32_t sp = high ? s->y : s->x;
    const bool screen = g_pgxp.process.s_preserve_projection && valid_screen_half(oh);
    if (!half_close(sp, static_cast<int16_t>(oh), (s->flags & approx) != 0, screen)) return false;
    // Only bits 11 to 15 of the half may differ between operand and result, as when a packed
    // coordinate is masked or sign-extended.
    if (((rh ^ oh) & kLow11) != 0) return false;
    // The precise value moves by the same whole amount as the integer, keeping its fraction.
    // Masking 0xFFF6 (-10) with 0x7FF gives 0x07F6 (2038), so -9.75 becomes 2038.25. The sum is
    // formed in 64 bits because the shift between halves can pass the 32-bit range.
    const int64_t moved =
        int64_t{sp} + (int64_t{static_cast<int16_t>(rh)} - static_cast<int16_t>(oh)) * 65536;
    *p = static_cast<int32_t>(moved);
    *flags = static_cast<uint16_t>(valid | (s->flags & approx));
    return true;
}

// Each half of the result looks for its own source, first in A and then in B, so a word merged
// from two registers can take x from one and y from the other. A half with no source is still
// exact when it is zero. The null B that immediate forms pass simply never matches.
void alu_bitwise(PGXPValue& dst, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b,
                 uint32_t result) {
    dst = plain(result);
    // An operand with depth is tried first, so that it wins when both could supply the same half.
    // Value and shadow must swap together, since carry_field compares them.
    if (!has_depth(A) && has_depth(B)) {
        std::swap(A, B);
        std::swap(a, b);
    }
    int32_t p = 0;
    uint16_t f = 0;
    const PGXPValue* low_from = nullptr;
    const PGXPValue* high_from = nullptr;
    if (carry_field(A, a, result, false, &p, &f))
        low_from = A;
    else if (carry_field(B, b, result, false, &p, &f))
        low_from = B;
    if (low_from) {
        dst.x = p;
        dst.flags |= f;
    } else if ((result & 0xFFFF) == 0) {
        dst.flags |= PGXP_X;
    }
    if (carry_field(A, a, result, true, &p, &f))
        high_from = A;
    else if (carry_field(B, b, result, true, &p, &f))
        high_from = B;
    if (high_from) {
        dst.y = p;
        dst.flags |= f;
    } else if (result <= 0xFFFF) {
        dst.flags |= PGXP_Y;
    }
    // Depth belongs to a whole vertex: it passes on only when both halves come from one source and
    // the other operand has no depth of its own.
    if (low_from && low_from == high_from && has_depth(low_from)) {
        const PGXPValue* other = low_from == A ? B : A;
        if (!has_depth(other)) {
            dst.z = low_from->z;
            dst.flags |= PGXP_Z;
        }
    }
}

// Approximation marks of an operand for the result to inherit. A half whose integer no longer
// matches v gives none, because its precise value is not used either.
uint16_t derived_bits(const PGXPValue* s, uint32_t v) {
    if (s == nullptr || !live(*s) || (s->flags & PGXP_UNCLAMPED)) return 0;
    uint16_t bits = 0;
    if ((s->flags & PGXP_X) && ((s->word ^ v) & 0xFFFF) == 0) bits |= s->flags & PGXP_X_APPROX;
    if ((s->flags & PGXP_Y) && ((s->word ^ v) >> 16) == 0) bits |= s->flags & PGXP_Y_APPROX;
    return bits;
}

bool usable_half(const PGXPValue* s, uint32_t v, bool high) {
    if (s == nullptr || !live(*s) || (s->flags & PGXP_UNCLAMPED)) return false;
    if (!(s->flags & (high ? PGXP_Y : PGXP_X))) return false;
    return (high ? (s->word ^ v) >> 16 : (s->word ^ v) & 0xFFFF) == 0;
}

// Depth may follow an operand only if its shadow describes the full word, both halves included.
bool whole_valid(const PGXPValue* s, uint32_t v) {
    return has_depth(s) && (s->flags & (PGXP_X | PGXP_Y)) == (PGXP_X | PGXP_Y) && s->word == v;
}

// The common path for moves. validate adapts the copy to the value really transferred, which may
// differ from the word the shadow was made for; a null or stale source leaves just the integer.
void copy_validated(PGXPValue& dst, const PGXPValue* src, uint32_t value) {
    if (src != nullptr && live(*src)) {
        dst = *src;
        validate(dst, value);
    } else {
        dst = plain(value);
    }
}

// Register 0 has no shadow. The helpers here take the null pointer as "nothing known", so callers
// need no special case.
const PGXPValue* reg(uint32_t r) {
    return r == 0 ? nullptr : &g_pgxp.s_gpr[r];
}

// ADD, ADDU, SUB, SUBU of two registers in CPU mode.
void add_sub(PGXPValue& dst, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b,
             uint32_t result, bool subtract) {
    dst = plain(result);
    const uint32_t sum = subtract ? a - b : a + b;
    const int32_t lo = subtract ? int32_t(a & 0xFFFF) - int32_t(b & 0xFFFF)
                                : int32_t(a & 0xFFFF) + int32_t(b & 0xFFFF);
    // A carry or borrow between the halves would mix x into y, so such sums stay plain: 0x00010002
    // + 0x0000FFFF has lo = 0x10001 and is dropped, while 0x0005000A - 0x00020003 has lo = 7 and
    // goes on.
    if (sum != result || lo < 0 || lo > 0xFFFF || uint32_t(lo) != (result & 0xFFFF)) return;
    const bool alo = usable_half(A, a, false), ahi = usable_half(A, a, true);
    const bool blo = usable_half(B, b, false), bhi = usable_half(B, b, true);
    if (!(alo || ahi || blo || bhi)) return;
    // A half without a usable shadow takes part as its exact integer in 16.16 form, so one precise
    // operand is enough. The high half already sits in the upper 16 bits and needs no scaling.
    const int64_t ax = alo ? A->x : int64_t{signed_half(a, false)} * 65536;
    const int64_t bx = blo ? B->x : int64_t{signed_half(b, false)} * 65536;
    const int64_t ay = ahi ? A->y : int64_t{static_cast<int32_t>(a & 0xFFFF0000u)};
    const int64_t by = bhi ? B->y : int64_t{static_cast<int32_t>(b & 0xFFFF0000u)};
    // Keeping the low 32 bits wraps the precise value as the 16-bit half wraps: 0x7FFF + 1 gives
    // 32768.0, stored as -32768.0, which agrees with 0x8000.
    dst.x = static_cast<int32_t>(subtract ? ax - bx : ax + bx);
    dst.y = static_cast<int32_t>(subtract ? ay - by : ay + by);
    dst.flags = PGXP_X | PGXP_Y | derived_bits(A, a) | derived_bits(B, b);
    // A's depth wins when both operands have one. In a subtraction only the minuend can pass depth
    // on.
    if (whole_valid(A, a)) {
        dst.z = A->z;
        dst.flags |= PGXP_Z;
    } else if (!subtract && whole_valid(B, b)) {
        dst.z = B->z;
        dst.flags |= PGXP_Z;
    }
}

void add_immediate(PGXPValue& dst, const PGXPValue* S, uint32_t a, int32_t imm, uint32_t result) {
    dst = plain(result);
    if (!g_pgxp.process.s_cpu_mode || S == nullptr || !live(*S) || a + uint32_t(imm) != result)
        return;
    // The immediate is signed, so this catches a borrow as well as a carry. With a = 0x00050003
    // and imm = -4, lo is -1 and the high half would change; with a = 0x00050008, lo is 4 and the
    // high half stays 5, which is why y can be copied below.
    const int32_t lo = int32_t(a & 0xFFFF) + imm;
    if (lo < 0 || lo > 0xFFFF) return;
    const bool xlo = usable_half(S, a, false);
    const bool yhi = usable_half(S, a, true);
    if (!xlo && !yhi) return;
    dst.x = static_cast<int32_t>((xlo ? int64_t{S->x} : int64_t{signed_half(a, false)} * 65536) +
                                 int64_t{imm} * 65536);
    dst.y = yhi ? S->y : static_cast<int32_t>(a & 0xFFFF0000u);
    dst.flags = PGXP_X | PGXP_Y;
    if (((S->word ^ a) >> 16) == 0) dst.flags |= S->flags & PGXP_Y_APPROX;
    if (S->word == a) dst.flags |= S->flags & PGXP_X_APPROX;
    if (whole_valid(S, a)) {
        dst.z = S->z;
        dst.flags |= PGXP_Z;
    }
}

// A shift by 16 moves one precise half into the other's place, as code does when it packs or
// unpacks a coordinate pair; a is the value before the shift. Depth is not passed on.
void shift16(PGXPValue& dst, const PGXPValue* S, uint32_t a, uint32_t result, bool right) {
    dst = plain(result);
    const bool ok = S != nullptr && live(*S) && !(S->flags & PGXP_UNCLAMPED);
    if (right) {
        if (ok && (S->flags & PGXP_Y) && ((S->word ^ a) >> 16) == 0) {
            dst.x = S->y;
            dst.flags |= PGXP_X | ((S->flags & PGXP_Y_APPROX) ? PGXP_X_APPROX : 0);
        }
        // After a right shift the upper half is only zeros or copies of the sign, so y is exact
        // even when x is unknown.
        dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
        dst.flags |= PGXP_Y;
    } else if (ok && (S->flags & PGXP_X) && ((S->word ^ a) & 0xFFFF) == 0) {
        dst.y = S->x;
        dst.flags = PGXP_X | PGXP_Y | ((S->flags & PGXP_X_APPROX) ? PGXP_Y_APPROX : 0);
    } else {
        // No usable low half was found to move up, but the new low half is zero and x = 0 is
        // exact.
        dst.flags = PGXP_X;
    }
}

// Generation 0 marks a slot as empty. The integer result is kept beside the value so that
// scalar_live can reject the scalar once the register holds something else.
void set_scalar(Scalar& s, bool has, double value, uint32_t result) {
    s = has ? Scalar{value, result, g_pgxp.s_gen} : Scalar{0, 0, 0};
}

// The scalar of an operand, or its signed integer value when it has none.
double operand(uint32_t r, uint32_t v, bool* has) {
    double s = 0;
    // has is only ever raised, never cleared. Two calls can therefore share one flag, which then
    // tells whether either operand had a tracked value; the caller must start it at false.
    if (gpr_scalar(r, v, &s)) {
        *has = true;
        return s;
    }
    return r == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(v));
}

void special_alu(uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t fn = instr & 63;
    const uint32_t rs = (instr >> 21) & 31, rt = (instr >> 16) & 31, rd = (instr >> 11) & 31;
    // These moves write HI or LO and leave the rd field zero, so they must be handled before the
    // test that drops writes to register 0.
    if (fn == kMipsMthi || fn == kMipsMtlo) {
        const uint32_t d = fn == kMipsMthi ? kHi : kLo;
        if (g_pgxp.process.s_cpu_mode && rs != 0)
            copy_validated(g_pgxp.s_gpr[d], &g_pgxp.s_gpr[rs], result);
        else
            g_pgxp.s_gpr[d] = plain(result);
        double s = 0;
        const bool has = g_pgxp.process.s_cpu_mode && gpr_scalar(rs, a, &s);
        set_scalar(g_pgxp.s_gpr_s[d], has, s, result);
        return;
    }
    if (rd == 0) return;
    // Built aside: the destination may also be a source.
    PGXPValue dst{};
    bool has = false;
    double value = 0;
    switch (fn) {
    case kMipsSll:
    case kMipsSrl:
    case kMipsSra:
    case kMipsSllv:
    case kMipsSrlv:
    case kMipsSrav: {
        // For shifts, a is the value of rt and b the shift amount; in the other cases a belongs to
        // rs and b to rt.
        const uint32_t n = b & 31;
        const bool right = fn != kMipsSll && fn != kMipsSllv;
        if (g_pgxp.process.s_cpu_mode && n == kShiftByHalf)
            shift16(dst, reg(rt), a, result, right);
        else
            dst = plain(result);
        double s = 0;
        if (g_pgxp.process.s_cpu_mode && gpr_scalar(rt, a, &s)) {
            const double scale = std::ldexp(1.0, static_cast<int>(n));
            if (!right) {
                // The scalar survives a left shift only if no significant bit is lost. 0x40000000
                // << 1 is 2^31 in 64 bits but -2^31 as a signed word, so it is dropped.
                has = (int64_t{static_cast<int32_t>(a)} << n) == static_cast<int32_t>(result);
                value = s * scale;
            } else if (fn == kMipsSra || fn == kMipsSrav || static_cast<int32_t>(a) >= 0) {
                has = true;
                value = s / scale;
            }
        }
        break;
    }
    case kMipsMfhi:
    case kMipsMflo: {
        const uint32_t src = fn == kMipsMfhi ? kHi : kLo;
        if (g_pgxp.process.s_cpu_mode)
            copy_validated(dst, &g_pgxp.s_gpr[src], result);
        else
            dst = plain(result);
        has = g_pgxp.process.s_cpu_mode && scalar_live(g_pgxp.s_gpr_s[src], result);
        value = g_pgxp.s_gpr_s[src].value;
        break;
    }
    case kMipsAdd:
    case kMipsAddu:
    case kMipsSub:
    case kMipsSubu: {
        const bool subtract = fn == kMipsSub || fn == kMipsSubu;
        // Adding register 0 is a move and keeps the whole shadow, in CPU mode or not. Subtracting
        // from register 0 negates and has to go through add_sub.
        if (!subtract && rs == 0)
            copy_validated(dst, reg(rt), result);
        else if (rt == 0)
            copy_validated(dst, reg(rs), result);
        else if (g_pgxp.process.s_cpu_mode)
            add_sub(dst, reg(rs), a, reg(rt), b, result, subtract);
        else
            dst = plain(result);
        if (g_pgxp.process.s_cpu_mode) {
            bool any = false;
            const double x = operand(rs, a, &any), y = operand(rt, b, &any);
            const uint32_t exact = subtract ? a - b : a + b;
            // Two plain integers give no scalar, since the sum would hold nothing beyond the
            // result word.
            has = any && exact == result;
            value = subtract ? x - y : x + y;
        }
        break;
    }
    case kMipsAnd:
    case kMipsOr:
    case kMipsXor:
    case kMipsNor:
        // OR with register 0 is a move and is the one bitwise form that keeps a scalar; the others
        // leave has false and so clear that of rd.
        if (fn == kMipsOr && (rs == 0 || rt == 0)) {
            const uint32_t other = rs == 0 ? rt : rs;
            copy_validated(dst, reg(other), result);
            double s = 0;
            has = g_pgxp.process.s_cpu_mode && gpr_scalar(other, rs == 0 ? b : a, &s);
            value = s;
        } else {
            alu_bitwise(dst, reg(rs), a, reg(rt), b, result);
        }
        break;
    default:
        dst = plain(result);
        break;
    }
    // Both tables are written last, after the sources have been read, because rd may equal rs or
    // rt.
    g_pgxp.s_gpr[rd] = dst;
    set_scalar(g_pgxp.s_gpr_s[rd], has, value, result);
}

void immediate_alu(uint32_t op, uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = (instr >> 21) & 31, rt = (instr >> 16) & 31;
    if (rt == 0) return;
    PGXPValue dst{}; // built aside: rs may be rt

    bool has = false;
    double value = 0;
    const int32_t imm = static_cast<int16_t>(instr & 0xFFFF);
    switch (op) {
    case kMipsAddi:
    case kMipsAddiu: {
        if (imm == 0)
            copy_validated(dst, reg(rs), result);
        else
            add_immediate(dst, reg(rs), a, imm, result);
        double s = 0;
        has = g_pgxp.process.s_cpu_mode && gpr_scalar(rs, a, &s) && a + uint32_t(imm) == result;
        value = s + imm;
        break;
    }
    case kMipsAndi:
    case kMipsOri:
    case kMipsXori:
        alu_bitwise(dst, reg(rs), a, nullptr, b, result);
        // Completes a constant built by LUI and ORI: the immediate fills an empty low half, so x
        // is exactly that integer. ORI 0x0123 onto 0x00050000 gives x = 0x01230000, or 291.0.
        if (op == kMipsOri && (a & 0xFFFF) == 0 && !(dst.flags & PGXP_X)) {
            dst.x = static_cast<int32_t>((instr & 0xFFFF) << 16);
            dst.flags |= PGXP_X;
        }
        break;
    case kMipsLui:
        // Both halves of the constant are known exactly; plain has already set x to 0 for the
        // empty low half.
        dst = plain(result);
        dst.y = static_cast<int32_t>(result & 0xFFFF0000u);
        dst.flags = PGXP_X | PGXP_Y;
        break;
    default:
        dst = plain(result);
        break;
    }
    g_pgxp.s_gpr[rt] = dst;
    set_scalar(g_pgxp.s_gpr_s[rt], has, value, result);
}

// Any move into a GTE data register ends its scalar, so a caller with a new one must set it
// afterwards. SXYP and SXY2 show the same entry, and their shadows are kept equal whichever of
// them is written.
void gte_move_in(uint32_t n, const PGXPValue* src, uint32_t value) {
    copy_validated(g_pgxp.s_gte[n], src, value);
    g_pgxp.s_gte_s[n].gen = 0;
    if (n == kSxyp)
        g_pgxp.s_gte[kSxy2] = g_pgxp.s_gte[kSxyp];
    else if (n == kSxy2)
        g_pgxp.s_gte[kSxyp] = g_pgxp.s_gte[kSxy2];
}

} // namespace

namespace pgxp {

// out is left alone on failure. The fallback accepts a shadow only if it describes one number
// rather than a coordinate pair: v must fit 16 bits, signed or unsigned, and y must be the bare
// upper half with no fraction.
bool shadow_scalar(const Scalar& scalar, const PGXPValue& p, uint32_t v, double* out) {
    if (scalar_live(scalar, v)) {
        *out = scalar.value;
        return true;
    }
    if (!live(p) || p.word != v || (p.flags & (PGXP_X | PGXP_Y)) != (PGXP_X | PGXP_Y)) return false;
    if (!fits_s16(v) && v >= 0x10000) return false;
    if (p.y != static_cast<int32_t>(v & 0xFFFF0000u)) return false;
    *out = p.x / 65536.0 + (v >= 0x8000 && v <= 0xFFFF ? 65536.0 : 0.0);
    return true;
}

bool gpr_scalar(uint32_t r, uint32_t v, double* out) {
    return r != 0 && shadow_scalar(g_pgxp.s_gpr_s[r], g_pgxp.s_gpr[r], v, out);
}

} // namespace pgxp

void psx_pgxp_track_alu(CPUState*, uint32_t instr, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = instr >> 26;
    if (op == kMipsSpecial) {
        special_alu(instr, result, a, b);
    } else {
        immediate_alu(op, instr, result, a, b);
    }
}

void psx_pgxp_track_muldiv(CPUState*, uint32_t instr, uint32_t hi, uint32_t lo, uint32_t a,
                           uint32_t b) {
    // HI and LO are reset first, so that each early return below leaves them plain. Only LO can
    // then gain a scalar.
    g_pgxp.s_gpr[kHi] = plain(hi);
    g_pgxp.s_gpr[kLo] = plain(lo);
    g_pgxp.s_gpr_s[kHi].gen = 0;
    g_pgxp.s_gpr_s[kLo].gen = 0;
    if (!g_pgxp.process.s_cpu_mode) return;
    const uint32_t fn = instr & 63;
    const bool is_unsigned = fn == kMipsMultu || fn == kMipsDivu;
    // operand reads words as signed, so an unsigned operand with its top bit set would count as
    // negative: 0xFFFFFFFF would become -1.0.
    if (is_unsigned && (static_cast<int32_t>(a) < 0 || static_cast<int32_t>(b) < 0)) return;
    const uint32_t rs = (instr >> 21) & 31, rt = (instr >> 16) & 31;
    bool any = false;
    const double x = operand(rs, a, &any), y = operand(rt, b, &any);
    if (!any) return;
    const int64_t ia = static_cast<int32_t>(a), ib = static_cast<int32_t>(b);
    if (fn == kMipsMult || fn == kMipsMultu) {
        // LO alone must hold the full signed product. 0x10000 * 0x10000 leaves 0 in LO, and the
        // precise 2^32 would not describe it.
        if (ia * ib == int64_t{static_cast<int32_t>(lo)})
            set_scalar(g_pgxp.s_gpr_s[kLo], true, x * y, lo);
    } else if (fn == kMipsDiv || fn == kMipsDivu) {
        // y needs its own test, because a tracked value can be 0.0 while its integer is not.
        // INT32_MIN / -1 has no 32-bit quotient. The precise quotient keeps its fraction: 7 / 2
        // gives 3 in LO and 3.5 here if an operand was tracked.
        if (ib != 0 && y != 0.0 && !(ia == INT32_MIN && ib == -1))
            set_scalar(g_pgxp.s_gpr_s[kLo], true, x / y, lo);
    }
}

void psx_pgxp_track_cop2(CPUState*, uint32_t instr, uint32_t value, uint32_t address) {
    const uint32_t op = instr >> 26;
    const uint32_t rt = (instr >> 16) & 31;
    if (op == kMipsLwc2) {
        // The address may map to no shadow; gte_move_in then gets null and stores the plain value.
        const PGXPValue* m = ptr_w(address & ~3u);
        gte_move_in(rt, m, value);
        return;
    }
    if (op == kMipsSwc2) {
        PGXPValue* m = ptr_w(address & ~3u);
        if (m == nullptr) return;
        copy_validated(*m, &g_pgxp.s_gte[rt], value);
        store_ring_append(static_cast<uint8_t>(op), rt, address, value, &g_pgxp.s_gte[rt], m);
        return;
    }
    if (op != kMipsCop2) return;
    const uint32_t move = (instr >> 21) & 31, n = (instr >> 11) & 31;
    switch (move) {
    case kMfc2:
    case kCfc2: {
        if (rt == 0) return;
        const bool control = move == kCfc2;
        if (control && !g_pgxp.process.s_cpu_mode) {
            g_pgxp.s_gpr[rt] = plain(value);
            g_pgxp.s_gpr_s[rt].gen = 0;
            return;
        }
        copy_validated(g_pgxp.s_gpr[rt], control ? &g_pgxp.s_gtc[n] : &g_pgxp.s_gte[n], value);
        const Scalar& s = control ? g_pgxp.s_gtc_s[n] : g_pgxp.s_gte_s[n];
        // scalar_live also compares the word, so a scalar left from an earlier GTE result is not
        // passed on with a different value.
        set_scalar(g_pgxp.s_gpr_s[rt], g_pgxp.process.s_cpu_mode && scalar_live(s, value), s.value,
                   value);
        return;
    }
    case kMtc2: {
        // The move comes first because it clears the scalar that the lines below may set. Only
        // registers 8 to 11 take one, and only for a value that fits 16 signed bits.
        gte_move_in(n, reg(rt), value);
        double s = 0;
        if (g_pgxp.process.s_cpu_mode && n >= kIr0 && n <= kIr3 && fits_s16(value) &&
            gpr_scalar(rt, value, &s))
            set_scalar(g_pgxp.s_gte_s[n], true, s, value);
        return;
    }
    case kCtc2: {
        double s = 0;
        if (g_pgxp.process.s_cpu_mode && rt != 0) {
            copy_validated(g_pgxp.s_gtc[n], &g_pgxp.s_gpr[rt], value);
            set_scalar(g_pgxp.s_gtc_s[n], gpr_scalar(rt, value, &s), s, value);
        } else {
            g_pgxp.s_gtc[n] = plain(value);
            g_pgxp.s_gtc_s[n].gen = 0;
        }
        return;
    }
    default:
        return;
    }
}
