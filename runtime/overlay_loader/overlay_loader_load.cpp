// Loading one shard library: its manifest, its exports in the contract's order, and the
// registration of its functions as candidates.
#include "overlay_loader/overlay_loader_state.h"

#include "host_base/host_timing.h"
#include "overlay/overlay_elf_exports.h"
#include "psx/core/psx_code_tracking.h"
#include "psx_module_abi.h"
#include "util/psx_hash.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr uint32_t kHashMul = 31153;
constexpr size_t kFuncNameLength = 13; // "func_" and 8 hex digits
constexpr char kFuncPrefix[] = "func_";

using AbiFn = uint32_t (*)();
using PairFn = uint64_t (*)();
using InitFn = void (*)(PsxOverlayCallbacks*);
using FlushFn = void (*)();
using ShardFn = void (*)(CPUState*);

// The tier of a library: its index record's, else a "gcc" or "tcc" path component.
int tier_of(const std::string& path) {
    const int rec = find_index_record(path);
    if (rec >= 0) return loader().index[rec].tier;
    if (path.find("/gcc/") != std::string::npos) return kTierGcc;
    if (path.find("/tcc/") != std::string::npos) return kTierTcc;
    return 0;
}

// The order of entries and ranges matters. Range starts are compared under the offset mask, so
// spellings that differ only in the bits outside it are equal, while entry addresses are compared
// whole.
bool same_entries(const std::vector<OverlayManifestEntry>& a,
                  const std::vector<OverlayManifestEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const OverlayManifestEntry &x = a[i], &y = b[i];
        if (x.address != y.address || x.crc != y.crc || x.valid != y.valid ||
            x.nranges != y.nranges)
            return false;
        for (uint32_t r = 0; r < x.nranges; ++r)
            if ((x.range_start[r] & kOverlayOffsetMask) !=
                    (y.range_start[r] & kOverlayOffsetMask) ||
                x.range_len[r] != y.range_len[r])
                return false;
    }
    return true;
}

// The pair id alone does not make a duplicate: tier, provenance and the full entry list must agree
// too. A malformed provenance never matches.
bool loaded_pair_find(int tier, const OverlayManifest& m) {
    if (m.provenance == kProvenanceMalformed) return false;
    for (const LoadedPair& p : loader().pairs)
        if (p.tier == tier && p.provenance == m.provenance && p.id == m.pair_id &&
            same_entries(p.entries, m.entries))
            return true;
    return false;
}

// Once kMaxPairs is reached, further pairs are not remembered, and a later duplicate of one of
// them is loaded as an ordinary library.
void loaded_pair_commit(int tier, const OverlayManifest& m) {
    LoaderState& s = loader();
    if (m.provenance == kProvenanceMalformed || m.entries.empty() ||
        static_cast<int>(s.pairs.size()) >= kMaxPairs)
        return;
    s.pairs.push_back(LoadedPair{m.pair_id, m.entries, tier, m.provenance});
}

// Lists the candidate under every page its ranges touch, which is what overlay_find_by_range
// walks.
void add_page_links(int ci) {
    LoaderState& s = loader();
    const Candidate& c = s.cand[ci];
    for (uint32_t r = 0; r < c.nranges; ++r) {
        if (c.start[r] >= kOverlayRamWindow) continue;
        // The sum is taken in 64 bits so that it cannot wrap, and is clipped to the RAM window.
        // The -1 makes the end inclusive: a range ending exactly on a page boundary is not listed
        // under the next page.
        const uint32_t last = static_cast<uint32_t>(
            std::min<uint64_t>(uint64_t{c.start[r]} + c.len[r] - 1, kOverlayRamWindow - 1) >>
            kPageShift);
        for (uint32_t p = c.start[r] >> kPageShift; p <= last; ++p) {
            std::vector<int>& list = s.page_cand[p];
            // This candidate is the newest, so if an earlier range already listed it on the page,
            // it is the last element.
            if (!list.empty() && list.back() == ci) continue;
            if (s.range_links >= kRangeLinkCap) {
                // The flag is never cleared here. It switches range lookups to a full scan, so
                // stopping with only some links made loses no candidate.
                s.range_overflow = true;
                return;
            }
            list.push_back(ci);
            ++s.range_links;
        }
    }
}

// Open addressing with one slot per distinct address. Candidates with the same offset, whatever
// their segment, hang off that slot through next. The loop ends only at a free slot or a matching
// address, so the table must have room for each distinct address.
void index_insert(int ci) {
    LoaderState& s = loader();
    Candidate& c = s.cand[ci];
    uint32_t slot = ((c.address & 0xFFFF) * kHashMul) & (kLazyCap - 1);
    for (;;) {
        auto& [addr, first] = s.cand_index[slot];
        if (first < 0) {
            addr = c.address;
            first = ci;
            return;
        }
        if (addr == c.address) {
            // Highest tier first; the newest registration leads among equal tiers.
            if (c.tier >= s.cand[first].tier) {
                c.next = first;
                first = ci;
                return;
            }
            int at = first;
            // Stops before the first candidate whose tier is not higher than the new one.
            // Inserting tier 1 into a chain of tiers 2, 1 gives 2, new 1, old 1.
            while (s.cand[at].next >= 0 && s.cand[s.cand[at].next].tier > c.tier)
                at = s.cand[at].next;
            c.next = s.cand[at].next;
            s.cand[at].next = ci;
            return;
        }
        slot = (slot + 1) & (kLazyCap - 1);
    }
}

// The 29-bit address of a "func_XXXXXXXX" export, or 0.
uint32_t func_export_address(const std::string& name) {
    if (name.size() != kFuncNameLength || name.compare(0, 5, kFuncPrefix) != 0) return 0;
    uint32_t v = 0;
    for (size_t i = 5; i < kFuncNameLength; ++i) {
        const char ch = name[i];
        uint32_t d = 0;
        if (ch >= '0' && ch <= '9')
            d = static_cast<uint32_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<uint32_t>(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<uint32_t>(ch - 'A' + 10);
        else
            break;
        v = v << 4 | d;
    }
    return v;
}

// Holds references, so it acts on the module and descriptor as they stand when called, including a
// handle opened after it was built. It returns 0 so that a rejection can be written as a single
// return statement.
struct Rejection {
    PlatformModule& module;
    std::unique_ptr<int>& fd;
    int operator()() const {
        if (module.handle) platform_module_close(module);
        // The unique_ptr owns only the integer, not the descriptor, so the descriptor has to be
        // closed explicitly before the reset.
        if (fd) {
            ::close(*fd);
            fd.reset();
        }
        return 0;
    }
};

} // namespace

// Returns false only when the table is full or the entry is malformed. Code that does not match
// RAM now still registers and returns true. Only a full table counts as overflow.
bool cand_register(uint32_t offset, ShardFn fn, const OverlayManifestEntry& e, int library,
                   int tier) {
    LoaderState& s = loader();
    if (static_cast<int>(s.cand.size()) >= kCandCap) {
        ++s.cand_overflow;
        return false;
    }
    // Has to come before the copy below, which runs to e.nranges without a bound of its own.
    if (!man_structurally_valid(e)) return false;
    Candidate c;
    c.address = offset;
    c.segment = e.address & kOverlaySegMask;
    c.fn = fn;
    c.nranges = e.nranges;
    for (uint32_t r = 0; r < e.nranges; ++r) {
        c.start[r] = e.range_start[r] & kOverlayOffsetMask;
        c.len[r] = e.range_len[r];
        overlay_watch_set_range(c.start[r], c.len[r]);
    }
    c.crc = e.crc;
    c.library = library;
    c.tier = tier;
    c.val_gen = ranges_pagegen(c.start, c.len, c.nranges);
    uint32_t crc = 0;
    const bool ok = ranges_crc(c.start, c.len, c.nranges, &crc) && crc == c.crc &&
                    ranges_delay_slots_hashed(c.start, c.len, c.nranges);
    // A mismatch is not a rejection: the overlay may not be in RAM yet. The candidate stays linked
    // as stale, and lookups by range call cand_validate on it again.
    c.state = ok ? kCandValid : kCandStale;
    const int ci = static_cast<int>(s.cand.size());
    // The candidate must be in the table first, because index_insert and add_page_links read it
    // back by its index.
    s.cand.push_back(c);
    index_insert(ci);
    set_exact_bit(offset);
    add_page_links(ci);
    // The new generation retires every answer in the range cache, remembered misses included. Zero
    // is skipped when the counter wraps.
    if (++s.reg_gen == 0) s.reg_gen = 1;
    if (ok) ++s.valid;
    return true;
}

namespace {

// The loaded list holds canonical paths, so a library reached once through the cache index and
// once through a publication (or by two spellings of one path) is the same library.
std::string canonical_or_given(const std::string& path) {
    char buf[PATH_MAX];
    // When the path cannot be resolved, for example because the file is gone, the given spelling
    // is used unchanged.
    return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

} // namespace

bool path_is_loaded(const std::string& path) {
    const std::string canonical = canonical_or_given(path);
    for (const std::string& p : loader().loaded)
        if (p == canonical) return true;
    return false;
}

namespace {

// Returns the number of candidates registered, 0 for a rejection, or -1 for a duplicate of a
// loaded pair. It takes over the module and the descriptor: except on success, both are closed
// before it returns. All checks that can refuse the library come before its init function is
// called; after that, only a load that registers nothing is undone.
int load_one_dll_measured(const std::string& path, PlatformModule module,
                          std::unique_ptr<int> held_fd) {
    LoaderState& s = loader();
    const Rejection reject{module, held_fd};
    if (static_cast<int>(s.loaded.size()) >= kMaxLoadedDlls) {
        overlay_loader_set_msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays "
                               "interpreted. Raise MAX_LOADED_DLLS.",
                               kMaxLoadedDlls, path.c_str());
        return reject();
    }
    const auto started = std::chrono::steady_clock::now();
    const int tier = tier_of(path);
    OverlayManifest m;
    const std::string manifest = overlay_sibling_path(path, ".ranges");
    // The manifest is checked before the library is opened here, so one without usable ranges is
    // never mapped by this function.
    if (!parse_manifest(manifest, m) || m.entries.empty()) {
        overlay_loader_set_msg("no/empty manifest %s \u2014 DLL left to interpreter", path.c_str());
        return reject();
    }
    const uint32_t dir_segment = overlay_segment_of_path(path);
    if (m.segment != dir_segment) {
        overlay_loader_set_msg("manifest %s names segment 0x%08X, not its directory's 0x%08X -- "
                               "DLL left to interpreter",
                               manifest.c_str(), m.segment, dir_segment);
        return reject();
    }
    const int rec = find_index_record(path);
    // For an indexed library the room is checked before opening it. A duplicate pair is exempt,
    // since it adds no candidates.
    if (rec >= 0 && !(m.pair_present && loaded_pair_find(tier, m))) {
        CacheRecord& r = s.index[rec];
        const int demand = std::max(1, static_cast<int>(m.entries.size()));
        const int room = kCandCap - static_cast<int>(s.cand.size());
        // A library is taken whole or not at all: 40 entries with 39 free slots are refused. The
        // suppressed flag makes usable() skip the record from then on, and keeps the message and
        // the overflow count to one per library.
        if (r.suppressed || room < demand) {
            if (!r.suppressed) {
                warm_drop_for_capacity(rec);
                r.suppressed = true;
                s.cand_overflow += static_cast<uint64_t>(demand);
                overlay_loader_set_msg(
                    "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, "
                    "%d slots remain); native coverage is falling back to the interpreter",
                    kCandCap, path.c_str(), demand, room);
            }
            return reject();
        }
    }
    // The caller may hand in a module that is already open; otherwise it is opened now.
    if (module.handle == nullptr) {
        std::string error;
        if (!platform_module_open(path, module, &error)) {
            overlay_loader_set_msg("dlopen(%s) failed: %s", path.c_str(), error.c_str());
            return reject();
        }
    }
    const auto abi = reinterpret_cast<AbiFn>(platform_module_symbol(module, "overlay_abi"));
    // A library without the export counts as revision 0. This test comes before any other export
    // is called, because their signatures depend on the revision.
    const uint32_t revision = abi ? abi() : 0;
    if (revision != kPsxOverlayAbi) {
        overlay_loader_set_msg("ABI/flavor mismatch: dll=0x%X runtime=0x%X \u2014 rejecting "
                               "without pathname deletion: %s",
                               revision, kPsxOverlayAbi, path.c_str());
        return reject();
    }
    const auto pair = reinterpret_cast<PairFn>(platform_module_symbol(module, "overlay_pair_id"));
    // Library and manifest must agree on whether a pair id exists, and then on its value. This
    // catches a manifest that belongs to a different build of the library.
    if ((pair != nullptr) != m.pair_present || (pair && pair() != m.pair_id)) {
        overlay_loader_set_msg("DLL/manifest pair mismatch in %s -- rejecting without deleting "
                               "(publication may be in progress)",
                               path.c_str());
        return reject();
    }
    const auto init = reinterpret_cast<InitFn>(platform_module_symbol(module, "overlay_init"));
    if (init == nullptr) {
        overlay_loader_set_msg("no overlay_init in %s", path.c_str());
        return reject();
    }
    // Every function is resolved before anything is registered, so one missing export refuses the
    // library with no candidates to take back.
    std::vector<ShardFn> fns(m.entries.size());
    for (size_t i = 0; i < m.entries.size(); ++i) {
        char name[32];
        // The name uses the full manifest address in upper-case hex: 0x8001ABCD becomes
        // func_8001ABCD.
        std::snprintf(name, sizeof(name), "func_%08X", m.entries[i].address);
        fns[i] = reinterpret_cast<ShardFn>(platform_module_symbol(module, name));
        if (fns[i] == nullptr) {
            overlay_loader_set_msg("manifest/export mismatch in %s: missing %s -- rejecting "
                                   "whole DLL",
                                   path.c_str(), name);
            return reject();
        }
    }
    const auto flush =
        reinterpret_cast<FlushFn>(platform_module_symbol(module, "overlay_flush_cycles"));
    if (flush == nullptr) {
        overlay_loader_set_msg("no ABI-v11 cycle flush export in %s", path.c_str());
        return reject();
    }
    // The earlier test relied on the manifest alone; here the library's own pair id has been
    // confirmed as well.
    if (m.pair_present && loaded_pair_find(tier, m)) {
        ++s.pair_aliases;
        overlay_loader_set_msg("validated duplicate overlay pair in %s -- reusing canonical "
                               "candidate bundle",
                               path.c_str());
        // The path is recorded although the module is closed again, so path_is_loaded reports it
        // and it is not chosen another time. The candidates of the first copy serve for both.
        s.loaded.push_back(canonical_or_given(path));
        reject();
        return -1;
    }
    // A candidate's library number is its position in owner_flush. s.loaded is longer when it
    // holds duplicates, so this table has its own limit check.
    const int library = static_cast<int>(s.owner_flush.size());
    if (library >= kMaxLoadedDlls) {
        overlay_loader_set_msg("overlay DLL owner table full for %s", path.c_str());
        return reject();
    }
    // Repeats the room check for libraries that have no index record, which the earlier one passes
    // over.
    if (kCandCap - static_cast<int>(s.cand.size()) < static_cast<int>(m.entries.size())) {
        s.cand_overflow += m.entries.size();
        overlay_loader_set_msg("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair "
                               "(%d manifest candidates); native coverage is falling back to "
                               "the interpreter",
                               kCandCap, path.c_str(), static_cast<int>(m.entries.size()));
        return reject();
    }
    std::vector<std::string> exports;
    // With a descriptor held, the exports are read through it and not by path, so replacing the
    // file at that path in the meantime does not change what is read.
    if (!overlay_elf_exports(held_fd ? "/proc/self/fd/" + std::to_string(*held_fd) : path,
                             exports)) {
        overlay_loader_set_msg("no export dir in %s", path.c_str());
        return reject();
    }
    init(overlay_loader_callbacks());
    // Pushed before registration so that the library number given to the candidates already refers
    // to this flush function.
    s.owner_flush.push_back(flush);
    const uint64_t overflow_before = s.cand_overflow;
    int registered = 0;
    uint32_t no_manifest = 0;
    // Candidates are created in export order. The order has an effect, because among equal tiers
    // at one address the later registration leads.
    for (const std::string& name : exports) {
        const uint32_t address = func_export_address(name);
        if (address == 0) continue;
        bool found = false;
        for (size_t i = 0; i < m.entries.size(); ++i) {
            // An entry without ranges has no code to check against RAM, so its export counts as
            // having no manifest.
            if (m.entries[i].address != address || m.entries[i].nranges == 0) continue;
            found = true;
            if (cand_register(address & kOverlayOffsetMask, fns[i], m.entries[i], library, tier))
                ++registered;
            break;
        }
        if (!found) ++no_manifest;
    }
    s.no_manifest += no_manifest;
    // Only a fully registered pair is remembered: a later duplicate is dropped on the assumption
    // that each of its entries already has a candidate.
    if (m.pair_present && registered == static_cast<int>(m.entries.size()))
        loaded_pair_commit(tier, m);
    if (s.cand_overflow != overflow_before)
        overlay_loader_set_msg("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu "
                               "dropped; native coverage is falling back to the interpreter. "
                               "Raise CAND_CAP.",
                               kCandCap, path.c_str(), registered,
                               static_cast<unsigned long long>(s.cand_overflow - overflow_before));
    else
        overlay_loader_set_msg("loaded %s -> %d candidates (%u no-manifest)", path.c_str(),
                               registered, no_manifest);
    // No candidate carries this library number, so the flush entry can be removed and the module
    // closed. With even one candidate registered the module must stay open, since the candidate
    // holds a function pointer into it.
    if (registered == 0) {
        s.owner_flush.pop_back();
        return reject();
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    // Only successful loads reach the timing figures; rejections and duplicates return earlier.
    s.load_us_last = static_cast<uint64_t>(us);
    s.load_us_total += s.load_us_last;
    s.load_us_max = std::max(s.load_us_max, s.load_us_last);
    advance_loader_gen();
    s.loaded.push_back(canonical_or_given(path));
    ++s.libraries;
    // The descriptor moves into the loader state and stays open after this call.
    if (held_fd) s.held_fds.push_back(std::move(held_fd));
    return registered;
}

} // namespace

// Wraps the load in a host timing span that carries the result, so rejections and duplicates are
// measured too.
int load_one_dll(const std::string& path, PlatformModule module, std::unique_ptr<int> held_fd) {
    const uint64_t span = host_span_begin();
    const int result = load_one_dll_measured(path, module, std::move(held_fd));
    host_span_end(static_cast<int>(HostSpanKind::dll_register), span, result);
    return result;
}
