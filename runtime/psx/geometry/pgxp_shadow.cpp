// PGXP shadow tables: guest address mapping, generations, enable and suspension, checkpoints with
// rollback, single-word capture and restore, and the projective scope.
#include "psx/core/psx_mod_arenas.h"
#include "psx/geometry/pgxp_internal.h"
#include "util/util_heap_table.h"

#include <psx_cycles.h>

#include <cstdlib>
#include <cstring>

// Tells the trackers whether to work on the shadow tables: 1 while tracking is enabled and no
// suspension is open. Entries carry the generation they were written in, so raising that number
// drops them all at once. Writers reach an entry through ptr_w, which logs its old value while a
// checkpoint is open; the outermost rollback replays the log and puts registers, generation and
// suspension back. If a write escaped the log, rollback invalidates everything instead.
int32_t g_psx_pgxp_active = 0;

namespace pgxp {

constinit PgxpRecord g_pgxp;

namespace {

// Drops the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and share
// one shadow entry.
constexpr uint32_t kAddressMask = 0x1FFFFFFF;
constexpr uint32_t kExpansionStart = 0x00800000;
constexpr uint32_t kExpansionEnd = 0x01000000;
constexpr uint32_t kBiosAreaStart = 0x1F000000;
constexpr uint32_t kBiosAreaEnd = 0x1F100000;
// Keeps all but the low 10 bits, so the comparison with kScratchStart matches the 1 KB from
// 0x1F800000 to 0x1F8003FF.
constexpr uint32_t kScratchMask = 0x1FFFFC00;
constexpr uint32_t kScratchStart = 0x1F800000;
constexpr uint32_t kBitmapBits = kRamEntries + kScratchEntries;
constexpr size_t kBitmapBytes = kBitmapBits / 8;
constexpr size_t kLogInitial = 0x10000;

struct LogRecord {
    PGXPValue* entry;
    // Kept beside the pointer so that rollback can clear the mark without working the index out
    // again.
    uint32_t bit;
    PGXPValue old;
};

struct Checkpoint {
    int depth = 0;
    uint8_t* bits = nullptr;
    // The RAM table as it stood when the checkpoint opened. A different pointer later means the
    // table was allocated in between, and its writes cannot be undone entry by entry.
    PGXPValue* ram = nullptr;
    LogRecord* log = nullptr;
    size_t n = 0;
    size_t cap = 0;
    // Set when some write could not be logged. The outermost rollback then gives up on exact
    // restoration and invalidates everything.
    bool lossy = false;
    PGXPValue gpr[kGprShadows]{};
    PGXPValue gte[kGteShadows]{};
    PGXPValue gtc[kGteShadows]{};
    Scalar gpr_s[kGprShadows]{};
    Scalar gte_s[kGteShadows]{};
    Scalar gtc_s[kGteShadows]{};
    uint32_t gen = 0;
    int suppress = 0;
    bool deferred = false;
};
// Whether the tables are on, the suspension and the open checkpoint; the test hook that fails the
// next allocation is process state.
struct PgxpShadowRecord {
    int s_enabled = 0;
    int s_suppress = 0;
    bool s_deferred_invalidate = false;
    Checkpoint s_ck{};
    struct {
        bool s_fail_next_allocation = false;
    } process;
};
constinit PgxpShadowRecord g_pgxp_shadow;

void clear_tables() {
    if (g_pgxp.s_ram) std::memset(g_pgxp.s_ram, 0, sizeof(PGXPValue) * kRamEntries);
    std::memset(g_pgxp.s_scratch, 0, sizeof(g_pgxp.s_scratch));
    std::memset(g_pgxp.s_gpr, 0, sizeof(g_pgxp.s_gpr));
    std::memset(g_pgxp.s_gte, 0, sizeof(g_pgxp.s_gte));
    std::memset(g_pgxp.s_gtc, 0, sizeof(g_pgxp.s_gtc));
    std::memset(g_pgxp.s_gpr_s, 0, sizeof(g_pgxp.s_gpr_s));
    std::memset(g_pgxp.s_gte_s, 0, sizeof(g_pgxp.s_gte_s));
    std::memset(g_pgxp.s_gtc_s, 0, sizeof(g_pgxp.s_gtc_s));
}

uint32_t bit_of(const PGXPValue* entry) {
    // Scratchpad entries are numbered after the RAM table, so scratch slot 5 has bit kRamEntries +
    // 5 and the two ranges never collide.
    if (entry >= g_pgxp.s_scratch && entry < g_pgxp.s_scratch + kScratchEntries)
        return kRamEntries + static_cast<uint32_t>(entry - g_pgxp.s_scratch);
    return static_cast<uint32_t>(entry - g_pgxp.s_ram);
}

void log_entry(PGXPValue* entry) {
    if (g_pgxp_shadow.s_ck.bits == nullptr || g_pgxp_shadow.s_ck.ram != g_pgxp.s_ram) {
        g_pgxp_shadow.s_ck.lossy = true;
        return;
    }
    const uint32_t bit = bit_of(entry);
    uint8_t& byte = g_pgxp_shadow.s_ck.bits[bit >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    // Only the first write to an entry is logged, because that holds the value from before the
    // checkpoint. It also limits the log to one record per entry.
    if (byte & mask) return;
    if (g_pgxp_shadow.s_ck.n == g_pgxp_shadow.s_ck.cap) {
        // Capacity runs 65,536, then 131,072 and so on, doubling each time the log is full.
        const size_t cap = g_pgxp_shadow.s_ck.cap ? g_pgxp_shadow.s_ck.cap * 2 : kLogInitial;
        void* grown = grow(g_pgxp_shadow.s_ck.log, cap * sizeof(LogRecord));
        if (grown == nullptr) {
            g_pgxp_shadow.s_ck.lossy = true;
            return;
        }
        g_pgxp_shadow.s_ck.log = static_cast<LogRecord*>(grown);
        g_pgxp_shadow.s_ck.cap = cap;
    }
    g_pgxp_shadow.s_ck.log[g_pgxp_shadow.s_ck.n++] = LogRecord{entry, bit, *entry};
    // Marked only after the record is stored, so a set bit always has a matching log record.
    byte = static_cast<uint8_t>(byte | mask);
}

bool allocate_ram() {
    if (g_pgxp.s_ram) return true;
    g_pgxp.s_ram = static_cast<PGXPValue*>(alloc_zeroed(sizeof(PGXPValue) * kRamEntries));
    return g_pgxp.s_ram != nullptr;
}

// Has to run after any change to the enabled state or the suspension count, since other code tests
// the combined flag and not its two parts.
void set_active() {
    g_psx_pgxp_active = g_pgxp_shadow.s_enabled && g_pgxp_shadow.s_suppress == 0 ? 1 : 0;
}

// Canonical address of a word: RAM masked with the RAM mask, others to 29 bits; word-aligned.
uint32_t canonical(uint32_t address) {
    // With a RAM mask of 0x1FFFFF, 0x80200010 becomes 0x00000010, so mirrored copies of a RAM word
    // compare equal.
    const uint32_t a = address & kAddressMask & ~3u;
    return a < kExpansionStart ? (a & g_psx_ram_mask) : a;
}

bool acceptable(uint32_t address) {
    // The two table ranges beyond RAM get no free pass here, although ptr maps them: they need the
    // DMA memory check to agree.
    if ((address & 3) != 0 || address > 0xBFFFFFFFu) return false;
    const uint32_t a = address & kAddressMask;
    return a < kExpansionStart || (a & kScratchMask) == kScratchStart ||
           psx_mod_gpu_dma_memory_contains(address, 4);
}

int restore_word(uint32_t address, uint32_t word, const PGXPWordShadow* shadow, bool relocated) {
    // Restoring is limited to an intact open checkpoint, where the overwrite below is logged and
    // the outermost rollback can undo it.
    if (shadow == nullptr || g_pgxp_shadow.s_ck.depth == 0 || g_pgxp_shadow.s_ck.lossy) return 0;
    if (!acceptable(address) || !acceptable(shadow->address)) return 0;
    if (canonical(shadow->address) != shadow->address || shadow->word != word) return 0;
    // The capture must carry the generation the checkpoint opened with. The entry is then stamped
    // with the current one, so it is live again even if everything was invalidated in between.
    if (shadow->valid > 1 || shadow->generation != g_pgxp_shadow.s_ck.gen) return 0;
    if (shadow->valid && !g_pgxp_shadow.s_enabled) return 0;
    if (!relocated && canonical(address) != shadow->address) return 0;
    PGXPValue* entry = ptr(address);
    // With no entry to write, an empty capture is already satisfied and counts as success; one
    // that holds a value fails.
    if (entry == nullptr) return shadow->valid ? 0 : 1;
    log_entry(entry);
    if (shadow->valid) {
        *entry = PGXPValue{shadow->x, shadow->y, shadow->z, shadow->flags, word, g_pgxp.s_gen, {}};
        std::memcpy(entry->proj, shadow->proj, sizeof(entry->proj));
    } else {
        *entry = PGXPValue{};
    }
    return 1;
}

} // namespace

void* alloc_zeroed(size_t bytes) {
    if (g_pgxp_shadow.process.s_fail_next_allocation) {
        g_pgxp_shadow.process.s_fail_next_allocation = false;
        return nullptr;
    }
    // Large zeroed blocks come from fresh anonymous pages: untouched ones cost nothing.
    return heap_table_allocate(1, bytes, HeapTableKind::on_use);
}

void* grow(void* block, size_t bytes) {
    // The test hook fails one call and then resets itself. On failure the old block stays
    // allocated, so the caller must keep its pointer until it has a new one.
    if (g_pgxp_shadow.process.s_fail_next_allocation) {
        g_pgxp_shadow.process.s_fail_next_allocation = false;
        return nullptr;
    }
    return std::realloc(block, bytes);
}

bool valid_screen_half(uint16_t half) {
    const int16_t h = static_cast<int16_t>(half);
    // Accepts -1023 to 1022: 0x03FE passes, 0x03FF does not.
    if (h < -1023 || h > 1022) return false;
    const uint16_t sign = h < 0 ? 3 : 0;
    return ((half >> 11) & 3) == sign;
}

bool half_close(int32_t p, int16_t h, bool approx, bool screen_window) {
    // The distance is taken in 64 bits in 1/65536 units, so extreme values cannot overflow.
    // Approximate halves may lie just under 1 below to just under 2 above; the screen window
    // allows just under 4 below to just under 5 above.
    const int64_t d = int64_t{p} - int64_t{h} * 65536;
    if (approx) return d >= -0xFFFF && d <= 0x1FFFF;
    if (screen_window) return d >= -0x3FFFF && d <= 0x4FFFF;
    // The shift rounds down, so 100.5 matches 100 and -0.5 matches -1.
    return (p >> 16) == h;
}

// Keeps what still fits when the guest word differs from the shadowed one. Going from 0x00100020
// to 0x00100021 changes the low half: X, depth and projection are dropped while Y stays precise.
// The new word is stored at the end, so later comparisons start from it.
void validate(PGXPValue& v, uint32_t value) {
    if (v.word != value) v.flags &= static_cast<uint16_t>(~(PGXP_PROJ | PGXP_UNCLAMPED));
    if (((v.word ^ value) & 0xFFFF) != 0 && (v.flags & PGXP_X))
        v.flags &= static_cast<uint16_t>(~(PGXP_X | PGXP_Z | PGXP_X_APPROX));
    if (((v.word ^ value) >> 16) != 0 && (v.flags & PGXP_Y))
        v.flags &= static_cast<uint16_t>(~(PGXP_Y | PGXP_Z | PGXP_Y_APPROX));
    v.word = value;
}

// Low address bits are shifted out, so an unaligned address finds the entry of the word around it.
// Apart from the scratchpad, everything needs the RAM table and yields null before it is
// allocated.
PGXPValue* ptr(uint32_t address) {
    const uint32_t a = address & kAddressMask;
    if (a < kExpansionStart)
        return g_pgxp.s_ram ? &g_pgxp.s_ram[(a & g_psx_ram_mask) >> 2] : nullptr;
    if (a < kExpansionEnd)
        return g_pgxp.s_ram ? &g_pgxp.s_ram[kExpansionBase + ((a - kExpansionStart) >> 2)]
                            : nullptr;
    if (a >= kBiosAreaStart && a < kBiosAreaEnd)
        return g_pgxp.s_ram ? &g_pgxp.s_ram[kBiosAreaBase + ((a - kBiosAreaStart) >> 2)] : nullptr;
    if ((a & kScratchMask) == kScratchStart)
        return &g_pgxp.s_scratch[(a >> 2) & (kScratchEntries - 1)];
    return nullptr;
}

// Writers must come through here and not through ptr; a change made behind the log would survive a
// rollback.
PGXPValue* ptr_w(uint32_t address) {
    PGXPValue* entry = ptr(address);
    if (entry != nullptr && g_pgxp_shadow.s_ck.depth > 0) log_entry(entry);
    return entry;
}

void invalidate_all() {
    // During a suspension the request is only remembered, and pgxp_suppress_end carries it out
    // once.
    if (g_pgxp_shadow.s_suppress > 0) {
        g_pgxp_shadow.s_deferred_invalidate = true;
        return;
    }
    // One more step would wrap to 0, the mark for a dropped entry. The tables are cleared so that
    // leftovers from the first generations cannot match when counting starts again at 1. The
    // clearing is not logged, hence the lossy mark.
    if (g_pgxp.s_gen == 0xFFFFFFFFu) {
        clear_tables();
        g_pgxp.s_gen = 1;
        if (g_pgxp_shadow.s_ck.depth > 0) g_pgxp_shadow.s_ck.lossy = true;
        return;
    }
    ++g_pgxp.s_gen;
}

} // namespace pgxp

using namespace pgxp;

int pgxp_enabled() {
    return g_pgxp_shadow.s_enabled;
}

int pgxp_active() {
    return g_psx_pgxp_active;
}

int pgxp_set_enabled(int on) {
    const int want = on ? 1 : 0;
    bool allocated = false;
    if (want && g_pgxp.s_ram == nullptr) {
        // Without the RAM table the state stays as it was. A failed store ring is ignored, because
        // appending to a missing ring does nothing.
        if (!allocate_ram()) return g_pgxp_shadow.s_enabled;
        store_ring_allocate();
        allocated = true;
    }
    // Guest writes go untracked while tracking is off, so each switch starts a new generation;
    // older entries may no longer match memory.
    if (want != g_pgxp_shadow.s_enabled || allocated) {
        g_pgxp_shadow.s_enabled = want;
        invalidate_all();
    }
    set_active();
    return g_pgxp_shadow.s_enabled;
}

int pgxp_suppress_begin() {
    ++g_pgxp_shadow.s_suppress;
    g_psx_pgxp_active = 0;
    return g_psx_pgxp_active;
}

int pgxp_suppress_end() {
    // An end without a begin is ignored. While outer suspensions remain the remaining depth is
    // returned, and after the last one the active flag.
    if (g_pgxp_shadow.s_suppress == 0) return 0;
    if (--g_pgxp_shadow.s_suppress > 0) return g_pgxp_shadow.s_suppress;
    if (g_pgxp_shadow.s_deferred_invalidate) {
        g_pgxp_shadow.s_deferred_invalidate = false;
        invalidate_all();
    }
    set_active();
    return g_psx_pgxp_active;
}

void pgxp_invalidate_all() {
    invalidate_all();
}

void pgxp_invalidate_word(uint32_t physical) {
    if (!g_psx_pgxp_active) return;
    if (PGXPValue* entry = ptr_w(physical)) entry->gen = 0;
}

int pgxp_checkpoint_begin() {
    const int old = g_pgxp_shadow.s_ck.depth++;
    // Only the outermost begin takes a snapshot. Nested ones just count, so their writes are
    // undone together with the outer ones.
    if (old > 0) return old;
    // The bitmap is kept between checkpoints and needs no clearing here, because rollback takes
    // back every bit it set.
    if (g_pgxp_shadow.s_ck.bits == nullptr)
        g_pgxp_shadow.s_ck.bits = static_cast<uint8_t*>(alloc_zeroed(kBitmapBytes));
    g_pgxp_shadow.s_ck.lossy = g_pgxp_shadow.s_ck.bits == nullptr;
    g_pgxp_shadow.s_ck.ram = g_pgxp.s_ram;
    g_pgxp_shadow.s_ck.n = 0;
    std::memcpy(g_pgxp_shadow.s_ck.gpr, g_pgxp.s_gpr, sizeof(g_pgxp.s_gpr));
    std::memcpy(g_pgxp_shadow.s_ck.gte, g_pgxp.s_gte, sizeof(g_pgxp.s_gte));
    std::memcpy(g_pgxp_shadow.s_ck.gtc, g_pgxp.s_gtc, sizeof(g_pgxp.s_gtc));
    std::memcpy(g_pgxp_shadow.s_ck.gpr_s, g_pgxp.s_gpr_s, sizeof(g_pgxp.s_gpr_s));
    std::memcpy(g_pgxp_shadow.s_ck.gte_s, g_pgxp.s_gte_s, sizeof(g_pgxp.s_gte_s));
    std::memcpy(g_pgxp_shadow.s_ck.gtc_s, g_pgxp.s_gtc_s, sizeof(g_pgxp.s_gtc_s));
    g_pgxp_shadow.s_ck.gen = g_pgxp.s_gen;
    g_pgxp_shadow.s_ck.suppress = g_pgxp_shadow.s_suppress;
    g_pgxp_shadow.s_ck.deferred = g_pgxp_shadow.s_deferred_invalidate;
    return old;
}

int pgxp_checkpoint_rollback() {
    if (g_pgxp_shadow.s_ck.depth == 0) return 0;
    if (--g_pgxp_shadow.s_ck.depth > 0) return g_pgxp_shadow.s_ck.depth;
    while (g_pgxp_shadow.s_ck.n > 0) {
        const LogRecord& r = g_pgxp_shadow.s_ck.log[--g_pgxp_shadow.s_ck.n];
        *r.entry = r.old;
        g_pgxp_shadow.s_ck.bits[r.bit >> 3] =
            static_cast<uint8_t>(g_pgxp_shadow.s_ck.bits[r.bit >> 3] & ~(1u << (r.bit & 7)));
    }
    // Every checkpoint starts with the initial room again; a burst of writes does not pin memory.
    std::free(g_pgxp_shadow.s_ck.log);
    g_pgxp_shadow.s_ck.log = nullptr;
    g_pgxp_shadow.s_ck.cap = 0;
    std::memcpy(g_pgxp.s_gpr, g_pgxp_shadow.s_ck.gpr, sizeof(g_pgxp.s_gpr));
    std::memcpy(g_pgxp.s_gte, g_pgxp_shadow.s_ck.gte, sizeof(g_pgxp.s_gte));
    std::memcpy(g_pgxp.s_gtc, g_pgxp_shadow.s_ck.gtc, sizeof(g_pgxp.s_gtc));
    std::memcpy(g_pgxp.s_gpr_s, g_pgxp_shadow.s_ck.gpr_s, sizeof(g_pgxp.s_gpr_s));
    std::memcpy(g_pgxp.s_gte_s, g_pgxp_shadow.s_ck.gte_s, sizeof(g_pgxp.s_gte_s));
    std::memcpy(g_pgxp.s_gtc_s, g_pgxp_shadow.s_ck.gtc_s, sizeof(g_pgxp.s_gtc_s));
    // The generation returns with the entries, so those that were live at the start are live
    // again. The enabled state is not in the snapshot; set_active combines today's value with the
    // restored suspension.
    g_pgxp.s_gen = g_pgxp_shadow.s_ck.gen;
    g_pgxp_shadow.s_suppress = g_pgxp_shadow.s_ck.suppress;
    g_pgxp_shadow.s_deferred_invalidate = g_pgxp_shadow.s_ck.deferred;
    set_active();
    // Must follow the restoration, or the old generation would bring back entries that could not
    // be undone.
    if (g_pgxp_shadow.s_ck.lossy || g_pgxp_shadow.s_ck.ram != g_pgxp.s_ram) {
        g_pgxp_shadow.s_ck.lossy = false;
        invalidate_all();
    }
    return 0;
}

int pgxp_checkpoint_depth() {
    return g_pgxp_shadow.s_ck.depth;
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPWordShadow* out) {
    // Returns 0 only for a null output or a refused address. A word without a matching live shadow
    // still returns 1 with valid 0, and restoring that capture empties the entry.
    if (out == nullptr || !acceptable(address)) return 0;
    *out = PGXPWordShadow{canonical(address), word, g_pgxp.s_gen, 0, 0, 0, 0, 0, {}};
    const PGXPValue* entry = g_pgxp_shadow.s_enabled ? ptr(address) : nullptr;
    if (entry != nullptr && live(*entry) && entry->word == word) {
        out->valid = 1;
        out->x = entry->x;
        out->y = entry->y;
        out->z = entry->z;
        out->flags = entry->flags;
        std::memcpy(out->proj, entry->proj, sizeof(out->proj));
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* shadow) {
    return restore_word(address, word, shadow, false);
}

// Skips just the check that the target is the captured address; word, generation and checkpoint
// are still tested.
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word,
                                       const PGXPWordShadow* shadow) {
    return restore_word(address, word, shadow, true);
}

int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (scope == nullptr || scope->open) return 0;
    // Saved before anything changes, so the end call can restore the CPU mode and switch tracking
    // off again only if this scope turned it on.
    scope->saved_enabled = g_pgxp_shadow.s_enabled;
    scope->saved_mode = g_pgxp.process.s_cpu_mode;
    if (!g_pgxp_shadow.s_enabled && !pgxp_set_enabled(1)) {
        pgxp_set_cpu_mode(scope->saved_mode);
        return 0;
    }
    pgxp_set_cpu_mode(1);
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (scope == nullptr || !scope->open) return;
    pgxp_set_cpu_mode(scope->saved_mode);
    if (!scope->saved_enabled && g_pgxp_shadow.s_enabled) {
        g_pgxp_shadow.s_enabled = 0;
        g_psx_pgxp_active = 0;
        invalidate_all();
    }
    scope->open = 0;
}

void pgxp_test_fail_next_allocation() {
    g_pgxp_shadow.process.s_fail_next_allocation = true;
}

uint32_t pgxp_test_generation() {
    return g_pgxp.s_gen;
}

void pgxp_test_set_generation(uint32_t generation) {
    g_pgxp.s_gen = generation;
}

int pgxp_test_suppress_depth() {
    return g_pgxp_shadow.s_suppress;
}

int pgxp_test_active() {
    return g_psx_pgxp_active;
}
