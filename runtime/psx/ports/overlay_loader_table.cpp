// The console's table of loader entry points with the answers of a program without a loader, and
// the words the loader sets.
#include "psx/ports/overlay_loader_table.h"

#include <cstdio>

// Gives the loader table a working default and holds the words that live beside it. Calls go
// through the slot: before an install, or after installing null, they land in small functions that
// run nothing, zero the outputs they are given, empty text buffers and write the JSON text null.
// An install swaps the whole table at once, while the four words defined first are separate state
// that it does not touch. Callers therefore need no test for a loader before a table call, but
// must test the two plain pointers for null before using them.
const uint32_t* g_overlay_loader_exact_bits = nullptr;
// Starts null, so a caller tests it before the call. It is a plain pointer, not an atomic, and
// gives no ordering between threads.
void (*g_overlay_flush_pending_cycles)() = nullptr;
// Atomic because the warm-up thread counts while other threads may read. This counter and the next
// are separate atomics, so reading both does not give one consistent moment.
std::atomic<uint32_t> g_overlay_image_warm_loaded{0};
// Signed, so a decrement that lands before its matching increment reads as -1 and not as
// 4294967295.
std::atomic<int32_t> g_overlay_image_warm_pending{0};

namespace {

// A JSON writer's text without a loader.
constexpr const char* kNoLoaderJson = "null";
// The autocapture gate without a loader.
constexpr const char* kNoLoaderGate = "disabled";

// Zeroes every out-parameter given.
template <typename... T> void zero(T*... out) {
    ((out != nullptr ? void(*out = T{}) : void()), ...);
}

// Writes the terminator alone and leaves the later bytes as they were. A capacity of 0 means there
// is no byte to write, even when the pointer is non-null.
void empty_text(char* text, size_t capacity) {
    if (text != nullptr && capacity != 0) text[0] = '\0';
}

// A size of 0 is allowed with a null buffer, as snprintf then only measures; with a larger size
// the buffer must be real.
size_t no_json(char* buffer, size_t size) {
    // The result is the full length, 4, whatever was written: size 3 stores "nu" with its
    // terminator and still returns 4, so a result at or above size tells the caller the text was
    // cut.
    return static_cast<size_t>(std::snprintf(buffer, size, "%s", kNoLoaderJson));
}

// Designated initialisers must follow the field order of the struct, and a field left out would be
// a null pointer that crashes when called, so a new entry point needs a line here too. The lambdas
// capture nothing, which lets them convert to plain function pointers. The return types written
// out are needed where a bare 0 or nullptr would deduce a type other than the field's.
constexpr OverlayLoaderTable kNeutral = {
    .dispatch = [](CPUState*, uint32_t) { return 0; },
    .call_native = [](CPUState*, uint32_t) { return 0; },
    .callbacks = []() -> PsxOverlayCallbacks* { return nullptr; },
    .get_inprogress = []() -> uint32_t { return 0; },
    .native_inprogress = []() -> uint32_t { return 0; },
    .call_unit_depth = [] { return 0; },
    .note_code_write = [] {},
    .active_write_check = [](uint32_t, uint32_t) { return 0; },
    .resync_validation_after_restore = [] {},
    .static_code_matches = [](const PsxCodeRange*, uint32_t, uint32_t) { return 0; },
    .resident_crc_at = [](uint32_t, int* fresh) -> uint32_t {
        zero(fresh);
        return 0;
    },
    .static_match_stats = [](uint64_t* rehashes, uint64_t* misses,
                             uint64_t* fastpath) { zero(rehashes, misses, fastpath); },
    .shadow_diff_active = [] { return 0; },
    .set_diff_mode = [](int) {},
    .shadow_escape_fixup = [](uint64_t) {},
    .shadow_scheduler_escape_fixup = [] {},
    .shadow_native_thread_switch_bail = [] { return 0; },
    .fp_enabled = [] { return 0; },
    .regs_snap = [](OverlayRegsSnapshot*, const CPUState*) {},
    .fp_log = [](uint32_t, const OverlayRegsSnapshot*, const CPUState*, int) {},
    .write_fp_file = [](const char*) { return -1; },
    .rescan = [] {},
    .native_block_add = [](uint32_t) { return 0; },
    .native_block_clear = [] {},
    .native_block_list = [](uint32_t*, int) { return 0; },
    .native_block_hits = []() -> uint64_t { return 0; },
    .set_native_exec = [](int) {},
    .set_irq_suppress = [](int, uint32_t) {},
    .get_irq_suppress = [](int* on, uint32_t* rate_limit,
                           uint64_t* suppressed) { zero(on, rate_limit, suppressed); },
    .cps_probe_set = [](uint32_t) {},
    .cps_probe_get =
        [](uint32_t* address, uint32_t* count, int* found, int* in_range, int* candidate,
           int* nranges, int* matched, int* outcome) {
            // The eight outputs mix int and uint32_t; each is cleared as its own type, and null
            // ones are skipped, so a caller may ask for just a few.
            zero(address, count, found, in_range, candidate, nranges, matched, outcome);
        },
    .get_status =
        [](int* active, int* valid, int* regions_checked, char* root, size_t root_cap, char* game,
           size_t game_cap, uint32_t*, int, int* regions_copied, uint32_t* last_crc,
           int* file_found) {
            // The regions array and its capacity are left unnamed and unwritten; regions_copied
            // going to 0 tells the caller that no element of it was filled.
            zero(active, valid, regions_checked, regions_copied, last_crc, file_found);
            // Text goes through empty_text because zero() knows no capacity and would write a byte
            // even into a buffer of size 0.
            empty_text(root, root_cap);
            empty_text(game, game_cap);
        },
    .get_counters =
        [](uint32_t* libraries, uint32_t* invalidations, uint64_t* no_manifest,
           uint64_t* native_dispatches, uint64_t* interp_dispatches, uint64_t* stale_blocked,
           uint32_t* selfmod_pc, uint32_t* selfmod_addr, uint32_t* selfmod_size,
           uint32_t* libraries_again, uint32_t* revalidations) {
            zero(libraries, invalidations, no_manifest, native_dispatches, interp_dispatches,
                 stale_blocked, selfmod_pc, selfmod_addr, selfmod_size, libraries_again,
                 revalidations);
        },
    .get_reload_debug =
        [](int* valid, uint32_t* selfmod, int* candidates, uint32_t* libraries, uint32_t* last_crc,
           uint64_t* rehashes, uint64_t* rehash_misses, uint32_t* last_crc_again) {
            // One element is written through each pointer, so selfmod is handled as a single word.
            zero(valid, selfmod, candidates, libraries, last_crc, rehashes, rehash_misses,
                 last_crc_again);
        },
    .get_ci_skip_diag = [](OverlayCiSkipDiag* out) { zero(out); },
    .report_values = [](OverlayLoaderReport* out) { zero(out); },
    .range_link_count = [] { return 0; },
    .range_index_overflow = [] { return 0; },
    .lazy_manifest_count = [] { return 0; },
    .lazy_manifest_overflow = [] { return 0; },
    .segment_alias_interp = []() -> uint64_t { return 0; },
    .segment_native = []() -> uint64_t { return 0; },
    .gen_fastpath = []() -> uint64_t { return 0; },
    .pair_aliases = []() -> uint64_t { return 0; },
    .candidate_overflow = []() -> uint64_t { return 0; },
    .dump_candidates = no_json,
    .dump_candidates_at = [](uint32_t, char* buffer, size_t size) { return no_json(buffer, size); },
    .dump_lazy_at = [](uint32_t, char* buffer, size_t size) { return no_json(buffer, size); },
    .dump_native_ring = no_json,
    .dump_shadow = no_json,
    .dump_shadow_detail = no_json,
    .capture_before_dma = [](uint32_t, uint32_t) {},
    .capture_on_dma = [](uint32_t, uint32_t, const uint8_t*) {},
    .capture_write_json = []() -> uint64_t { return 0; },
    .capture_count = []() -> uint32_t { return 0; },
    .autocapture_get_status = [](int* enabled, uint32_t* triggers,
                                 uint64_t* last_delta) { zero(enabled, triggers, last_delta); },
    .autocapture_last_insns_delta = []() -> uint64_t { return 0; },
    .autocapture_get_futility = [](uint32_t* backoff, uint32_t* futile) { zero(backoff, futile); },
    .autocapture_gate_name = [] { return kNoLoaderGate; },
    .autocapture_ms_since_sample = []() -> uint64_t { return 0; },
    .autocapture_get_gates =
        [](int* active, int* write_state, int* job_present, uint32_t* job_attempts, int* pending,
           uint32_t* attempts) {
            zero(active, write_state, job_present, job_attempts, pending, attempts);
        },
    .code_provider_active = []() -> const PsxCodeProvider* { return nullptr; },
    .autocompile_toolchain_available = [] { return 0; },
    .autocompile_degraded_reason = []() -> const char* { return nullptr; },
    .autocompile_status_json =
        [](char* buffer, size_t size) { return std::snprintf(buffer, size, "%s", kNoLoaderJson); },
};

} // namespace

// Initialised at compile time, so start-up code in other source files can call through the table
// before ordinary dynamic initialisation has run. The header binds a constant reference to what
// get() returns, so an install has to change the table in place for callers to see it.
constinit HookSlot<OverlayLoaderTable, HookSlotHolds::copy> g_overlay_loader_slot{kNeutral};

// Replaces the table as a whole, so a loader cannot override a few entries and keep neutral
// answers for the rest unless it fills those slots itself. The exact-entry bits are not cleared
// here: whoever takes a loader out must also null them, or overlay_loader_is_candidate() goes on
// answering from the old bits.
void overlay_loader_table_install(const OverlayLoaderTable* table) {
    g_overlay_loader_slot.install(table);
}
