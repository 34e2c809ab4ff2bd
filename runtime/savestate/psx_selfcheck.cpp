// The determinism self-check: snapshot, record, reload, replay and compare.
//
// Phases: off, waiting for the next window, snapshot armed (taken at the next acceptable safe
// point), recording, load armed, replaying. A window records `span` frames, then replays them
// `prime` times to warm up and three times counted: replay 1 against the recording (restore
// drift), replay 2 against replay 1 (cold) and replay 3 against replay 2 (warm, the verdict).
#include "savestate/api/psx_selfcheck.h"

#include "psx/ports/psx_netplay.h"
#include "savestate/api/boot_state.h"
#include "savestate/api/netplay_digest.h"
#include "savestate/api/savestate_requests.h"
#include "savestate/savestate_register.h"
#include "savestate/savestate_resume.h"

#include "host_base/host_frame_count.h"
#include "host_base/host_netpad.h"
#include "overlay_loader/overlay_loader.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_idle_skip.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_kernel_bless.h"
#include "psx/core/psx_ls_verifier.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_scheduler.h"
#include "psx/gpu/gpu.h"
#include "psx/spu/spu_rings.h"
#include "psx/trace/debug_fntrace.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

// The numeric order matters: the query functions at the end and the mash override test ranges such
// as kSnapArmed to kReplaying, so a new phase has to be placed where those ranges still hold.
enum Phase : int {
    kOff = 0,
    kWaiting = 1,
    kSnapArmed = 2,
    kRecording = 3,
    kLoadArmed = 4,
    kReplaying = 5,
};

constexpr int kPads = 8;
constexpr uint32_t kMaxSpan = 120;
constexpr uint32_t kMinSpan = 4;
constexpr uint32_t kDefaultSpan = 32;
constexpr uint32_t kMinInterval = 120;
constexpr uint32_t kMaxInterval = 1000000;
constexpr uint32_t kDefaultInterval = 600;
constexpr uint32_t kMaxPrime = 4;
constexpr uint32_t kDefaultPrime = 1;
constexpr uint32_t kDefaultMashRate = 75;
constexpr uint32_t kMaxMashRate = 100;
// Spans are capped by this because the recording and replay arrays in State have exactly this many
// rows.
constexpr uint32_t kDefaultMashSeed = 12648430;
// Counted in frame boundaries since start-up, not in game frames, so the first window may open
// later if the game has not started by then.
constexpr uint32_t kFirstWindow = 900;
// How many boundaries an armed snapshot or load may wait. Armed at boundary 900, the deadline is
// 910 and the window is cancelled at 911.
constexpr uint32_t kArmFrames = 10;
constexpr int kCountedReplays = 3;
constexpr uint8_t kMaxPadType = 3;
constexpr size_t kPartsTextBytes = 128;
constexpr int kMaxGprDiffs = 12;
constexpr size_t kGprTextBytes = 512;
constexpr size_t kLabelBytes = 64;
// Pad words are active low: a set bit is a released button, so all ones means nothing is pressed.
constexpr uint16_t kNoButtons = 0xFFFF;
// Stands in for a zero result of xorshift, since zero would otherwise yield zero forever.
constexpr uint32_t kMashZeroState = 0xA5A5A5A5u;
constexpr uint32_t kPercent = 100;
constexpr uint32_t kStartChance = 8;
constexpr uint16_t kStartButton = 0x0008;
constexpr uint16_t kMashButtons[] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                     0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint32_t kMashChoices = sizeof kMashButtons / sizeof kMashButtons[0];
constexpr uint32_t kMashExtraButtons = 3;
// Modulus of the random hold time: a released step is held for 0 to 2 further boundaries, a
// pressed one for 1 to 3.
constexpr uint32_t kMashHold = 3;

// Acceptable resume addresses of a snapshot.
constexpr uint32_t kWordMask = 3;
// ROM addresses are accepted within 1 MiB from this base.
constexpr uint32_t kBiosRomBase = 0xBFC00000u;
constexpr uint32_t kBiosRomWindow = 1u << 20;
constexpr uint32_t kBiosExceptionVector = 0xBFC00180u;
constexpr uint32_t kRamExceptionVector = 0x80000080u;
constexpr uint32_t kPhysicalWordMask = 0x1FFFFFFCu;
constexpr uint32_t kLowestCodeOffset = 0x1000;
// The kernel's function-call vectors below that: a safe point reached as a program jumps through
// one resumes there, and any other candidate would resume the program where it is not.
constexpr uint32_t kKernelCallVectors[] = {0xA0, 0xB0, 0xC0};

// One frame's input and digests. compare_rows never looks at the pads, so two rows with different
// or empty pads can still match.
struct Row {
    PsxNetPad pads[kPads];
    NetplayCoreDigestParts core;
    uint32_t av;
    uint32_t aux;
    uint32_t cd;
    uint32_t spad;
    uint32_t dma;
    NetplaySioDigestParts sio;
};
// Pins the pad block at 64 bytes, that is eight pads of eight bytes, with no padding before the
// digests.
static_assert(offsetof(Row, core) == 64);

// A replayed row with the machine's registers, cycles and PC at the end of its frame.
struct ReplayRow {
    // The values below are for the log only; a difference in them alone does not count as a
    // mismatch, because compare_rows sees just this row.
    Row row;
    uint32_t gpr[32];
    uint64_t cycles;
    uint32_t csv;
    uint32_t pc;
};

struct Settings {
    uint32_t interval = kDefaultInterval;
    uint32_t span = kDefaultSpan;
    int fault = 0;
    uint32_t prime = kDefaultPrime;
    int mash = 0;
    uint32_t rate = kDefaultMashRate;
    uint32_t seed = kDefaultMashSeed;
};

// State of the random pad input. It runs on from window to window, so the input of a later window
// depends on all boundaries at which the mash was asked for a word.
struct Mash {
    uint32_t state = kDefaultMashSeed;
    uint16_t word = kNoButtons;
    uint32_t hold = 0;
    // Needed because decided_boundary starts at 0, which is also the first boundary; without the
    // flag that boundary would look already decided.
    bool decided = false;
    uint32_t decided_boundary = 0;
    // Number of decisions that changed the word, summed since start-up and not per window.
    uint32_t edges = 0;
};

// Results of one window.
struct WindowResults {
    // Each count is a number of differing frames, and its `first` index means something only while
    // the count is not zero.
    uint32_t drift = 0;
    uint32_t drift_first = 0;
    char drift_parts[kPartsTextBytes] = "";
    uint32_t cold = 0;
    uint32_t cold_first = 0;
    uint32_t warm = 0;
    uint32_t warm_first = 0;
};

// Replay 1's row right after its load, which later replays must reproduce.
struct PostLoad {
    bool valid = false;
    Row row{};
    uint32_t gpr[32] = {};
    uint32_t pc = 0;
    uint64_t cycles = 0;
    uint64_t host_frame = 0;
};

// Everything the check keeps between calls. There is a single instance, and the functions share it
// without any locking.
struct State {
    int phase = kOff;
    Settings settings;
    CPUState* cpu = nullptr;
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    // Boundaries passed so far. It is raised once per finished frame, also while replaying, and
    // does not go back when a snapshot is loaded.
    uint32_t boundary = 0;
    uint32_t next_window = kFirstWindow;
    uint32_t window_no = 0;
    uint32_t arm_deadline = 0;
    uint32_t snap_boundary = 0;
    // Owned here and released with std::free by drop_snapshot. Null means that there is nothing to
    // load.
    uint8_t* blob = nullptr;
    size_t blob_len = 0;
    // This and the host frame are kept beside the blob and put back by hand after each load.
    uint32_t snap_csv = 0;
    uint64_t snap_host_frame = 0;
    uint8_t* rollback = nullptr; // raw copy of the running state taken before each load
    // Buffer and capacity outlive the window, so the next load can reuse the memory.
    size_t rollback_capacity = 0;
    // Pads noted since the last boundary, waiting to be stored with the row of the current frame.
    PsxNetPad staged[kPads] = {};
    Row rec[kMaxSpan] = {};
    // Replay 1 fills this and replay 2 overwrites it frame by frame after comparing, so replay 3
    // finds the rows of replay 2.
    ReplayRow r1[kMaxSpan] = {};
    // Number of the counted replay, raised by load_snapshot. It stays 0 through the warm-up
    // passes.
    int pass = 0;
    uint32_t prime_left = 0;
    // Set while warm-up passes run: their frames are neither compared nor stored.
    bool warming = false;
    uint32_t replay_idx = 0;
    // Keeps psx_selfcheck_poll from loading, so that an armed load happens in
    // psx_selfcheck_flush_load instead.
    bool load_after_present = false;
    WindowResults window;
    uint32_t windows_passed = 0;
    uint32_t windows_failed = 0;
    PostLoad post_load;
    Mash mash;
};

State& st() {
    static State s;
    return s;
}

// An unsigned decimal setting when the variable is set and not empty, saturated into [lo, hi].
bool read_setting(const std::optional<int64_t>& v, uint32_t lo, uint32_t hi, uint32_t* out) {
    // An absent value leaves `*out` alone, which is how the defaults in Settings survive.
    if (!v) return false;
    // Clamping in 64 bits first keeps the cast from wrapping. An interval of -1 becomes 0 and then
    // 120, while 5000000000 becomes 4294967295 and then 1000000.
    const int64_t n = std::clamp<int64_t>(*v, 0, std::numeric_limits<uint32_t>::max());
    *out = std::clamp(static_cast<uint32_t>(n), lo, hi);
    return true;
}

Settings read_settings() {
    Settings s;
    constexpr uint32_t kAny = std::numeric_limits<uint32_t>::max();
    uint32_t v = 0;
    read_setting(fenwarp_switch::PSX_RB_SELFCHECK_INTERVAL(), kMinInterval, kMaxInterval,
                 &s.interval);
    read_setting(fenwarp_switch::PSX_RB_SELFCHECK_SPAN(), kMinSpan, kMaxSpan, &s.span);
    // Fault and mash are switches: a nonzero value counts as 1, and an explicit 0 turns them off.
    if (read_setting(fenwarp_switch::PSX_RB_SELFCHECK_FAULT(), 0, kAny, &v))
        s.fault = v != 0 ? 1 : 0;
    // Zero is allowed here and skips the warm-up passes altogether.
    read_setting(fenwarp_switch::PSX_RB_SELFCHECK_PRIME(), 0, kMaxPrime, &s.prime);
    if (read_setting(fenwarp_switch::PSX_RB_SELFCHECK_MASH(), 0, kAny, &v)) s.mash = v != 0 ? 1 : 0;
    read_setting(fenwarp_switch::PSX_RB_SELFCHECK_MASH_RATE(), 1, kMaxMashRate, &s.rate);
    read_setting(fenwarp_switch::PSX_RB_SELFCHECK_MASH_SEED(), 1, kAny, &s.seed);
    return s;
}

// Each step is reversible, so a nonzero input cannot become zero; only an input of zero reaches
// the substitute value.
uint32_t xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x != 0 ? x : kMashZeroState;
}

// May be called with no snapshot held, since freeing null does nothing. Clearing the pointer
// prevents a second free and lets load_snapshot notice that the blob is gone.
void drop_snapshot() {
    State& s = st();
    std::free(s.blob);
    s.blob = nullptr;
    s.blob_len = 0;
}

// Ends the window without a verdict: neither the passed nor the failed count moves. The overlay
// freeze must be lifted here as well, or it would outlast the window.
void cancel(const char* reason) {
    State& s = st();
    std::fprintf(stderr, "fenwarp: selfcheck win#%u aborted (%s)\n", s.window_no, reason);
    drop_snapshot();
    overlay_loader_set_load_freeze(0);
    s.load_after_present = false;
    s.warming = false;
    s.phase = kWaiting;
    // The wait is counted from now, so an aborted window at boundary 1000 with interval 600 is
    // followed by one at 1600 at the earliest.
    s.next_window = s.boundary + s.settings.interval;
}

// Only schedules the load. The guest keeps running until psx_selfcheck_flush_load picks it up, or
// until the deadline passes and the window is cancelled.
void arm_load(uint32_t n) {
    State& s = st();
    s.phase = kLoadArmed;
    s.load_after_present = true;
    s.arm_deadline = n + kArmFrames;
}

Row capture_row() {
    State& s = st();
    Row r{};
    // The PC is zeroed in a copy so that it does not enter the digest: two runs may end a frame at
    // different addresses without counting as a mismatch. The live registers are not touched. The
    // pads stay empty and are filled in by the caller where they matter.
    CPUState copy = *s.cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &r.core);
    r.av = netplay_av_digest();
    r.aux = netplay_aux_digest();
    r.cd = netplay_cdrom_digest();
    r.spad = netplay_spad_digest();
    r.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&r.sio);
    return r;
}

// Reads the registers, cycles and PC as they are now, so it has to be called in the same frame as
// the row was captured, before the guest runs on.
ReplayRow with_machine(const Row& row) {
    const CPUState& cpu = *st().cpu;
    ReplayRow r{};
    r.row = row;
    std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.cycles = psx_cycle_count;
    r.csv = interrupts_get_cycles_since_vblank();
    r.pc = cpu.pc;
    return r;
}

// The compared parts in report order; the differing names joined by "," into `parts`.
int compare_rows(const Row& a, const Row& b, char* parts, size_t size) {
    struct Part {
        const char* name;
        uint32_t a, b;
    };
    // The combined core word is left out and only appears in the log; its listed sub-digests name
    // the differing part.
    const Part list[] = {
        {"cpu", a.core.word[NETPLAY_CORE_CPU], b.core.word[NETPLAY_CORE_CPU]},
        {"clk", a.core.word[NETPLAY_CORE_CLK], b.core.word[NETPLAY_CORE_CLK]},
        {"tim", a.core.word[NETPLAY_CORE_TIM], b.core.word[NETPLAY_CORE_TIM]},
        {"ram", a.core.word[NETPLAY_CORE_RAM], b.core.word[NETPLAY_CORE_RAM]},
        {"dirty", a.core.word[NETPLAY_CORE_DIRTY], b.core.word[NETPLAY_CORE_DIRTY]},
        {"av", a.av, b.av},
        {"aux", a.aux, b.aux},
        {"cd", a.cd, b.cd},
        {"spad", a.spad, b.spad},
        {"dma", a.dma, b.dma},
        {"sioR", a.sio.word[0], b.sio.word[0]},
        {"sioP", a.sio.word[1], b.sio.word[1]},
        {"sioM", a.sio.word[2], b.sio.word[2]},
        {"sioT", a.sio.word[3], b.sio.word[3]},
    };
    int count = 0;
    size_t used = 0;
    if (size != 0) parts[0] = '\0';
    for (const Part& p : list) {
        if (p.a == p.b) continue;
        ++count;
        if (used < size) {
            const int n = std::snprintf(parts + used, size - used, "%s%s", used ? "," : "", p.name);
            // snprintf returns the length the full text would have had, so the sum is capped to
            // keep `size - used` from wrapping. All fourteen names with their commas take 60
            // characters, which fits the 128-byte buffers used here.
            if (n > 0) used = std::min(size, used + static_cast<size_t>(n));
        }
    }
    return count;
}

// The stored general registers against the live ones, at most twelve differences listed.
void gpr_diff(const char* label, const uint32_t (&stored)[32]) {
    const CPUState& cpu = *st().cpu;
    char text[kGprTextBytes] = "";
    size_t used = 0;
    int n = 0;
    for (int r = 0; r < 32 && n < kMaxGprDiffs; ++r) {
        if (stored[r] == cpu.gpr[r]) continue;
        const int w = std::snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x",
                                    n ? " " : "", r, stored[r], cpu.gpr[r]);
        if (w > 0) used = std::min(sizeof text - 1, used + static_cast<size_t>(w));
        ++n;
    }
    // The dots mean that the limit was reached, so they also appear when exactly twelve registers
    // differ.
    std::fprintf(stderr, "fenwarp: selfcheck %s gpr_diff n=%d %s%s\n", label, n,
                 n ? text : "(none)", n == kMaxGprDiffs ? " ..." : "");
}

bool gprs_differ(const uint32_t (&stored)[32]) {
    return std::memcmp(stored, st().cpu->gpr, sizeof stored) != 0;
}

// Closes the window after replay 3. Only the warm count decides between pass and fail; restore
// drift and cold mismatches are printed but do not fail the window.
void report_window(uint32_t n) {
    State& s = st();
    const uint32_t span = s.settings.span;
    WindowResults& w = s.window;
    // The 64 extra bytes hold the fixed words and the numbers around the list of parts.
    char drift[kPartsTextBytes + 64];
    if (w.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", w.drift,
                      span, w.drift_first, w.drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    if (w.warm) {
        ++s.windows_failed;
        std::fprintf(stderr,
                     "fenwarp: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u "
                     "first_idx=%u; cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u "
                     "fail=%u)",
                     s.window_no, w.warm, span, w.warm_first, w.cold, span, w.cold_first, drift,
                     s.windows_passed, s.windows_failed);
    } else {
        ++s.windows_passed;
        std::fprintf(stderr,
                     "fenwarp: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) "
                     "mismatched=%u/%u; %s (pass=%u fail=%u)",
                     s.window_no, w.warm, span, w.cold, span, drift, s.windows_passed,
                     s.windows_failed);
    }
    if (s.settings.mash) std::fprintf(stderr, " mash_edges=%u", s.mash.edges);
    std::fprintf(stderr, "\n");
    // From here on the state must equal that of a check which never had a window: no freeze, no
    // blob, no load pending. The results themselves are cleared at the first counted load of the
    // next window.
    overlay_loader_set_load_freeze(0);
    drop_snapshot();
    s.load_after_present = false;
    s.phase = kWaiting;
    s.next_window = n + s.settings.interval;
}

// One counted replay frame: compare it with what it must reproduce and keep it.
void counted_frame(uint32_t i, const Row& fresh) {
    State& s = st();
    WindowResults& w = s.window;
    char parts[kPartsTextBytes];
    char label[kLabelBytes];
    ReplayRow& prev = s.r1[i];
    if (s.pass == 1) {
        Row r = fresh;
        // A captured row has empty pads, so the recorded ones are copied in to keep the stored row
        // complete.
        std::memcpy(r.pads, s.rec[i].pads, sizeof r.pads);
        prev = with_machine(r);
        // The counter rises on each differing frame, but the block runs only for the first one, so
        // index and parts describe where the drift began.
        if (compare_rows(s.rec[i], r, parts, sizeof parts) && w.drift++ == 0) {
            w.drift_first = i;
            std::snprintf(w.drift_parts, sizeof w.drift_parts, "%s", parts);
        }
        return;
    }
    const bool differ = compare_rows(prev.row, fresh, parts, sizeof parts) != 0;
    if (s.pass == 2) {
        // Logging comes before the overwrite below because it prints replay 1's PC and registers
        // from `prev`.
        if (differ && w.cold++ == 0) {
            w.cold_first = i;
            std::fprintf(stderr,
                         "fenwarp: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n",
                         s.window_no, i, parts, prev.pc, s.cpu->pc);
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s.window_no, i);
            gpr_diff(label, prev.gpr);
            interrupts_log_last_vblank_irqctx(label);
        }
        // Stored even when the rows match or differ, so that replay 3 is measured against replay 2
        // alone and a cold difference does not reach the verdict.
        prev = with_machine(fresh);
        return;
    }
    if (!differ) return;
    // Each divergent frame gets a log line, but the register and interrupt details are printed
    // only for the first, since later frames often just carry the damage on.
    const bool first = w.warm++ == 0;
    if (first) w.warm_first = i;
    const Row& a = prev.row;
    const uint64_t cyc = psx_cycle_count;
    std::fprintf(stderr,
                 "fenwarp: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                 "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x "
                 "cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                 s.window_no, i, parts, a.core.word[NETPLAY_CORE_CORE],
                 fresh.core.word[NETPLAY_CORE_CORE], a.core.word[NETPLAY_CORE_RAM],
                 fresh.core.word[NETPLAY_CORE_RAM], a.core.word[NETPLAY_CORE_CPU],
                 fresh.core.word[NETPLAY_CORE_CPU], a.core.word[NETPLAY_CORE_CLK],
                 fresh.core.word[NETPLAY_CORE_CLK], a.av, fresh.av, a.cd, fresh.cd, a.sio.word[3],
                 fresh.sio.word[3], static_cast<unsigned long long>(prev.cycles),
                 static_cast<unsigned long long>(cyc),
                 static_cast<long long>(cyc) - static_cast<long long>(prev.cycles), prev.csv,
                 interrupts_get_cycles_since_vblank(),
                 static_cast<unsigned long long>(s_frame_count), prev.pc, s.cpu->pc);
    if (first) {
        std::snprintf(label, sizeof label, "win#%u idx=%u", s.window_no, i);
        gpr_diff(label, prev.gpr);
        interrupts_log_last_vblank_irqctx(label);
    }
}

// End of a replaying frame (phase 5).
void replay_frame(uint32_t n) {
    State& s = st();
    const uint32_t span = s.settings.span;
    const uint32_t i = s.replay_idx;
    // A savestate request from the user takes precedence, so the window is given up instead of
    // competing with it.
    if (savestate_pending()) {
        cancel("user savestate during replay");
        return;
    }
    if (i >= span) {
        s.phase = kWaiting;
        s.next_window = n + s.settings.interval;
        return;
    }
    for (int pad = 0; pad < kPads; ++pad) {
        // A copy, so that correcting the type below leaves the recording as it was for the next
        // replay.
        PsxNetPad p = s.rec[i].pads[pad];
        // Pads that were not noted in the recorded frame are skipped, not applied as released.
        if (!p.present) continue;
        if (p.type > kMaxPadType) p.type = 0;
        savestate_frontend().pad_apply_to_sio(pad, &p);
    }
    // Taken after the pads are applied, so the digests see the port with this frame's input.
    const Row fresh = capture_row();
    if (s.warming) {
        if (++s.replay_idx < span) return;
        // With prime 2, the first pass ends here and lowers the count to 1; the second takes the
        // other branch and the next load begins replay 1.
        if (s.prime_left > 1) {
            --s.prime_left;
            std::fprintf(stderr, "fenwarp: selfcheck win#%u ambient-prime pass done (%u left)\n",
                         s.window_no, s.prime_left);
        } else {
            std::fprintf(stderr,
                         "fenwarp: selfcheck win#%u ambient-prime done — starting counted "
                         "resims\n",
                         s.window_no);
            s.warming = false;
            // load_snapshot raises this before comparing, so the first counted replay is number 1,
            // and zero tells it to clear the old results.
            s.pass = 0;
        }
        arm_load(n);
        return;
    }
    counted_frame(i, fresh);
    if (++s.replay_idx < span) return;
    if (s.pass >= kCountedReplays) {
        report_window(n);
        return;
    }
    // Flips one bit of a stored RAM digest, not of guest memory. With a span of 32, row 16 then
    // differs in replay 2 and is logged as cold; replay 2 overwrites that row, so replay 3 does
    // not see the flipped bit.
    if (s.pass == 1 && s.settings.fault) {
        const uint32_t idx = span / 2;
        s.r1[idx].row.core.word[NETPLAY_CORE_RAM] ^= 1u;
        std::fprintf(stderr, "fenwarp: selfcheck win#%u fault injected idx=%u\n", s.window_no, idx);
    }
    arm_load(n);
}

// After a counted replay's load: the post-load row of replay 1, or the comparison with it.
void note_post_load(uint32_t pc) {
    State& s = st();
    PostLoad& p = s.post_load;
    const Row row = capture_row();
    const uint32_t span = s.settings.span;
    const int ovl = overlay_loader_registered_count();
    const uint64_t cyc = psx_cycle_count;
    if (s.pass == 1) {
        p.valid = true;
        p.row = row;
        std::memcpy(p.gpr, s.cpu->gpr, sizeof p.gpr);
        p.pc = pc;
        p.cycles = cyc;
        p.host_frame = s_frame_count;
        std::fprintf(stderr,
                     "fenwarp: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load "
                     "core=%08x ram=%08x cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d "
                     "freeze=%d\n",
                     s.window_no, pc, span, row.core.word[NETPLAY_CORE_CORE],
                     row.core.word[NETPLAY_CORE_RAM], row.core.word[NETPLAY_CORE_CPU],
                     row.core.word[NETPLAY_CORE_CLK], static_cast<unsigned long long>(cyc),
                     static_cast<unsigned long long>(s_frame_count), ovl, 1);
        return;
    }
    // Without a reference row from replay 1 there is nothing to compare.
    if (!p.valid) return;
    char parts[kPartsTextBytes];
    const bool mismatch = compare_rows(p.row, row, parts, sizeof parts) != 0;
    const Row& a = p.row;
    std::fprintf(stderr,
                 "fenwarp: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s "
                 "parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x "
                 "cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s.window_no, s.pass, pc, span, mismatch ? "MISMATCH" : "MATCH",
                 mismatch ? parts : "-", a.core.word[NETPLAY_CORE_CORE],
                 row.core.word[NETPLAY_CORE_CORE], a.core.word[NETPLAY_CORE_RAM],
                 row.core.word[NETPLAY_CORE_RAM], a.core.word[NETPLAY_CORE_CPU],
                 row.core.word[NETPLAY_CORE_CPU], a.core.word[NETPLAY_CORE_CLK],
                 row.core.word[NETPLAY_CORE_CLK], static_cast<unsigned long long>(p.cycles),
                 static_cast<unsigned long long>(cyc),
                 static_cast<unsigned long long>(p.host_frame),
                 static_cast<unsigned long long>(s_frame_count), ovl, 1);
    char label[kLabelBytes];
    if (mismatch) {
        std::snprintf(label, sizeof label, "win#%u post_load", s.window_no);
        gpr_diff(label, p.gpr);
    } else if (gprs_differ(p.gpr)) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s.window_no);
        gpr_diff(label, p.gpr);
    }
    // The PC needs its own test because capture_row leaves it out of the digest.
    if (pc != p.pc)
        std::fprintf(stderr, "fenwarp: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n",
                     s.window_no, pc, p.pc);
}

// Loads the snapshot and resumes the guest at it; returns only when the window was aborted.
void load_snapshot(const char* via) {
    State& s = st();
    if (s.cpu == nullptr) {
        cancel("load with null cpu");
        return;
    }
    if (s.blob == nullptr) {
        cancel("no snap blob");
        return;
    }
    // Cleared before anything that can fail or jump away, so the same request is not served twice.
    s.load_after_present = false;
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    // Printed before the load because it describes the running state that the load is about to
    // replace; comparing these lines between passes can show what differed beforehand.
    std::fprintf(
        stderr,
        "fenwarp: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x "
        "irq_resume=%08x irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u "
        "code_gen=%u stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d "
        "txt_div=%u kb_clean=%llu kb_mism=%llu\n",
        s.window_no, s.pass, via, g_dirty_ram.g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(), static_cast<unsigned long long>(psx_last_irq_check_cycle()),
        static_cast<unsigned long long>(psx_interrupt_total_checks()),
        static_cast<unsigned>(psx_interrupt_fast_maintenance()),
        g_code_tracking.process.g_dirty_ram_code_gen,
        static_cast<unsigned long long>(g_memory_bus.g_guest_store_count),
        static_cast<unsigned long long>(g_irq_diag.g_irqctx_seq),
        g_ls_verifier.g_ls_suppress_record, g_ls_mode, g_idle_skip.process.g_idle_skip_enabled,
        overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
        static_cast<unsigned long long>(kb.clean), static_cast<unsigned long long>(kb.mismatch));
    // A load that fails half-way would leave the console partly restored: keep a raw copy of the
    // running state and put it back quietly when the load fails.
    size_t rollback_len = 0;
    // Must come before the load, which overwrites the console in place. If the copy cannot be
    // made, the window ends with the running state unchanged.
    if (!boot_state_capture_raw(s.cpu, s.bios_checksum, s.entry_pc, &s.rollback,
                                &s.rollback_capacity, &rollback_len)) {
        cancel("snap load failed");
        return;
    }
    // The blob is kept after a successful load, because the same snapshot serves the warm-up
    // passes and the three counted ones.
    if (!boot_state_load_buffer(s.blob, s.blob_len, s.bios_checksum, s.entry_pc, s.cpu)) {
        savestate_restore_rollback(s.rollback, rollback_len, s.bios_checksum, s.entry_pc, s.cpu);
        cancel("snap load failed");
        return;
    }
    psx_cycles_resync_after_restore(s.cpu);
    interrupts_resync_after_restore();
    // Set after the resynchronisation calls, so that the value remembered with the snapshot is the
    // one the replay starts from.
    interrupts_set_cycles_since_vblank(s.snap_csv);
    // The host frame counter goes back too, so each replay starts at the same frame number as the
    // recording did.
    s_frame_count = s.snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    savestate_frontend().on_rb_snap_loaded();
    // The calls here drop presentation state left by the frame that was running when the load
    // came.
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s.replay_idx = 0;
    s.phase = kReplaying;
    const uint32_t pc = s.cpu->pc;
    if (s.warming) {
        std::fprintf(stderr,
                     "fenwarp: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u "
                     "via=%s\n",
                     s.window_no, pc, s.settings.span, via);
    } else {
        // Only the first counted load resets the results; later ones must keep the drift and cold
        // counts for the final report.
        if (s.pass == 0) {
            s.window = WindowResults{};
            s.post_load = PostLoad{};
        }
        ++s.pass;
        note_post_load(pc);
    }
    // The next call does not return, so pending log text is flushed first.
    std::fflush(stderr);
    // Leaves the current call chain for good. Nothing may be placed after it, and callers must not
    // hold anything that needs cleaning up.
    psx_scheduler_resume_at(pc);
}

bool resume_acceptable(uint32_t pc) {
    if ((pc & kWordMask) != 0 || !psx_is_dispatchable(pc)) return false;
    // Both vectors are refused ahead of the range tests, because the ROM one lies inside the
    // window accepted by the next line.
    if (pc == kBiosExceptionVector || pc == kRamExceptionVector) return false;
    // One unsigned comparison checks both ends: an address below the base wraps to a large value
    // and fails.
    if (pc - kBiosRomBase < kBiosRomWindow) return true;
    // Strips the segment bits so that mirrored addresses are judged alike. 0x80010000 gives
    // 0x10000 and passes, 0x800000A0 gives 0xA0 and passes as a call vector, and 0x80000500 gives
    // 0x500 and is refused.
    const uint32_t offset = pc & kPhysicalWordMask;
    if (std::find(std::begin(kKernelCallVectors), std::end(kKernelCallVectors), offset) !=
        std::end(kKernelCallVectors))
        return true;
    return offset >= kLowestCodeOffset && offset < memory_get_ram_bytes();
}

void take_snapshot(CPUState* cpu, uint32_t resume_pc) {
    State& s = st();
    const uint32_t chosen = psx_selfcheck_snapshot_resume_pc({resume_pc, psx_last_irq_check_pc(),
                                                              psx_compiled_irq_resume_pc(),
                                                              cpu->gpr[PSX_REG_RA], cpu->pc});
    // The phase stays armed, so the next poll tries again until the deadline cancels the window.
    if (chosen == 0) return;
    // The snapshot is saved with the chosen address as its PC, while the running guest keeps its
    // own.
    CPUState copy = *cpu;
    copy.pc = chosen;
    drop_snapshot();
    if (!boot_state_save_buffer_raw(&copy, s.bios_checksum, s.entry_pc, &s.blob, &s.blob_len)) {
        cancel("snap save failed");
        return;
    }
    // Recorded rows are numbered from this boundary. With a snapshot at 900, the frame that ends
    // as the count goes from 900 to 901 is row 0.
    s.snap_boundary = s.boundary;
    s.snap_csv = interrupts_get_cycles_since_vblank();
    s.snap_host_frame = s_frame_count;
    s.phase = kRecording;
    std::fprintf(stderr,
                 "fenwarp: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u "
                 "host_f=%llu%s\n",
                 s.window_no, s.boundary, chosen, s.blob_len, s.settings.span, s.snap_csv,
                 static_cast<unsigned long long>(s.snap_host_frame),
                 chosen != resume_pc ? " (picked)" : "");
}

} // namespace

uint32_t psx_selfcheck_snapshot_resume_pc(const SelfcheckResumeCandidates& c) {
    // The guest is at the passed address: any other would start the replays elsewhere than the
    // recording went on (say the BIOS wait loop of an earlier check, while the kernel's code low
    // in RAM runs), so an address the check cannot resume at means waiting for the next one.
    if (c.passed != 0) return resume_acceptable(c.passed) ? c.passed : 0;
    // Used only when no address was passed. The order is the preference: the first acceptable one
    // wins, and 0 means none was.
    const uint32_t candidates[] = {c.last_check, c.compiled, c.ra, c.pc};
    const uint32_t* chosen =
        std::find_if(std::begin(candidates), std::end(candidates), resume_acceptable);
    return chosen == std::end(candidates) ? 0 : *chosen;
}

// A pure function of its arguments: each draw feeds the next, and the returned state continues the
// chain, so one seed and rate give one sequence of input.
SelfcheckMashStep psx_selfcheck_mash_step(uint32_t state, uint32_t rate) {
    const uint32_t g = xorshift(state);
    // The rate is the percentage of steps that press something. At 75, remainders 0 to 74 press
    // and 75 to 99 release everything; at 100 each step presses.
    if (g % kPercent >= rate) {
        const uint32_t next = xorshift(g);
        return {next, kNoButtons, next % kMashHold};
    }
    const uint32_t l = xorshift(g);
    // Zero to two more buttons. Repeated draws of one button merge in the OR, so the result has
    // between one and three of them, before the start button.
    const uint32_t extra = l % kMashExtraButtons;
    uint32_t t = xorshift(l);
    uint16_t bits = kMashButtons[t % kMashChoices];
    for (uint32_t k = 0; k < extra; ++k) {
        t = xorshift(t);
        bits |= kMashButtons[t % kMashChoices];
    }
    const uint32_t v = xorshift(t);
    // Start is drawn apart from the others, with a chance of 8 in 100 per pressing step.
    if (v % kPercent < kStartChance) bits |= kStartButton;
    const uint32_t next = xorshift(v);
    // Inverted to active low: bits 0x0010 and 0x0040 give 0xFFAF. The added 1 makes a press last
    // at least two boundaries, the deciding one and one held.
    return {next, static_cast<uint16_t>(~bits), next % kMashHold + 1};
}

// Leaves the phase off when the switch is unset or the scheduler is missing, which turns the other
// entry points into no-ops. The CPU pointer is kept, so it must stay valid as long as the check
// runs.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    if (!fenwarp_switch::PSX_RB_SELFCHECK()) return;
    State& s = st();
    // Loading abandons the current call chain, which only that scheduler supports.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr,
                     "fenwarp: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s.cpu = cpu;
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    s.settings = read_settings();
    s.mash = Mash{};
    s.mash.state = s.settings.seed;
    s.phase = kWaiting;
    s.next_window = kFirstWindow;
    // The setting is changed for the whole run and is not restored when the check turns itself
    // off.
    if (psx_idle_skip_is_enabled()) {
        psx_idle_skip_set_enabled(0);
        std::fprintf(stderr, "fenwarp: selfcheck — idle_skip forced off\n");
    }
    const Settings& c = s.settings;
    std::fprintf(stderr,
                 "fenwarp: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d "
                 "rate=%u seed=%u\n",
                 c.interval, c.span, c.fault, c.prime, c.mash, c.rate, c.seed);
    std::fflush(stderr);
}

void psx_selfcheck_finish_frame(int skip) {
    State& s = st();
    if (s.phase == kOff) return;
    // Final for this run: nothing but another init leaves the off phase. Blob and freeze are
    // released here, as cancel would do it.
    if (psx_netplay_active()) {
        std::fprintf(stderr, "fenwarp: selfcheck off (netplay active)\n");
        drop_snapshot();
        overlay_loader_set_load_freeze(0);
        s.phase = kOff;
        return;
    }
    if (s.phase == kReplaying) psx_scheduler_top_level_resume_clear();
    // The old count names the frame that has just ended, the new one the boundary reached.
    // Recording needs both: one for the row index, the other for the number of frames done.
    const uint32_t o = s.boundary;
    const uint32_t n = ++s.boundary;
    switch (s.phase) {
    case kWaiting:
        // With `>=`, a window that cannot open now is tried again at each later boundary until all
        // conditions hold.
        if (skip == 0 && n >= s.next_window && fntrace_is_game_started() &&
            !gpu_display_is_depth24() && !savestate_pending()) {
            ++s.window_no;
            std::fill(std::begin(s.staged), std::end(s.staged), PsxNetPad{});
            // Held from before the snapshot until the window is reported or cancelled, so
            // recording and replays run under the same overlay loading condition.
            overlay_loader_set_load_freeze(1);
            s.phase = kSnapArmed;
            s.arm_deadline = n + kArmFrames;
        }
        break;
    case kSnapArmed:
        // Pads of a frame that passed without a snapshot do not belong to the recording.
        std::fill(std::begin(s.staged), std::end(s.staged), PsxNetPad{});
        if (n > s.arm_deadline) cancel("no BB-edge save opportunity");
        break;
    case kRecording: {
        if (savestate_pending()) {
            cancel("user savestate during record");
            break;
        }
        // Cannot underflow, since the snapshot takes the current boundary and the count only
        // rises.
        const uint32_t i = o - s.snap_boundary;
        if (i < s.settings.span) {
            Row row = capture_row();
            std::memcpy(row.pads, s.staged, sizeof row.pads);
            s.rec[i] = row;
        }
        // Emptied after each frame, so a pad that is not noted again is recorded as absent and not
        // with its old buttons.
        std::fill(std::begin(s.staged), std::end(s.staged), PsxNetPad{});
        // With a snapshot at 900 and a span of 32, this is true at boundary 932, just after row 31
        // was stored.
        if (n - s.snap_boundary >= s.settings.span) {
            s.pass = 0;
            s.prime_left = s.settings.prime;
            s.warming = s.settings.prime != 0;
            arm_load(n);
        }
        break;
    }
    case kLoadArmed:
        if (n > s.arm_deadline) cancel("no BB-edge load opportunity");
        break;
    case kReplaying:
        replay_frame(n);
        break;
    default:
        break;
    }
    std::fflush(stderr);
}

// Offered a point where the guest can be stopped, with its resume address. Most calls leave at
// once; only an armed phase does something.
void psx_selfcheck_poll(CPUState* cpu, uint32_t resume_pc) {
    State& s = st();
    if ((s.phase != kSnapArmed && s.phase != kLoadArmed) || cpu == nullptr || psx_netplay_active())
        return;
    if (s.phase == kLoadArmed) {
        if (!s.load_after_present) load_snapshot("poll");
        return;
    }
    take_snapshot(cpu, resume_pc);
}

// Call it where losing the caller's stack frames is acceptable: with a load armed, it normally
// does not return.
void psx_selfcheck_flush_load() {
    State& s = st();
    if (s.phase == kLoadArmed && s.load_after_present && !psx_netplay_active())
        load_snapshot("present");
}

void psx_selfcheck_note_pad(unsigned index, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx,
                            uint8_t ry, uint8_t type) {
    State& s = st();
    // Pads are also taken while the snapshot is armed, because they may be noted earlier in the
    // very frame in which the snapshot is then made, and that frame becomes row 0.
    if (index >= kPads || (s.phase != kSnapArmed && s.phase != kRecording)) return;
    // The last call for an index within a frame wins.
    s.staged[index] = PsxNetPad{buttons, lx, ly, rx, ry, type, 1};
}

int psx_selfcheck_mash_override(uint16_t* word) {
    State& s = st();
    // Returning 0 leaves `*word` untouched. Replays are excluded, as their input comes from the
    // recorded rows.
    if (!s.settings.mash || s.phase < kWaiting || s.phase > kRecording || word == nullptr) return 0;
    Mash& m = s.mash;
    // One decision per boundary: repeated reads within a frame get the same word and do not
    // advance the random sequence.
    if (!m.decided || m.decided_boundary != s.boundary) {
        m.decided = true;
        m.decided_boundary = s.boundary;
        // A hold of 1 keeps the word for the next boundary, and the one after that draws a new
        // step.
        if (m.hold > 0) {
            --m.hold;
        } else {
            const SelfcheckMashStep step = psx_selfcheck_mash_step(m.state, s.settings.rate);
            if (step.word != m.word) ++m.edges;
            m.state = step.state;
            m.word = step.word;
            m.hold = step.hold;
        }
    }
    *word = m.word;
    return 1;
}

int psx_selfcheck_enabled() {
    return st().phase != kOff ? 1 : 0;
}

// True from arming to the end of the replays, so it starts earlier than the two queries below.
int psx_selfcheck_defer_present() {
    const int p = st().phase;
    return p >= kSnapArmed && p <= kReplaying ? 1 : 0;
}

// Despite the name it is true while recording too, not just during replays.
int psx_selfcheck_resim_active() {
    const int p = st().phase;
    return p >= kRecording && p <= kReplaying ? 1 : 0;
}

// Covers the gap in which a load is armed as well, before the replay itself begins.
int psx_selfcheck_replay_input() {
    const int p = st().phase;
    return p == kLoadArmed || p == kReplaying ? 1 : 0;
}

int psx_selfcheck_input_locked() {
    return psx_selfcheck_resim_active();
}
