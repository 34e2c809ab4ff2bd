// Guest-code site tables: the runtime answers the interpreter and the dispatcher ask at
// particular guest instructions (widescreen cull questions, the widened clip-edge load, the
// back-drop data-flow matchers, draw-distance clamp sites, mod immediate-patch sites with their
// selectors), the segment-miss ledger of dispatches that reached code through the wrong address
// segment, and the interrupt pump the interpreter runs at block boundaries.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

namespace FenwarpV4 {
struct DrawDistanceClampSite {
    uint32_t address;
    uint32_t expected_word;
    uint32_t reg;
    int32_t maximum;
};
} // namespace FenwarpV4

struct ModImmediateSiteEntry {
    uint32_t address;
    uint32_t expected_word;
    uint32_t group;       // 0..63
    uint32_t value_count; // 1..15
    uint16_t values[15];  // the value for selector s is values[s - 1]
};

struct SegmentMissRecord {
    uint64_t seq;
    uint32_t target;
    uint32_t home;
    uint32_t ra;
    uint32_t sp;
    uint32_t frame;
    uint32_t kind; // 0 game, 1 BIOS
};

using PsxCodePredicate = int (*)(uint32_t address);

constexpr int kWsBackdropWindowWords = 258;

// The segment-miss ledger: every miss in a ring, and each distinct target with its count.
// The most misses one repetition repeats (psx_segment_miss_repeat).
inline constexpr uint32_t kSegmentMissRepeatMax = 32;

struct SegmentMissLedger {
    static constexpr uint32_t kRing = 4096;
    static constexpr uint32_t kUnique = 1024;
    static constexpr uint32_t kRepeats = 4;
    // A repetition not written into the ring: the records [first, end) are `model` over and over,
    // each under its own number. The ring's slots of those records hold older ones meanwhile.
    struct Repeat {
        uint64_t first;
        uint64_t end;
        uint32_t period;
        SegmentMissRecord model[kSegmentMissRepeatMax];
    };
    struct SegmentMissUnique {
        uint32_t target;
        uint32_t home;
        uint32_t kind;
        uint64_t count;
    };
    uint64_t s_seq;
    SegmentMissRecord s_ring[kRing];
    SegmentMissUnique s_unique[kUnique];
    uint32_t s_unique_count;
    Repeat s_repeats[kRepeats]; // oldest first
    uint32_t s_repeat_count;
};

// The site tables' record: the draw-distance clamp sites, the mod immediate-patch sites with
// their selectors and session, the back-drop classifier's scan window and the segment-miss
// ledger. The widescreen cull questions keep their own caches (psx_sites.cpp).
struct SiteTablesRecord {
    static constexpr int kMaxClampSites = 256;
    static constexpr int kMaxImmSites = 4096;
    static constexpr uint32_t kGroups = 64;
    int32_t g_psx_draw_distance_clamp;
    int32_t g_psx_draw_distance_clamp_live;
    FenwarpV4::DrawDistanceClampSite s_sites[kMaxClampSites];
    int32_t s_site_count;
    ModImmediateSiteEntry s_imm_sites[kMaxImmSites];
    int32_t s_imm_site_count;
    uint8_t s_selector[kGroups];
    int32_t s_online;
    uint8_t s_rejected_online;
    uint8_t s_activating;
    // The back-drop classifier's scan window (instruction words around a site).
    uint32_t g_ws_backdrop_words[kWsBackdropWindowWords];
    SegmentMissLedger misses;
};

extern SiteTablesRecord g_site_tables;

// Widescreen cull questions, asked by the interpreter at comparisons and BLTZ: whether the code
// within 512 bytes of pc compares against the screen cull immediates (and, for the second,
// whether pc itself is a screen-cull BLTZ). Cached per pc, revalidated by the code generation and
// the instruction word.
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);
// The loaded value to use after a load at pc: widened by the current margin at listed clip-edge
// sites, else unchanged.
int32_t ws_clip_edge_load(uint32_t pc, int32_t value);
// The result of the AND `word` at pc with operands a (rs) and b (rt), registers in gpr: at a fold
// site of an SXY cull group whose code in RAM is as listed, the vertex word folded against the
// widened screen edges; else a & b. The interpreter and generated code both ask it.
uint32_t ws_sxy_fold_and(const uint32_t* gpr, uint32_t pc, uint32_t word, uint32_t a, uint32_t b);

// The back-drop classifier's scan window (g_ws_backdrop_words), read by index by the two
// matchers below.
// Walking backwards from window index i down to lower: 1 and *out when register reg holds a known
// constant there; 1 when it holds the scratchpad camera halfword (plus offsets).
int psx_ws_bd_constant(int i, int lower, uint32_t reg, int budget, uint32_t* out);
int psx_ws_bd_camera(int i, int lower, uint32_t reg, int budget);

// Read by generated game code at every patchable immediate.
extern int32_t g_psx_mod_immediate_live;

int psx_draw_distance_set_clamp_sites(const FenwarpV4::DrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count();
const FenwarpV4::DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
void psx_mod_set_draw_distance_clamp(int flag);
int psx_mod_draw_distance_clamp_enabled();

int psx_mod_immediate_set_sites(const ModImmediateSiteEntry* entries, int count);
int psx_mod_immediate_site_count();
int psx_mod_immediate_select(uint32_t group);
int psx_mod_immediate_selector(uint32_t group);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector);
void psx_mod_immediate_reset();
void psx_mod_immediate_begin_session(int netplay);
void psx_mod_immediate_begin_activation();
void psx_mod_immediate_end_activation();
int psx_mod_immediate_session_valid();

uint32_t psx_segment_miss_note(uint32_t target, PsxCodePredicate is_code, uint32_t ra, uint32_t sp,
                               uint32_t frame);
void psx_segment_miss_record_kind(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                                  uint32_t frame, uint32_t kind);
void psx_segment_miss_record(uint32_t target, uint32_t home, uint32_t ra, uint32_t sp,
                             uint32_t frame);
// The newest `period` misses (at most kSegmentMissRepeatMax) recorded again `times` times over,
// in order, as that many more records of them would leave the ledger.
void psx_segment_miss_repeat(uint32_t period, uint64_t times);
uint32_t psx_segment_miss_home(uint32_t target, PsxCodePredicate is_code);
uint64_t psx_segment_miss_total();
uint32_t psx_segment_miss_unique();
uint32_t psx_segment_miss_get(SegmentMissRecord* out, uint64_t index);
const char* psx_segment_miss_kind_name(uint32_t kind);
int psx_segment_miss_summary(uint32_t* targets, uint32_t* homes, uint64_t* counts, uint32_t* kinds,
                             int n);
void psx_segment_miss_reset();

// Interrupt pump at a block boundary of interpreted code: 1 when the interpreter must stop, 0 to
// continue at pc.
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site);
