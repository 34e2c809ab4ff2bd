// Frame-generation sources (which camera-space vertex was projected to a screen position in the
// last frames) and the post-effect projection record read by the presenter.
#include "host_base/host_frame_count.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/gte_projection.h"
#include "psx/geometry/pgxp_internal.h"
#include "util/util_fnv.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kScreenMin = -1024;
constexpr int32_t kScreenMax = 1023;
constexpr uint32_t kScreenSpan = 2048;
// One entry per screen position: 4,194,304 entries of 12 bytes, or 48 MiB.
constexpr uint32_t kTableEntries = kScreenSpan * kScreenSpan;
// Must be a power of two, since ids are mapped to slots with a mask.
constexpr uint32_t kRingSize = 0x20000;
constexpr uint32_t kRingMask = kRingSize - 1;
// The stamp gives one bit to the conflict mark, which leaves 31 for the frame.
constexpr uint32_t kFrameMask = 0x7FFFFFFFu;
constexpr uint32_t kConflictBit = 1;
constexpr uint32_t kMaxAge = 4;
// Largest difference per axis at which two camera positions count as the same point.
constexpr int32_t kNear = 2;

struct Entry {
    // Ring ids, not indexes; 0 means none.
    uint32_t primary;
    uint32_t secondary;
    uint32_t stamp; // frame x 2 + conflict bit
};
static_assert(sizeof(Entry) == 12);

struct RingRecord {
    // The full id is kept so that a reader can tell when its slot has been reused.
    uint32_t id;
    GteFgSource source;
};
static_assert(sizeof(RingRecord) == 28);

// The frame-generation tables (allocated while the host asks for them) and the main thread's
// copy of what it last published to the presenter.
struct GteSourcesRecord {
    Entry* s_fgsrc = nullptr;
    RingRecord* s_fgsrc_ring = nullptr;
    uint32_t s_fgsrc_seq = 0;
    uint32_t s_last_control = 0;
    int32_t s_last_h = 0, s_last_ofx = 0, s_last_ofy = 0;
};
constinit GteSourcesRecord g_gte_sources;

bool on_screen(int32_t v) {
    return v >= kScreenMin && v <= kScreenMax;
}

// Null covers both disabled tables and positions outside the grid, so callers need one check. Rows
// follow y: (-1024, -1023) is index 2048.
Entry* entry_of(uint32_t sxy) {
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (g_gte_sources.s_fgsrc == nullptr || !on_screen(sx) || !on_screen(sy)) return nullptr;
    return &g_gte_sources.s_fgsrc[static_cast<uint32_t>(sy - kScreenMin) * kScreenSpan +
                                  static_cast<uint32_t>(sx - kScreenMin)];
}

const RingRecord* in_ring(uint32_t id) {
    if (id == 0) return nullptr;
    // Ids 5 and 0x20005 share slot 5; after the later one is written, a lookup of the earlier
    // fails the comparison and yields null.
    const RingRecord& r = g_gte_sources.s_fgsrc_ring[id & kRingMask];
    return r.id == id ? &r : nullptr;
}

bool near(const GteFgSource& a, const GteFgSource& b) {
    for (int i = 0; i < 3; ++i) {
        // Subtracts in 64 bits, since the difference of two int32 values may not fit in 32.
        const int64_t d = int64_t{a.camera[i]} - b.camera[i];
        if (d > kNear || d < -kNear) return false;
    }
    return true;
}

uint32_t fnv_word(uint32_t hash, uint32_t word) {
    return fnv1a32_le(hash, word, sizeof word);
}

void free_tables() {
    std::free(g_gte_sources.s_fgsrc);
    std::free(g_gte_sources.s_fgsrc_ring);
    // Null pointers are what mark the feature as off, so they must be reset along with the memory.
    g_gte_sources.s_fgsrc = nullptr;
    g_gte_sources.s_fgsrc_ring = nullptr;
}

// ---- Post-effect projection record (shared with the presenter thread) ----
std::atomic<uint32_t> s_control{0};
// Odd while the writer is changing the published values, even when they are consistent.
std::atomic<uint32_t> s_sequence{0};
std::atomic<uint32_t> s_pub_control{0};
std::atomic<int32_t> s_pub_h{0};
std::atomic<int32_t> s_pub_ofx{0};
std::atomic<int32_t> s_pub_ofy{0};
constexpr int kReadAttempts = 3;

} // namespace

void gte_fg_source_set(int on) {
    if (!on) {
        free_tables();
        return;
    }
    // Switching on again keeps the tables and what they hold.
    if (g_gte_sources.s_fgsrc != nullptr) return;
    g_gte_sources.s_fgsrc = static_cast<Entry*>(pgxp::alloc_zeroed(sizeof(Entry) * kTableEntries));
    g_gte_sources.s_fgsrc_ring =
        static_cast<RingRecord*>(pgxp::alloc_zeroed(sizeof(RingRecord) * kRingSize));
    // If either allocation fails both are released, so a non-null entry table implies a ring.
    if (g_gte_sources.s_fgsrc == nullptr || g_gte_sources.s_fgsrc_ring == nullptr) free_tables();
}

int gte_fg_source_enabled() {
    return g_gte_sources.s_fgsrc != nullptr ? 1 : 0;
}

void gte_fg_source_note(const Fenwarp::GTE::GTEState& s, uint32_t sxy,
                        const Fenwarp::GTE::Vec3S16& v, uint32_t call_site) {
    Entry* e = entry_of(sxy);
    if (e == nullptr) return;
    // Built from the call site and the untransformed vertex, so the same model point hashes alike
    // from frame to frame while it moves on screen.
    uint32_t hash = fnv_word(kFnv1a32Basis, call_site);
    hash = fnv_word(hash, static_cast<uint16_t>(v.x));
    hash = fnv_word(hash, static_cast<uint16_t>(v.y));
    hash = fnv_word(hash, static_cast<uint16_t>(v.z));
    if (hash == 0) hash = 1;
    // Skips 0 on wrap-around, because 0 stands for no record.
    if (++g_gte_sources.s_fgsrc_seq == 0) g_gte_sources.s_fgsrc_seq = 1;
    const uint32_t id = g_gte_sources.s_fgsrc_seq;
    GteFgSource src{hash, call_site, {0, 0, 0}, gte_fov_h(s.h)};
    for (int row = 0; row < 3; ++row) {
        // Uses the game's matrix and translation alone; the render pose is not applied.
        const int64_t sum = int64_t{s.tr[row]} * 4096 + int64_t{s.rt[row][0]} * v.x +
                            int64_t{s.rt[row][1]} * v.y + int64_t{s.rt[row][2]} * v.z;
        src.camera[row] = static_cast<int32_t>(sum >> 12);
    }
    // Stored before the entry is examined, so the ring slot is used up even if the vertex is then
    // discarded.
    g_gte_sources.s_fgsrc_ring[id & kRingMask] = RingRecord{id, src};

    // The added 1 keeps a zeroed entry from looking current in frame 0. A stamp from another frame
    // restarts the entry and clears its conflict bit.
    const uint32_t frame = static_cast<uint32_t>(s_frame_count + 1) & kFrameMask;
    if ((e->stamp >> 1) != frame) {
        *e = Entry{id, 0, frame * 2};
        return;
    }
    const RingRecord* primary = in_ring(e->primary);
    if (primary != nullptr && near(primary->source, src)) {
        // Among vertices at the same point the smallest hash wins, so the choice does not depend
        // on drawing order.
        if (hash < primary->source.hash) e->primary = id;
        return;
    }
    if (e->secondary != 0) {
        const RingRecord* secondary = in_ring(e->secondary);
        // An entry holds two distinct points. A third one, or a second whose ring record is gone,
        // marks the position as ambiguous and lookups then refuse it.
        if (secondary == nullptr || !near(secondary->source, src))
            e->stamp |= kConflictBit;
        else if (hash < secondary->source.hash)
            e->secondary = id;
        return;
    }
    e->secondary = id;
}

int gte_fg_source_lookup(uint32_t sxy, GteFgSource* records) {
    const Entry* e = entry_of(sxy);
    if (e == nullptr || e->primary == 0 || (e->stamp & kConflictBit)) return 0;
    // Undoes the 1 added when noting: a vertex noted at count 10 has stamp frame 11, and at count
    // 12 its age is 2. Ages up to 4 are accepted.
    const uint32_t age = (static_cast<uint32_t>(s_frame_count) - (e->stamp >> 1) + 1) & kFrameMask;
    if (age > kMaxAge) return 0;
    int n = 0;
    // Records overwritten in the ring are skipped, so the result is 0, 1 or 2; a non-null array
    // needs room for two.
    for (uint32_t id : {e->primary, e->secondary}) {
        const RingRecord* r = in_ring(id);
        if (r == nullptr) continue;
        if (records) records[n] = r->source;
        ++n;
    }
    return n;
}

uint32_t gte_postfx_projection_enable(int on) {
    const uint32_t old = s_control.load();
    const uint32_t bit = on ? 1u : 0u;
    // Bit 0 is the switch and the bits above count the changes: 0 becomes 3 when enabled, then 4,
    // then 7. Values published under an earlier enabling therefore no longer match. The return
    // value is the previous control word.
    if ((old & 1u) != bit) s_control.store(((old & ~1u) | bit) + 2);
    return old;
}

void gte_postfx_projection_publish(uint32_t h, int32_t ofx, int32_t ofy) {
    const uint32_t control = s_control.load();
    if (!(control & 1u)) return;
    const int32_t hh = static_cast<int32_t>(h);
    // Called for each projected vertex, so unchanged values return before touching the shared
    // sequence.
    if (control == g_gte_sources.s_last_control && hh == g_gte_sources.s_last_h &&
        ofx == g_gte_sources.s_last_ofx && ofy == g_gte_sources.s_last_ofy)
        return;
    // The two increments bracket the stores, which lets a reader detect a half-written set. This
    // relies on a single writer.
    s_sequence.fetch_add(1);
    s_pub_h.store(hh);
    s_pub_ofx.store(ofx);
    s_pub_ofy.store(ofy);
    s_pub_control.store(control);
    s_sequence.fetch_add(1);
    g_gte_sources.s_last_control = control;
    g_gte_sources.s_last_h = hh;
    g_gte_sources.s_last_ofx = ofx;
    g_gte_sources.s_last_ofy = ofy;
}

int gte_postfx_projection_read(int32_t* out3) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const uint32_t before = s_sequence.load();
        // An odd or changed sequence means a write was under way, and the read is tried again up
        // to three times in all.
        if (before & 1u) continue;
        const int32_t h = s_pub_h.load(), ofx = s_pub_ofx.load(), ofy = s_pub_ofy.load();
        const uint32_t control = s_pub_control.load();
        const uint32_t current = s_control.load();
        if (s_sequence.load() != before) continue;
        // A consistent set from an earlier enabling, or one read while disabled, counts as no
        // data.
        if (control != current || !(current & 1u)) return 0;
        if (out3) {
            out3[0] = h;
            out3[1] = ofx;
            out3[2] = ofy;
        }
        return 1;
    }
    return 0;
}
