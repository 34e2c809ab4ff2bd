// The PGXP precision layer: sub-pixel screen positions, depths and projection records carried
// beside guest words from the GTE's screen registers through CPU registers and memory into GPU
// packets. The per-instruction hooks are declared in psx_guest_calls.h and what the GTE hands to
// and asks of the layer in pgxp_gte.h; this header holds everything else.
#pragma once

#include "psx/geometry/pgxp_gte.h"

#include <cstdint>

// Validity bits of a shadow.
constexpr uint16_t PGXP_X = 0x01;
constexpr uint16_t PGXP_Y = 0x02;
constexpr uint16_t PGXP_Z = 0x04;
constexpr uint16_t PGXP_PROJ = 0x08;
constexpr uint16_t PGXP_X_APPROX = 0x10;
constexpr uint16_t PGXP_Y_APPROX = 0x20;
constexpr uint16_t PGXP_UNCLAMPED = 0x40;
constexpr uint16_t PGXP_Z_CARRIED = 0x80;

// The shadow of one guest word: x and y are 16.16 values of its low and high halves.
struct PGXPValue {
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    uint32_t word;
    uint32_t gen;
    float proj[4];
};
static_assert(sizeof(PGXPValue) == 36);

// The saved shadow of one word, with its canonical address.
struct PGXPWordShadow {
    uint32_t address;
    uint32_t word;
    uint32_t generation;
    uint32_t valid;
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    float proj[4];
};

// ---- Settings (each setter returns the stored value) ----
int pgxp_enabled();
int pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode();
int pgxp_set_projection_tracking(int on);
float pgxp_set_tolerance(float tolerance);
float pgxp_tolerance();
int pgxp_set_position_fallback(int on);
int pgxp_set_preserve_projection(int on);
int pgxp_set_culling(int on);

// ---- Memory shadows, checkpoints and scopes ----
void pgxp_invalidate_word(uint32_t physical);
// Both return the new depth (begin the old one).
int pgxp_checkpoint_begin();
int pgxp_checkpoint_rollback();
int pgxp_checkpoint_depth();
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPWordShadow* out);
int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* shadow);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word,
                                       const PGXPWordShadow* shadow);

// The scope record is {saved enabled, saved CPU mode, open}.
struct PgxpProjectiveScope {
    int32_t saved_enabled;
    int32_t saved_mode;
    int32_t open;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

// ---- Precise vertices and words ----
// 0 accept, 1 integer part differs, 2 beyond the tolerance.
int pgxp_accept(int32_t x, int32_t y, int32_t sx, int32_t sy, uint32_t word, uint16_t flags);
// 2 from a shadow, 1 from geometry correction, 0 the integer position.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t* out_x,
                            int32_t* out_y, uint16_t* out_depth);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* out_x, int32_t* out_y,
                           uint16_t* out_depth);
int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
int pgxp_load_projection(uint32_t address, uint32_t word, float* record4);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t old_word,
                               uint32_t new_word);

// ---- Mod request and session arming ----
void pgxp_mod_request(int enable, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);
void psx_pgxp_session_request_corrections(int geometry, int texture);
void psx_pgxp_session_reset();

struct PgxpSessionConfig {
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t cpu_mode;
    float tolerance;
    int32_t position_fallback;
    int32_t has_tolerance;
    int32_t has_position_fallback;
    int32_t preserve_projection;
    int32_t mod_only;
    int32_t netplay;
};
constexpr int kPgxpPlanWords = 4;    // geometry, texture, CPU mode, culling
constexpr int kPgxpReportWords = 15; // see psx_pgxp_session_arm
// Combines the environment switches, the config and the mod requests and applies the result.
// The report (optional) holds the three config switches, the four environment values (-1 unset),
// the mod request with its two flags, mod-only, netplay and the corrections request (set,
// geometry, texture).
void psx_pgxp_session_arm(int32_t* plan, const PgxpSessionConfig* config, int32_t* report);

// ---- Statistics and diagnostic rings ----
struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject,
        tolerance_reject, depth_only, w_valid, produced, swc2_stores, ppp_produced,
        ppp_window_fallback, tri_precise, tri_mixed, tri_native, rect_bypass, rect_partial,
        nclip_precise, nclip_disagree, nclip_corrected;
    // Memory-word lookups.
    uint64_t word_lookups, word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};
constexpr int kPgxpStatCount = 27;
static_assert(sizeof(PgxpStats) == kPgxpStatCount * sizeof(uint64_t));
// The counters' names in record order, as the diagnostics print them.
extern const char* const kPgxpStatNames[kPgxpStatCount];
void pgxp_get_stats(PgxpStats* out);
void pgxp_note_rect_bypass(int full);
void pgxp_note_triangle(int precise_vertices);

struct PgxpStoreRecord {
    uint64_t sequence;
    uint32_t frame;
    uint32_t pc;
    uint32_t address;
    uint32_t value;
    uint8_t opcode;
    uint8_t reg;
    uint8_t source_live;
    uint8_t zero;
    uint16_t source_flags;
    uint16_t dest_flags;
    int32_t dest_x;
    int32_t dest_y;
};
static_assert(sizeof(PgxpStoreRecord) == 40);
// One prepared triangle with precise vertices: the GPU fills everything but the sequence number
// and the pass byte, which the ring writes (pass: a PGXP checkpoint was open).
struct PgxpTriangleRecord {
    uint64_t sequence;
    uint32_t frame;   // debug frame counter
    uint32_t address; // guest address of the GP0 packet
    uint8_t opcode;
    uint8_t pass;
    uint8_t hit[3];  // the vertex was made precise
    uint8_t word[3]; // index of the vertex word within the packet
    int16_t x[3];    // the vertex as the packet gives it (11-bit sign-extended)
    int16_t y[3];
    uint32_t raw[3]; // the packet's vertex word
    int32_t px[3];   // the precise position used, 16.16
    int32_t py[3];
    uint16_t z[3]; // the depth used, 0 when none
};
static_assert(sizeof(PgxpTriangleRecord) == 80);
struct PgxpMissRecord {
    uint64_t sequence;
    uint32_t address;
    uint32_t word;
    uint32_t shadow_word;
    uint8_t shadow_flags;
    uint8_t live;
    uint8_t reason; // 1 untracked, 2 mismatch, 3 partial, 4 no_z
};
void pgxp_note_triangle_detail(const PgxpTriangleRecord* record);
uint64_t pgxp_tri_ring(const PgxpTriangleRecord** ring, uint32_t* capacity);
uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity);
uint64_t pgxp_miss_ring(const PgxpMissRecord** ring, uint32_t* capacity);
// Where the store ring reads its frame and PC (null: 0).
void pgxp_set_trace_sources(const uint32_t* pc, const uint64_t* frame);
// space 0 = memory address, 1 = general register (34 with HI, LO), 2 = GTE data register.
int pgxp_debug_shadow(int space, uint32_t index, int* live, uint32_t* word, uint16_t* flags,
                      int32_t* x, int32_t* y, uint16_t* z);

// ---- Test hooks ----
void pgxp_test_seed_gte_sxy(int index, uint32_t word, int32_t x, int32_t y, uint16_t z, int live);
int pgxp_test_get_gte_sxy(int index, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z,
                          int* valid);
uint32_t pgxp_test_generation();
void pgxp_test_set_generation(uint32_t generation);
int pgxp_test_suppress_depth();
int pgxp_test_active();
// Makes the next large allocation of the precision layer (tables, logs, bitmaps) fail.
void pgxp_test_fail_next_allocation();

// ---- Hint recorders ----
uint32_t psx_kv_note_wood_batch_ot(uint32_t address);
uint32_t psx_kv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_kv_wood_batch_ot();
uint32_t psx_kv_note_sibling_ot_hint(uint32_t address);
uint32_t psx_kv_sibling_ot_hint();
