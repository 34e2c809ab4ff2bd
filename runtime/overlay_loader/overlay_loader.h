// The native shard loader: turns the shard cache into a registry of candidate functions, loads
// shard libraries lazily or when published, and runs a shard function in place of the
// interpreter while live RAM still holds the code it was built from. Main thread only, except
// overlay_loader_init (the start-up worker, before the game runs) and the prepare and discard
// halves of publication (any thread).
#pragma once

#include "overlay/overlay_last_msg.h"
#include "psx/ports/overlay_loader_table.h"

#include <cstddef>
#include <cstdint>

struct PsxCodeRange;

// ---- start-up and the cache ----
// Installs the loader, capture and autocompile as the console's overlay loader table: every
// program that runs shards, captures overlays, serves the overlay debug commands or loads BIOS
// modules calls it once at start-up.
void overlay_loader_register();
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
void overlay_loader_rescan();
uint32_t overlay_loader_codegen_hash();
const char* overlay_loader_arch_abi();
// The shard directory of the active compiler tier (overlay_backend_active; "" before init).
const char* overlay_loader_tier_dir();
PsxOverlayCallbacks* overlay_loader_callbacks();
void overlay_loader_set_load_freeze(int frozen);
int overlay_loader_load_frozen();
void overlay_loader_clear_lazy_miss();
// Whether a library of this region and code tag has a complete manifest, has not failed to load
// and matches live RAM entry by entry.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t tag);
// The capture path's cache check: nothing to do.
void overlay_loader_check_cache();

// ---- dispatch (overlay_loader_is_candidate: overlay_loader_table.h) ----
int overlay_loader_dispatch(CPUState* ctx, uint32_t address);
int overlay_loader_call_native(CPUState* ctx, uint32_t target);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear();
int overlay_loader_native_block_list(uint32_t* destination, int capacity);
uint64_t overlay_loader_native_block_hits();
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec();
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed);

// ---- code changes ----
void overlay_loader_note_code_write();
int overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore();
int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, uint32_t checksum);
uint32_t psx_overlay_resident_crc_at(uint32_t physical, int* fresh);
void overlay_loader_static_match_stats(uint64_t* rehashes, uint64_t* misses, uint64_t* fastpath);

// ---- running shard code ----
uint32_t overlay_loader_get_inprogress();
uint32_t overlay_loader_native_inprogress();
int overlay_loader_call_unit_depth();
void overlay_loader_bad_entry_stats(uint32_t* entry, uint32_t* resume, uint64_t* count);

// ---- escapes and the shadow comparison ----
int psx_overlay_shadow_diff_active();
void overlay_loader_set_diff_mode(int on);
void overlay_loader_shadow_escape_fixup(uint64_t escape_epoch);
void overlay_loader_shadow_scheduler_escape_fixup();
int overlay_loader_shadow_native_thread_switch_bail();

// ---- call fingerprints ----
int overlay_fp_enabled();
void overlay_regs_snap(OverlayRegsSnapshot* snapshot, const CPUState* ctx);
uint32_t overlay_regs_crc(const CPUState* ctx);
void overlay_fp_log(uint32_t address, const OverlayRegsSnapshot* snapshot, const CPUState* ctx,
                    int native);
// Writes the fingerprints as a JSON array; the number written, -1 when the file cannot be opened.
int overlay_loader_write_fp_file(const char* path);

// ---- publication ----
struct OverlayPrepared;
OverlayPrepared* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPrepared* prepared);
void overlay_loader_discard_prepared(OverlayPrepared* prepared);

// ---- diagnostics ----
int overlay_loader_registered_count();
void overlay_loader_get_status(int* active, int* valid, int* regions_checked, char* root,
                               size_t root_cap, char* game, size_t game_cap, uint32_t* regions,
                               int regions_cap, int* regions_copied, uint32_t* last_crc,
                               int* file_found);
void overlay_loader_get_counters(uint32_t* libraries, uint32_t* invalidations,
                                 uint64_t* no_manifest, uint64_t* native_dispatches,
                                 uint64_t* interp_dispatches, uint64_t* stale_blocked,
                                 uint32_t* selfmod_pc, uint32_t* selfmod_addr,
                                 uint32_t* selfmod_size, uint32_t* libraries_again,
                                 uint32_t* revalidations);
// Library load times: the total, the longest and the last load, in milliseconds.
void overlay_loader_get_load_timing(double* total_ms, double* max_ms, double* last_ms);
// The busiest native address since the last call and its count (0 and 0 while the table is
// off); the table starts over. Returns the count.
int overlay_loader_take_hot_native(uint32_t* address, uint64_t* count);
void overlay_loader_get_reload_debug(int* valid, uint32_t* selfmod, int* candidates,
                                     uint32_t* libraries, uint32_t* last_crc, uint64_t* rehashes,
                                     uint64_t* rehash_misses, uint32_t* last_crc_again);
void overlay_loader_get_ci_skip_diag(OverlayCiSkipDiag* out);
int overlay_loader_range_link_count();
int overlay_loader_range_index_overflow();
int overlay_loader_lazy_manifest_count();
int overlay_loader_lazy_manifest_overflow();
uint64_t overlay_loader_segment_alias_interp();
uint64_t overlay_loader_segment_native();
// The nesting of running shard functions, saved and restored around re-runs (a depth above 64
// is not applied; the address always is).
void overlay_loader_native_nesting(int* depth, uint32_t* address);
void overlay_loader_set_native_nesting(int depth, uint32_t address);
// The probe of one address in range mode: every range dispatch of it is noted.
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* address, uint32_t* count, int* found, int* in_range,
                                  int* candidate, int* nranges, int* matched, int* outcome);
uint64_t overlay_loader_would_run();
uint64_t overlay_loader_rehashes();
uint64_t overlay_loader_gen_fastpath();
uint64_t overlay_loader_pair_aliases();
uint64_t overlay_loader_candidate_overflow();
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* detail_address);
void overlay_loader_report_values(OverlayLoaderReport* out);

// JSON writers: each writes with truncation and returns the length the whole text would have.
size_t overlay_loader_dump_candidates(char* buffer, size_t size);
size_t overlay_loader_dump_candidates_at(uint32_t address, char* buffer, size_t size);
size_t overlay_loader_dump_lazy_at(uint32_t address, char* buffer, size_t size);
size_t overlay_loader_dump_native_ring(char* buffer, size_t size);
size_t overlay_loader_dump_shadow(char* buffer, size_t size);
size_t overlay_loader_dump_shadow_detail(char* buffer, size_t size);

// The canonical form of a path (realpath), and of an open descriptor's file (refusing a
// capacity below 2 and results of 1,024 characters or more). False on any failure or when the
// result does not fit.
bool overlay_path_canonicalize(const char* path, char* destination, size_t capacity);
bool overlay_path_canonicalize_handle(int fd, char* destination, size_t capacity);
