// State that the PGXP source files share: the shadow tables, the generation, the settings and the
// counters. Not for use outside the precision layer.
#pragma once

#include "psx/geometry/pgxp.h"
#include "psx_guest_calls.h"

#include <cstddef>
#include <cstdint>

namespace pgxp {

// RAM words (mirrors share them), then the expansion area, then the BIOS area.
constexpr uint32_t kRamEntries = 0x440000;
constexpr uint32_t kExpansionBase = 0x200000; // 0x00800000-0x00FFFFFF
constexpr uint32_t kBiosAreaBase = 0x400000;  // 0x1F000000-0x1F0FFFFF
constexpr uint32_t kScratchEntries = 256;
constexpr uint32_t kGprShadows = 34; // 0..31, HI, LO
constexpr uint32_t kHi = 32;
constexpr uint32_t kLo = 33;
constexpr uint32_t kGteShadows = 32;
constexpr uint32_t kSxy0 = 12;
constexpr uint32_t kSxy2 = 14;
constexpr uint32_t kSxyp = 15;

// A tracked plain number: live while gen is current and word equals the register's value.
struct Scalar {
    double value;
    uint32_t word;
    uint32_t gen;
};

// The layer's shared state: the shadow tables and their generation (console state), the
// settings the session chooses (process state) and the counters (diagnostics).
struct PgxpRecord {
    PGXPValue* s_ram = nullptr;
    PGXPValue s_scratch[kScratchEntries]{};
    PGXPValue s_gpr[kGprShadows]{};
    PGXPValue s_gte[kGteShadows]{};
    PGXPValue s_gtc[kGteShadows]{};
    Scalar s_gpr_s[kGprShadows]{};
    Scalar s_gte_s[kGteShadows]{};
    Scalar s_gtc_s[kGteShadows]{};
    uint32_t s_gen = 1;
    struct {
        int s_cpu_mode = 0;
        int s_projection_tracking = 0;
        int s_preserve_projection = 0;
        int s_position_fallback = 1;
        int s_culling = 0;
        float s_tolerance = 0.5f;
    } process;
    PgxpStats s_stats{};
};
extern PgxpRecord g_pgxp;

// Zeroed allocation that a test can make fail once.
void* alloc_zeroed(size_t bytes);
void* grow(void* block, size_t bytes);

inline bool live(const PGXPValue& v) {
    return v.gen == g_pgxp.s_gen;
}
inline bool scalar_live(const Scalar& s, uint32_t word) {
    return s.gen == g_pgxp.s_gen && s.word == word;
}
inline PGXPValue plain(uint32_t word) {
    return PGXPValue{0, 0, 0, 0, word, g_pgxp.s_gen, {0, 0, 0, 0}};
}
inline bool fits_s16(uint32_t v) {
    const int32_t s = static_cast<int32_t>(v);
    return s >= -0x8000 && s <= 0x7FFF;
}
// A half of a word as a valid screen coordinate: within -1023..1022 with bits 11 and 12 equal to
// its sign.
bool valid_screen_half(uint16_t half);
// The validation rule: adapts a live shadow to the value the reader knows.
void validate(PGXPValue& v, uint32_t value);
// Whether precise value p stands for integer half h under the carrying windows.
bool half_close(int32_t p, int16_t h, bool approx, bool screen_window);

PGXPValue* ptr(uint32_t address);
PGXPValue* ptr_w(uint32_t address);
// Invalidates every shadow (deferred while suspended).
void invalidate_all();
void store_ring_append(uint8_t opcode, uint32_t reg, uint32_t address, uint32_t value,
                       const PGXPValue* source, const PGXPValue* dest);
bool store_ring_allocate();
// The number a register holding v stands for: its live scalar, else the x of a shadow that
// describes v as a 16-bit number.
bool shadow_scalar(const Scalar& scalar, const PGXPValue& shadow, uint32_t v, double* out);
// The scalar of general register r holding v, if it has one.
bool gpr_scalar(uint32_t r, uint32_t v, double* out);
void miss_note(uint32_t address, uint32_t word, const PGXPValue* shadow, bool is_live,
               uint8_t reason);

} // namespace pgxp
