// PGXP settings, the mod request, session arming, statistics, diagnostic rings, debug views and
// the hint recorders.
#include "platform/platform_switch_read.h"
#include "psx/geometry/gte_precision.h"
#include "psx/geometry/pgxp_internal.h"
#include "psx/gpu/gpu_diag.h"

#include <cstring>

namespace pgxp {

namespace {

// The slot for a new store is the running total modulo this size, so the newest 262,144 stores
// stay readable and each later one replaces the oldest.
constexpr uint32_t kStoreRingSize = 0x40000;
constexpr uint32_t kTriRingSize = 65536;

// The settings file's own state: the mod request and session corrections (console state), the
// trace sources the host installs (process state), the diagnostic rings and the hint tallies.
struct PgxpSettingsRecord {
    int s_mod_request = 0;
    // This and the cull flag are 1 only while s_mod_request is 1, because each function that
    // writes them sets all three together.
    int s_mod_request_cpu = 0;
    int s_mod_request_cull = 0;
    // Tells an explicit request for both corrections off apart from no request at all, since
    // s_geometry and s_texture are 0 in both cases.
    int s_corrections_set = 0;
    int s_geometry = 0;
    int s_texture = 0;
    struct {
        // Borrowed pointers, read afresh at each logged store. What they point to must outlive
        // their use here; a null one makes its field read 0.
        const uint32_t* s_trace_pc = nullptr;
        const uint64_t* s_trace_frame = nullptr;
    } process;
    struct {
        PgxpStoreRecord* s_store_ring = nullptr;
        uint64_t s_store_total = 0;
        PgxpTriangleRecord* s_tri_ring = nullptr;
        uint64_t s_tri_total = 0;
        uint32_t s_wood_untagged = 0;
        uint32_t s_wood_code = 0;
        uint32_t s_wood_glow = 0;
        uint32_t s_wood_box = 0;
        uint32_t s_sibling = 0;
    } stats;
};
constinit PgxpSettingsRecord g_pgxp_settings;

} // namespace

bool store_ring_allocate() {
    // An existing ring is kept along with its records. After a failed allocation the pointer stays
    // null, so a later call tries again.
    if (g_pgxp_settings.stats.s_store_ring == nullptr)
        g_pgxp_settings.stats.s_store_ring =
            static_cast<PgxpStoreRecord*>(alloc_zeroed(sizeof(PgxpStoreRecord) * kStoreRingSize));
    return g_pgxp_settings.stats.s_store_ring != nullptr;
}

void store_ring_append(uint8_t opcode, uint32_t reg, uint32_t address, uint32_t value,
                       const PGXPValue* source, const PGXPValue* dest) {
    if (g_pgxp_settings.stats.s_store_ring == nullptr) return;
    // The slot is picked before the total is raised in the next statement. The first store
    // therefore lands in slot 0 with sequence 1, and sequence s sits in slot (s - 1) %
    // kStoreRingSize.
    PgxpStoreRecord& r =
        g_pgxp_settings.stats.s_store_ring[g_pgxp_settings.stats.s_store_total % kStoreRingSize];
    // Flags and coordinates are copied from live shadows only. A stale one is logged as zeros, so
    // old coordinates cannot pass for current ones.
    const bool source_live = source != nullptr && live(*source);
    const bool dest_live = dest != nullptr && live(*dest);
    r = PgxpStoreRecord{++g_pgxp_settings.stats.s_store_total,
                        g_pgxp_settings.process.s_trace_frame
                            ? static_cast<uint32_t>(*g_pgxp_settings.process.s_trace_frame)
                            : 0,
                        g_pgxp_settings.process.s_trace_pc ? *g_pgxp_settings.process.s_trace_pc
                                                           : 0,
                        address,
                        value,
                        opcode,
                        static_cast<uint8_t>(reg),
                        static_cast<uint8_t>(source_live ? 1 : 0),
                        0,
                        source_live ? source->flags : uint16_t{0},
                        dest_live ? dest->flags : uint16_t{0},
                        dest_live ? dest->x : 0,
                        dest_live ? dest->y : 0};
}

} // namespace pgxp

using namespace pgxp;

// A list shorter than kPgxpStatCount still compiles and leaves null pointers at its end, so the
// constant and the names have to change together.
const char* const kPgxpStatNames[kPgxpStatCount] = {
    "lookups",
    "dataflow_hit",
    "fallback_hit",
    "native",
    "value_mismatch",
    "trunc_reject",
    "tolerance_reject",
    "depth_only",
    "w_valid",
    "produced",
    "swc2_stores",
    "ppp_produced",
    "ppp_window_fallback",
    "tri_precise",
    "tri_mixed",
    "tri_native",
    "rect_bypass",
    "rect_partial",
    "nclip_precise",
    "nclip_disagree",
    "nclip_corrected",
    "word.lookups",
    "word.hit",
    "word.untracked",
    "word.mismatch",
    "word.partial",
    "word.no_z",
};

// ---- Settings ----

int pgxp_set_cpu_mode(int on) {
    return g_pgxp.process.s_cpu_mode = on ? 1 : 0;
}
int pgxp_cpu_mode() {
    return g_pgxp.process.s_cpu_mode;
}
int pgxp_set_projection_tracking(int on) {
    const int want = on ? 1 : 0;
    // Only a real change starts a new generation. Entries written under the other setting then go
    // stale together, so records from before and after the switch never mix; repeating the current
    // value costs nothing.
    if (want != g_pgxp.process.s_projection_tracking) {
        g_pgxp.process.s_projection_tracking = want;
        invalidate_all();
    }
    return g_pgxp.process.s_projection_tracking;
}
int pgxp_projection_tracking() {
    return g_pgxp.process.s_projection_tracking;
}
// Largest distance, in whole coordinate units, that pgxp_accept allows between precise and integer
// positions. A negative value turns that test off, while 0 asks for exact agreement unless a half
// is marked approximate.
float pgxp_set_tolerance(float tolerance) {
    return g_pgxp.process.s_tolerance = tolerance;
}
float pgxp_tolerance() {
    return g_pgxp.process.s_tolerance;
}
// When on, precise_vertex may look a position up by its vertex word alone after the memory shadow
// has failed to supply one.
int pgxp_set_position_fallback(int on) {
    return g_pgxp.process.s_position_fallback = on ? 1 : 0;
}
int pgxp_position_fallback() {
    return g_pgxp.process.s_position_fallback;
}
// Widens the match in pgxp_accept and pgxp_ppp_accept for halves in the screen range, and lets
// pgxp_project_precise work on saturated inputs.
int pgxp_set_preserve_projection(int on) {
    return g_pgxp.process.s_preserve_projection = on ? 1 : 0;
}
int pgxp_preserve_projection() {
    return g_pgxp.process.s_preserve_projection;
}
int pgxp_set_culling(int on) {
    return g_pgxp.process.s_culling = on ? 1 : 0;
}
int pgxp_culling() {
    return g_pgxp.process.s_culling;
}

// ---- Mod request and session arming ----

namespace {

// Unset -1, else 0 or 1.
int env_switch(const std::optional<bool>& value) {
    // Callers test for >= 0 to see whether a switch was given, so an explicit off (0) still beats
    // the mod request and the config.
    return value ? (*value ? 1 : 0) : -1;
}

} // namespace

// Each call replaces the previous request. The two sub-options count only with enable: (0, 1, 1)
// is stored as three zeros.
void pgxp_mod_request(int enable, int cpu, int cull) {
    g_pgxp_settings.s_mod_request = enable ? 1 : 0;
    g_pgxp_settings.s_mod_request_cpu = enable && cpu ? 1 : 0;
    g_pgxp_settings.s_mod_request_cull = enable && cull ? 1 : 0;
}

int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = g_pgxp_settings.s_mod_request_cpu;
    if (cull) *cull = g_pgxp_settings.s_mod_request_cull;
    return g_pgxp_settings.s_mod_request;
}

int pgxp_mod_request_take(int* cpu, int* cull) {
    // Read before clearing, so a request serves one session only and has to be made again for the
    // next.
    const int requested = pgxp_mod_requested(cpu, cull);
    g_pgxp_settings.s_mod_request = g_pgxp_settings.s_mod_request_cpu =
        g_pgxp_settings.s_mod_request_cull = 0;
    return requested;
}

// Takes effect only if a mod request is also pending when the session is armed; otherwise the
// arming code drops it unused.
void psx_pgxp_session_request_corrections(int geometry, int texture) {
    g_pgxp_settings.s_corrections_set = 1;
    g_pgxp_settings.s_geometry = geometry ? 1 : 0;
    g_pgxp_settings.s_texture = texture ? 1 : 0;
}

// Drops pending requests only. Tolerance, modes and corrections already applied by an earlier
// arming stay as they are.
void psx_pgxp_session_reset() {
    g_pgxp_settings.s_mod_request = g_pgxp_settings.s_mod_request_cpu =
        g_pgxp_settings.s_mod_request_cull = 0;
    g_pgxp_settings.s_corrections_set = g_pgxp_settings.s_geometry = g_pgxp_settings.s_texture = 0;
}

// Settles each setting by rank: an environment switch first, then the pending requests, then the
// config. The results are then applied through the setters, and both output pointers may be null.
void psx_pgxp_session_arm(int32_t* plan, const PgxpSessionConfig* config, int32_t* report) {
    const PgxpSessionConfig none{};
    const PgxpSessionConfig& c = config ? *config : none;
    const int env_geometry = env_switch(fenwarp_switch::PSX_GEOMETRY_CORRECTION());
    const int env_texture = env_switch(fenwarp_switch::PSX_PERSPECTIVE_TEXTURING());
    const int env_cpu = env_switch(fenwarp_switch::PSX_PGXP_CPU_MODE());
    const int env_culling = env_switch(fenwarp_switch::PSX_PGXP_CULLING());

    int cpu_flag = 0, cull_flag = 0;
    // Consumes the request even where an environment switch goes on to override it, so nothing
    // carries over into the next session.
    const int requested = pgxp_mod_request_take(&cpu_flag, &cull_flag);
    const int corrections_set = g_pgxp_settings.s_corrections_set,
              req_geometry = g_pgxp_settings.s_geometry, req_texture = g_pgxp_settings.s_texture;
    // With both requests present, the explicit pair replaces the mod's blanket yes and shuts out
    // the config. With geometry 1 and texture 0 requested, texturing stays 0 even if the config
    // asks for it.
    const bool forced = corrections_set && requested;
    const bool from_config = !forced && !c.mod_only;

    // With no switch and no request, a config value of 1 gives 1, but the same config with
    // mod_only set gives 0.
    const int geometry = env_geometry >= 0 ? env_geometry
                                           : ((forced ? req_geometry : requested) ||
                                              (c.geometry_correction && from_config));
    const int texture = env_texture >= 0 ? env_texture
                                         : ((forced ? req_texture : requested) ||
                                            (c.perspective_texturing && from_config));
    // The explicit corrections pair has no say over CPU mode, so the config still counts here when
    // that pair is present, unless mod_only is set.
    const int cpu =
        env_cpu >= 0 ? env_cpu : ((requested && cpu_flag) || (c.cpu_mode && !c.mod_only));
    // Netplay, or geometry correction being off, forces 0 ahead of the environment switch: with
    // env_culling 1 and netplay set the result is still 0.
    const int culling = c.netplay || !geometry ? 0
                        : env_culling >= 0     ? env_culling
                                               : (requested && cull_flag);

    // These are written on every arming, with -1 or 0 when the config is silent, so a value from
    // the previous session cannot linger.
    pgxp_set_tolerance(c.has_tolerance ? c.tolerance : -1.0f);
    pgxp_set_position_fallback(c.has_position_fallback ? c.position_fallback : 0);
    pgxp_set_preserve_projection(c.preserve_projection);
    pgxp_set_culling(culling);
    gte_geometry_correction_set(geometry);
    gpu_texture_correction_set(texture);
    pgxp_set_cpu_mode(cpu);
    g_pgxp_settings.s_corrections_set = g_pgxp_settings.s_geometry = g_pgxp_settings.s_texture = 0;

    // The caller's buffer must hold kPgxpPlanWords integers, and readers depend on this word
    // order.
    if (plan) {
        const int32_t words[kPgxpPlanWords] = {geometry, texture, cpu, culling};
        std::memcpy(plan, words, sizeof(words));
    }
    if (report) {
        // Lists the inputs to the decision, not its outcome; a switch that was not given shows as
        // -1. New values belong at the end, together with kPgxpReportWords, or the later words
        // shift.
        const int32_t words[kPgxpReportWords] = {c.geometry_correction,
                                                 c.perspective_texturing,
                                                 c.cpu_mode,
                                                 env_geometry,
                                                 env_texture,
                                                 env_cpu,
                                                 env_culling,
                                                 requested,
                                                 cpu_flag,
                                                 cull_flag,
                                                 c.mod_only,
                                                 c.netplay,
                                                 corrections_set,
                                                 req_geometry,
                                                 req_texture};
        std::memcpy(report, words, sizeof(words));
    }
}

// ---- Statistics and rings ----

void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = g_pgxp.s_stats;
}

void pgxp_note_rect_bypass(int full) {
    ++(full ? g_pgxp.s_stats.rect_bypass : g_pgxp.s_stats.rect_partial);
}

void pgxp_note_triangle(int precise_vertices) {
    constexpr int kAllThree = 3;
    // One or two precise vertices make a mixed triangle; zero or less counts as native.
    if (precise_vertices >= kAllThree)
        ++g_pgxp.s_stats.tri_precise;
    else if (precise_vertices > 0)
        ++g_pgxp.s_stats.tri_mixed;
    else
        ++g_pgxp.s_stats.tri_native;
}

void pgxp_note_triangle_detail(const PgxpTriangleRecord* record) {
    if (record == nullptr) return;
    // The ring is allocated on the first record. If that fails the record is dropped without
    // raising the total, and the next call tries again.
    if (g_pgxp_settings.stats.s_tri_ring == nullptr) {
        g_pgxp_settings.stats.s_tri_ring = static_cast<PgxpTriangleRecord*>(
            alloc_zeroed(sizeof(PgxpTriangleRecord) * kTriRingSize));
        if (g_pgxp_settings.stats.s_tri_ring == nullptr) return;
    }
    PgxpTriangleRecord& r =
        g_pgxp_settings.stats.s_tri_ring[g_pgxp_settings.stats.s_tri_total % kTriRingSize];
    // The copy has to come first, since sequence and pass are then set here and replace whatever
    // the caller put in them.
    r = *record;
    r.sequence = ++g_pgxp_settings.stats.s_tri_total;
    r.pass = pgxp_checkpoint_depth() > 0 ? 1 : 0;
}

uint64_t pgxp_tri_ring(const PgxpTriangleRecord** ring, uint32_t* capacity) {
    // Before the first record the ring is null although the capacity is already reported, so
    // readers must test the pointer. The total keeps growing past the capacity; the smaller of the
    // two is the number of filled slots.
    if (ring) *ring = g_pgxp_settings.stats.s_tri_ring;
    if (capacity) *capacity = kTriRingSize;
    return g_pgxp_settings.stats.s_tri_total;
}

uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity) {
    if (ring) *ring = g_pgxp_settings.stats.s_store_ring;
    // Unlike the triangle ring, capacity and total both read 0 until the ring exists.
    if (capacity) *capacity = g_pgxp_settings.stats.s_store_ring ? kStoreRingSize : 0;
    return g_pgxp_settings.stats.s_store_ring ? g_pgxp_settings.stats.s_store_total : 0;
}

void pgxp_set_trace_sources(const uint32_t* pc, const uint64_t* frame) {
    g_pgxp_settings.process.s_trace_pc = pc;
    g_pgxp_settings.process.s_trace_frame = frame;
}

// Space 0 takes a guest address, 1 and 2 take a register index. A result of 1 means the slot
// exists, not that it is current: the fields are copied out even for a stale entry, so callers
// need is_live.
int pgxp_debug_shadow(int space, uint32_t index, int* is_live, uint32_t* word, uint16_t* flags,
                      int32_t* x, int32_t* y, uint16_t* z) {
    const PGXPValue* v = nullptr;
    if (space == 0)
        v = ptr(index);
    else if (space == 1 && index < kGprShadows)
        v = &g_pgxp.s_gpr[index];
    else if (space == 2 && index < kGteShadows)
        v = &g_pgxp.s_gte[index];
    if (v == nullptr) return 0;
    if (is_live) *is_live = live(*v) ? 1 : 0;
    if (word) *word = v->word;
    if (flags) *flags = v->flags;
    if (x) *x = v->x;
    if (y) *y = v->y;
    if (z) *z = v->z;
    return 1;
}

// ---- Test hooks ----

void pgxp_test_seed_gte_sxy(int index, uint32_t word, int32_t x, int32_t y, uint16_t z, int on) {
    if (index < 0 || index > 3) return;
    PGXPValue& v = g_pgxp.s_gte[kSxy0 + static_cast<uint32_t>(index)];
    // With on at 0 the entry gets generation 0, the mark pgxp_invalidate_word uses to drop an
    // entry.
    v = PGXPValue{x,    y,
                  z,    static_cast<uint16_t>(PGXP_X | PGXP_Y | (z ? PGXP_Z : 0)),
                  word, on ? g_pgxp.s_gen : 0,
                  {}};
    // A change to the newest position is repeated in kSxyp, the same rule mirror() keeps for real
    // pushes.
    if (static_cast<uint32_t>(index) + kSxy0 == kSxy2) g_pgxp.s_gte[kSxyp] = v;
}

int pgxp_test_get_gte_sxy(int index, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z,
                          int* valid) {
    if (index < 0 || index > 3) return 0;
    const PGXPValue& v = g_pgxp.s_gte[kSxy0 + static_cast<uint32_t>(index)];
    if (word) *word = v.word;
    if (x) *x = v.x;
    if (y) *y = v.y;
    if (z) *z = v.z;
    if (valid) *valid = live(v) ? 1 : 0;
    return 1;
}

// ---- Hint recorders ----

namespace {

constexpr uint32_t kHintBase = 0x800F0000;
constexpr uint32_t kHintSpan = 0x7FFC;
constexpr uint32_t kTagCode = 0x45444F43; // "CODE"
constexpr uint32_t kTagGlow = 0x574F4C47; // "GLOW"
constexpr uint32_t kTagBox = 0x5F584F42;  // "BOX_"

bool hint_address(uint32_t address) {
    // Clearing the span bits must leave exactly the base, so word-aligned addresses from
    // 0x800F0000 to 0x800F7FFC pass. 0x800F1236 fails on its low bits and 0x800F8000 on bit 15.
    return (address & ~kHintSpan) == kHintBase;
}

} // namespace

uint32_t psx_kv_note_wood_batch_ot(uint32_t address) {
    if (!hint_address(address)) return 0;
    g_pgxp_settings.stats.s_wood_untagged = address;
    // For an accepted address this is 0x800F0000 whatever the offset, so the result works as a
    // yes/no answer and is not the recorded address.
    return address & ~kHintSpan;
}

uint32_t psx_kv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!hint_address(address)) return 0;
    if (tag == kTagCode)
        g_pgxp_settings.stats.s_wood_code = address;
    else if (tag == kTagGlow)
        g_pgxp_settings.stats.s_wood_glow = address;
    else if (tag == kTagBox)
        g_pgxp_settings.stats.s_wood_box = address;
    // A tagged address is recorded as the untagged one too, and an unknown tag leaves just that
    // trace.
    return psx_kv_note_wood_batch_ot(address);
}

uint32_t psx_kv_wood_batch_ot() {
    // The order of the list is the preference: a tagged hint wins over a newer untagged one. Zero
    // can mean "not recorded" because no accepted address is 0.
    for (uint32_t a : {g_pgxp_settings.stats.s_wood_code, g_pgxp_settings.stats.s_wood_glow,
                       g_pgxp_settings.stats.s_wood_box, g_pgxp_settings.stats.s_wood_untagged})
        if (a != 0) return a;
    return 0;
}

uint32_t psx_kv_note_sibling_ot_hint(uint32_t address) {
    if (!hint_address(address)) return 0;
    g_pgxp_settings.stats.s_sibling = address;
    return address & ~kHintSpan;
}

uint32_t psx_kv_sibling_ot_hint() {
    return g_pgxp_settings.stats.s_sibling;
}
