/*
 * Keeps the state of several debugging aids in one global record: arming functions fill it from
 * environment switches or arguments, and recording functions add to it while the guest runs. PC
 * probes, the read watch and the cycle watch store addresses cut to 29 bits, whereas the
 * function-trace filter keeps its bounds as typed. debug_probes_arm_from_env and
 * debug_probes_arm_tables are the start-up entries, and the second sets defaults before it applies
 * the environment's ranges. Nothing here takes a lock, so recording, arming and reading must share
 * one thread.
 */
#include "debug/debug_probes.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/trace/debug_env.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// Drops the top three address bits, so the cached and uncached mirrors of a location compare
// equal: 0x80044580 and 0xA0044580 both become 0x00044580.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr size_t kReadWatchTextMax = 63;
constexpr size_t kProbeListTextMax = 511;
constexpr int kPcProbeSampleMaxDefault = 32;
constexpr int kPcProbeSampleMaxEnv = 48;
// The hit limit equals the ring size, so an armed cycle watch stops before it could overwrite its
// first hit.
constexpr uint32_t kCycWatchMaxHits = CYC_WATCH_RING;
constexpr uint64_t kAllOnes = ~0ull;
constexpr uint32_t kBiosCallIndexHash = 433;
constexpr unsigned kHexDigitBits = 4;

// Kinds of PSX_KV_INTRO_PROBE that pick a default probe list; other values pick the intro list.
enum KvIntroList : long long {
    kKvIntroOt = 2,
    kKvIntroWood = 3,
    kKvIntroDepth = 4,
    kKvIntroWoodDl = 5,
};

constexpr uint32_t kProbeIntro[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10,
                                    0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
constexpr uint32_t kProbeOt[] = {0x44580, 0x440A0, 0x44120, 0x44154,
                                 0x441A8, 0x441C0, 0x44268, 0x44DA4};
constexpr uint32_t kProbeWood[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590,
                                   0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
constexpr uint32_t kProbeDepth[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580,
                                    0x441A8, 0x52F98, 0x444EC, 0x44DA4};
constexpr uint32_t kProbeWoodDl[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C,
                                     0x6A608, 0x6AE90, 0x6AD20, 0x44580};

// The write-trace ranges armed at every start (physical, upper bound excluded).
constexpr TraceRange kWtraceDefaults[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},   {0x7528, 0x7530},   {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},   {0x75C0, 0x75C8},   {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0}, {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// The CD-ROM registers and the interrupt status and mask.
constexpr TraceRange kMmioReadDefaults[] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

// `entries` stays null until a frame is first armed, and the buffer is then reused for later
// frames. Equal watch bounds, as at the start, match no address.
struct FrameRecord {
    std::unique_ptr<FrameRecordEntry[]> entries;
    int64_t frame = -1;
    uint32_t count = 0;
    uint32_t overflow = 0;
    uint32_t watch_lo = 0;
    uint32_t watch_hi = 0;
};

// `seq` is both the next sequence number and the total of recorded calls. Slots of `unique` are
// never freed, which the probing in psx_bioscall_record relies on.
struct BiosCalls {
    BiosCallEntry* ring = nullptr; // calloc'd at the first call
    uint64_t seq = 0;
    BiosCallCount unique[BIOSCALL_UNIQUE_SLOTS] = {};
    uint32_t unique_count = 0;
};
// The probes record: the frame access record, the PC probes, the cycle watch, the function-trace
// filter, the write trace, the watchpoints and the BIOS call log. Armed by the debug host; no
// console reset touches them.
struct DebugProbesRecord {
    FrameRecord s_rec;
    PcProbeTable s_pc_probe{{}, 0, 0, kPcProbeSampleMaxDefault};
    // These initialisers go by position, so a change in the order of CycWatch's fields must be
    // repeated here. The watch begins disarmed, with the default hit limit.
    CycWatch s_cyc{0, 0, 0, 0, 0, 0, 0, CYC_WATCH_DEFAULT_HITS, 0, ~0u, kAllOnes, {}};
    FnTraceFilter s_fn_filter{0, 0, ~0u};
    WtraceTable s_wtrace{};
    Watchpoint s_watchpoints[WATCHPOINT_SLOTS] = {};
    BiosCalls s_bios;
};
DebugProbesRecord g_debug_probes;

void probe_add(uint32_t address) {
    const uint32_t pc = address & kPhysMask;
    // Address 0 is dropped because a zero `pc` marks a free slot. A full table ignores further
    // addresses without a message.
    if (pc == 0 || g_debug_probes.s_pc_probe.n >= PC_PROBE_SLOTS) return;
    // A repeated address keeps its first slot. The comparison uses the cut address, so 0x80044580
    // after 0x44580 adds nothing.
    for (int i = 0; i < g_debug_probes.s_pc_probe.n; ++i)
        if (g_debug_probes.s_pc_probe.slots[i].pc == pc) return;
    g_debug_probes.s_pc_probe.slots[g_debug_probes.s_pc_probe.n++] =
        PcProbeSlot{pc, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

template <size_t N> void probe_add_list(const uint32_t (&list)[N]) {
    for (uint32_t address : list)
        probe_add(address);
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Hexadecimal digits after an optional "0x"; null when there is none. The value keeps its low
// 32 bits.
const char* read_hex(const char* p, uint32_t* value) {
    // The prefix is skipped only if a digit follows it. For a bare "0x" the value is 0 and the
    // returned pointer stands at the "x", which the caller then meets as an unexpected character.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
    uint32_t v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        // Each digit moves the value up by four bits: "1A" gives 1, then 1 * 16 + 10 = 26. With
        // more than eight digits the leading ones are shifted out.
        v = (v << kHexDigitBits) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *value = v;
    return p;
}

// An unsigned number with base prefixes and no sign, at most 32 bits; null when there is none.
const char* read_unsigned(const char* p, uint32_t* value) {
    // strtoull would itself accept leading blanks and a sign, so requiring a digit first is what
    // rejects "-1".
    if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as octal 8.
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (errno == ERANGE || v > 0xFFFFFFFFull) return nullptr;
    *value = static_cast<uint32_t>(v);
    return end;
}

// `format` must consume exactly one int. The text is kept in the table as well as printed, so it
// can still be read after start-up.
void wtrace_refuse(const char* format, int number) {
    std::snprintf(g_debug_probes.s_wtrace.env_error, sizeof g_debug_probes.s_wtrace.env_error,
                  format, number);
    std::printf("fenwarp: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n",
                g_debug_probes.s_wtrace.env_error);
    std::fflush(stdout);
}

void arm_record_frame() {
    if (const std::optional<int64_t> frame = fenwarp_switch::PSX_RECORD_FRAME())
        frame_record_set_frame(*frame);
}

// Takes "lo,hi"; without a comma nothing is armed. Entries are recorded only if a frame is armed
// too, through arm_record_frame or a later frame_record_set_frame.
void arm_read_watch() {
    const std::optional<std::string> read_watch = fenwarp_switch::PSX_READ_WATCH();
    const char* env = debug_env_nonempty(read_watch);
    if (env == nullptr) return;
    char text[kReadWatchTextMax + 1];
    std::snprintf(text, sizeof text, "%s", env);
    const char* comma = std::strchr(text, ',');
    if (comma == nullptr) return;
    read_watch_arm(static_cast<uint32_t>(std::strtoul(text, nullptr, 0)),
                   static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0)));
}

void arm_pc_probes() {
    const std::optional<std::string> kv_text = fenwarp_switch::PSX_KV_INTRO_PROBE();
    const char* kv = debug_env_nonempty(kv_text);
    // A text that begins with 0 counts as switched off, and PSX_PC_PROBE alone then decides
    // whether anything is armed.
    if (kv != nullptr && *kv == '0') kv = nullptr;
    const std::optional<std::string> list_text = fenwarp_switch::PSX_PC_PROBE();
    const char* list = debug_env_nonempty(list_text);
    if (kv == nullptr && list == nullptr) return;
    // Clearing comes before both sources, because each of them only appends to the table.
    pc_probe_clear(kPcProbeSampleMaxEnv);
    if (kv != nullptr) {
        switch (std::strtoll(kv, nullptr, 0)) {
        case kKvIntroOt:
            pc_probe_arm_kv_intro_ot_defaults();
            break;
        case kKvIntroWood:
            pc_probe_arm_kv_intro_wood_defaults();
            break;
        case kKvIntroDepth:
            pc_probe_arm_kv_intro_depth_defaults();
            break;
        case kKvIntroWoodDl:
            pc_probe_arm_kv_intro_wood_dl_defaults();
            break;
        default:
            pc_probe_arm_kv_intro_defaults();
            break;
        }
    }
    // The explicit list is added after the intro list and gets the slots left over. The default
    // intro list takes 9 of 16, so at most 7 more addresses fit.
    if (list != nullptr) pc_probe_parse_list(list);
    if (g_debug_probes.s_pc_probe.n == 0) return;
    g_debug_probes.s_pc_probe.armed = 1;
    std::printf("fenwarp: pc_probe armed (%d pcs)\n", g_debug_probes.s_pc_probe.n);
}

void arm_cyc_watch() {
    const std::optional<std::string> watch = fenwarp_switch::PSX_CYC_WATCH();
    const char* text = debug_env_nonempty(watch);
    if (text == nullptr) return;
    char* after = nullptr;
    const auto anchor = static_cast<uint32_t>(std::strtoul(text, &after, 0));
    // Text such as "0x80010000-0x80010040" gives a region. With no "-" straight after the first
    // number the end is 0, which selects single-point mode.
    const uint32_t end =
        *after == '-' ? static_cast<uint32_t>(std::strtoul(after + 1, nullptr, 0)) : 0;
    long long hits = CYC_WATCH_DEFAULT_HITS;
    if (const std::optional<int64_t> n = fenwarp_switch::PSX_CYC_WATCH_N()) hits = *n;
    // The limit is clamped while still a signed 64-bit number, so -5 becomes 1 and 5000 becomes
    // 1024; a cast made first would turn -5 into a huge count.
    cyc_watch_arm(anchor, end,
                  static_cast<uint32_t>(std::clamp<long long>(hits, 1, kCycWatchMaxHits)));
    std::printf("fenwarp: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, end,
                g_debug_probes.s_cyc.max_hits);
}

} // namespace

// ---- Frame record buffer and the read watch ----

void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    FrameRecord& r = g_debug_probes.s_rec;
    // `addr` is compared as it comes with bounds already cut to 29 bits, so it has to be a
    // physical address.
    if (addr < r.watch_lo || addr >= r.watch_hi) return;
    // The sign test comes before the cast, which would turn -1 into the largest unsigned frame
    // number. A null buffer means that its allocation failed.
    if (r.frame < 0 || static_cast<uint64_t>(r.frame) != s_frame_count || !r.entries) return;
    // The earliest reads of the frame are kept; those past the capacity are only counted.
    if (r.count >= FRAME_RECORD_CAPACITY) {
        ++r.overflow;
        return;
    }
    r.entries[r.count++] =
        FrameRecordEntry{psx_get_cycle_count(), addr, value, 0, 0, FRAME_RECORD_RAM_READ};
}

bool read_watch_arm(uint32_t lo, uint32_t hi) {
    const uint32_t plo = lo & kPhysMask;
    const uint32_t phi = hi & kPhysMask;
    // The order is checked after the cut: an upper bound of 0x20000000 becomes 0 and is refused. A
    // refusal leaves an earlier watch as it was.
    if (plo >= phi) return false;
    g_debug_probes.s_rec.watch_lo = plo;
    g_debug_probes.s_rec.watch_hi = phi;
    // The flag goes up only after both bounds are stored.
    psx_ram_fast_set(g_ram_read_watch_active, 1);
    return true;
}

void frame_record_set_frame(int64_t frame) {
    g_debug_probes.s_rec.frame = frame;
    g_debug_probes.s_rec.count = 0;
    g_debug_probes.s_rec.overflow = 0;
    // The buffer is allocated at the first real frame, so runs that record nothing don't pay for
    // 400000 entries. If the allocation fails the frame number stays set, but nothing is recorded.
    if (frame >= 0 && !g_debug_probes.s_rec.entries)
        g_debug_probes.s_rec.entries.reset(new (std::nothrow)
                                               FrameRecordEntry[FRAME_RECORD_CAPACITY]);
}

int64_t frame_record_frame() {
    return g_debug_probes.s_rec.frame;
}

// Either pointer may be null when the caller doesn't need that value. The entries belong to the
// record, and the next frame_record_set_frame starts overwriting them from the front.
uint32_t frame_record_get(const FrameRecordEntry** entries, uint32_t* overflow) {
    if (entries) *entries = g_debug_probes.s_rec.entries.get();
    if (overflow) *overflow = g_debug_probes.s_rec.overflow;
    return g_debug_probes.s_rec.count;
}

// ---- Program-counter probes ----

const PcProbeTable& pc_probe_table() {
    return g_debug_probes.s_pc_probe;
}

// Leaves the table disarmed, so after adding addresses the caller still has to arm it.
void pc_probe_clear(int sample_max) {
    g_debug_probes.s_pc_probe = PcProbeTable{{}, 0, 0, sample_max};
}

void pc_probe_set_armed(bool armed) {
    g_debug_probes.s_pc_probe.armed = armed ? 1 : 0;
}

void pc_probe_parse_list(const char* text) {
    if (text == nullptr) return;
    char copy[kProbeListTextMax + 1];
    // strtok_r writes into the text it splits, hence the local copy. A list longer than the copy
    // is cut, possibly in the middle of an address.
    std::snprintf(copy, sizeof copy, "%s", text);
    char* save = nullptr;
    // A token that isn't a number converts to 0, which probe_add drops. Hexadecimal needs its
    // "0x", since base 0 reads plain digits as decimal.
    for (char* token = strtok_r(copy, ", \t\n", &save); token != nullptr;
         token = strtok_r(nullptr, ", \t\n", &save))
        probe_add(static_cast<uint32_t>(std::strtoul(token, nullptr, 0)));
}

void pc_probe_arm_kv_intro_defaults() {
    probe_add_list(kProbeIntro);
}

void pc_probe_arm_kv_intro_ot_defaults() {
    probe_add_list(kProbeOt);
}

void pc_probe_arm_kv_intro_wood_defaults() {
    probe_add_list(kProbeWood);
}

void pc_probe_arm_kv_intro_depth_defaults() {
    probe_add_list(kProbeDepth);
}

void pc_probe_arm_kv_intro_wood_dl_defaults() {
    probe_add_list(kProbeWoodDl);
}

// ---- Cycle watch ----

const CycWatch& cyc_watch() {
    return g_debug_probes.s_cyc;
}

void cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    g_debug_probes.s_cyc = CycWatch{};
    g_debug_probes.s_cyc.anchor_raw = anchor;
    g_debug_probes.s_cyc.end_raw = end;
    g_debug_probes.s_cyc.anchor_phys = anchor & kPhysMask;
    g_debug_probes.s_cyc.end_phys = end & kPhysMask;
    g_debug_probes.s_cyc.max_hits = std::clamp<uint32_t>(max_hits, 1, kCycWatchMaxHits);
    // A 29-bit address can never equal this value, so the first dispatch is not taken for a
    // repeat.
    g_debug_probes.s_cyc.last_phys = ~0u;
    g_debug_probes.s_cyc.last_cycle = kAllOnes;
    g_debug_probes.s_cyc.armed = 1;
}

void cyc_watch_clear() {
    // The limit is saved because the whole struct is replaced on the next line.
    const uint32_t max_hits = g_debug_probes.s_cyc.max_hits;
    g_debug_probes.s_cyc = CycWatch{};
    g_debug_probes.s_cyc.max_hits = max_hits;
}

void cyc_watch_note(uint32_t target, uint64_t cycle) {
    CycWatch& w = g_debug_probes.s_cyc;
    const uint32_t phys = target & kPhysMask;
    // The same address at the same cycle counts as one dispatch reported twice. Without this test
    // a single arrival could use up two hits.
    if (!w.armed || (phys == w.last_phys && cycle == w.last_cycle)) return;
    w.last_phys = phys;
    w.last_cycle = cycle;
    if (w.end_phys != 0) {
        // The end is tested before the anchor, so equal addresses work as a region too: one
        // arrival opens it and the next closes it. Meeting the anchor again inside an open region
        // keeps the first start.
        if (w.in_region && phys == w.end_phys) {
            // A region hit stores elapsed cycles: anchor at cycle 1000 and end at 1450 record 450.
            // Single-point hits store the absolute cycle instead.
            w.ring[w.hits % CYC_WATCH_RING] =
                CycWatchHit{w.hits, w.end_phys, cycle - w.region_start};
            ++w.hits;
            w.in_region = 0;
            if (w.hits >= w.max_hits) w.armed = 0;
        } else if (!w.in_region && phys == w.anchor_phys) {
            w.in_region = 1;
            w.region_start = cycle;
        }
        return;
    }
    if (phys != w.anchor_phys) return;
    if (w.hits < w.max_hits) {
        w.ring[w.hits % CYC_WATCH_RING] = CycWatchHit{w.hits, w.anchor_phys, cycle};
        ++w.hits;
    }
    // The watch disarms itself at the limit, and its hits stay readable until it is armed again or
    // cleared.
    if (w.hits >= w.max_hits) w.armed = 0;
}

// ---- Function-trace filter ----

FnTraceFilter& fn_trace_filter() {
    return g_debug_probes.s_fn_filter;
}

void fn_trace_filter_from_env() {
    // The filter is switched off first, so each early return below leaves it off with full bounds.
    g_debug_probes.s_fn_filter = FnTraceFilter{0, 0, ~0u};
    const std::optional<std::string> filter = fenwarp_switch::PSX_FN_FILTER();
    const char* text = debug_env_nonempty(filter);
    if (text == nullptr) return;
    char* end = nullptr;
    const auto lo = static_cast<uint32_t>(std::strtoul(text, &end, 0));
    if (end == text) return;
    const char* p = skip_blanks(end);
    // strchr also finds the terminating zero of its search string, so the end of the text needs a
    // test of its own.
    if (std::strchr(",-:;", *p) == nullptr || *p == '\0') return;
    p = skip_blanks(p + 1);
    const auto hi = static_cast<uint32_t>(std::strtoul(p, &end, 0));
    if (end == p || lo >= hi) return;
    g_debug_probes.s_fn_filter = FnTraceFilter{1, lo, hi};
}

// ---- Write-trace and MMIO read-trace ranges ----

WtraceTable& wtrace_table() {
    return g_debug_probes.s_wtrace;
}

void wtrace_set_default_ranges() {
    std::copy(std::begin(kWtraceDefaults), std::end(kWtraceDefaults),
              g_debug_probes.s_wtrace.ranges);
    g_debug_probes.s_wtrace.count = static_cast<int32_t>(std::size(kWtraceDefaults));
    // The counts are set, not added to, so calling this again drops what the environment had
    // added. It therefore has to run before wtrace_apply_env_ranges.
    g_debug_probes.s_wtrace.boot_range_count = 1;
    g_debug_probes.s_wtrace.trans_range_count = 1;
    std::copy(std::begin(kMmioReadDefaults), std::end(kMmioReadDefaults),
              g_debug_probes.s_wtrace.mmio_ranges);
    g_debug_probes.s_wtrace.mmio_count = static_cast<int32_t>(std::size(kMmioReadDefaults));
}

void wtrace_apply_env_ranges(const char* text) {
    // The previous outcome is wiped first; after an empty text both fields read as no ranges and
    // no error.
    g_debug_probes.s_wtrace.env_ranges = 0;
    g_debug_probes.s_wtrace.env_error[0] = '\0';
    if (text == nullptr || *text == '\0') return;
    int n = 0;
    const char* p = text;
    for (;;) {
        // Tested before a pair is read, so a ninth pair is refused even if it is well formed.
        if (n == WTRACE_ENV_RANGE_MAX) return wtrace_refuse("more than %d ranges", n);
        const int number = ++n;
        uint32_t lo = 0;
        uint32_t hi = 0;
        p = read_hex(skip_blanks(p), &lo);
        if (p != nullptr) p = skip_blanks(p);
        if (p == nullptr || *p != '-') return wtrace_refuse("range %d: expected hex lo-hi", number);
        p = read_hex(skip_blanks(p + 1), &hi);
        if (p == nullptr) return wtrace_refuse("range %d: expected hex lo-hi", number);
        // Both bounds are compared without their top three bits: 80010000-A0010010 passes as
        // 0x10000 to 0x10010.
        if ((hi & kPhysMask) <= (lo & kPhysMask))
            return wtrace_refuse("range %d: hi must exceed lo (physical)", number);
        p = skip_blanks(p);
        if (*p == '\0') break;
        if (*p != ',') return wtrace_refuse("range %d: expected hex lo-hi", number);
        // After a comma the loop expects another pair, so a trailing comma is refused.
        ++p;
    }
    // The counts change only once the whole text has passed, so one bad pair leaves the defaults
    // alone. Two good pairs raise each count from 1 to 3.
    g_debug_probes.s_wtrace.boot_range_count += n;
    g_debug_probes.s_wtrace.trans_range_count += n;
    g_debug_probes.s_wtrace.env_ranges = n;
}

// Bounds may be decimal, hexadecimal or octal. Pairs are stored as they are read, so after a
// negative result `out` may already hold the earlier ones.
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max) {
    if (text == nullptr || max < 0) return -1;
    const char* p = skip_blanks(text);
    // A blank text is valid and gives 0 ranges, unlike a null pointer, which gives -1.
    if (*p == '\0') return 0;
    int count = 0;
    for (;;) {
        // Tested before the next pair is parsed, so with `max` reached the answer is -2 even if
        // that pair is malformed.
        if (count == max) return -2;
        uint32_t lo = 0;
        uint32_t hi = 0;
        p = read_unsigned(p, &lo);
        if (p == nullptr) return -1;
        p = skip_blanks(p);
        if (*p != ',') return -1;
        p = read_unsigned(skip_blanks(p + 1), &hi);
        if (p == nullptr) return -1;
        lo &= kPhysMask;
        hi &= kPhysMask;
        if (lo >= hi) return -1;
        // With a null `out` the text is only checked and its pairs counted.
        if (out != nullptr) out[count] = TraceRange{lo, hi};
        ++count;
        p = skip_blanks(p);
        if (*p == '\0') return count;
        if (*p != ';') return -1;
        p = skip_blanks(p + 1);
        // A trailing ";" is malformed, and this is found before the limit test at the top of the
        // loop.
        if (*p == '\0') return -1;
    }
}

// ---- Watchpoints ----

Watchpoint* watchpoints() {
    return g_debug_probes.s_watchpoints;
}

void watchpoints_clear() {
    std::fill(std::begin(g_debug_probes.s_watchpoints), std::end(g_debug_probes.s_watchpoints),
              Watchpoint{});
}

// ---- BIOS-call ring ----

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                         uint32_t a2, uint32_t a3, uint32_t ra) {
    BiosCalls& b = g_debug_probes.s_bios;
    if (b.ring == nullptr)
        b.ring =
            static_cast<BiosCallEntry*>(std::calloc(BIOSCALL_RING_SIZE, sizeof(BiosCallEntry)));
    // Without a ring the call is dropped entirely: neither the total nor the per-function counts
    // move, and the next call tries the allocation again.
    if (b.ring == nullptr) return;
    const uint64_t seq = b.seq++;
    b.ring[seq % BIOSCALL_RING_SIZE] =
        BiosCallEntry{seq,
                      table,
                      index,
                      func,
                      a0,
                      a1,
                      a2,
                      a3,
                      ra,
                      g_dispatch.g_debug_current_func_addr,
                      static_cast<uint32_t>(s_frame_count),
                      static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    // Table 0xA0 with index 0x3F gives 40 ^ (63 * 433 = 27279) = 27303, and modulo 2048 the search
    // starts at slot 679.
    const uint32_t start = ((table / 4) ^ (index * kBiosCallIndexHash)) % BIOSCALL_UNIQUE_SLOTS;
    for (uint32_t k = 0; k < BIOSCALL_UNIQUE_SLOTS; ++k) {
        BiosCallCount& slot = b.unique[(start + k) % BIOSCALL_UNIQUE_SLOTS];
        // Since slots are never freed, the first empty one proves that the pair isn't stored
        // further along.
        if (slot.count == 0) {
            slot = BiosCallCount{table, index, 1};
            ++b.unique_count;
            return;
        }
        // If all slots hold other pairs the loop ends without counting; the call is then found
        // only in the ring and the total.
        if (slot.table == table && slot.index == index) {
            ++slot.count;
            return;
        }
    }
}

uint64_t bioscall_total() {
    return g_debug_probes.s_bios.seq;
}

uint32_t bioscall_unique_count() {
    return g_debug_probes.s_bios.unique_count;
}

// Old entries are overwritten: once call 65536 is recorded, asking for 0 returns that newer entry.
// Callers can compare the entry's `seq` with the one they asked for.
BiosCallEntry bioscall_get(uint64_t seq) {
    return g_debug_probes.s_bios.ring != nullptr
               ? g_debug_probes.s_bios.ring[seq % BIOSCALL_RING_SIZE]
               : BiosCallEntry{};
}

const BiosCallCount* bioscall_unique() {
    return g_debug_probes.s_bios.unique;
}

// ---- Start-up ----

void debug_probes_arm_from_env() {
    arm_record_frame();
    arm_read_watch();
    arm_pc_probes();
    arm_cyc_watch();
    // One flush covers the lines that the arming steps print without flushing.
    std::fflush(stdout);
}

// The defaults must come before the environment's ranges, because they reset the counts which
// those ranges raise.
void debug_probes_arm_tables() {
    fn_trace_filter_from_env();
    wtrace_set_default_ranges();
    // The local keeps the string alive while the next line uses its c_str pointer.
    const std::optional<std::string> ranges = fenwarp_switch::PSX_WTRACE_BOOT_RANGES();
    wtrace_apply_env_ranges(ranges ? ranges->c_str() : nullptr);
    watchpoints_clear();
}
