/*
 * Runs one GTE command on an unpacked register file: gte_dispatch clears FLAG, picks a routine by
 * the low six bits of the command word and closes with the summary bit. The lighting routines are
 * chained through IR1..IR3, each stage reading what the stage before it stored, so their order is
 * part of the result. Results land in MAC and IR, and the colour routines also push a colour FIFO
 * entry. mvmva additionally hands its inputs and results to PGXP unless a replay sandbox is open.
 */
#include "psx/geometry/gte_commands.h"

#include "psx/geometry/gte_nclip.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/pgxp_gte.h"

#include <psx_gte.h>

namespace Fenwarp::GTE {

namespace {

void light_transform(GteOp& op, const Vec3S16& v) {
    GTEState& s = op.s;
    for (int n = 0; n < 3; ++n) {
        int64_t sum =
            int64_t{s.llm[n][0]} * v.x + int64_t{s.llm[n][1]} * v.y + int64_t{s.llm[n][2]} * v.z;
        gte_store_mac_ir(op, n + 1, sum);
    }
}

void light_colour(GteOp& op) {
    GTEState& s = op.s;
    // IR1..IR3 are copied first because the loop overwrites them while later rows still need the
    // incoming light vector.
    const int64_t ir1 = s.ir[1], ir2 = s.ir[2], ir3 = s.ir[3];
    for (int n = 0; n < 3; ++n) {
        // The background colour is scaled by 4096 to line up with the matrix products. Each
        // partial sum goes through gte_accumulate because an overflow midway has to show in FLAG
        // even if a later term brings the total back into range.
        int64_t sum = int64_t{s.bk[n]} * 4096;
        sum = gte_accumulate(s, n + 1, sum + s.lcm[n][0] * ir1);
        sum = gte_accumulate(s, n + 1, sum + s.lcm[n][1] * ir2);
        gte_store_mac_ir(op, n + 1, sum + s.lcm[n][2] * ir3);
    }
}

void colour_output(GteOp& op) {
    GTEState& s = op.s;
    const int64_t c[3] = {s.rgbc.r, s.rgbc.g, s.rgbc.b};
    for (int n = 0; n < 3; ++n) {
        // The shift by 4 puts the byte colour on the scale of a MAC result: colour 128 with IR
        // 4096 gives 8388608, or 2048 after a 12-bit shift, which is 128 * 16.
        gte_set_mac_shifted(op, n + 1, (c[n] * s.ir[n + 1]) << 4);
        gte_set_ir(s, n + 1, s.mac[n + 1], op.lm);
    }
    gte_push_color(s);
}

// Depth cue towards the far colour, interpolated by IR0; ends with a FIFO push. The far-colour
// difference saturates IR as with lm = 0 whatever the command's lm, from the 32 bits it leaves in
// MAC after the sf shift (so a far colour near the 32-bit limit reads negative with sf = 0); the
// interpolated sum is a MAC result like any other, checked against the 44-bit range before it is
// stored.
void depth_cue(GteOp& op, const int64_t (&a)[3]) {
    GTEState& s = op.s;
    for (int n = 0; n < 3; ++n) {
        int64_t t = gte_accumulate(s, n + 1, int64_t{s.fc[n]} * 4096 - a[n]);
        gte_set_ir(s, n + 1, static_cast<int32_t>(t >> op.shift), false);
    }
    // With a = 6553600 (1600 * 4096), a far colour of 3200, IR0 = 2048 and a 12-bit shift, the
    // first loop leaves IR = 1600 and this one stores (6553600 + 3276800) >> 12 = 2400, halfway
    // between the two.
    for (int n = 0; n < 3; ++n)
        gte_store_mac_ir(op, n + 1, a[n] + int64_t{s.ir[n + 1]} * s.ir[0]);
    gte_push_color(s);
}

// Takes the products out of IR into a separate array, since depth_cue overwrites IR1..IR3 before
// it adds a[] back in.
void coloured_light(const GTEState& s, int64_t (&a)[3]) {
    a[0] = (int64_t{s.rgbc.r} * s.ir[1]) << 4;
    a[1] = (int64_t{s.rgbc.g} * s.ir[2]) << 4;
    a[2] = (int64_t{s.rgbc.b} * s.ir[3]) << 4;
}

void colour_depth_cue(GteOp& op, Rgbc c) {
    const int64_t a[3] = {int64_t{c.r} << 16, int64_t{c.g} << 16, int64_t{c.b} << 16};
    depth_cue(op, a);
}

void ncds(GteOp& op, int vertex) {
    light_transform(op, op.s.v[vertex]);
    light_colour(op);
    int64_t a[3];
    coloured_light(op.s, a);
    depth_cue(op, a);
}

void ncs(GteOp& op, int vertex) {
    light_transform(op, op.s.v[vertex]);
    light_colour(op);
    gte_push_color(op.s);
}

void nccs(GteOp& op, int vertex) {
    light_transform(op, op.s.v[vertex]);
    light_colour(op);
    colour_output(op);
}

void op_cross(GteOp& op) {
    GTEState& s = op.s;
    // The three diagonal entries of the rotation matrix act as a vector, and the result is its
    // cross product with IR.
    const int64_t r11 = s.rt[0][0], r22 = s.rt[1][1], r33 = s.rt[2][2];
    const int64_t ir1 = s.ir[1], ir2 = s.ir[2], ir3 = s.ir[3];
    gte_set_mac_shifted(op, 1, ir3 * r22 - ir2 * r33);
    gte_set_mac_shifted(op, 2, ir1 * r33 - ir3 * r11);
    gte_set_mac_shifted(op, 3, ir2 * r11 - ir1 * r22);
    for (int n = 1; n <= 3; ++n)
        gte_set_ir(s, n, s.mac[n], op.lm);
}

void sqr(GteOp& op) {
    GTEState& s = op.s;
    for (int n = 1; n <= 3; ++n) {
        gte_set_mac_shifted(op, n, int64_t{s.ir[n]} * s.ir[n]);
        gte_set_ir(s, n, s.mac[n], op.lm);
    }
}

void gpf(GteOp& op) {
    GTEState& s = op.s;
    for (int n = 1; n <= 3; ++n) {
        gte_set_mac_shifted(op, n, int64_t{s.ir[n]} * s.ir[0]);
        gte_set_ir(s, n, s.mac[n], op.lm);
    }
    gte_push_color(s);
}

void gpl(GteOp& op) {
    GTEState& s = op.s;
    for (int n = 1; n <= 3; ++n) {
        // The old MAC is shifted up to cancel the shift applied on storing: with a 12-bit shift,
        // MAC 5, IR 2 and IR0 4096 give 20480 + 8192, which comes back as 7.
        int64_t base = int64_t{s.mac[n]} << op.shift;
        gte_set_mac_shifted(op, n, base + int64_t{s.ir[n]} * s.ir[0]);
        gte_set_ir(s, n, s.mac[n], op.lm);
    }
    gte_push_color(s);
}

void average_z(GteOp& op, int64_t factor, int64_t sum) {
    GTEState& s = op.s;
    const int64_t product = factor * sum;
    gte_check_mac0(s, product);
    s.mac[0] = static_cast<int32_t>(product);
    // OTZ comes from the full 64-bit product, not from the truncated MAC0, so an overflowing
    // product still clamps to the proper end. Factor 1365 and sum 3000 give 4095000 >> 12 = 999; a
    // negative product shifts to -1 or less and becomes 0 with flag bit 18.
    const int64_t otz = product >> 12;
    if (otz < 0) {
        s.otz = 0;
        s.flag |= 1u << 18;
    } else if (otz > 0xFFFF) {
        s.otz = 0xFFFF;
        s.flag |= 1u << 18;
    } else {
        s.otz = static_cast<uint16_t>(otz);
    }
}

void mvmva(GteOp& op) {
    GTEState& s = op.s;
    const uint32_t msel = (op.command >> 17) & 3;
    const uint32_t vsel = (op.command >> 15) & 3;
    const uint32_t tsel = (op.command >> 13) & 3;

    int32_t m[3][3];
    if (msel == 3) {
        const int32_t r4 = int32_t{s.rgbc.r} << 4;
        const int32_t rows[3][3] = {{-r4, r4, s.ir[0]},
                                    {s.rt[0][2], s.rt[0][2], s.rt[0][2]},
                                    {s.rt[1][1], s.rt[1][1], s.rt[1][1]}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = rows[r][c];
    } else {
        const int16_t(&src)[3][3] = msel == 0 ? s.rt : (msel == 1 ? s.llm : s.lcm);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = src[r][c];
    }

    // The vector is copied out because, with selector 3, the result loop overwrites the IR
    // registers it came from.
    int32_t v[3];
    if (vsel == 3) {
        v[0] = s.ir[1];
        v[1] = s.ir[2];
        v[2] = s.ir[3];
    } else {
        v[0] = s.v[vsel].x;
        v[1] = s.v[vsel].y;
        v[2] = s.v[vsel].z;
    }

    int64_t t[3] = {0, 0, 0};
    if (tsel != 3) {
        const int32_t* src = tsel == 0 ? s.tr : (tsel == 1 ? s.bk : s.fc);
        for (int n = 0; n < 3; ++n)
            t[n] = int64_t{src[n]} * 4096;
    }

    for (int n = 0; n < 3; ++n) {
        const int idx = n + 1;
        if (tsel == 2) {
            // The far-colour column only leaves its overflow and saturation flags behind.
            int64_t partial = gte_accumulate(s, idx, t[n] + int64_t{m[n][0]} * v[0]) >> op.shift;
            // Flag bits 24, 23 and 22 belong to IR1, IR2 and IR3. The range tested is the signed
            // one whatever lm says, and the partial value is then dropped: MAC gets columns two
            // and three only.
            if (partial < -0x8000 || partial > 0x7FFF) s.flag |= 1u << (25 - idx);
            int64_t sum = gte_wrap44(int64_t{m[n][1]} * v[1] + int64_t{m[n][2]} * v[2]);
            gte_set_mac_shifted(op, idx, sum);
        } else {
            int64_t sum = gte_accumulate(s, idx, t[n] + int64_t{m[n][0]} * v[0]);
            sum = gte_accumulate(s, idx, sum + int64_t{m[n][1]} * v[1]);
            sum = gte_accumulate(s, idx, sum + int64_t{m[n][2]} * v[2]);
            gte_set_mac_shifted(op, idx, sum);
        }
        gte_set_ir(s, idx, s.mac[idx], op.lm);
    }

    if (!gte_replay_sandbox_active()) {
        PgxpMvmvaRecord rec{};
        rec.matrix = msel;
        rec.vector = vsel;
        rec.translation = tsel;
        rec.shift = op.shift;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rec.m[r * 3 + c] = m[r][c];
        for (int n = 0; n < 3; ++n) {
            rec.v[n] = v[n];
            rec.t[n] = t[n];
            rec.mac[n] = s.mac[n + 1];
            rec.ir[n] = s.ir[n + 1];
        }
        // FLAG is completed here, ahead of the closing call in gte_dispatch, so that the record
        // carries the summary bit too.
        gte_finish_flag(s);
        rec.flag = s.flag;
        pgxp_gte_mvmva(rec);
    }
}

} // namespace

bool gte_is_command(uint32_t fn) {
    // These cases mirror the switch in gte_dispatch. A number added in only one of them is either
    // refused by the command entry or accepted and run as an empty command that still clears FLAG.
    switch (fn) {
    case 0x01:
    case 0x06:
    case 0x0C:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:
    case 0x20:
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2D:
    case 0x2E:
    case 0x30:
    case 0x3D:
    case 0x3E:
    case 0x3F:
        return true;
    default:
        return false;
    }
}

void gte_dispatch(GteOp& op) {
    GTEState& s = op.s;
    const uint32_t fn = op.command & 0x3F;
    // Cleared once per command, so a command over three vertices gathers the flags of all three.
    s.flag = 0;
    switch (fn) {
    case 0x01:
        gte_rtps_internal(op, 0, true);
        break;
    case 0x06:
        gte_nclip(op);
        break;
    case 0x0C:
        op_cross(op);
        break;
    case 0x10:
        colour_depth_cue(op, s.rgbc);
        break;
    case 0x11: {
        const int64_t a[3] = {int64_t{s.ir[1]} << 12, int64_t{s.ir[2]} << 12,
                              int64_t{s.ir[3]} << 12};
        depth_cue(op, a);
        break;
    }
    case 0x12:
        mvmva(op);
        break;
    case 0x13:
        ncds(op, 0);
        break;
    case 0x14: {
        light_colour(op);
        int64_t a[3];
        coloured_light(s, a);
        depth_cue(op, a);
        break;
    }
    case 0x16:
        for (int i = 0; i < 3; ++i)
            ncds(op, i);
        break;
    case 0x1B:
        nccs(op, 0);
        break;
    case 0x1C:
        light_colour(op);
        colour_output(op);
        break;
    case 0x1E:
        ncs(op, 0);
        break;
    case 0x20:
        for (int i = 0; i < 3; ++i)
            ncs(op, i);
        break;
    case 0x28:
        sqr(op);
        break;
    case 0x29: {
        int64_t a[3];
        coloured_light(s, a);
        depth_cue(op, a);
        break;
    }
    case 0x2A:
        // Each pass pushes a result, which moves the next old entry into rgb[0]: from A, B, C the
        // passes read A, then B, then C, and leave the three results in that order.
        for (int i = 0; i < 3; ++i)
            colour_depth_cue(op, s.rgb[0]);
        break;
    case 0x2D:
        average_z(op, s.zsf3, int64_t{s.sz[1]} + s.sz[2] + s.sz[3]);
        break;
    case 0x2E:
        average_z(op, s.zsf4, int64_t{s.sz[0]} + s.sz[1] + s.sz[2] + s.sz[3]);
        break;
    case 0x30:
        gte_rtps_internal(op, 0, false);
        gte_rtps_internal(op, 1, false);
        gte_rtps_internal(op, 2, true);
        break;
    case 0x3D:
        gpf(op);
        break;
    case 0x3E:
        gpl(op);
        break;
    case 0x3F:
        for (int i = 0; i < 3; ++i)
            nccs(op, i);
        break;
    default:
        break;
    }
    gte_finish_flag(s);
}

} // namespace Fenwarp::GTE
