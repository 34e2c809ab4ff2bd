// Motion matrices: guest values registered by address each frame, paired with the previous
// frame's values by address, type and tag, checked for plausible motion and blended back into
// guest memory for a view between the two frames. Rotations blend through quaternion slerp,
// everything else linearly.
#include "psx_mod_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <numbers>
#include <vector>

namespace {

// psx_motion_track accepts exactly this range, so a new type has to extend that check and the
// switches on the type.
constexpr uint32_t kTypeMatrix = 1, kTypeTranslation = 2, kTypeVector = 3, kTypeShorts = 4,
                   kTypeAngles = 5, kTypeWord = 6, kTypeRotation = 7;
constexpr double kOne = 4096.0;
constexpr double kRowTolerance = 163.84;    // 4 % of 4096
constexpr double kDotTolerance = 671088.64; // 4 % of 4096 squared
constexpr int32_t kEntryTolerance = 4096;   // entry-wise blend of non-orthonormal matrices
constexpr int32_t kTurn = 4096, kHalfTurn = 2048;
constexpr uint32_t kAngleMask = 0xFFF;
constexpr uint32_t kMaxDelta = 8;
constexpr double kTinyAngle = 1e-6;
constexpr double kI16Min = -32768.0, kI16Max = 32767.0;
constexpr uint32_t kFnvStart = 0x811C9DC5, kFnvPrime = 0x01000193;
constexpr int kStatEntries = 0, kStatPairs = 1, kStatRejected = 2, kStatUnmatched = 3,
              kStatDelta = 4, kStats = 5;
constexpr uint32_t kMatrixTranslation = 20; // byte offset of the translation words

// One tracked guest value. Matrix, translation and rotation types use v for nine rotation entries
// and t for the translation; vectors, shorts and angles use v[0] to v[2], a word only v[0]. seq is
// the order of registration and decides between duplicates.
struct Entry {
    uint32_t address, tag, seq;
    uint8_t type;
    int32_t v[9];
    int32_t t[3];
};

// The entries of one frame. sorted means sort_side has ordered and merged them, which the binary
// search and the pair indices rely on.
struct Side {
    std::vector<Entry> entries;
    int32_t frame = 0;
    int valid = 0, sorted = 0;
};

// Indices into the sorted entry lists of the two sides; reordering or clearing a list makes them
// meaningless.
struct Pair {
    uint32_t previous, current;
};

struct Quat {
    double w, x, y, z;
};

using Rot = int32_t[9];

// Doubles are needed because three products of 16-bit extremes reach 3 * 32768 * 32768 =
// 3221225472, which is beyond int32_t.
double row_dot(const Rot& m, int a, int b) {
    return static_cast<double>(m[a * 3]) * m[b * 3] +
           static_cast<double>(m[a * 3 + 1]) * m[b * 3 + 1] +
           static_cast<double>(m[a * 3 + 2]) * m[b * 3 + 2];
}

// Lets the rounding of guest matrices through while scaled or sheared ones take the entry-wise
// path: a scale of 1.1 gives rows of length 4505.6, further from 4096 than 163.84 allows.
bool orthonormal(const Rot& m) {
    for (int r = 0; r < 3; ++r)
        if (std::fabs(std::sqrt(row_dot(m, r, r)) - kOne) > kRowTolerance) return false;
    return std::fabs(row_dot(m, 0, 1)) <= kDotTolerance &&
           std::fabs(row_dot(m, 0, 2)) <= kDotTolerance &&
           std::fabs(row_dot(m, 1, 2)) <= kDotTolerance;
}

double determinant(const Rot& m) {
    const auto e = [&m](int i) { return static_cast<double>(m[i]); };
    return e(0) * (e(4) * e(8) - e(5) * e(7)) - e(1) * (e(3) * e(8) - e(5) * e(6)) +
           e(2) * (e(3) * e(7) - e(4) * e(6));
}

// A proper copy: the third row negated when the determinant is negative; 1 when negated.
int make_proper(const Rot& m, Rot& out) {
    std::memcpy(out, m, sizeof(Rot));
    // A quaternion can express only a proper rotation, so the mirroring is taken out here and
    // blend_rotation puts it back by negating the same row.
    if (determinant(m) >= 0.0) return 0;
    for (int i = 6; i < 9; ++i)
        out[i] = -out[i];
    return 1;
}

// Each branch derives the largest component first, which keeps the divisor s well away from zero.
// For the identity the trace is 3, s is 4 and the result is (1, 0, 0, 0).
Quat quaternion(const Rot& m) {
    double r[9];
    for (int i = 0; i < 9; ++i)
        r[i] = m[i] / kOne;
    const double trace = r[0] + r[4] + r[8];
    Quat q{};
    if (trace >= r[0] && trace >= r[4] && trace >= r[8]) {
        const double s = std::sqrt(std::max(trace + 1.0, 0.0)) * 2.0;
        q = {s / 4.0, (r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s};
    } else if (r[0] >= r[4] && r[0] >= r[8]) {
        const double s = std::sqrt(std::max(1.0 + r[0] - r[4] - r[8], 0.0)) * 2.0;
        q = {(r[7] - r[5]) / s, s / 4.0, (r[1] + r[3]) / s, (r[2] + r[6]) / s};
    } else if (r[4] >= r[8]) {
        const double s = std::sqrt(std::max(1.0 + r[4] - r[0] - r[8], 0.0)) * 2.0;
        q = {(r[2] - r[6]) / s, (r[1] + r[3]) / s, s / 4.0, (r[5] + r[7]) / s};
    } else {
        const double s = std::sqrt(std::max(1.0 + r[8] - r[0] - r[4], 0.0)) * 2.0;
        q = {(r[3] - r[1]) / s, (r[2] + r[6]) / s, (r[5] + r[7]) / s, s / 4.0};
    }
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0.0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

double dot(const Quat& a, const Quat& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

int32_t to_entry(double v) {
    return static_cast<int32_t>(std::llround(std::clamp(v * kOne, kI16Min, kI16Max)));
}

void to_matrix(const Quat& q, Rot& out) {
    const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const double m[9] = {1 - 2 * (yy + zz), 2 * (xy - wz),     2 * (xz + wy),
                         2 * (xy + wz),     1 - 2 * (xx + zz), 2 * (yz - wx),
                         2 * (xz - wy),     2 * (yz + wx),     1 - 2 * (xx + yy)};
    for (int i = 0; i < 9; ++i)
        out[i] = to_entry(m[i]);
}

// The difference of two 32-bit values may not fit 32 bits, hence the doubles. Halves round away
// from zero: 10 to 13 at 0.5 gives 11.5, stored as 12.
int32_t lerp(int32_t a, int32_t b, double t) {
    return static_cast<int32_t>(
        std::llround(a + (static_cast<double>(b) - static_cast<double>(a)) * t));
}

bool entries_close(const Rot& a, const Rot& b) {
    for (int i = 0; i < 9; ++i)
        if (std::abs(static_cast<int64_t>(a[i]) - b[i]) > kEntryTolerance) return false;
    return true;
}

// Zero or less means no limit, since pi is the largest angle rotation_angle finds between two
// matrices of the same handedness.
double max_or_pi(double maximum) {
    return maximum > 0.0 ? maximum : std::numbers::pi;
}

// The rotation angle between two rotations, 2 pi when exactly one of them is improper.
double rotation_angle(const Rot& a, const Rot& b) {
    Rot pa, pb;
    const int negated = make_proper(a, pa) + make_proper(b, pb);
    // This lies above the default limit of pi, so a change of handedness is rejected unless the
    // caller allows 2 pi or more.
    if (negated == 1) return 2.0 * std::numbers::pi;
    // The absolute value treats q and -q as the one rotation they both describe, and the minimum
    // keeps a dot product rounded just above 1 out of acos.
    return 2.0 * std::acos(std::min(std::fabs(dot(quaternion(pa), quaternion(pb))), 1.0));
}

bool rotation_plausible(const Rot& a, const Rot& b, double max_angle) {
    if (orthonormal(a) && orthonormal(b)) return rotation_angle(a, b) <= max_or_pi(max_angle);
    return entries_close(a, b);
}

// Writes the rotation at t to out and returns 1. Orthonormal inputs use slerp, others an
// entry-wise blend. If the turn exceeds the maximum, only one input is mirrored or the entries lie
// too far apart, out receives b and the result is 0.
int blend_rotation(const Rot& a, const Rot& b, double t, double maximum, Rot& out) {
    const bool oa = orthonormal(a), ob = orthonormal(b);
    if (oa && ob) {
        Rot pa, pb;
        const int negated = make_proper(a, pa) + make_proper(b, pb);
        if (negated != 1) {
            const Quat qa = quaternion(pa);
            Quat qb = quaternion(pb);
            double d = dot(qa, qb);
            // Negating a quaternion keeps its rotation but makes the blend take the shorter way
            // round.
            if (d < 0.0) {
                qb = {-qb.w, -qb.x, -qb.y, -qb.z};
                d = -d;
            }
            // The angle between the quaternions is half of the turn, hence the factor 2 in the
            // comparison with the limit.
            const double angle = std::acos(std::min(d, 1.0));
            if (2.0 * angle <= max_or_pi(maximum)) {
                // The linear weights stay for nearly equal rotations, where the sines below would
                // divide by almost zero. For a 90 degree turn at t 0.5 the angle is 45 degrees and
                // both weights are sin 22.5 / sin 45, about 0.541, which yields a 45 degree turn.
                double wa = 1.0 - t, wb = t;
                if (angle > kTinyAngle) {
                    wa = std::sin((1.0 - t) * angle) / std::sin(angle);
                    wb = std::sin(t * angle) / std::sin(angle);
                }
                to_matrix({wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y,
                           wa * qa.z + wb * qb.z},
                          out);
                if (negated == 2)
                    for (int i = 6; i < 9; ++i)
                        out[i] = -out[i];
                return 1;
            }
        }
    } else if (entries_close(a, b)) {
        for (int i = 0; i < 9; ++i)
            out[i] = lerp(a[i], b[i], t);
        return 1;
    }
    std::memcpy(out, b, sizeof(Rot));
    return 0;
}

// The wrapped difference of two angles in 4096ths of a turn, in -2047..2048.
int32_t angle_difference(int32_t a, int32_t b) {
    // The remainder keeps the sign of the dividend, so a turn is added before the second one. From
    // 4000 to 100 the difference of -3900 becomes 196, a short step forward instead of a long one
    // back.
    int32_t d = ((b - a) % kTurn + kTurn) % kTurn;
    return d > kHalfTurn ? d - kTurn : d;
}

double distance3(const int32_t* a, const int32_t* b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(b[i]) - a[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Decides whether p can have moved to c between the two frames. A distance limit of zero or less
// accepts any distance.
bool plausible(const Entry& p, const Entry& c, double distance_limit, double max_angle) {
    const auto within = [distance_limit](double d) {
        return distance_limit <= 0.0 || d <= distance_limit;
    };
    switch (c.type) {
    case kTypeMatrix:
        return within(distance3(p.t, c.t)) && rotation_plausible(p.v, c.v, max_angle);
    case kTypeRotation:
        return rotation_plausible(p.v, c.v, max_angle);
    case kTypeTranslation:
        return within(distance3(p.t, c.t));
    case kTypeVector:
    case kTypeShorts:
        return within(distance3(p.v, c.v));
    case kTypeAngles: {
        // Converts radians to 4096ths of a turn: pi / 2 becomes 1024. Without a limit the bound is
        // half a turn, which a wrapped difference never exceeds.
        const double limit = max_angle > 0.0 ? max_angle * kTurn / (2.0 * std::numbers::pi)
                                             : static_cast<double>(kHalfTurn);
        for (int i = 0; i < 3; ++i)
            if (std::abs(angle_difference(p.v[i], c.v[i])) > limit) return false;
        return true;
    }
    default:
        return within(std::fabs(static_cast<double>(c.v[0]) - p.v[0]));
    }
}

Entry blend(const Entry& p, const Entry& c, double t) {
    // Starting from the current entry keeps the address, the type and whatever the type does not
    // blend.
    Entry out = c;
    switch (c.type) {
    case kTypeMatrix:
    case kTypeRotation:
        // The pair has already passed the caller's angle limit in psx_motion_prepare, so 2 pi
        // takes the limit out of play here.
        blend_rotation(p.v, c.v, t, 2.0 * std::numbers::pi, out.v);
        for (int i = 0; i < 3; ++i)
            out.t[i] = lerp(p.t[i], c.t[i], t);
        break;
    case kTypeTranslation:
        for (int i = 0; i < 3; ++i)
            out.t[i] = lerp(p.t[i], c.t[i], t);
        break;
    case kTypeAngles:
        // The sum may leave 0..4095, and psx_motion_apply masks it on writing: 4000 to 100 at 0.75
        // gives 4147, stored as 51.
        for (int i = 0; i < 3; ++i)
            out.v[i] =
                static_cast<int32_t>(std::llround(p.v[i] + angle_difference(p.v[i], c.v[i]) * t));
        break;
    default:
        for (int i = 0; i < 3; ++i)
            out.v[i] = lerp(p.v[i], c.v[i], t);
        break;
    }
    return out;
}

// std::sort is not stable, so seq has to order duplicates; the latest must come last for sort_side
// to keep it.
bool entry_less(const Entry& a, const Entry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.type != b.type) return a.type < b.type;
    return a.seq < b.seq;
}

// Sorted by address, type and sequence; entries with equal address and type keep the later one.
void sort_side(Side& s) {
    if (s.sorted) return;
    std::sort(s.entries.begin(), s.entries.end(), entry_less);
    std::vector<Entry> merged;
    // The swap below hands this buffer to the side, so it needs the full capacity for later
    // registrations to fit without reallocation.
    merged.reserve(s.entries.capacity());
    for (const Entry& e : s.entries) {
        if (!merged.empty() && merged.back().address == e.address && merged.back().type == e.type)
            merged.back() = e;
        else
            merged.push_back(e);
    }
    s.entries.swap(merged);
    s.sorted = 1;
}

void to_motion_matrix(const Entry& e, PSXMotionMatrix* m) {
    *m = PSXMotionMatrix{};
    for (int i = 0; i < 9; ++i)
        m->rotation[i] = static_cast<int16_t>(e.v[i]);
    for (int i = 0; i < 3; ++i)
        m->translation[i] = e.t[i];
}

void from_motion_matrix(const PSXMotionMatrix& m, Entry* e) {
    for (int i = 0; i < 9; ++i)
        e->v[i] = m.rotation[i];
    for (int i = 0; i < 3; ++i)
        e->t[i] = m.translation[i];
}

int32_t read_short(uint32_t address) {
    return static_cast<int16_t>(psx_mod_read_half(address));
}

// The caller's buffer must suit the type: a PSXMotionMatrix for matrix, translation and rotation,
// one int32_t for a word, three for the rest.
void export_entry(const Entry& e, void* out) {
    if (e.type == kTypeMatrix || e.type == kTypeTranslation || e.type == kTypeRotation) {
        PSXMotionMatrix m;
        to_motion_matrix(e, &m);
        std::memcpy(out, &m, sizeof m);
    } else if (e.type == kTypeWord) {
        std::memcpy(out, e.v, sizeof(int32_t));
    } else {
        std::memcpy(out, e.v, 3 * sizeof(int32_t));
    }
}

} // namespace

// The two sides alternate: side[current] collects the running frame and the other holds the frame
// before. pairs and delta come from psx_motion_prepare and are reset by the next begin or
// invalidate.
struct PSXMotionSet {
    uint32_t capacity;
    Side side[2];
    int current;
    int previous_valid;
    std::vector<Pair> pairs;
    uint32_t delta;
};

extern "C" {

// FNV-1a over the twelve bytes of the arguments, lowest byte of each first, so swapping two
// different arguments normally changes the result.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = kFnvStart;
    for (uint32_t v : {a, b, c})
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= kFnvPrime;
        }
    return h;
}

PSXMotionSet* psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    try {
        auto* set = new PSXMotionSet{};
        set->capacity = capacity;
        try {
            for (Side& s : set->side)
                s.entries.reserve(capacity);
            set->pairs.reserve(capacity);
        } catch (const std::exception&) {
            delete set;
            return nullptr;
        }
        return set;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void psx_motion_set_destroy(PSXMotionSet* set) {
    delete set;
}

// Forgets both frames. Tracking is refused until the next psx_motion_begin, and the frame opened
// there has no valid previous side, so blending resumes one frame later.
void psx_motion_invalidate(PSXMotionSet* set) {
    if (set == nullptr) return;
    set->previous_valid = 0;
    for (Side& s : set->side) {
        s.valid = 0;
        s.entries.clear();
    }
    set->pairs.clear();
    set->delta = 0;
}

void psx_motion_begin(PSXMotionSet* set, int32_t frame) {
    if (set == nullptr) return;
    // Read before the switch, because the side that is current now becomes the previous one.
    set->previous_valid = set->side[set->current].valid;
    set->current ^= 1;
    Side& s = set->side[set->current];
    s.entries.clear();
    s.frame = frame;
    s.valid = 1;
    s.sorted = 0;
    set->pairs.clear();
    set->delta = 0;
}

// Copies the guest value at the time of the call, so it must follow the game's own write for this
// frame. Returns 0 for an unknown type, without an open frame or when the side is full.
int psx_motion_track(PSXMotionSet* set, uint32_t type, uint32_t address, uint32_t tag) {
    if (set == nullptr || type < kTypeMatrix || type > kTypeRotation) return 0;
    Side& s = set->side[set->current];
    if (!s.valid || s.entries.size() >= set->capacity) return 0;
    Entry e{address, tag, static_cast<uint32_t>(s.entries.size()), static_cast<uint8_t>(type),
            {},      {}};
    switch (type) {
    case kTypeMatrix:
    // A translation stores the rotation too, so psx_motion_blend_at can export a whole matrix,
    // although psx_motion_apply writes only the translation words.
    case kTypeTranslation: {
        PSXMotionMatrix m;
        psx_motion_read_matrix(address, &m);
        from_motion_matrix(m, &e);
        break;
    }
    case kTypeVector:
        for (int i = 0; i < 3; ++i)
            e.v[i] = static_cast<int32_t>(psx_mod_read_word(address + 4 * i));
        break;
    case kTypeShorts:
    case kTypeAngles:
        for (int i = 0; i < 3; ++i)
            e.v[i] = read_short(address + 2 * i);
        break;
    case kTypeWord:
        e.v[0] = static_cast<int32_t>(psx_mod_read_word(address));
        break;
    default:
        for (int i = 0; i < 9; ++i)
            e.v[i] = read_short(address + 2 * i);
        break;
    }
    s.entries.push_back(e);
    // Appending breaks the order, so lookups scan linearly until the next psx_motion_prepare.
    s.sorted = 0;
    return 1;
}

void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out) {
    if (out == nullptr) return;
    *out = PSXMotionMatrix{};
    for (int i = 0; i < 9; ++i)
        out->rotation[i] = static_cast<int16_t>(psx_mod_read_half(address + 2 * i));
    // Nine halfwords end at byte 18 and the translation starts at 20; the two bytes between are
    // neither read nor written.
    for (int i = 0; i < 3; ++i)
        out->translation[i] =
            static_cast<int32_t>(psx_mod_read_word(address + kMatrixTranslation + 4 * i));
}

void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* m, int with_rotation) {
    if (m == nullptr) return;
    if (with_rotation)
        for (int i = 0; i < 9; ++i)
            psx_mod_write_half(address + 2 * i, static_cast<uint16_t>(m->rotation[i]));
    for (int i = 0; i < 3; ++i)
        psx_mod_write_word(address + kMatrixTranslation + 4 * i,
                           static_cast<uint32_t>(m->translation[i]));
}

// Call it after the frame's tracking and before psx_motion_apply. stats may be null; otherwise it
// needs room for five words and is filled on the early return too. The result is the number of
// pairs.
uint32_t psx_motion_prepare(PSXMotionSet* set, const double* limits, uint32_t* stats) {
    uint32_t st[kStats] = {};
    if (set == nullptr || !set->side[set->current].valid) {
        if (stats) std::memcpy(stats, st, sizeof st);
        return 0;
    }
    Side& cur = set->side[set->current];
    Side& prev = set->side[set->current ^ 1];
    sort_side(cur);
    set->pairs.clear();
    set->delta = 0;
    st[kStatEntries] = static_cast<uint32_t>(cur.entries.size());
    // Unsigned subtraction turns a frame number that ran backwards into a huge gap: 5 after 7
    // gives 0xFFFFFFFE. That fails the range test below, as does a repeated frame number.
    const uint32_t delta = static_cast<uint32_t>(cur.frame) - static_cast<uint32_t>(prev.frame);
    if (!set->previous_valid || !prev.valid || delta < 1 || delta > kMaxDelta) {
        st[kStatUnmatched] = st[kStatEntries];
    } else {
        set->delta = delta;
        sort_side(prev);
        const double per_frame = limits != nullptr ? limits[0] : 0.0;
        const double max_angle = limits != nullptr ? limits[1] : 0.0;
        // Only the distance scales with the gap: 100 per frame over 3 frames allows 300, while the
        // angle limit covers the whole gap.
        const double distance_limit = per_frame > 0.0 ? delta * per_frame : 0.0;
        size_t j = 0;
        for (size_t i = 0; i < cur.entries.size(); ++i) {
            const Entry& c = cur.entries[i];
            // j never moves back, which works because both lists share one order and hold each
            // address and type once.
            while (j < prev.entries.size() &&
                   (prev.entries[j].address < c.address ||
                    (prev.entries[j].address == c.address && prev.entries[j].type < c.type)))
                ++j;
            // A different tag at the same address and type means the slot holds another value now,
            // so it counts as unmatched instead of being blended.
            if (j >= prev.entries.size() || prev.entries[j].address != c.address ||
                prev.entries[j].type != c.type || prev.entries[j].tag != c.tag) {
                ++st[kStatUnmatched];
                continue;
            }
            if (plausible(prev.entries[j], c, distance_limit, max_angle))
                set->pairs.push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(i)});
            else
                ++st[kStatRejected];
        }
    }
    st[kStatPairs] = static_cast<uint32_t>(set->pairs.size());
    st[kStatDelta] = set->delta;
    if (stats) std::memcpy(stats, st, sizeof st);
    return st[kStatPairs];
}

// Overwrites guest memory with the values at t, where 0 is the previous frame and 1 the current
// one. Unpaired entries are not written, and nothing here puts the old values back.
void psx_motion_apply(PSXMotionSet* set, double t) {
    if (set == nullptr) return;
    const Side& cur = set->side[set->current];
    const Side& prev = set->side[set->current ^ 1];
    for (const Pair& pair : set->pairs) {
        const Entry e = blend(prev.entries[pair.previous], cur.entries[pair.current], t);
        switch (e.type) {
        case kTypeVector:
            for (int i = 0; i < 3; ++i)
                psx_mod_write_word(e.address + 4 * i, static_cast<uint32_t>(e.v[i]));
            break;
        case kTypeShorts:
        case kTypeAngles:
            for (int i = 0; i < 3; ++i)
                psx_mod_write_half(e.address + 2 * i,
                                   static_cast<uint32_t>(e.v[i]) &
                                       (e.type == kTypeAngles ? kAngleMask : 0xFFFFu));
            break;
        case kTypeWord:
            psx_mod_write_word(e.address, static_cast<uint32_t>(e.v[0]));
            break;
        case kTypeRotation:
            for (int i = 0; i < 9; ++i)
                psx_mod_write_half(e.address + 2 * i, static_cast<uint16_t>(e.v[i]));
            break;
        default: {
            PSXMotionMatrix m;
            to_motion_matrix(e, &m);
            psx_motion_write_matrix(e.address, &m, e.type == kTypeMatrix ? 1 : 0);
            break;
        }
        }
    }
}

// Looks up one value without touching guest memory. Returns 1 for a blended value, 0 for the
// current value when there is no pair, and -1 with out unwritten when nothing is found.
int psx_motion_blend_at(PSXMotionSet* set, uint32_t type, uint32_t address, double t, void* out) {
    if (set == nullptr || out == nullptr) return -1;
    const Side& cur = set->side[set->current];
    if (!cur.valid) return -1;
    const Entry* found = nullptr;
    uint32_t index = 0;
    if (cur.sorted) {
        const Entry key{address, 0, 0, static_cast<uint8_t>(type), {}, {}};
        // seq is left out of the comparison because a sorted side has at most one entry for an
        // address and type.
        const auto it = std::lower_bound(
            cur.entries.begin(), cur.entries.end(), key, [](const Entry& a, const Entry& b) {
                return a.address != b.address ? a.address < b.address : a.type < b.type;
            });
        if (it != cur.entries.end() && it->address == address && it->type == type) {
            found = &*it;
            index = static_cast<uint32_t>(it - cur.entries.begin());
        }
    } else {
        // Scanning from the end finds the latest duplicate, the same one sort_side would keep.
        for (size_t i = cur.entries.size(); i-- > 0;)
            if (cur.entries[i].address == address && cur.entries[i].type == type) {
                found = &cur.entries[i];
                break;
            }
    }
    if (found == nullptr) return -1;
    // Pairs hold sorted positions, so an unsorted side falls through to the current value.
    if (cur.sorted)
        for (const Pair& pair : set->pairs)
            if (pair.current == index) {
                export_entry(blend(set->side[set->current ^ 1].entries[pair.previous], *found, t),
                             out);
                return 1;
            }
    export_entry(*found, out);
    return 0;
}

// Works on the caller's matrices without a set. When the rotations cannot be blended, out receives
// all of b, translation included, and the result is 0.
int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t,
                            double max_angle, PSXMotionMatrix* out) {
    if (a == nullptr || b == nullptr || out == nullptr) return 0;
    Entry ea{}, eb{};
    from_motion_matrix(*a, &ea);
    from_motion_matrix(*b, &eb);
    Entry result = eb;
    const int ok = blend_rotation(ea.v, eb.v, t, max_angle, result.v);
    if (ok)
        for (int i = 0; i < 3; ++i)
            result.t[i] = lerp(ea.t[i], eb.t[i], t);
    to_motion_matrix(result, out);
    return ok;
}

} // extern "C"
