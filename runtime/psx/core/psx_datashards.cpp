/*
 * Memoizes guest functions: a call whose arguments and memory inputs match an earlier run is
 * replaced by that run's memory writes, register results and cycle charge. psx_datashard_enter
 * looks for such a run and otherwise starts a recording; the ds_note functions then mark the bytes
 * touched or spoil the recording, and psx_datashard_ret turns it into a shard, kept in memory and,
 * with a cache folder set, on disk. One recording runs at a time, its state shared through s_ds
 * and g_ds_recording. ds_init only sets the folder; ds_set_enabled switches the lookups on.
 */
#include "psx/core/psx_datashards.h"

#include "platform/platform_fs.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_memory.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "util/psx_hash.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

int32_t g_ds_recording = 0;

namespace {

constexpr uint32_t kMagic = 0x31534450; // "PDS1"
// Both memories share one index range: RAM takes 0 to 0x7FFFFF and the 1 KiB scratchpad follows at
// 0x800000, so one set of byte maps covers both.
constexpr uint32_t kIndexSpace = 0x800400;
constexpr uint32_t kScratchIndex = 0x800000;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPages = (kIndexSpace + kPageSize - 1) / kPageSize; // 2,049
constexpr uint32_t kBudget = 0x400000;
// The result words start at 0x30 and 19 of them take 0x4C bytes, which ends the header at 0x7C;
// this and kResultWords must change together.
constexpr uint32_t kHeaderSize = 0x7C;
constexpr uint32_t kResultWords = 19;
constexpr uint32_t kChargeStep = 2048;
constexpr int kBuckets = 64;

// One recorded run. The byte vectors hold the contents of their ranges back to back in range
// order, so code walks them with a running offset. Each shard owns the next one in its bucket.
struct Shard {
    std::unique_ptr<Shard> next;
    uint32_t function = 0;
    uint32_t args[4] = {};
    uint32_t read_crc = 0;
    std::vector<DsRange> reads;
    std::vector<uint8_t> read_bytes;
    std::vector<DsRange> writes;
    std::vector<uint8_t> write_bytes;
    // Registers 1 to 15, then 24 and 25, then hi and lo: 15 + 2 + 2 = 19 words.
    uint32_t result[kResultWords] = {};
    uint64_t cycles = 0;
    uint64_t hits = 0;
};

struct Stats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, shards,
        bytes_replayed, cyc_credited;
    uint32_t last_key, last_poison_key;
    uint64_t poison_mmio, poison_dma, poison_thread, poison_budget, poison_stale;
};

enum class Poison { mmio, dma, thread, budget, stale };

// The data shards' record: the switch and cache folder, the capture being armed (its key, CPU,
// stack, arguments and start cycle) with the pages and bytes it touched, the functions whose files
// were read and the shards by function, with the statistics.
struct DatashardsRecord {
    int s_enabled = 0;
    char s_dir_buf[1024];
    const char* s_cache_dir = nullptr;
    bool s_poisoned = false;

    uint32_t s_arm_key = 0;
    CPUState* s_arm_cpu = nullptr;
    uint32_t s_arm_sp = 0, s_arm_ra = 0;
    uint32_t s_arm_args[4] = {};
    uint64_t s_arm_cyc0 = 0;

    // s_rd_orig holds each byte's value at its first read and means something only where s_rd_flag
    // is set. The function may overwrite an input later, so memory at the return could not supply
    // it.
    std::unique_ptr<uint8_t[]> s_rd_flag, s_wr_flag, s_rd_orig;
    // The pages touched, as a lookup and as a list without duplicates, so that clearing and range
    // building skip the rest of the 8 MiB.
    uint8_t s_page_touched[kPages];
    std::vector<uint32_t> s_pages;
    uint32_t s_bytes_touched = 0;

    // Functions whose files were read; unbounded, so no function is read twice.
    std::unordered_set<uint32_t> s_loaded_keys;
    std::unique_ptr<Shard> s_buckets[kBuckets];
    Stats s_st{};
};
DatashardsRecord s_ds{};

std::unique_ptr<Shard>& bucket(uint32_t function) {
    // Dropping the two alignment bits spreads functions over the buckets, but they still share
    // them: 0x80010008 and 0x80010108 both land in bucket 2.
    return s_ds.s_buckets[(function >> 2) & (kBuckets - 1)];
}

void push(std::unique_ptr<Shard> shard) {
    std::unique_ptr<Shard>& head = bucket(shard->function);
    shard->next = std::move(head);
    head = std::move(shard);
    ++s_ds.s_st.shards;
}

// Marks the recording as unusable but leaves it running until its return, so no other function is
// armed in the middle of the call. Only the first reason is counted.
void poison(Poison why) {
    if (!g_ds_recording || s_ds.s_poisoned) return;
    s_ds.s_poisoned = true;
    ++s_ds.s_st.captures_poisoned;
    s_ds.s_st.last_poison_key = s_ds.s_arm_key;
    switch (why) {
    case Poison::mmio:
        ++s_ds.s_st.poison_mmio;
        break;
    case Poison::dma:
        ++s_ds.s_st.poison_dma;
        break;
    case Poison::thread:
        ++s_ds.s_st.poison_thread;
        break;
    case Poison::budget:
        ++s_ds.s_st.poison_budget;
        break;
    case Poison::stale:
        ++s_ds.s_st.poison_stale;
        break;
    }
}

uint8_t guest_byte(uint32_t index) {
    return index < kScratchIndex ? ram[index] : scratchpad[index - kScratchIndex];
}

// Maps a guest address to the index space; false (after poisoning for I/O) when it has none.
bool to_index(uint32_t address, uint32_t& index) {
    const uint32_t p = address & 0x1FFFFFFF;
    if (p < 0x800000) {
        // The mask folds RAM mirrors onto one index, so a byte reached through two addresses is
        // tracked once.
        index = p & g_psx_ram_mask;
        return true;
    }
    if ((address & 0x1FFFFC00) == 0x1F800000) {
        // 0x1F800010 becomes 0x800010; apply adds the same 0x1F000000 back.
        index = p - 0x1F000000;
        return true;
    }
    // Addresses from 0x1FC00000 up also fail, but without poisoning, so accesses there leave no
    // trace in the shard.
    if (p <= 0x1FBFFFFF) poison(Poison::mmio);
    return false;
}

void touch_page(uint32_t index) {
    const uint32_t page = index / kPageSize;
    if (!s_ds.s_page_touched[page]) {
        s_ds.s_page_touched[page] = 1;
        s_ds.s_pages.push_back(page);
    }
}

void clear_touched() {
    for (uint32_t page : s_ds.s_pages) {
        const uint32_t start = page * kPageSize;
        // The last page holds only the scratchpad's 1,024 bytes, and clearing a full page would
        // run past the maps. s_rd_orig needs no clearing, being read only under a set flag.
        const uint32_t n = std::min(kPageSize, kIndexSpace - start);
        std::memset(s_ds.s_rd_flag.get() + start, 0, n);
        std::memset(s_ds.s_wr_flag.get() + start, 0, n);
        s_ds.s_page_touched[page] = 0;
    }
    s_ds.s_pages.clear();
    s_ds.s_bytes_touched = 0;
    s_ds.s_poisoned = false;
}

bool allocate_maps() {
    if (s_ds.s_rd_flag) return true;
    s_ds.s_rd_flag.reset(new (std::nothrow) uint8_t[kIndexSpace]());
    s_ds.s_wr_flag.reset(new (std::nothrow) uint8_t[kIndexSpace]());
    s_ds.s_rd_orig.reset(new (std::nothrow) uint8_t[kIndexSpace]());
    // It is all three maps or none, because the test of s_rd_flag above and the one in ds_reset
    // stand for the whole set.
    if (s_ds.s_rd_flag && s_ds.s_wr_flag && s_ds.s_rd_orig) return true;
    s_ds.s_rd_flag.reset();
    s_ds.s_wr_flag.reset();
    s_ds.s_rd_orig.reset();
    return false;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Ranges must lie wholly in RAM or wholly in the scratchpad, and their lengths must add up to the
// declared byte total.
bool ranges_valid(const std::vector<DsRange>& ranges, uint64_t total) {
    uint64_t sum = 0;
    for (const DsRange& r : ranges) {
        // Added in 64 bits, so a huge index cannot wrap back into range. Index 0x7FFFFF with
        // length 2 ends at 0x800001 and is refused for straddling both memories.
        const uint64_t end = static_cast<uint64_t>(r.index) + r.length;
        const bool in_ram = end <= kScratchIndex;
        const bool in_scratch = r.index >= kScratchIndex && end <= kIndexSpace;
        if (!in_ram && !in_scratch) return false;
        sum += r.length;
    }
    return sum == total;
}

// Parses one file. Counts and totals are checked against the bytes actually present (64-bit
// sums) before anything is allocated, so a damaged or hostile file cannot ask for gigabytes.
std::unique_ptr<Shard> parse_file(const std::vector<uint8_t>& b, uint32_t function) {
    if (b.size() < kHeaderSize || u32_at(b, 0) != kMagic || u32_at(b, 4) != function)
        return nullptr;
    const uint64_t nr = u32_at(b, 0x10), nw = u32_at(b, 0x14);
    const uint64_t rd_total = u32_at(b, 0x18), wr_total = u32_at(b, 0x1C);
    // The order is header, read ranges, read bytes, write ranges, write bytes, at 8 bytes a range.
    // One 4-byte read and no writes need 124 + 8 + 4 = 136 bytes; extra bytes at the end are
    // ignored.
    const uint64_t need = kHeaderSize + nr * 8 + rd_total + nw * 8 + wr_total;
    if (need > b.size()) return nullptr;
    auto s = std::make_unique<Shard>();
    s->function = function;
    std::memcpy(&s->cycles, b.data() + 8, 8);
    for (int i = 0; i < 4; ++i)
        s->args[i] = u32_at(b, 0x20 + 4 * i);
    for (uint32_t i = 0; i < kResultWords; ++i)
        s->result[i] = u32_at(b, 0x30 + 4 * i);
    size_t at = kHeaderSize;
    auto take_ranges = [&](uint64_t n, std::vector<DsRange>& out) {
        out.resize(n);
        for (DsRange& r : out) {
            r.index = u32_at(b, at);
            r.length = u32_at(b, at + 4);
            at += 8;
        }
    };
    take_ranges(nr, s->reads);
    s->read_bytes.assign(b.begin() + at, b.begin() + at + rd_total);
    at += rd_total;
    take_ranges(nw, s->writes);
    s->write_bytes.assign(b.begin() + at, b.begin() + at + wr_total);
    if (!ranges_valid(s->reads, rd_total) || !ranges_valid(s->writes, wr_total)) return nullptr;
    s->read_crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
    return s;
}

void load_files(uint32_t function) {
    // The function is marked before the folder is looked at, so a missing folder or a failed
    // listing is not tried again until ds_reset.
    if (!s_ds.s_loaded_keys.insert(function).second || s_ds.s_cache_dir == nullptr) return;
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "%08X_*.dss", function);
    std::vector<PlatformDirEntry> entries;
    if (!platform_fs_list_dir(s_ds.s_cache_dir, pattern, entries)) return;
    for (const PlatformDirEntry& e : entries) {
        if (e.is_dir) continue;
        std::ifstream f(std::string(s_ds.s_cache_dir) + "/" + e.name,
                        std::ios::binary | std::ios::ate);
        if (!f) continue;
        const std::streamoff size = f.tellg();
        if (size < static_cast<std::streamoff>(kHeaderSize)) continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        f.seekg(0);
        if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) continue;
        if (std::unique_ptr<Shard> s = parse_file(bytes, function)) push(std::move(s));
    }
}

// Compares with live memory byte by byte; the CRC plays no part in matching. A shard without reads
// matches on its arguments alone.
bool reads_match(const Shard& s) {
    size_t at = 0;
    for (const DsRange& r : s.reads)
        for (uint32_t i = 0; i < r.length; ++i)
            if (guest_byte(r.index + i) != s.read_bytes[at++]) return false;
    return true;
}

// Memory and registers get their final state before time passes, so an interrupt taken while
// charging finds the function's work complete.
void apply(CPUState* cpu, Shard& s) {
    size_t at = 0;
    for (const DsRange& r : s.writes) {
        const uint32_t base = r.index < kScratchIndex ? 0x80000000u : 0x1F000000u;
        for (uint32_t i = 0; i < r.length; ++i)
            psx_write_byte(base + r.index + i, s.write_bytes[at++]);
        if (r.index < kScratchIndex) dirty_ram_mark_executable_range(r.index, r.length);
    }
    // Registers 16 to 23 are not recorded, since the MIPS calling convention has a function
    // preserve them. The stack pointer and return address need no record either: a capture ends
    // only when both equal their entry values.
    for (int i = 1; i <= 15; ++i)
        cpu->gpr[i] = s.result[i - 1];
    cpu->gpr[24] = s.result[15];
    cpu->gpr[25] = s.result[16];
    cpu->hi = s.result[17];
    cpu->lo = s.result[18];
    s_ds.s_st.bytes_replayed += s.write_bytes.size();
    const uint32_t ra = cpu->gpr[31];
    // Charged in steps so that interrupts are checked along the way: 5,000 cycles pass as 2,048,
    // 2,048 and 904.
    for (uint64_t left = s.cycles; left > 0;) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left, kChargeStep));
        psx_advance_cycles(step);
        s_ds.s_st.cyc_credited += step;
        left -= step;
        psx_check_interrupts_at(cpu, ra);
    }
}

void append_ranges(std::vector<uint8_t>& out, const std::vector<DsRange>& ranges) {
    for (const DsRange& r : ranges) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        // The raw copy relies on DsRange being index then length, four bytes each, which is how
        // parse_file reads them.
        out.insert(out.end(), p, p + 8);
    }
}

void write_file(const Shard& s) {
    std::vector<uint8_t> out(kHeaderSize);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    put(0, kMagic);
    put(4, s.function);
    std::memcpy(out.data() + 8, &s.cycles, 8);
    put(0x10, static_cast<uint32_t>(s.reads.size()));
    put(0x14, static_cast<uint32_t>(s.writes.size()));
    put(0x18, static_cast<uint32_t>(s.read_bytes.size()));
    put(0x1C, static_cast<uint32_t>(s.write_bytes.size()));
    for (int i = 0; i < 4; ++i)
        put(0x20 + 4 * i, s.args[i]);
    for (uint32_t i = 0; i < kResultWords; ++i)
        put(0x30 + 4 * i, s.result[i]);
    append_ranges(out, s.reads);
    out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
    append_ranges(out, s.writes);
    out.insert(out.end(), s.write_bytes.begin(), s.write_bytes.end());
    char path[1100];
    // The name begins with the eight hex digits of the function, which is what load_files searches
    // for.
    std::snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_ds.s_cache_dir, s.function, s.read_crc);
    // If the file cannot be opened, the shard still serves from memory. A file cut short is
    // refused later by parse_file's size check.
    if (std::FILE* f = std::fopen(path, "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
}

} // namespace

std::vector<DsRange> ds_build_ranges(const uint8_t* flags, const std::vector<uint32_t>& pages) {
    // Pages are listed in the order they were touched, and the merging below needs ascending
    // indexes.
    std::vector<uint32_t> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    std::vector<DsRange> ranges;
    ranges.reserve(64);
    bool open = false;
    for (uint32_t page : sorted) {
        const uint32_t start = page * kPageSize;
        const uint32_t end = std::min(start + kPageSize, kIndexSpace);
        for (uint32_t i = start; i < end; ++i) {
            if (!flags[i]) {
                open = false;
                continue;
            }
            // Runs join across neighbouring pages: flags at 0xFFF and 0x1000 give one range of
            // length 2. The index test splits a run when the next listed page is not adjacent, as
            // open alone stays true from one page to the next.
            if (open && ranges.back().index + ranges.back().length == i)
                ++ranges.back().length;
            else
                ranges.push_back({i, 1});
            open = true;
        }
    }
    return ranges;
}

// Switching off stops new lookups and recordings only; a recording under way can still become a
// shard at its return.
void ds_set_enabled(int enabled) {
    s_ds.s_enabled = enabled;
}

// Drops the shards, statistics, folder and switch but keeps the maps allocated. Afterwards
// ds_set_enabled is needed for any lookup, and ds_init for files.
void ds_reset() {
    if (s_ds.s_rd_flag) clear_touched();
    psx_ram_fast_set(g_ds_recording, 0);
    s_ds.s_enabled = 0;
    s_ds.s_cache_dir = nullptr;
    s_ds.s_poisoned = false;
    s_ds.s_arm_key = 0;
    s_ds.s_arm_cpu = nullptr;
    s_ds.s_arm_sp = s_ds.s_arm_ra = 0;
    std::fill(std::begin(s_ds.s_arm_args), std::end(s_ds.s_arm_args), 0);
    s_ds.s_arm_cyc0 = 0;
    s_ds.s_loaded_keys.clear();
    for (auto& b : s_ds.s_buckets)
        b.reset();
    s_ds.s_st = Stats{};
}

void ds_init(const char* root, const char* game) {
    if (root == nullptr || game == nullptr) return;
    const int n =
        std::snprintf(s_ds.s_dir_buf, sizeof s_ds.s_dir_buf, "%s/%s/datashards", root, game);
    // A path that does not fit is refused rather than used truncated, and s_cache_dir keeps its
    // earlier value.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof s_ds.s_dir_buf) return;
    s_ds.s_cache_dir = s_ds.s_dir_buf;
    const std::string path = s_ds.s_dir_buf;
    // Creates each parent in turn: a/b/datashards makes a, then a/b, then the whole path. Results
    // are ignored, as mkdir also fails for a folder that exists.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

void ds_note_read(uint32_t address, uint32_t size) {
    if (!g_ds_recording || s_ds.s_poisoned) return;
    uint32_t index;
    if (!to_index(address, index)) return;
    for (uint32_t i = 0; i < size && index + i < kIndexSpace; ++i) {
        const uint32_t x = index + i;
        // A byte the function wrote itself is not an input, and a repeated read must not replace
        // the value seen first.
        if (s_ds.s_rd_flag[x] || s_ds.s_wr_flag[x]) continue;
        s_ds.s_rd_flag[x] = 1;
        s_ds.s_rd_orig[x] = guest_byte(x);
        touch_page(x);
        // A byte that is first read and then written counts twice toward the 4 MiB budget.
        if (++s_ds.s_bytes_touched > kBudget) {
            poison(Poison::budget);
            return;
        }
    }
}

// Only marks the bytes. Their values are taken from memory at the return, so of several writes to
// one byte the last counts.
void ds_note_write(uint32_t address, uint32_t size) {
    if (!g_ds_recording || s_ds.s_poisoned) return;
    uint32_t index;
    if (!to_index(address, index)) return;
    for (uint32_t i = 0; i < size && index + i < kIndexSpace; ++i) {
        const uint32_t x = index + i;
        if (s_ds.s_wr_flag[x]) continue;
        s_ds.s_wr_flag[x] = 1;
        touch_page(x);
        if (++s_ds.s_bytes_touched > kBudget) {
            poison(Poison::budget);
            return;
        }
    }
}

// A DMA transfer changes memory outside the function's own noted stores, so a replay could not
// reproduce it. Like the two functions below, this does nothing when no recording runs.
void ds_note_dma_write() {
    poison(Poison::dma);
}

void ds_note_mmio() {
    poison(Poison::mmio);
}

void ds_note_thread_switch() {
    poison(Poison::thread);
}

// Returns 1 when the call was replayed and pc already stands at the return address; on 0 the
// function's body has to run, whether or not it is being recorded.
int psx_datashard_enter(CPUState* cpu, uint32_t function) {
    if (!s_ds.s_enabled) return 0;
    ++s_ds.s_st.enters;
    s_ds.s_st.last_key = function;
    if (g_ds_recording) {
        // Nothing is replayed during a recording, because a replay notes no reads and the outer
        // shard would lack those inputs. Meeting the recorded function again, or another CPU
        // state, spoils the recording.
        if (function == s_ds.s_arm_key || cpu != s_ds.s_arm_cpu) poison(Poison::stale);
        return 0;
    }
    load_files(function);
    for (Shard* s = bucket(function).get(); s; s = s->next.get()) {
        // The key is compared because buckets mix functions. Only registers 4 to 7 are checked
        // here; arguments on the stack are covered by reads_match as ordinary memory reads.
        if (s->function != function || std::memcmp(s->args, &cpu->gpr[4], sizeof s->args) != 0)
            continue;
        if (!reads_match(*s)) {
            ++s_ds.s_st.verify_fail;
            continue;
        }
        ++s->hits;
        ++s_ds.s_st.replays;
        apply(cpu, *s);
        cpu->pc = cpu->gpr[31];
        return 1;
    }
    if (!allocate_maps()) return 0;
    clear_touched();
    s_ds.s_arm_cpu = cpu;
    s_ds.s_arm_key = function;
    s_ds.s_arm_sp = cpu->gpr[29];
    s_ds.s_arm_ra = cpu->gpr[31];
    std::memcpy(s_ds.s_arm_args, &cpu->gpr[4], sizeof s_ds.s_arm_args);
    s_ds.s_arm_cyc0 = psx_get_cycle_count();
    psx_ram_fast_set(g_ds_recording, 1);
    ++s_ds.s_st.captures_armed;
    return 0;
}

void psx_datashard_ret(CPUState* cpu) {
    // A nested function's return is told apart by its stack pointer or return address, and the
    // recording goes on until both match the entry.
    if (!g_ds_recording || cpu != s_ds.s_arm_cpu || cpu->gpr[29] != s_ds.s_arm_sp ||
        cpu->gpr[31] != s_ds.s_arm_ra)
        return;
    psx_ram_fast_set(g_ds_recording, 0);
    if (!s_ds.s_poisoned) {
        auto s = std::make_unique<Shard>();
        s->function = s_ds.s_arm_key;
        std::memcpy(s->args, s_ds.s_arm_args, sizeof s->args);
        s->reads = ds_build_ranges(s_ds.s_rd_flag.get(), s_ds.s_pages);
        // The inputs come from the values saved at first read, while the outputs below come from
        // memory as it stands now.
        for (const DsRange& r : s->reads)
            s->read_bytes.insert(s->read_bytes.end(), s_ds.s_rd_orig.get() + r.index,
                                 s_ds.s_rd_orig.get() + r.index + r.length);
        s->writes = ds_build_ranges(s_ds.s_wr_flag.get(), s_ds.s_pages);
        for (const DsRange& r : s->writes)
            for (uint32_t i = 0; i < r.length; ++i)
                s->write_bytes.push_back(guest_byte(r.index + i));
        s->read_crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
        for (int i = 1; i <= 15; ++i)
            s->result[i - 1] = cpu->gpr[i];
        s->result[15] = cpu->gpr[24];
        s->result[16] = cpu->gpr[25];
        s->result[17] = cpu->hi;
        s->result[18] = cpu->lo;
        // Covers all time since the entry, nested calls included, and is what apply charges again.
        s->cycles = psx_get_cycle_count() - s_ds.s_arm_cyc0;
        ++s_ds.s_st.captures_ok;
        // The file is written first because push takes the shard away.
        if (s_ds.s_cache_dir) write_file(*s);
        push(std::move(s));
    }
    // Runs for spoiled recordings too, which leave no shard; the function's next entry can then
    // arm afresh.
    clear_touched();
}

// Writes the members without enclosing braces, so the caller has to supply them.
int ds_stats_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const int n = std::snprintf(
        buffer, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,"
        "\"captures_ok\":%llu,\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%llu,"
        "\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\","
        "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%llu,\"poison_dma\":%llu,"
        "\"poison_thread\":%llu,\"poison_budget\":%llu,\"poison_stale\":%llu",
        s_ds.s_enabled, u(s_ds.s_st.enters), u(s_ds.s_st.replays), u(s_ds.s_st.captures_armed),
        u(s_ds.s_st.captures_ok), u(s_ds.s_st.captures_poisoned), u(s_ds.s_st.verify_fail),
        u(s_ds.s_st.shards), u(s_ds.s_st.bytes_replayed), u(s_ds.s_st.cyc_credited), g_ds_recording,
        s_ds.s_st.last_key, s_ds.s_st.last_poison_key, u(s_ds.s_st.poison_mmio),
        u(s_ds.s_st.poison_dma), u(s_ds.s_st.poison_thread), u(s_ds.s_st.poison_budget),
        u(s_ds.s_st.poison_stale));
    if (n < 0) return 0;
    // snprintf reports the length it wanted, so a cut text returns what was stored instead: 63 for
    // a 64-byte buffer.
    return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}
