// Inert stand-ins for overlay capture and native shards until they land.
#pragma once

#include "psx_cpu_state.h"

#include <cstdint>

// Nonzero while the native-versus-interpreter shadow diff of overlay code runs; never here.
int psx_overlay_shadow_diff_active();

// Cycle flush installed by the native shard loader before guest stores; none here.
extern void (*g_overlay_flush_pending_cycles)();
void overlay_loader_shadow_scheduler_escape_fixup();

// The overlay loader's in-progress value (nonzero while it loads or runs a native overlay); none
// here.
uint32_t overlay_loader_get_inprogress();
// Nonzero while a native overlay function executes; never here.
uint32_t overlay_loader_native_inprogress();
// The overlay loader's counters for the last-run report; all 0 here.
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
void overlay_loader_report_values(OverlayLoaderReport* out);
// The autocapture's counts: triggers, overlays captured and the dispatch delta at the last
// capture; all 0 here.
void overlay_autocapture_get_status(uint32_t* triggers, int* overlays,
                                    uint64_t* last_dispatch_delta);
// The loader's hottest native owner since the last take and its activations, its shadow-diff
// summary (shadow runs, divergences, first divergent address) and its load timings (total wall,
// longest and last load, ms): all 0 here.
void overlay_loader_take_hot_native(uint32_t* owner, uint64_t* activations);
void overlay_loader_get_shadow_summary(uint64_t* shadow_runs, uint64_t* divergences,
                                       uint32_t* first_divergence);
void overlay_loader_get_load_timing(double* wall_ms, double* max_ms, double* last_ms);
// The interrupt-check skips of overlay code (units, suppressed, nothing pending, masked by SR,
// delivered, entered), running totals: all 0 here.
struct OverlayCiSkipDiag {
    uint64_t unit, suppressed, none, sr, delivered, entered;
};
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out);
// 1 while an overlay compile runs; never here.
int autocompile_busy();
// Why autocompile runs degraded; null (it is not degraded) here.
const char* autocompile_degraded_reason();
// CD data about to land in RAM, and landed: overlay capture watches both; nothing here.
void overlay_capture_before_dma(uint32_t address, uint32_t length);
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* ram);

// The runtime entry points handed to native shards and BIOS modules: 55 pointer-sized slots in
// the shard interface's order. The loader that fills it has not landed; every slot stays null.
struct PsxOverlayCallbacks {
    void* slots[55];
};
PsxOverlayCallbacks* overlay_loader_callbacks();
// Whether a C compiler is on the search path: an executable "gcc", "cc" or "clang" in a PATH
// folder.
int autocompile_toolchain_available();

// The capture file of overlay code (null or empty: "overlay_captures.json"); false, with a line on
// standard error, for a path of 768 bytes or more. Nothing is captured here.
bool overlay_capture_set_path(const char* path);
void overlay_capture_set_enabled(int on);
void overlay_capture_configure_history(int on, const char* folder, const char* serial);
// The native shard loader: its cache root, the game and the configuration hash; none runs here.
void overlay_loader_init(const char* cache_folder, const char* serial, uint32_t config_hash);
void overlay_loader_native_block_add(uint32_t address);
void overlay_autocapture_set_enabled(int on);
// The loader's built-in code-generation hash: 0 here, as no loader is built.
uint32_t overlay_loader_codegen_hash();
// Whether the toolchain's code-generation stamp matches `hash`: never here.
bool autocompile_check_toolchain_hash(const char* include_folder, uint32_t hash);
// Where the autocompile service keeps shards and reads captures, and the command it runs in a
// working folder; no compiler runs here.
void autocompile_set_cache_paths(const char* cache_folder, const char* capture_file);
void autocompile_configure(const char* command, const char* working_folder);
// The code provider for the chosen backend; none here.
void code_provider_init(const char* name, bool gcc_available);

// The overlay loader's reactions to code changes in watched pages and to RAM restores; it keeps
// no overlays here, so there is nothing to revalidate.
void overlay_loader_note_code_write();
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore();

// Native overlay shards: no overlay is ever a candidate, so nothing runs natively here.
int overlay_loader_is_candidate(uint32_t physical);
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t target);

struct PsxCodeRange;
// Whether RAM still holds overlay code with the given checksum; no overlay code is known here.
int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, uint32_t checksum);

// Native-call fingerprint log and resident overlay checksums: the log is off and no resident
// overlay range is known here.
struct OverlayRegsSnapshot {
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};
int overlay_fp_enabled();
void overlay_regs_snap(OverlayRegsSnapshot* snapshot, const CPUState* ctx);
void overlay_fp_log(uint32_t target, const OverlayRegsSnapshot* snapshot, const CPUState* ctx,
                    int phase);
uint32_t psx_overlay_resident_crc_at(uint32_t physical, int* found);

// Overlay autocapture's once-per-frame tick: nothing is captured here.
void overlay_autocapture_tick();
// The active code provider (its poll callback runs once per host frame); none here.
struct PsxCodeProvider {
    void (*poll)();
};
const PsxCodeProvider* code_provider_active();
// The shutdown hooks have no compiler, capture or writer threads to stop.
void autocompile_shutdown();
void overlay_autocapture_shutdown();
void overlay_capture_wait_pending();
void overlay_capture_write_json();
