// The load and store hooks: shadows follow guest words between registers and memory.
#include "psx/core/psx_mips_fields.h"
#include "psx/geometry/pgxp_internal.h"
#include "psx_guest_calls.h"

#include <cmath>

using namespace pgxp;

namespace {

// Properties of the word as a whole, which no longer hold once a store replaces one of its halves.
constexpr uint16_t kWordOnlyFlags = PGXP_Z | PGXP_PROJ | PGXP_UNCLAMPED | PGXP_Z_CARRIED;

// In little-endian order LWL at byte 3 and LWR at byte 0 transfer all four bytes, so they count as
// LW. At other offsets the register is a mix of old and new bytes and gets no precise shadow.
bool full_word_load(uint32_t op, uint32_t address) {
    return op == kMipsLw || (op == kMipsLwl && (address & 3) == 3) ||
           (op == kMipsLwr && (address & 3) == 0);
}

bool full_word_store(uint32_t op, uint32_t address) {
    return op == kMipsSw || (op == kMipsSwl && (address & 3) == 3) ||
           (op == kMipsSwr && (address & 3) == 0);
}

uint16_t half_valid(bool high) {
    return high ? PGXP_Y : PGXP_X;
}
uint16_t half_approx(bool high) {
    return high ? PGXP_Y_APPROX : PGXP_X_APPROX;
}
uint16_t half_of(uint32_t word, bool high) {
    return static_cast<uint16_t>(high ? word >> 16 : word);
}

// A precise half from a tracked scalar s standing for the signed 16-bit integer h.
bool scalar_half(double s, int16_t h, int32_t* p, bool* approx) {
    // The scalar may drift a little from the integer before it is refused; written this way the
    // test also refuses NaN. With h = 10, 10.25 gives p = 0xA4000 and is exact, while 11.5 is
    // accepted but marked approximate.
    const double d = s - h;
    if (!(d > -1.0 && d < 2.0)) return false;
    *p = static_cast<int32_t>(std::floor(s * 65536.0));
    *approx = std::floor(s) != static_cast<double>(h);
    return true;
}

void load_half(PGXPValue& dst, uint32_t address, uint32_t value) {
    dst = plain(value);
    // The upper half is only the sign or zero extension, so y is exact whatever memory holds.
    // Loading 0xFFF6 with LH gives y = -1.0 and with LHU gives 0.
    dst.y = static_cast<int32_t>(value & 0xFFFF0000u);
    dst.flags = PGXP_Y;
    const PGXPValue* m = ptr(address);
    if (m == nullptr || !live(*m) || (m->flags & PGXP_UNCLAMPED)) return;
    const bool high = (address & 2) != 0;
    if (!(m->flags & half_valid(high)) || half_of(m->word, high) != (value & 0xFFFF)) return;
    dst.x = high ? m->y : m->x;
    dst.flags = PGXP_X | PGXP_Y;
    if (m->flags & half_approx(high)) dst.flags |= PGXP_X_APPROX;
    // One coordinate is not a vertex, so its depth travels under the carried flag until store_half
    // can join two halves again.
    if ((m->flags & PGXP_Z) && m->z != 0) {
        dst.z = m->z;
        dst.flags |= PGXP_Z_CARRIED;
    }
}

void store_word(PGXPValue& m, uint32_t rt, uint32_t value) {
    const PGXPValue& r = g_pgxp.s_gpr[rt];
    if (rt != 0 && live(r)) {
        m = r;
        validate(m, value);
    } else {
        m = plain(value);
    }
    // Memory has no scalar table, so the fraction of a small number is saved as the x of its
    // shadow, replacing the copy made above. shadow_scalar can read it back after a load.
    if (g_pgxp.process.s_cpu_mode && rt != 0 && scalar_live(g_pgxp.s_gpr_s[rt], value) &&
        fits_s16(value)) {
        int32_t p = 0;
        bool approx = false;
        if (scalar_half(g_pgxp.s_gpr_s[rt].value, static_cast<int16_t>(value), &p, &approx)) {
            m = plain(value);
            m.x = p;
            m.y = static_cast<int32_t>(value & 0xFFFF0000u);
            m.flags = PGXP_X | PGXP_Y | (approx ? PGXP_X_APPROX : 0);
        }
    }
}

void store_half(PGXPValue& m, uint32_t rt, uint32_t reg_value, uint32_t address, uint32_t stored) {
    const bool high = (address & 2) != 0;
    const uint32_t shift = high ? 16 : 0;
    // A stale entry says nothing about the other half, so the new one starts with that half not
    // marked valid.
    if (!live(m)) m = plain(stored << shift);
    // The old depth is read here because the lines below clear it, and the test for a complete
    // vertex still needs it.
    const uint16_t old_z = m.z;
    const bool old_carried = (m.flags & (PGXP_Z | PGXP_Z_CARRIED)) != 0;
    m.word = (m.word & ~(0xFFFFu << shift)) | (stored << shift);
    m.flags &= static_cast<uint16_t>(~(kWordOnlyFlags | half_valid(high) | half_approx(high)));
    m.z = 0;
    int32_t p = 0;
    bool approx = false, got = false;
    const int16_t h = static_cast<int16_t>(stored);
    double s = 0;
    // CPU mode asks the register's scalar first; its shadow's low half is the other source.
    if (g_pgxp.process.s_cpu_mode)
        got = gpr_scalar(rt, reg_value, &s) && scalar_half(s, h, &p, &approx);
    if (!got) {
        const PGXPValue& r = g_pgxp.s_gpr[rt];
        if (rt != 0 && live(r) && (r.flags & PGXP_X) && !(r.flags & PGXP_UNCLAMPED) &&
            (r.word & 0xFFFF) == stored) {
            p = r.x;
            approx = (r.flags & PGXP_X_APPROX) != 0;
            got = true;
        }
    }
    if (!got) return;
    (high ? m.y : m.x) = p;
    m.flags |= half_valid(high) | (approx ? half_approx(high) : 0);
    const PGXPValue& r = g_pgxp.s_gpr[rt];
    if (rt != 0 && live(r) && (r.flags & PGXP_Z_CARRIED) && r.z != 0) {
        m.z = r.z;
        m.flags |= PGXP_Z_CARRIED;
        // Depth becomes whole again only if the other half is valid and came with the same z.
        // Storing x with z = 500 leaves it carried; storing y with z = 500 next sets PGXP_Z, but a
        // y with z = 400 does not.
        if (old_carried && old_z == r.z && (m.flags & half_valid(!high))) m.flags |= PGXP_Z;
    }
}

// A byte write spoils only the half that contains it: the other one keeps its precise value, and
// the word is updated so that later comparisons still match.
void store_byte(PGXPValue& m, uint32_t address, uint32_t value) {
    if (!live(m)) return;
    const uint32_t shift = (address & 3) * 8;
    m.word = (m.word & ~(0xFFu << shift)) | ((value & 0xFF) << shift);
    const bool high = (address & 2) != 0;
    m.flags &= static_cast<uint16_t>(
        ~(half_valid(high) | half_approx(high) | PGXP_Z | PGXP_PROJ | PGXP_UNCLAMPED));
    m.z = 0;
}

} // namespace

void psx_pgxp_track_load(CPUState*, uint32_t instr, uint32_t address, uint32_t value) {
    const uint32_t rt = (instr >> 16) & 31;
    if (rt == 0) return;
    // Scalars do not follow words through memory, so the old one is dropped for every kind of
    // load.
    g_pgxp.s_gpr_s[rt].gen = 0;
    const uint32_t op = instr >> 26;
    PGXPValue& dst = g_pgxp.s_gpr[rt];
    if (full_word_load(op, address)) {
        PGXPValue* m = ptr_w(address & ~3u);
        if (m != nullptr && live(*m)) {
            dst = *m;
            validate(dst, value);
        } else {
            dst = plain(value);
        }
    } else if (op == kMipsLh || op == kMipsLhu) {
        load_half(dst, address, value);
    } else {
        dst = plain(value);
    }
}

void psx_pgxp_track_store(CPUState* cpu, uint32_t instr, uint32_t address, uint32_t value) {
    PGXPValue* m = ptr_w(address & ~3u);
    if (m == nullptr) return;
    const uint32_t op = instr >> 26;
    const uint32_t rt = (instr >> 16) & 31;
    const PGXPValue source = g_pgxp.s_gpr[rt];
    if (full_word_store(op, address)) {
        store_word(*m, rt, value);
    } else if (op == kMipsSh) {
        store_half(*m, rt, cpu->gpr[rt], address, value & 0xFFFF);
    } else if (op == kMipsSb) {
        store_byte(*m, address, value);
        return;
    } else {
        // A partial SWL or SWR merges bytes into the word, so its shadow is dropped instead of
        // being adjusted.
        m->gen = 0;
        return;
    }
    store_ring_append(static_cast<uint8_t>(op), rt, address, value, &source, m);
}
