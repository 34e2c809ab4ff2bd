/*
 * Answers debug commands about natively run overlays: it reports the loader's state, flips its
 * switches and writes dump files. Most handlers call through the function table
 * g_overlay_loader_table, and each sends one reply line. Texts that the loader dumps are already
 * JSON and are placed in the reply unquoted. The loader status is built by three append functions
 * that share one string and must run in order, since only the first starts without a comma. The
 * RAM dump works without the table, from the bitmap of written pages and the host pointer to guest
 * RAM.
 */
#include "debug/debug_cmd_overlay_native.h"

#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "host_base/diag_file.h"
#include "overlay/overlay_last_msg.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_overlay_tables.h"
#include "psx/ports/overlay_loader_table.h"
#include "psx_cycles.h"
#include "util/psx_hash.h"
#include "util/util_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kCandidatesBuffer = 65536;
constexpr size_t kShadowBuffer = 262144;
constexpr size_t kShadowDetailBuffer = 8192;
// 2 MiB, which is why the ring handler takes it from the heap for each request instead of keeping
// it static.
constexpr size_t kNativeRingBuffer = 2097152;
constexpr size_t kCompileStatusBuffer = 4096;
constexpr int kBlockedMax = 64;
constexpr uint64_t kWedgedAfterMs = 30000;
constexpr unsigned kModeText = 32;
constexpr unsigned kPathText = 512;
constexpr const char* kFpDefault = "overlay_fp.json";
// Drops the top three address bits, so the cached, uncached and plain views of one location
// compare equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kAddressBits = 0x1FFFFFFF;
constexpr uint32_t kStaticRangeHi = 0x20000000;
constexpr int kStaticLimitDefault = 64;
constexpr int kStaticLimitMax = 1024;

constexpr size_t kRootText = 512;
constexpr size_t kGameText = 64;
constexpr int kCheckedRegions = 8;
constexpr size_t kLastMsgKept = 510;
constexpr uint32_t kPageBytes = 4096;
// Shifting by 12 converts between byte addresses and 4,096-byte pages.
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kBitmapWordBits = 32;
// Kept as text because it takes the same parsing path as a client's value; it comes to page 0x98,
// or 152.
constexpr const char* kDumpLoDefault = "0x98000";
constexpr const char* kDumpDirDefault = "overlays";
// The process umask still narrows these permissions.
constexpr mode_t kDumpDirMode = 0777;

struct StaticEntry {
    // Kept as the table gives it, with its top bits; masking happens only for the range test.
    uint32_t address;
    uint32_t variants;
    uint64_t hits;
};

// A loader dump written into its own static buffer (they live as long as the program).
template <size_t N> const char* dump_into(size_t (*dump)(char*, size_t)) {
    // The buffer belongs to the size N, not to the dump function: two dumps using the same N would
    // share it. The two callers use different sizes. A later call with the same N overwrites the
    // text.
    static char buffer[N];
    dump(buffer, sizeof buffer);
    return buffer;
}

unsigned long long ull(uint64_t value) {
    // The %llu format needs exactly this type, while uint64_t may be unsigned long on some
    // platforms.
    return static_cast<unsigned long long>(value);
}

void append_loader_identity(std::string& out) {
    int active = 0, valid = 0, checked = 0, copied = 0, found = 0;
    char root[kRootText] = {};
    char game[kGameText] = {};
    uint32_t regions[kCheckedRegions] = {};
    uint32_t last_crc = 0;
    g_overlay_loader_table.get_status(&active, &valid, &checked, root, sizeof root, game,
                                      sizeof game, regions, kCheckedRegions, &copied, &last_crc,
                                      &found);
    // A shorter message is kept whole; substr only cuts what lies beyond 510 characters.
    const std::string message = std::string(overlay_loader_last_msg()).substr(0, kLastMsgKept);
    // No comma in front, because the caller's head already ends with one. All later pieces begin
    // with their own, so something must not be inserted before this one without minding that.
    text_appendf(out,
                 "\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
                 "\"file_found\":%d,\"cache_dir\":%s,\"game_id\":%s,\"last_msg\":%s",
                 active, valid, checked, last_crc, found, json_quote(root).c_str(),
                 json_quote(game).c_str(), json_quote(message).c_str());
    // The list is left out entirely when no region was copied, so clients must not expect the key.
    // The loop follows copied, the number of array slots filled, and not the separate checked
    // count.
    if (copied > 0) {
        out += ",\"checked\":[";
        for (int i = 0; i < copied; ++i)
            text_appendf(out, "%s\"0x%08X\"", i ? "," : "", regions[i]);
        out += ']';
    }
}

void append_loader_counters(std::string& out) {
    uint32_t libraries = 0, invalidations = 0, write_pc = 0, write_addr = 0, write_size = 0;
    uint32_t loads = 0, revalidations = 0;
    uint64_t no_manifest = 0, native = 0, interp = 0, stale = 0;
    g_overlay_loader_table.get_counters(&libraries, &invalidations, &no_manifest, &native, &interp,
                                        &stale, &write_pc, &write_addr, &write_size, &loads,
                                        &revalidations);
    // Several keys differ from the local names: libraries is sent as regions, no_manifest as
    // unregistered_funcs and interp as dispatch_interp_fallback. The 64-bit no_manifest is cut to
    // its low 32 bits, so 4,294,967,301 would show as 5.
    text_appendf(
        out,
        ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,"
        "\"unregistered_funcs\":%u,\"dispatch_native\":%llu,"
        "\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        static_cast<int>(libraries), loads, invalidations, revalidations,
        static_cast<uint32_t>(no_manifest), ull(native), ull(interp), ull(stale), write_pc,
        write_addr, write_size);
    int valid = 0, candidates = 0;
    uint32_t writes = 0, fn_hi = 0, crc_live = 0, reval_crc = 0;
    uint64_t attempts = 0, misses = 0;
    // The third output, held in candidates, is sent as the address r0_fn_lo; the cast only makes
    // it fit %08X. Attempts and misses are 64-bit here but sent as their low 32 bits.
    g_overlay_loader_table.get_reload_debug(&valid, &writes, &candidates, &fn_hi, &crc_live,
                                            &attempts, &misses, &reval_crc);
    text_appendf(
        out,
        ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\","
        "\"r0_fn_hi\":\"0x%08X\",\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,"
        "\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,"
        "\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
        "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
        valid, writes, static_cast<uint32_t>(candidates), fn_hi, crc_live,
        static_cast<uint32_t>(attempts), static_cast<uint32_t>(misses), reval_crc,
        ull(g_overlay_loader_table.gen_fastpath()), g_overlay_loader_table.range_link_count(),
        g_overlay_loader_table.range_index_overflow(), g_overlay_loader_table.lazy_manifest_count(),
        g_overlay_loader_table.lazy_manifest_overflow(),
        ull(g_overlay_loader_table.candidate_overflow()),
        ull(g_overlay_loader_table.pair_aliases()),
        ull(g_overlay_loader_table.segment_alias_interp()),
        ull(g_overlay_loader_table.segment_native()));
}

void append_interrupt_and_static_counters(std::string& out) {
    uint64_t defer = 0, deliver = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    // Outputs are matched by position, so the order here must stay in step with the argument list
    // of the print below.
    psx_interrupt_delivery_diag(&defer, &deliver, &none, &sr, &cooldown, &nested);
    text_appendf(out,
                 ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,"
                 "\"irq_skip_sr\":%llu,\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
                 ull(defer), ull(deliver), ull(none), ull(sr), ull(cooldown), ull(nested));
    OverlayCiSkipDiag ci{};
    g_overlay_loader_table.get_ci_skip_diag(&ci);
    text_appendf(
        out,
        ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,"
        "\"ci_skip_sr\":%llu,\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
        ull(ci.unit), ull(ci.suppressed), ull(ci.none), ull(ci.sr), ull(ci.delivered),
        ull(ci.entered), g_overlay_loader_table.call_unit_depth());
    // Two separate atomic reads, so the pair may not belong to the same instant while images are
    // being loaded. The casts match %ld.
    text_appendf(out, ",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld",
                 static_cast<long>(g_overlay_image_warm_loaded.load()),
                 static_cast<long>(g_overlay_image_warm_pending.load()));
    uint64_t checks = 0, hits = 0, variant_misses = 0, address_misses = 0;
    uint64_t rehashes = 0, crc_misses = 0, fastpath = 0;
    // The static figures come from two places: the checks, hits and misses from the static table,
    // and the rehash, CRC and fast-path counts from the loader.
    psx_overlay_static_get_stats(&checks, &hits, &variant_misses, &address_misses);
    g_overlay_loader_table.static_match_stats(&rehashes, &crc_misses, &fastpath);
    text_appendf(out,
                 ",\"static_checks\":%llu,\"static_hits\":%llu,\"static_variant_misses\":%llu,"
                 "\"static_address_misses\":%llu,\"static_rehashes\":%llu,"
                 "\"static_crc_misses\":%llu,\"static_gen_fastpath\":%llu",
                 ull(checks), ull(hits), ull(variant_misses), ull(address_misses), ull(rehashes),
                 ull(crc_misses), ull(fastpath));
}

// The first guest RAM page of a dump: "lo" read with base prefixes, saturating past RAM.
uint64_t dump_first_page(const char* line) {
    char text[kPathText];
    const char* lo = json_get_str(line, "lo", text, sizeof text) ? text : kDumpLoDefault;
    // Base 0 takes 0x98000 as hexadecimal and 4096 as decimal, and a leading 0 as octal. The shift
    // rounds down to the page start, and text without digits gives page 0.
    return std::strtoull(lo, nullptr, 0) >> kPageShift;
}

// The dump folder, a bare name made (never through a shell) inside the diagnostics folder; false
// when the name is refused or the folder cannot be made. Publishing into it refuses a symbolic
// link in its place.
bool dump_folder_ready(const char* dir) {
    // Tested before any path is built, so mkdir never sees a refused name.
    if (!debug_path_accept(dir)) return false;
    const std::string base = diag_file_folder();
    // Without a diagnostics folder the name is relative to the working directory.
    const std::string path = base.empty() ? std::string(dir) : base + "/" + dir;
    // An existing entry counts as ready, so repeated dumps go into the same folder. errno is
    // looked at only after mkdir has failed.
    return ::mkdir(path.c_str(), kDumpDirMode) == 0 || errno == EEXIST;
}

// A view of guest RAM that owns nothing; it carries pointer and length through the writer's single
// context argument.
struct DumpBytes {
    const uint8_t* data;
    size_t size;
};

bool write_dump_bytes(std::FILE* file, const void* context) {
    const auto* bytes = static_cast<const DumpBytes*>(context);
    // A short write returns false, so the publisher learns that the file is incomplete.
    return std::fwrite(bytes->data, 1, bytes->size, file) == bytes->size;
}

bool page_written(uint32_t page) {
    // One bit per page, lowest bit first: page 152 is bit 24 of word 4, since 4 * 32 + 24 = 152.
    return ((dirty_ram_get_bitmap_word(page / kBitmapWordBits) >> (page % kBitmapWordBits)) & 1u) !=
           0;
}

void send_switch(int id, const char* key, int value) {
    // The key is inserted without escaping, so callers pass plain literals.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}\n", id, key, value);
}

} // namespace

void debug_cmd_overlay_candidates(int id, const char* line) {
    // Presence is tested apart from the value, so an explicit pc of 0 is still a lookup. The lazy
    // flag has no effect without a pc.
    const bool has_pc = json_key_present(line, "pc");
    const uint32_t pc = json_get_hex(line, "pc", 0);
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    // Static to keep 64 KiB off the stack; the next request overwrites it.
    static char buffer[kCandidatesBuffer];
    if (!has_pc)
        g_overlay_loader_table.dump_candidates(buffer, sizeof buffer);
    else if (lazy)
        g_overlay_loader_table.dump_lazy_at(pc, buffer, sizeof buffer);
    else
        g_overlay_loader_table.dump_candidates_at(pc, buffer, sizeof buffer);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, buffer);
}

void debug_cmd_overlay_native_ring(int id, const char*) {
    std::vector<char> buffer;
    try {
        buffer.resize(kNativeRingBuffer);
    } catch (const std::bad_alloc&) {
        // A failed allocation is answered like any other error, instead of letting the exception
        // leave the handler.
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
        return;
    }
    g_overlay_loader_table.dump_native_ring(buffer.data(), buffer.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buffer.data());
}

void debug_cmd_overlay_irq_suppress_on(int id, const char*) {
    // The same setter serves the rate limit command; here the second argument is 0, where that
    // command passes at least 1.
    g_overlay_loader_table.set_irq_suppress(1, 0);
    send_switch(id, "irq_suppress", 1);
}

void debug_cmd_overlay_irq_suppress_off(int id, const char*) {
    uint64_t suppressed = 0;
    // Read before the switch is turned off, so the reported count does not depend on what the
    // setter does to it. The two outputs not needed are passed as null.
    g_overlay_loader_table.get_irq_suppress(nullptr, nullptr, &suppressed);
    g_overlay_loader_table.set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n",
                          id, static_cast<unsigned long long>(suppressed));
}

void debug_cmd_overlay_irq_ratelimit(int id, const char* line) {
    int n = json_get_int(line, "n", 1);
    // Zero and negative values become 1, which also keeps the cast below from turning -1 into a
    // huge limit. The reply shows the value in effect.
    if (n < 2) n = 1;
    g_overlay_loader_table.set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void debug_cmd_overlay_native_event_granularity(int id, const char* line) {
    char mode[kModeText];
    if (!json_get_str(line, "mode", mode, sizeof mode)) {
        send_error(id, "missing mode (conservative|normal)");
        return;
    }
    // Only the exact word conservative selects that mode. Any other text, a misspelling included,
    // selects normal, and the reply names the mode actually set.
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void debug_cmd_overlay_static_entries(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "addr_lo", 0) & kAddressBits;
    // A given bound is cut to 29 bits; the default upper bound stays above every address.
    const uint32_t hi = json_key_present(line, "addr_hi")
                            ? json_get_hex(line, "addr_hi", 0) & kAddressBits
                            : kStaticRangeHi;
    const int limit =
        std::clamp(json_get_int(line, "limit", kStaticLimitDefault), 0, kStaticLimitMax);
    std::vector<StaticEntry> top;
    try {
        // One slot more than the limit, because an entry is inserted before the weakest is
        // dropped. The list therefore never reallocates in the loop.
        top.reserve(static_cast<size_t>(limit) + 1);
    } catch (const std::bad_alloc&) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}", id);
        return;
    }
    const int count = psx_overlay_static_entry_count();
    uint64_t total_hits = 0, range_hits = 0;
    uint32_t range_entries = 0, range_variants = 0, range_hit_entries = 0;
    for (int i = 0; i < count; ++i) {
        StaticEntry e{};
        if (!psx_overlay_static_entry_stats(static_cast<uint32_t>(i), &e.address, &e.variants,
                                            &e.hits))
            break;
        // Counted before the range test, so total_hits covers every entry read while the range
        // figures cover only the matching ones.
        total_hits += e.hits;
        const uint32_t a = e.address & kAddressBits;
        // The range includes lo and excludes hi.
        if (a < lo || a >= hi) continue;
        ++range_entries;
        range_variants += e.variants;
        range_hits += e.hits;
        // Entries never hit count towards range_entries and range_variants but do not appear in
        // the top list.
        if (e.hits == 0) continue;
        ++range_hit_entries;
        // After every kept entry with at least as many hits: the earlier of equals stays ahead.
        const auto at = std::find_if(top.begin(), top.end(),
                                     [&](const StaticEntry& k) { return k.hits < e.hits; });
        // Keeps the list sorted by falling hits. With a limit of 2 and 9, 5 kept, a 7 gives 9, 7,
        // 5 and the 5 drops out; another 5 lands last and drops out itself. A limit of 0 leaves
        // the list empty.
        top.insert(at, e);
        if (top.size() > static_cast<size_t>(limit)) top.pop_back();
    }
    std::string list;
    for (const StaticEntry& e : top) {
        // The longest item, with a ten-digit variant count and a 20-digit hit count, is 72
        // characters, so nothing is cut.
        char item[96];
        std::snprintf(item, sizeof item, "%s{\"addr\":\"0x%08X\",\"variants\":%u,\"hits\":%llu}",
                      list.empty() ? "" : ",", e.address, e.variants,
                      static_cast<unsigned long long>(e.hits));
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%u,\"total_hits\":%llu,\"range_lo\":\"0x%08X\","
        "\"range_hi\":\"0x%08X\",\"range_entries\":%u,\"range_variants\":%u,\"range_hits\":%llu,"
        "\"range_hit_entries\":%u,\"top\":[%s]}",
        id, static_cast<unsigned>(std::max(count, 0)), static_cast<unsigned long long>(total_hits),
        lo, hi, range_entries, range_variants, static_cast<unsigned long long>(range_hits),
        range_hit_entries, list.c_str());
}

void debug_cmd_overlay_fp_dump(int id, const char* line) {
    char name[kPathText];
    // The default name passes through the same check as one sent by the client.
    if (!json_get_str(line, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "%s", kFpDefault);
    // Stays 0 for a refused name, and a negative result from the writer is also raised to 0, so
    // the reply does not tell these cases apart from an empty file.
    int entries = 0;
    // Only a bare name in the diagnostics folder: the client never picks where on the host.
    if (debug_path_accept(name)) {
        const std::string folder = diag_file_folder();
        const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
        entries = std::max(g_overlay_loader_table.write_fp_file(path.c_str()), 0);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":%s,\"entries\":%d}\n", id,
                          json_quote(name).c_str(), entries);
}

void debug_cmd_overlay_diff_on(int id, const char*) {
    g_overlay_loader_table.set_diff_mode(1);
    send_switch(id, "diff_mode", 1);
}

void debug_cmd_overlay_diff_off(int id, const char*) {
    g_overlay_loader_table.set_diff_mode(0);
    send_switch(id, "diff_mode", 0);
}

void debug_cmd_overlay_shadow_dump(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id,
                          dump_into<kShadowBuffer>(g_overlay_loader_table.dump_shadow));
}

void debug_cmd_overlay_shadow_detail(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id,
        dump_into<kShadowDetailBuffer>(g_overlay_loader_table.dump_shadow_detail));
}

void debug_cmd_overlay_native_on(int id, const char*) {
    g_overlay_loader_table.set_native_exec(1);
    send_switch(id, "native_exec", 1);
}

void debug_cmd_overlay_native_off(int id, const char*) {
    g_overlay_loader_table.set_native_exec(0);
    send_switch(id, "native_exec", 0);
}

void debug_cmd_overlay_native_block(int id, const char* line) {
    // Clearing comes before adding, so a request with both starts a new list with its address
    // instead of wiping it. With neither key the command only reports the list.
    if (json_get_int(line, "clear", 0) != 0) g_overlay_loader_table.native_block_clear();
    if (json_key_present(line, "addr"))
        g_overlay_loader_table.native_block_add(json_get_hex(line, "addr", 0));
    uint32_t blocked[kBlockedMax];
    // Read back after the changes, so the reply shows the list as it now stands. The result is
    // taken as the number of array slots filled.
    const int count = g_overlay_loader_table.native_block_list(blocked, kBlockedMax);
    std::string list;
    for (int i = 0; i < count; ++i) {
        // An item needs at most 13 characters and the NUL.
        char item[16];
        std::snprintf(item, sizeof item, "%s\"0x%08X\"", i ? "," : "", blocked[i]);
        list += item;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[%s]}\n", id, count,
        static_cast<unsigned long long>(g_overlay_loader_table.native_block_hits()), list.c_str());
}

void debug_cmd_overlay_cps_probe(int id, const char* line) {
    // One request can set the probe and later ones without addr read what it has collected,
    // leaving the probe as it is.
    if (json_key_present(line, "addr"))
        g_overlay_loader_table.cps_probe_set(json_get_hex(line, "addr", 0));
    uint32_t pc = 0, count = 0;
    int chosen = 0, in_range = 0, candidate = 0, nranges = 0, matched = 0, outcome = 0;
    g_overlay_loader_table.cps_probe_get(&pc, &count, &chosen, &in_range, &candidate, &nranges,
                                         &matched, &outcome);
    // The keys are not in the order of the query's outputs: candidate is sent as ci, and nranges
    // comes before in_range. The int chosen holds an address and is cast for %08X.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,"
                          "\"chosen_addr\":\"0x%08X\",\"ci\":%d,\"chosen_nranges\":%d,"
                          "\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                          id, pc, count, static_cast<uint32_t>(chosen), candidate, nranges,
                          in_range, matched, outcome);
}

void debug_cmd_overlay_capture_dump(int id, const char*) {
    // Written first, so the count in the reply is taken after the capture has been handed to the
    // writer.
    g_overlay_loader_table.capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%u}\n", id,
                          g_overlay_loader_table.capture_count());
}

void debug_cmd_autocompile_status(int id, const char*) {
    int enabled = 0;
    uint32_t triggers = 0, backoff = 0, futile = 0;
    uint64_t pressure = 0;
    g_overlay_loader_table.autocapture_get_status(&enabled, &triggers, &pressure);
    g_overlay_loader_table.autocapture_get_futility(&backoff, &futile);
    int active = 0, write_state = 0, job = 0, pending = 0;
    uint32_t job_attempts = 0, attempts = 0;
    g_overlay_loader_table.autocapture_get_gates(&active, &write_state, &job, &job_attempts,
                                                 &pending, &attempts);
    const uint64_t since = g_overlay_loader_table.autocapture_ms_since_sample();
    char compile[kCompileStatusBuffer];
    g_overlay_loader_table.autocompile_status_json(compile, sizeof compile);
    // Wedged is 1 only while autocapture is enabled and more than 30,000 ms have passed since the
    // last sample; exactly 30,000 still gives 0. The compile text is inserted as raw JSON.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,"
        "\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,"
        "\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},"
        "\"compile\":%s}\n",
        id, enabled, triggers, futile, backoff, static_cast<unsigned long long>(pressure),
        static_cast<unsigned long long>(g_overlay_loader_table.autocapture_last_insns_delta()),
        enabled && since > kWedgedAfterMs ? 1 : 0, g_overlay_loader_table.autocapture_gate_name(),
        static_cast<unsigned long long>(since), active, write_state, job, job_attempts, pending,
        attempts, compile);
}

void debug_cmd_autocompile_run(int id, const char*) {
    const PsxCodeProvider* provider = g_overlay_loader_table.code_provider_active();
    // Both the provider and its request function may be absent, which gives started 0. A provider
    // without a request function is still named as the backend.
    const int started = provider && provider->request ? provider->request() : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id,
                          started, provider ? provider->name : "");
}

void debug_cmd_overlay_rescan(int id, const char*) {
    g_overlay_loader_table.rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void debug_cmd_overlay_loader_status(int id, const char*) {
    std::string out;
    // Ends with a comma on purpose, because the identity part that follows starts directly with a
    // key.
    text_appendf(out, "{\"id\":%d,\"ok\":true,", id);
    append_loader_identity(out);
    append_loader_counters(out);
    append_interrupt_and_static_counters(out);
    out += "}\n";
    debug_server_send_line(out.c_str());
}

void debug_cmd_overlay_dump(int id, const char* line) {
    char dir[kPathText];
    if (!json_get_str(line, "dir", dir, sizeof dir))
        std::snprintf(dir, sizeof dir, "%s", kDumpDirDefault);
    // When the folder is not ready the dump still scans RAM and lists the regions with their file
    // names, but writes no files.
    const bool write = dump_folder_ready(dir);
    const uint8_t* ram = memory_get_ram_ptr();
    // Stops at the smaller of what the bitmap covers and what RAM holds; 2 MiB of RAM, for
    // instance, is 512 pages. The word count is widened first so the product cannot overflow 32
    // bits.
    const uint64_t pages =
        std::min<uint64_t>(uint64_t{dirty_ram_get_bitmap_word_count()} * kBitmapWordBits,
                           g_memory_bus.g_psx_ram_size >> kPageShift);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    bool first = true;
    // No step in the loop header: the body moves on by one unwritten page or past a whole run of
    // written ones. A start beyond the last page gives an empty list.
    for (uint64_t page = dump_first_page(line); page < pages;) {
        if (!page_written(static_cast<uint32_t>(page))) {
            ++page;
            continue;
        }
        const uint64_t start = page;
        // Joins neighbouring written pages into one region. If 152 and 153 are written and 154 is
        // not, the region starts at 0x98000 and is 0x2000 bytes long.
        while (page < pages && page_written(static_cast<uint32_t>(page)))
            ++page;
        const uint32_t address = static_cast<uint32_t>(start << kPageShift);
        const uint32_t size = static_cast<uint32_t>((page - start) << kPageShift);
        // The address doubles as an offset into host RAM; the page limit above keeps the whole
        // region inside it.
        const uint32_t crc = crc32_compute(ram + address, size);
        char name[16];
        // Named by contents, so regions with equal bytes get the same file name, and an unchanged
        // region keeps its name from one dump to the next.
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        if (write) {
            const DumpBytes bytes{ram + address, size};
            diag_file_publish_in(dir, name, write_dump_bytes, &bytes);
        }
        text_appendf(out,
                     "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                     first ? "" : ",", address, size, crc, name);
        first = false;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}
