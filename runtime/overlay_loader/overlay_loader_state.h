// The loader's state shared by its parts (scan, load, dispatch, lazy load, diagnostics). Main
// thread only.
#pragma once

#include "overlay/overlay_manifest.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_module.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kCacheIdxCap = 4096;
inline constexpr int kLazyCap = 65536;
inline constexpr int kCandCap = 32768;
inline constexpr int kMaxLoadedDlls = 4096;
inline constexpr int kMaxPairs = 4096;
inline constexpr int kRangeLinkCap = 262144;
inline constexpr int kLazyLinkCap = 524288;
inline constexpr int kRangeCacheSize = 16384;
inline constexpr int kMissCacheSize = 16384;
inline constexpr int kCheckedRegionCap = 256;
inline constexpr int kNativeRingSize = 16384;
inline constexpr int kActiveStackCap = 64;
inline constexpr int kNativeBlockCap = 64;
inline constexpr int kPageShift = 12;
inline constexpr int kPages = static_cast<int>(kOverlayRamWindow >> kPageShift);
inline constexpr int kTierGcc = 2;
inline constexpr int kTierTcc = 1;
inline constexpr uint32_t kLazyRegionLow = 0x10000u;
inline constexpr int kDiffPassLimit = 32;
inline constexpr int kDivergenceCap = 512;
inline constexpr int kDivergencePerAddress = 16;

enum CandState : uint8_t { kCandValid = 0, kCandStale = 1, kCandBlacklisted = 2 };

// One library found by a directory scan.
struct CacheRecord {
    uint32_t region = 0;
    uint32_t tag = 0;
    uint32_t segment = kOverlaySegKseg0;
    int64_t mtime = 0;
    int manifest_count = 0;
    int indexed = 0;
    int tier = 0;
    bool manifest_ok = false;
    bool load_failed = false;
    bool bios_resident = false;
    bool suppressed = false;
    int loaded_check_count = -1;
    bool loaded_check_result = false;
    std::string path;
};

// One manifest entry of an unloaded library, indexed for the lazy loader.
struct LazyEntry {
    int record = 0;
    OverlayManifestEntry entry;
    uint32_t val_gen = 0;
    uint8_t val_state = 255; // 255 unchecked, 0 matches, 1 does not
    int next_hash = -1;
    int next_lib = -1;
};

struct Candidate {
    uint32_t address = 0; // 29-bit
    uint32_t segment = 0;
    void (*fn)(CPUState*) = nullptr;
    uint32_t start[kOverlayManifestMaxRanges] = {};
    uint32_t len[kOverlayManifestMaxRanges] = {};
    uint32_t nranges = 0;
    uint32_t crc = 0;
    uint32_t val_gen = 0;
    uint8_t state = kCandStale;
    int library = 0;
    int tier = 0;
    int next = -1;
    int diff_passes = 0;
    bool device_touch = false;
};

struct LoadedPair {
    uint64_t id = 0;
    std::vector<OverlayManifestEntry> entries;
    int tier = 0;
    int provenance = 0;
};

struct NativeRingRecord {
    uint32_t address = 0;
    uint32_t crc = 0;
    uint32_t frame = 0;
    uint64_t seq = 0;
    uint8_t returned = 0;
};

struct MissSlot {
    uint32_t address = 0;
    uint32_t code_gen = 0;
    uint32_t watch_gen = 0;
    uint32_t loader_gen = 0;
};

struct RangeCacheSlot {
    uint32_t key = 0;
    uint32_t reg_gen = 0;
    int result = -1;
};

struct HotSlot {
    uint32_t address = 0;
    uint32_t count = 0;
};

// The probe of one address in range mode (overlay_loader_cps_probe_set).
struct CpsProbe {
    uint32_t address = 0;
    uint32_t count = 0;
    int found = 0;
    int candidate = -2;
    int in_range = 0;
    int nranges = -1;
    int matched = -1;
    int outcome = -1;
};

inline constexpr int kHotSlots = 256;

// One difference between a shadowed call's native replay and its interpreted run.
struct DivergenceRecord {
    uint64_t seq = 0;
    uint32_t address = 0;
    int kind = 0;
    int index = 0;
    int reg = -1;
    uint32_t reg_native = 0, reg_interp = 0;
    int hi = 0, lo = 0;
    int ram_off = -1;
    uint32_t ram_native = 0, ram_interp = 0;
    uint32_t cycle_native = 0, cycle_interp = 0;
    uint32_t trace_ops = 0, replay_ops = 0;
    uint32_t trace_kind = 0, trace_pc = 0, trace_addr = 0, trace_expected = 0, trace_actual = 0;
};

// The shadow comparison in progress and what it saved, its counters and its records.
struct ShadowState {
    bool active = false;        // a shadow comparison is in progress
    bool replay_native = false; // its native replay is running
    int candidate = -1;         // the candidate whose native replay is running
    uint64_t epoch = 0;
    bool sched_bail = false;
    // Saved at the start, restored at the end or by the escape repair.
    bool irq_suppress = false;
    bool native_exec = true;
    int32_t mmio_watch = 0;
    int32_t phase = 0;
    int32_t call_bail = 0;
    uint32_t debug_func = 0;
    uint64_t irq_calls = 0, irq_suppressed = 0;

    uint64_t calls = 0, divergences = 0, skipped_device = 0, interior_gated = 0;
    uint64_t escapes = 0, escapes_native = 0;
    std::vector<DivergenceRecord> records;
    // The first divergence of the run.
    bool captured = false;
    uint32_t detail_address = 0;
    uint32_t detail_native[32] = {}, detail_interp[32] = {};
    uint32_t detail_hi[2] = {}, detail_lo[2] = {}; // native, interpreted
};

struct LoaderState {
    // Settings.
    std::string root;
    std::string game;
    uint32_t config_hash = 0;
    std::string tier_dir[3]; // by tier value; [0] unused
    bool active = false;
    bool load_frozen = false;

    // The cache index and the lazy index.
    std::vector<CacheRecord> index;
    std::vector<LazyEntry> lazy;
    bool lazy_overflow = false;
    std::vector<int> lib_head;               // per index record
    std::vector<int> hash_head;              // kLazyCap buckets
    std::vector<std::vector<int>> page_lazy; // per page: lazy entries touching it
    int lazy_links = 0;
    std::vector<uint32_t> exact_bits; // one bit per word of the RAM window

    // Candidates.
    std::vector<Candidate> cand;
    std::vector<std::pair<uint32_t, int>> cand_index; // kLazyCap slots {address, first}
    std::vector<std::vector<int>> page_cand;
    int range_links = 0;
    bool range_overflow = false;
    std::vector<RangeCacheSlot> range_cache;
    uint32_t reg_gen = 1;

    // Loaded libraries.
    std::vector<std::string> loaded;
    std::vector<void (*)()> owner_flush; // per library number
    std::vector<LoadedPair> pairs;
    std::vector<std::unique_ptr<int>> held_fds; // descriptors kept open by publication

    // Generations and the miss cache.
    uint32_t loader_gen = 1;
    uint32_t watch_gen = 1;
    std::vector<MissSlot> miss;
    std::vector<uint32_t> checked_regions;
    int file_found = 0;

    // Counters.
    uint32_t libraries = 0;
    uint64_t no_manifest = 0;
    uint64_t cand_overflow = 0;
    uint64_t pair_aliases = 0;
    int valid = 0;
    uint64_t load_us_total = 0, load_us_max = 0, load_us_last = 0;
    uint32_t invalidations = 0, revalidations = 0;
    uint64_t native_dispatches = 0, interp_dispatches = 0, stale_blocked = 0;
    uint64_t seg_alias_interp = 0, seg_native = 0;
    uint64_t rehashes = 0, rehash_misses = 0, gen_fastpath = 0;
    uint64_t would_run = 0, calls_total = 0;
    uint32_t last_crc = 0;
    uint32_t selfmod_count = 0, selfmod_pc = 0, selfmod_addr = 0, selfmod_size = 0;

    // Dispatch settings.
    bool native_exec = true;
    bool unit_defer = true;
    bool unit_irq_defer = false;
    bool irq_suppress = false;
    uint32_t irq_rate = 0;
    uint32_t irq_budget = 0;
    bool irq_no_cdrom = false;
    bool irq_defer_cdrom = false;
    bool irq_post_pump = false;
    uint64_t irq_last_check = ~0ull;
    uint64_t irq_calls = 0, irq_suppressed = 0;
    uint64_t ci_unit = 0, ci_none = 0, ci_sr = 0, ci_delivery = 0, ci_entered = 0;
    bool diff_mode = false;
    uint32_t diff_addr = 0;
    std::vector<uint32_t> native_block;
    uint64_t native_block_hits = 0;

    // Running shard code.
    std::vector<NativeRingRecord> ring;
    uint64_t ring_seq = 0;
    std::array<int, kActiveStackCap> active_stack{};
    int active_depth = 0;
    uint32_t inprogress = 0;
    int call_unit_depth = 0;
    bool bad_entry = false;
    uint32_t bad_entry_fn = 0, bad_entry_resume = 0;
    uint64_t bad_entry_count = 0;
    std::vector<HotSlot> hot; // empty unless PSX_RUNTIME_PERF_DIAG is on
    CpsProbe probe;
    ShadowState shadow;
};

LoaderState& loader();

// Scan and load (overlay_loader_scan.cpp, overlay_loader_load.cpp).
void scan_cache_dir();
void load_bios_resident_shards();
// Registers the library's candidates; the count registered, -1 for a duplicate pair, 0 on
// failure. `module` is a library the caller already loaded (owned by this call), or empty.
int load_one_dll(const std::string& path, PlatformModule module, std::unique_ptr<int> held_fd);
int find_index_record(const std::string& path);
// Registers one manifest entry of a loaded library as a candidate at its 29-bit offset.
bool cand_register(uint32_t offset, void (*fn)(CPUState*), const OverlayManifestEntry& entry,
                   int library, int tier);
bool path_is_loaded(const std::string& path);
void set_exact_bit(uint32_t offset);
void advance_loader_gen();

// Validation (overlay_loader_validate.cpp).
uint32_t ranges_pagegen(const uint32_t* start, const uint32_t* len, uint32_t count);
// CRC-32 of the live bytes of the ranges; false when a range does not fit in RAM.
bool ranges_crc(const uint32_t* start, const uint32_t* len, uint32_t count, uint32_t* crc);
bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* len, uint32_t count);
bool cand_validate(int index);
bool lazy_man_matches(LazyEntry& entry);
void count_interp(uint32_t segment);

// Lazy loading and the range lookup (overlay_loader_lazy.cpp).
int try_load_region(uint32_t segment, uint32_t offset);
int overlay_find_by_range(uint32_t segment, uint32_t offset);
uint32_t recover_region(uint32_t offset);

// Image warm-up (overlay_loader_warm.cpp): queue and start after the resident preload; cancel a
// queued record, release the image the thread mapped, or drop the warm-up for capacity.
void warm_start();
void warm_cancel(int record);
void warm_release_loaded(int record);
void warm_drop_for_capacity(int record);
// The warm thread's wait before its first load (until five seconds after its start); a test
// replaces it to run the thread without waiting (null puts the sleep back).
using WarmWait = void (*)(std::chrono::steady_clock::time_point until);
void warm_set_wait(WarmWait wait);

// Running one native function (overlay_loader_dispatch.cpp).
void cand_blacklist(int index);
void hot_note(uint32_t address);
// Runs candidate `ci`'s native function on ctx; 1 when it ran, 0 when it declined (bad entry).
int run_native(LoaderState& s, CPUState* ctx, int ci, uint32_t ring_address);

// The shadow comparison (overlay_loader_shadow.cpp).
// Whether diff mode compares a call of candidate ci at this offset.
bool shadow_wanted(const LoaderState& s, int ci, uint32_t offset);
// Whether diff mode keeps a range dispatch into candidate ci's interior interpreted.
bool shadow_gates_interior(const LoaderState& s, int ci, uint32_t offset);
// Interprets the call for real and compares the candidate's native replay with it; 1.
int shadow_run(LoaderState& s, CPUState* ctx, int ci);
