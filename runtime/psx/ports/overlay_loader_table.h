// The console's way to the native shard loader, overlay capture and autocompile, which sit above
// it: one table of entry points the loader installs at start-up (overlay_loader_register), and
// the few plain words the loader sets and the console reads inline. Until a loader is installed
// every slot gives the answer of a program without one: nothing loaded, nothing to run, nothing
// captured, empty reports.
#pragma once

#include "overlay/overlay_manifest.h"
#include "psx_cpu_state.h"
#include "psx_overlay_callbacks.h"
#include "util/util_hook_slot.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct PsxCodeRange;
// A background code provider (autocompile's), which the loader's table hands to the host frame,
// the scheduler and the debug server.
struct PsxCodeProvider {
    const char* name;
    int (*configured)();
    int (*request)();
    int (*busy)();
    void (*poll)();
};

// ---- words the loader sets ----
// The active loader's exact-entry bits, one per word of the overlay RAM window (null exactly while
// no loader is active, when its dispatch takes and counts nothing): whether an address is a
// candidate is asked on every interpreted taken branch, so it is answered inline.
extern const uint32_t* g_overlay_loader_exact_bits;
inline int overlay_loader_is_candidate(uint32_t physical) {
    const uint32_t* bits = g_overlay_loader_exact_bits;
    if (bits == nullptr || physical >= kOverlayRamWindow || (physical & 3) != 0) return 0;
    const uint32_t word = physical >> 2;
    return (bits[word >> 5] >> (word & 31)) & 1;
}
// The innermost running shard's cycle flush, or null.
extern void (*g_overlay_flush_pending_cycles)();
// The image warm-up thread's counters: images mapped ahead of their lazy load, records still
// queued.
extern std::atomic<uint32_t> g_overlay_image_warm_loaded;
extern std::atomic<int32_t> g_overlay_image_warm_pending;

// ---- records the entry points fill ----
struct OverlayRegsSnapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};
// The outcomes of the block-end interrupt checks of shard code, running totals: skipped in a call
// unit, suppressed, nothing pending, masked by the status register, no delivery needed, entered.
struct OverlayCiSkipDiag {
    uint64_t unit, suppressed, none, sr, delivered, entered;
};
// The crash report's view of the loader.
struct OverlayLoaderReport {
    int load_freeze;
    int active;
    int valid_count;
    int registered;
    int regions_checked;
    uint32_t last_crc;
    int last_file_found;
    uint32_t loads;
    uint32_t invalidations;
    uint32_t revalidations;
    uint64_t stale_blocked;
    uint64_t disp_native;
    uint64_t disp_interp;
};

// The entry points, named as in overlay_loader.h, overlay_capture.h, overlay_autocapture.h and
// overlay_autocompile.h without their prefix; each does what its namesake there does.
struct OverlayLoaderTable {
    // dispatch and running shard code
    int (*dispatch)(CPUState* ctx, uint32_t address);
    int (*call_native)(CPUState* ctx, uint32_t target);
    PsxOverlayCallbacks* (*callbacks)();
    uint32_t (*get_inprogress)();
    uint32_t (*native_inprogress)();
    int (*call_unit_depth)();
    // code changes and the static overlay checks
    void (*note_code_write)();
    int (*active_write_check)(uint32_t address, uint32_t width);
    void (*resync_validation_after_restore)();
    int (*static_code_matches)(const PsxCodeRange* ranges, uint32_t count, uint32_t checksum);
    uint32_t (*resident_crc_at)(uint32_t physical, int* fresh);
    void (*static_match_stats)(uint64_t* rehashes, uint64_t* misses, uint64_t* fastpath);
    // escapes and the shadow comparison
    int (*shadow_diff_active)();
    void (*set_diff_mode)(int on);
    void (*shadow_escape_fixup)(uint64_t escape_epoch);
    void (*shadow_scheduler_escape_fixup)();
    int (*shadow_native_thread_switch_bail)();
    // call fingerprints
    int (*fp_enabled)();
    void (*regs_snap)(OverlayRegsSnapshot* snapshot, const CPUState* ctx);
    void (*fp_log)(uint32_t address, const OverlayRegsSnapshot* snapshot, const CPUState* ctx,
                   int native);
    int (*write_fp_file)(const char* path);
    // switches
    void (*rescan)();
    int (*native_block_add)(uint32_t address);
    void (*native_block_clear)();
    int (*native_block_list)(uint32_t* destination, int capacity);
    uint64_t (*native_block_hits)();
    void (*set_native_exec)(int on);
    void (*set_irq_suppress)(int on, uint32_t rate_limit);
    void (*get_irq_suppress)(int* on, uint32_t* rate_limit, uint64_t* suppressed);
    void (*cps_probe_set)(uint32_t address);
    void (*cps_probe_get)(uint32_t* address, uint32_t* count, int* found, int* in_range,
                          int* candidate, int* nranges, int* matched, int* outcome);
    // diagnostics
    void (*get_status)(int* active, int* valid, int* regions_checked, char* root, size_t root_cap,
                       char* game, size_t game_cap, uint32_t* regions, int regions_cap,
                       int* regions_copied, uint32_t* last_crc, int* file_found);
    void (*get_counters)(uint32_t* libraries, uint32_t* invalidations, uint64_t* no_manifest,
                         uint64_t* native_dispatches, uint64_t* interp_dispatches,
                         uint64_t* stale_blocked, uint32_t* selfmod_pc, uint32_t* selfmod_addr,
                         uint32_t* selfmod_size, uint32_t* libraries_again,
                         uint32_t* revalidations);
    void (*get_reload_debug)(int* valid, uint32_t* selfmod, int* candidates, uint32_t* libraries,
                             uint32_t* last_crc, uint64_t* rehashes, uint64_t* rehash_misses,
                             uint32_t* last_crc_again);
    void (*get_ci_skip_diag)(OverlayCiSkipDiag* out);
    void (*report_values)(OverlayLoaderReport* out);
    int (*range_link_count)();
    int (*range_index_overflow)();
    int (*lazy_manifest_count)();
    int (*lazy_manifest_overflow)();
    uint64_t (*segment_alias_interp)();
    uint64_t (*segment_native)();
    uint64_t (*gen_fastpath)();
    uint64_t (*pair_aliases)();
    uint64_t (*candidate_overflow)();
    // JSON writers: each writes with truncation and returns the length the whole text would have
    size_t (*dump_candidates)(char* buffer, size_t size);
    size_t (*dump_candidates_at)(uint32_t address, char* buffer, size_t size);
    size_t (*dump_lazy_at)(uint32_t address, char* buffer, size_t size);
    size_t (*dump_native_ring)(char* buffer, size_t size);
    size_t (*dump_shadow)(char* buffer, size_t size);
    size_t (*dump_shadow_detail)(char* buffer, size_t size);
    // overlay capture
    void (*capture_before_dma)(uint32_t offset, uint32_t length);
    void (*capture_on_dma)(uint32_t offset, uint32_t length, const uint8_t* ram);
    uint64_t (*capture_write_json)();
    uint32_t (*capture_count)();
    // autocapture
    void (*autocapture_get_status)(int* enabled, uint32_t* triggers, uint64_t* last_delta);
    uint64_t (*autocapture_last_insns_delta)();
    void (*autocapture_get_futility)(uint32_t* backoff, uint32_t* futile);
    const char* (*autocapture_gate_name)();
    uint64_t (*autocapture_ms_since_sample)();
    void (*autocapture_get_gates)(int* active, int* write_state, int* job_present,
                                  uint32_t* job_attempts, int* pending, uint32_t* attempts);
    // autocompile
    const PsxCodeProvider* (*code_provider_active)();
    int (*autocompile_toolchain_available)();
    const char* (*autocompile_degraded_reason)();
    int (*autocompile_status_json)(char* buffer, size_t size);
};

// The installed table (the neutral one until a loader is installed). Held by value so that a
// call through it costs what a direct call does.
extern constinit HookSlot<OverlayLoaderTable, HookSlotHolds::copy> g_overlay_loader_slot;
inline constexpr const OverlayLoaderTable& g_overlay_loader_table = g_overlay_loader_slot.get();

// Installs a loader's table (copied, every slot set); null puts the neutral table back.
void overlay_loader_table_install(const OverlayLoaderTable* table);
