// Start-up of the loader and the scan of the shard cache: the tier directories, the ABI
// preflight, the lazy manifest index and the BIOS-resident preload.
#include "overlay_loader/overlay_loader_state.h"

#include "host_base/host_timing.h"
#include "overlay/overlay_backend.h"
#include "platform/platform_env.h"
#include "platform/platform_fs.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_datashards.h"
#include "psx/ports/psx_netplay.h"
#include "psx_module_abi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Sets up the loader's state at start-up and brings its shard index up to date on a rescan. A scan
// walks the segment directories of both tiers, appends new shards to the index, drops those of a
// stale ABI and then rebuilds the lazy tables from the manifests. Those tables refer to records by
// their position in the index, so they can be built only once the index has settled.
// Initialization sizes the tables and sets the tier directories before the first scan and raises
// the active flag near its end; a rescan does nothing until then.
constexpr size_t kRootKept = 511;
constexpr size_t kGameKept = 63;
constexpr uint32_t kHashMul = 31153;
// The empty entry stands for the tier directory itself, which is scanned before its two segment
// subdirectories.
constexpr const char* kSegDirs[] = {"", "/seg-kuseg", "/seg-kseg1"};
constexpr int kNativeBlockBase = 0; // strtoul base: prefixes accepted

// Each value that makes shards incompatible is part of the name, so a change of any of them
// selects another directory. A configuration hash of 0x1A, for example, appears as gc0000001a.
std::string cg_dir_name(uint32_t config_hash) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "cg%d_%08x_gc%08x_f%u", kPsxCodegenVersion, kPsxCodegenHash,
                  config_hash, kPsxOverlayFlavor);
    return buf;
}

std::string tier_base(const LoaderState& s, const char* tier) {
    return s.root + "/" + s.game + "/" + tier + "/" + kPsxModuleArch;
}

const char* tier_name(int tier) {
    return tier == kTierGcc ? "gcc" : "tcc";
}

bool file_exists(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0;
}

std::vector<std::string> shard_names(const std::string& dir) {
    std::vector<PlatformDirEntry> entries;
    std::vector<std::string> names;
    // The pattern is only a first filter; the name parser decides. A directory that cannot be
    // listed gives an empty result, the same as one without shards.
    std::string pattern = std::string("*_*") + kPsxModuleSuffix;
    if (!platform_fs_list_dir(dir, pattern, entries)) return names;
    for (const PlatformDirEntry& e : entries)
        if (!e.is_dir && psx_overlay_cache_name_parse(e.name.c_str(), nullptr, nullptr))
            names.push_back(e.name);
    return names;
}

void scan_directory(LoaderState& s, const std::string& dir, int tier) {
    for (const std::string& name : shard_names(dir)) {
        const std::string path = dir + "/" + name;
        // On a rescan the files already indexed are passed over, so their records keep the
        // modification time first noted. The test precedes the capacity check, so a full index is
        // reported only when a new file turns up.
        if (find_index_record(path) >= 0) continue;
        if (static_cast<int>(s.index.size()) >= kCacheIdxCap) {
            overlay_loader_set_msg("*** CACHE INDEX FULL (%d): further DLLs in %s are being "
                                   "IGNORED \u2014 their regions will run interpreted. Raise "
                                   "CACHE_IDX_CAP.",
                                   kCacheIdxCap, dir.c_str());
            return;
        }
        CacheRecord r;
        psx_overlay_cache_name_parse(name.c_str(), &r.region, &r.tag);
        r.segment = overlay_segment_of_path(path);
        struct stat sb {};
        // Seconds and nanoseconds are joined into one nanosecond count: 5 s and 7 ns give
        // 5000000007. If stat fails, the record keeps its default time.
        if (::stat(path.c_str(), &sb) == 0)
            r.mtime = int64_t{sb.st_mtim.tv_sec} * 1000000000 + sb.st_mtim.tv_nsec;
        r.tier = tier;
        r.path = path;
        r.bios_resident = cache_path_is_bios_resident(path);
        s.index.push_back(std::move(r));
    }
}

// Loads every shard of a directory without an ABI marker and asks its revision; stale ones
// leave the index. The marker is written only when none was stale.
void abi_preflight(LoaderState& s, const std::string& dir) {
    char marker[1024];
    // The ABI revision is part of the marker's name, so a build with another revision does not
    // find the marker and checks the directory afresh.
    std::snprintf(marker, sizeof(marker), "%s/.abi_%08x.ok", dir.c_str(), kPsxOverlayAbi);
    if (file_exists(marker)) return;
    const std::vector<std::string> names = shard_names(dir);
    // Leaves before a marker can be written; otherwise shards that arrive later in a now empty
    // directory would never be checked.
    if (names.empty()) return;
    int stale = 0, kept = 0;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        PlatformModule m;
        // Stays 0 when the library does not open or lacks the symbol, so such a file counts as
        // stale along with those of another revision.
        uint32_t abi = 0;
        if (platform_module_open(path, m)) {
            if (auto fn =
                    reinterpret_cast<uint32_t (*)()>(platform_module_symbol(m, "overlay_abi")))
                abi = fn();
            platform_module_close(m);
        }
        if (abi == kPsxOverlayAbi) {
            ++kept;
            continue;
        }
        ++stale;
        const int at = find_index_record(path);
        if (at >= 0) {
            // The last record fills the gap, which changes its position. This is harmless only
            // because the lazy tables, which store positions, are rebuilt after all preflights of
            // a scan.
            s.index[at] = std::move(s.index.back());
            s.index.pop_back();
        }
    }
    // Without a marker the next scan indexes the stale files again and this check removes them
    // again, until they are gone from the directory.
    if (stale > 0) {
        overlay_loader_set_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", stale,
                               kept, dir.c_str());
        return;
    }
    // The marker stays empty; only its existence is tested.
    if (std::FILE* f = std::fopen(marker, "wb")) std::fclose(f);
}

// Publishes the exact-entry bits for the inline candidate check while the loader is active.
void publish_exact_bits(const LoaderState& s) {
    // The pointer goes straight into the vector's storage, so it has to be published again
    // whenever the vector is reassigned or the active flag changes. It is null while the loader is
    // inactive.
    g_overlay_loader_exact_bits = s.active && !s.exact_bits.empty() ? s.exact_bits.data() : nullptr;
}

void reset_lazy_index(LoaderState& s) {
    s.lazy.clear();
    s.lazy_overflow = false;
    s.lazy_links = 0;
    // One chain head per index record, with -1 ending a chain. The index must not grow or be
    // reordered between this and the indexing of the manifests.
    s.lib_head.assign(s.index.size(), -1);
    s.hash_head.assign(kLazyCap, -1);
    s.page_lazy.assign(kPages, {});
    // One bit per 4-byte word, 32 to an element: a window of 2 MiB would take 16384 elements.
    s.exact_bits.assign(kOverlayRamWindow / 4 / 32, 0);
    publish_exact_bits(s);
}

void index_manifest(LoaderState& s, int rec) {
    CacheRecord& r = s.index[rec];
    r.manifest_count = 0;
    r.manifest_ok = false;
    r.indexed = 0;
    OverlayManifest m;
    parse_manifest(overlay_sibling_path(r.path, ".ranges"), m);
    // A mismatch leaves the manifest marked bad with a count of 0, which also keeps the shard out
    // of the BIOS-resident preload.
    if (m.segment != r.segment) {
        overlay_loader_set_msg("manifest %s names segment 0x%08X, its directory 0x%08X -- left "
                               "to the interpreter",
                               r.path.c_str(), m.segment, r.segment);
        return;
    }
    r.manifest_ok = true;
    r.manifest_count = static_cast<int>(m.entries.size());
    for (const OverlayManifestEntry& e : m.entries) {
        if (s.lazy_overflow) return;
        if (!e.valid || e.nranges == 0) continue;
        const uint32_t off = e.address & kOverlayOffsetMask;
        // A bit stands for a whole word, so an unaligned entry must not set one. The bit is set
        // before the capacity check, so an entry that no longer fits in the table still has its
        // bit.
        if (off < kOverlayRamWindow && (off & 3) == 0) set_exact_bit(off);
        if (static_cast<int>(s.lazy.size()) >= kLazyCap) {
            s.lazy_overflow = true;
            return;
        }
        const int li = static_cast<int>(s.lazy.size());
        LazyEntry le;
        le.record = rec;
        le.entry = e;
        // Only the low 16 bits take part, so offsets 0x10004 and 0x20004 share a bucket and a
        // chain can mix addresses. The product stays below 2^32. The mask reaches every bucket
        // only if kLazyCap is a power of two.
        const uint32_t bucket = ((off & 0xFFFF) * kHashMul) & (kLazyCap - 1);
        // The entry becomes the head of two chains, one by hash and one by shard, so both run from
        // newest to oldest.
        le.next_hash = s.hash_head[bucket];
        le.next_lib = s.lib_head[rec];
        s.hash_head[bucket] = li;
        s.lib_head[rec] = li;
        s.lazy.push_back(le);
        ++r.indexed;
        for (uint32_t q = 0; q < e.nranges; ++q) {
            const uint32_t lo = e.range_start[q] & kOverlayOffsetMask;
            if (lo >= kOverlayRamWindow) continue;
            overlay_watch_set_range(lo, e.range_len[q]);
            // The sum is made in 64 bits so that a long range cannot wrap, then clamped to the
            // window. Subtracting 1 keeps a range that ends on a page boundary off the next page:
            // with 4 KiB pages, start 0x1000 and length 0x1000 end at 0x1FFF, still page 1.
            const uint32_t last =
                std::min<uint64_t>(uint64_t{lo} + e.range_len[q] - 1, kOverlayRamWindow - 1) >>
                kPageShift;
            for (uint32_t p = lo >> kPageShift; p <= last; ++p) {
                std::vector<int>& list = s.page_lazy[p];
                // A page holds one link per shard, not one per entry. Looking at the last link is
                // enough because shards are indexed one after another, so a link of this shard can
                // only be at the end.
                if (!list.empty() && s.lazy[list.back()].record == rec) continue;
                if (s.lazy_links >= kLazyLinkCap) {
                    s.lazy_overflow = true;
                    return;
                }
                list.push_back(li);
                ++s.lazy_links;
            }
        }
    }
}

// With nothing indexed: shards built under another codegen or configuration hash.
void report_hash_mismatch(LoaderState& s) {
    const std::string mine = cg_dir_name(s.config_hash);
    for (int tier : {kTierGcc, kTierTcc}) {
        const std::string base = tier_base(s, tier_name(tier));
        std::vector<PlatformDirEntry> dirs;
        if (!platform_fs_list_dir(base, "cg*", dirs)) continue;
        for (const PlatformDirEntry& d : dirs) {
            // Passes over this build's own directory and those without shards. The first one that
            // remains is reported and ends the search, so at most one message appears.
            if (!d.is_dir || d.name == mine || shard_names(base + "/" + d.name).empty()) continue;
            overlay_loader_set_msg(
                "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under "
                "%s/%s. The autocompile is writing to a DIFFERENT codegen/config hash than this "
                "runtime reads -> ALL overlays run INTERPRETED (slow). Fix "
                "overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS build's "
                "framework.",
                base.c_str(), mine.c_str(), base.c_str(), d.name.c_str());
            return;
        }
    }
}

void print_inventory(const LoaderState& s) {
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                 static_cast<int>(s.index.size()), kPsxModuleArch);
    for (size_t i = 0; i < s.index.size(); ++i) {
        const CacheRecord& r = s.index[i];
        const size_t slash = r.path.rfind('/');
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", static_cast<int>(i),
                     r.path.c_str() + (slash == std::string::npos ? 0 : slash + 1), r.region,
                     r.manifest_count, r.bios_resident ? ", BIOS-resident" : "");
    }
}

void seed_native_block(LoaderState& s) {
    const std::optional<std::string> env = fenwarp_switch::PSX_NATIVE_BLOCK();
    if (!env || env->empty()) return;
    const char* v = env->c_str();
    std::string text(v);
    for (char& c : text)
        if (c == '\t' || c == ',') c = ' ';
    const char* at = text.c_str();
    while (*at != '\0') {
        char* end = nullptr;
        // Base 0 reads 0x10 as 16, 010 as 8 and 10 as ten, so addresses in hexadecimal need their
        // prefix.
        const unsigned long n = std::strtoul(at, &end, kNativeBlockBase);
        // No number starts here, so one character is skipped and parsing resumes: in "junk
        // 0x80020000" the four letters are stepped over one by one and the address is still found.
        // Without the step the loop would not end.
        if (end == at) {
            ++at;
            continue;
        }
        if (n != 0) overlay_loader_native_block_add(static_cast<uint32_t>(n));
        at = end;
    }
    // This is the size of the list after seeding, not the number of values parsed; zeros are not
    // added.
    const int count = static_cast<int>(s.native_block.size());
    overlay_loader_set_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", count,
                           count == 1 ? "y" : "ies", v);
}

void read_switches(LoaderState& s) {
    seed_native_block(s);
    if (fenwarp_switch::PSX_OVERLAY_NATIVE_OFF()) {
        s.native_exec = false;
        overlay_loader_set_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    s.unit_defer = fenwarp_switch::PSX_OVERLAY_UNIT_DEFER();
    s.unit_irq_defer = fenwarp_switch::PSX_OVERLAY_UNIT_IRQ_DEFER();
    // Full suppression wins over the rate limit, which is then not even read. Both raise
    // irq_suppress; a rate of 0 means no checks at all, while a rate limit is at least 1.
    if (fenwarp_switch::PSX_OVERLAY_IRQ_SUPPRESS()) {
        s.irq_suppress = true;
        s.irq_rate = 0;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const auto rate = fenwarp_switch::PSX_OVERLAY_IRQ_RATELIMIT()) {
        s.irq_suppress = true;
        s.irq_rate = std::max<uint32_t>(1, static_cast<uint32_t>(*rate));
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)",
            s.irq_rate);
    }
    if (const auto budget = fenwarp_switch::PSX_OVERLAY_IRQ_BUDGET()) {
        s.irq_budget = static_cast<uint32_t>(*budget);
        s.irq_last_check = ~0ull;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
            s.irq_budget);
    }
    if (fenwarp_switch::PSX_OVERLAY_IRQ_NO_CDROM()) {
        s.irq_no_cdrom = true;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (fenwarp_switch::PSX_OVERLAY_IRQ_DEFER_CDROM()) {
        s.irq_defer_cdrom = true;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (fenwarp_switch::PSX_OVERLAY_IRQ_POST_PUMP()) {
        s.irq_post_pump = true;
        s.irq_last_check = ~0ull;
        overlay_loader_set_msg(
            "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (fenwarp_switch::PSX_OVERLAY_DIFF()) {
        s.diff_mode = true;
        overlay_loader_set_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    // The address only narrows the comparison and does not switch diff mode on. An address of 0
    // leaves it unrestricted.
    if (const auto addr = fenwarp_switch::PSX_OVERLAY_DIFF_ADDR()) {
        s.diff_addr = static_cast<uint32_t>(*addr);
        overlay_loader_set_msg("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X",
                               s.diff_addr);
    }
}

} // namespace

LoaderState& loader() {
    static LoaderState state;
    return state;
}

// Compares the strings exactly, so two spellings of one path count as different files. The
// position returned holds only until the preflight next removes a record.
int find_index_record(const std::string& path) {
    const LoaderState& s = loader();
    for (size_t i = 0; i < s.index.size(); ++i)
        if (s.index[i].path == path) return static_cast<int>(i);
    return -1;
}

void set_exact_bit(uint32_t offset) {
    LoaderState& s = loader();
    const uint32_t word = offset >> 2;
    // Offset 0x104 is word 65, hence bit 1 of element 2. Offsets beyond the window, and calls
    // before the table is first sized, are ignored.
    if (offset < kOverlayRamWindow && !s.exact_bits.empty())
        s.exact_bits[word >> 5] |= 1u << (word & 31);
}

void advance_loader_gen() {
    LoaderState& s = loader();
    // When the counter wraps, the miss cache is emptied, so that slots from the earlier round
    // cannot match a number used again. The count restarts at 1 and 0 is skipped.
    if (++s.loader_gen == 0) {
        s.miss.assign(kMissCacheSize, MissSlot{});
        s.loader_gen = 1;
    }
}

void scan_cache_dir() {
    LoaderState& s = loader();
    // The gcc tier goes first, so its shards get the free places when the index is close to its
    // limit.
    for (int tier : {kTierGcc, kTierTcc}) {
        const std::string& base = s.tier_dir[tier];
        for (const char* sub : kSegDirs) {
            scan_directory(s, base + sub, tier);
            abi_preflight(s, base + sub);
        }
    }
    // Records kept from an earlier scan were passed over above, so their flag is worked out again
    // here.
    for (CacheRecord& r : s.index)
        r.bios_resident = cache_path_is_bios_resident(r.path);
    reset_lazy_index(s);
    for (size_t i = 0; i < s.index.size(); ++i)
        index_manifest(s, static_cast<int>(i));
    // The reset cleared every bit, including those of candidates already registered, so these are
    // set again.
    for (const Candidate& c : s.cand)
        set_exact_bit(c.address);
    if (s.index.empty()) report_hash_mismatch(s);
    if (fenwarp_switch::PSX_OVERLAY_CACHE_INVENTORY()) print_inventory(s);
}

void load_bios_resident_shards() {
    LoaderState& s = loader();
    int loaded = 0, candidates = 0;
    for (size_t i = 0; i < s.index.size(); ++i) {
        const CacheRecord& r = s.index[i];
        // Equal counts mean that every manifest entry got into the lazy table. One invalid entry,
        // or a table that filled up midway, leaves indexed smaller and the shard is not preloaded.
        if (!r.bios_resident || r.manifest_count == 0 || r.manifest_count != r.indexed ||
            r.suppressed || path_is_loaded(r.path))
            continue;
        // No library has been opened in advance here, unlike for a published shard, so an empty
        // module and no descriptor are passed.
        const int n = load_one_dll(r.path, PlatformModule{}, nullptr);
        if (n > 0) {
            ++loaded;
            candidates += n;
        }
    }
    if (loaded > 0)
        overlay_loader_set_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates",
                               loaded, candidates);
}

void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    LoaderState& s = loader();
    if (fenwarp_switch::PSX_RUNTIME_PERF_DIAG()) s.hot.assign(kHotSlots, HotSlot{});
    s.cand_index.assign(kLazyCap, {0, -1});
    s.page_cand.assign(kPages, {});
    s.range_cache.assign(kRangeCacheSize, RangeCacheSlot{});
    s.miss.assign(kMissCacheSize, MissSlot{});
    s.ring.assign(kNativeRingSize, NativeRingRecord{});
    // Null becomes an empty string and longer names are cut. The tier directories are built from
    // the shortened values.
    s.root = std::string(cache_root ? cache_root : "").substr(0, kRootKept);
    s.game = std::string(game_id ? game_id : "").substr(0, kGameKept);
    s.config_hash = config_hash;
    for (int tier : {kTierGcc, kTierTcc})
        s.tier_dir[tier] = tier_base(s, tier_name(tier)) + "/" + cg_dir_name(config_hash);
    ds_init(s.root.c_str(), s.game.c_str());
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    warm_start();
    read_switches(s);
    // Rescans and publications are refused until this is set. The scan above ran with the flag
    // down and so published a null bit table, which is why the bits are published once more.
    s.active = true;
    publish_exact_bits(s);
}

void overlay_loader_rescan() {
    LoaderState& s = loader();
    // The index and candidates must not change while loads are frozen or the netplay code is
    // simulating again; the request is dropped, not queued.
    if (!s.active || s.load_frozen || psx_netplay_is_resimulating()) return;
    const uint64_t span = host_span_begin();
    scan_cache_dir();
    load_bios_resident_shards();
    // Regions already looked up may now have a shard, so the record of past lookups is cleared and
    // the generation advanced.
    s.checked_regions.clear();
    advance_loader_gen();
    host_span_end(static_cast<int>(HostSpanKind::loader_rescan), span,
                  static_cast<int>(s.index.size()));
}

const char* overlay_loader_tier_dir() {
    // Every backend other than tcc is given the gcc directory. The pointer belongs to the loader's
    // state and lasts until that string is next assigned.
    return loader()
        .tier_dir[overlay_backend_active() == kOverlayTierTcc ? kTierTcc : kTierGcc]
        .c_str();
}

uint32_t overlay_loader_codegen_hash() {
    return kPsxCodegenHash;
}

const char* overlay_loader_arch_abi() {
    return kPsxModuleArch;
}

void overlay_loader_set_load_freeze(int frozen) {
    // Rescan and commit test this flag; shards already loaded stay as they are.
    loader().load_frozen = frozen != 0;
}

int overlay_loader_load_frozen() {
    return loader().load_frozen ? 1 : 0;
}

void overlay_loader_clear_lazy_miss() {
    // The same two steps that end a rescan, without reading the disk, so regions are looked up
    // again in the present index.
    loader().checked_regions.clear();
    advance_loader_gen();
}
