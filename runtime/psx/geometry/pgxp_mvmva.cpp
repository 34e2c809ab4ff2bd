// MVMVA with precise inputs: in CPU mode the matrix, vector and translation elements that carry
// tracked fractions give MAC1..MAC3 and IR1..IR3 precise scalar results.
#include "psx/geometry/pgxp_internal.h"

#include <cstdint>

using namespace pgxp;

namespace {

constexpr uint32_t kIr1 = 9;
constexpr uint32_t kMac1 = 25;
constexpr uint32_t kIrVector = 3;
constexpr uint32_t kFarColour = 2;
constexpr uint32_t kNoTranslation = 3;
constexpr uint32_t kComposite = 3;
// First control register of each matrix. Its nine elements are packed two to a register, the low
// half first.
constexpr uint32_t kMatrixBase[3] = {0, 8, 16};
// Indexed by the record's translation field, so only 0 and 1 are valid here.
constexpr uint32_t kTranslationBase[2] = {5, 13};
// Bits of the record's flag word that rule out a precise MAC, one pair for each row.
constexpr uint32_t kMacOverflow[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26),
                                      (1u << 28) | (1u << 25)};
constexpr uint32_t kIrSaturated[3] = {1u << 24, 1u << 23, 1u << 22};
constexpr double kOne = 65536.0;
constexpr double kUnit = 4096.0;

// The precise value of element e from one half of a shadow, when it stands for e.
bool half_value(const PGXPValue& s, bool high, int32_t e, double* out) {
    const uint16_t valid = high ? PGXP_Y : PGXP_X;
    const uint16_t approx = high ? PGXP_Y_APPROX : PGXP_X_APPROX;
    if (!live(s) || !(s.flags & valid)) return false;
    if (static_cast<uint16_t>(high ? s.word >> 16 : s.word) != static_cast<uint16_t>(e))
        return false;
    const int32_t p = high ? s.y : s.x;
    const double d = p / kOne - e;
    // An approximate half may lie a little off the integer. An exact one must have e as its floor:
    // -9.75 belongs to -10, as the arithmetic shift gives.
    if (s.flags & approx) {
        if (!(d > -1.0 && d < 2.0)) return false;
    } else if ((p >> 16) != e) {
        return false;
    }
    *out = p / kOne;
    return true;
}

// MAC and IR of a row share one value; the two flags tell which of them it may describe.
struct Results {
    bool mac[3] = {};
    bool ir[3] = {};
    double value[3] = {};
};

// Reads the inputs' shadows, so it runs before the results replace IR1..IR3.
Results precise_results(const PgxpMvmvaRecord& r) {
    Results out;
    bool any = false;
    double m[9], v[3], t[3];
    const uint32_t base = kMatrixBase[r.matrix];
    for (uint32_t k = 0; k < 9; ++k) {
        m[k] = r.m[k];
        double p = 0;
        // Element k sits in register k / 2, in the high half when k is odd: k = 5 is the high half
        // of the third register.
        if (half_value(g_pgxp.s_gtc[base + k / 2], (k & 1) != 0, r.m[k], &p)) {
            m[k] = p;
            any = true;
        }
    }
    for (uint32_t j = 0; j < 3; ++j) {
        v[j] = r.v[j];
        double p = 0;
        bool got = false;
        if (r.vector == kIrVector) {
            got = shadow_scalar(g_pgxp.s_gte_s[kIr1 + j], g_pgxp.s_gte[kIr1 + j],
                                static_cast<uint32_t>(r.v[j]), &p);
        } else {
            // Each vector takes two registers, with x and y packed in the first and z in the low
            // half of the second. V1 therefore reads 2 and 3.
            const uint32_t reg = 2 * r.vector + (j == 2 ? 1 : 0);
            got = half_value(g_pgxp.s_gte[reg], j == 1, r.v[j], &p);
        }
        if (got) {
            v[j] = p;
            any = true;
        }
    }
    for (uint32_t n = 0; n < 3; ++n) {
        t[n] = static_cast<double>(r.t[n]) / kUnit;
        if (r.translation == kNoTranslation) continue;
        const uint32_t reg = kTranslationBase[r.translation] + n;
        // The record holds the translation times 4096; shifting it back gives the register's word,
        // which the shadow has to match.
        const uint32_t word = static_cast<uint32_t>(r.t[n] >> 12);
        double p = 0;
        if (shadow_scalar(g_pgxp.s_gtc_s[reg], g_pgxp.s_gtc[reg], word, &p)) {
            t[n] = p;
            any = true;
        }
    }
    // With no tracked input the precise sums would repeat the integer ones, so no scalars are
    // made.
    if (!any) return out;
    for (uint32_t n = 0; n < 3; ++n) {
        if (r.flag & kMacOverflow[n]) continue;
        int64_t sum = r.t[n];
        double precise = t[n] * kUnit;
        for (uint32_t j = 0; j < 3; ++j) {
            sum += int64_t{r.m[n * 3 + j]} * r.v[j];
            precise += m[n * 3 + j] * v[j];
        }
        // The integer sum is rebuilt from the same inputs and must reproduce MAC, otherwise the
        // precise sum does not describe this result. With m = 4096, v = 10.25, no translation and
        // a shift of 12, MAC is 10 and the scalar 10.25.
        if ((sum >> r.shift) != r.mac[n]) continue;
        out.value[n] = r.shift ? precise / kUnit : precise;
        out.mac[n] = true;
        // A clamped IR differs from its MAC, so the precise value would be wrong for it even where
        // it suits MAC.
        out.ir[n] = !(r.flag & kIrSaturated[n]) && r.ir[n] == r.mac[n];
    }
    return out;
}

} // namespace

void pgxp_gte_mvmva(const PgxpMvmvaRecord& record) {
    if (!g_psx_pgxp_active) return;
    Results precise;
    // These limits keep both base tables in range: matrix 3 and translation 2 have no entry, and
    // translation 3 is skipped before the lookup.
    if (g_pgxp.process.s_cpu_mode && record.matrix < kComposite && record.translation != kFarColour)
        precise = precise_results(record);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t ir = static_cast<uint32_t>(record.ir[i]);
        const uint32_t mac = static_cast<uint32_t>(record.mac[i]);
        // The registers are rewritten in every mode, so no shadow or scalar of an earlier result
        // outlives the operation.
        g_pgxp.s_gte[kIr1 + i] = plain(ir);
        g_pgxp.s_gte[kMac1 + i] = plain(mac);
        g_pgxp.s_gte_s[kIr1 + i] =
            precise.ir[i] ? Scalar{precise.value[i], ir, g_pgxp.s_gen} : Scalar{};
        g_pgxp.s_gte_s[kMac1 + i] =
            precise.mac[i] ? Scalar{precise.value[i], mac, g_pgxp.s_gen} : Scalar{};
    }
}
