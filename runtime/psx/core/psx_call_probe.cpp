/*
 * Keeps two ring-buffered call diagnostics in g_call_probe. A call to a watched address goes
 * through dirty_ram_xprobe_call_note, which adds to the open frame's totals in s_probe, writes a
 * detail record and may halt the program once an armed threshold is passed. The totals go to the
 * summary ring when a watched call arrives in another frame or a report is made, and
 * dirty_ram_xprobe_json prints both rings. Separately, callret_begin opens a record for a call
 * from an armed address range and returns a slot, which callret_end needs to complete it. Sequence
 * numbers grow until a reset, and their remainder picks the ring slot.
 */
#include "psx/core/psx_call_probe.h"

#include "host_base/host_frame_count.h"
#include "platform/platform_stack.h"
#include "platform/platform_switch_read.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_text_out.h"
#include "psx/trace/debug_crash.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

constinit CallProbeRecord g_call_probe{};

namespace {

constexpr int kMaxWatch = 32;
constexpr uint32_t kA954 = 0x8001A954;
constexpr uint8_t kOpRes = 6;
constexpr uint8_t kSiteBefore = 20;

// The watch list and the open frame's summary.
struct ProbeState {
    uint32_t s_xprobe_watch[kMaxWatch];
    int s_xprobe_watch_n;
    bool s_xprobe_watch_env_done;
    bool s_xprobe_tripped;
    // -1 means no frame is open. The field is wider than the 32-bit frame number, so no real frame
    // can equal it.
    int64_t s_xf_frame = -1;
    uint32_t s_xf_crossings;
    uint32_t s_xf_a954;
    int32_t s_xf_depth_max;
    uint32_t s_xf_stk_max_kb;
    uint64_t s_xf_cyc_start;
    // Set at the first note that finds the mixed depth above zero, then kept across frames until a
    // reset; -1 until that happens.
    int64_t s_xf_first_depth_frame = -1;
    uint64_t s_xf_first_depth_cycle;
    // Detail sequence of the open frame's first record.
    uint64_t s_xf_first_detail;
};
ProbeState s_probe;

// Indexed by XprobeDetail::op, so kOpRes has to stay the position of RES.
constexpr char kOpNames[][8] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

uint32_t host_stack_kb() {
    return static_cast<uint32_t>(platform_stack_in_use() / 1024);
}

// Copies the open frame's totals but does not close the frame; that is left to the caller. The
// cycles run from the frame's first watched note to this push, which may come in a later frame: a
// start at 1000 and a push at 5000 give 4000.
void push_summary() {
    XprobeSummary& s = g_call_probe.g_xsum[g_call_probe.g_xsum_seq++ % XPROBE_SUMMARY_RING];
    s.frame = static_cast<uint32_t>(s_probe.s_xf_frame);
    s.crossings = s_probe.s_xf_crossings;
    s.a954 = s_probe.s_xf_a954;
    s.depth_max = s_probe.s_xf_depth_max;
    s.stack_kb_max = s_probe.s_xf_stk_max_kb;
    s.cycles = psx_get_cycle_count() - s_probe.s_xf_cyc_start;
}

// Does its work once per reset. A switch that is set replaces the threshold held so far; an unset
// one leaves the value from dirty_ram_xprobe_arm in place.
void read_thresholds_once() {
    if (g_call_probe.g_xprobe_env_done) return;
    g_call_probe.g_xprobe_env_done = 1;
    const auto take = [](const std::optional<int64_t>& value, int32_t& into) {
        if (value) into = static_cast<int32_t>(*value);
    };
    take(fenwarp_switch::PSX_XPROBE_FRAME_TRIP(), g_call_probe.g_xprobe_frame_trip);
    take(fenwarp_switch::PSX_XPROBE_STK_KB(), g_call_probe.g_xprobe_stk_kb);
    take(fenwarp_switch::PSX_XPROBE_WARMUP(), g_call_probe.g_xprobe_warmup);
}

void detail_object(PsxTextOut& out, const XprobeDetail& d, bool with_irq, bool first) {
    const char* op = d.op < (with_irq ? 6 : 7) ? kOpNames[d.op] : "?";
    out.add("%s\n        {\"f\": %u, \"cyc\": %llu, \"op\": \"%s\", \"site\": %u, "
            "\"src\": \"0x%08X\", \"tgt\": \"0x%08X\", \"ds\": \"0x%08X\", \"sp\": \"0x%08X\", "
            "\"ra\": \"0x%08X\", \"d\": %u, \"stk\": %u",
            first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle), op, d.site, d.src,
            d.tgt, d.ds, d.sp, d.ra, d.depth, d.stack_kb);
    if (with_irq) out.add(", \"ist\": \"0x%X\", \"imk\": \"0x%X\"", d.istat, d.imask);
    out.add("}");
}

// Whether the address is on the watch list as it stands, without reading the environment.
bool on_watch_list(uint32_t address) {
    // Dropping the top three bits makes the segment aliases of one physical address equal:
    // 0x8001A954 and 0xA001A954 both become 0x0001A954. The list is stored in the same masked
    // form.
    const uint32_t a = address & 0x1FFFFFFF;
    for (int i = 0; i < s_probe.s_xprobe_watch_n; ++i)
        if (s_probe.s_xprobe_watch[i] == a) return true;
    return false;
}

void freeze_counters(uint64_t* deliveries) {
    uint64_t total = 0, cooldown = 0, refused = 0;
    int32_t since_vblank = 0;
    uint8_t in_exc = 0;
    psx_get_freeze_diag(&total, &since_vblank, &in_exc, &cooldown, deliveries, &refused);
}

} // namespace

// Clears the trip flag as well, so a probe that has already tripped can trip again.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stack_kb, int32_t warmup) {
    g_call_probe.g_xprobe_frame_trip = frame_trip;
    g_call_probe.g_xprobe_stk_kb = stack_kb;
    g_call_probe.g_xprobe_warmup = warmup;
    s_probe.s_xprobe_tripped = false;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    // Marked as read even for a null text, so that g_xprobe_watch does not later replace an
    // explicit list with the one from the environment.
    s_probe.s_xprobe_watch_env_done = true;
    s_probe.s_xprobe_watch_n = 0;
    if (text == nullptr) return;
    const char* p = text;
    // Entries beyond kMaxWatch are dropped without notice; duplicates are kept and take a place
    // each.
    while (s_probe.s_xprobe_watch_n < kMaxWatch) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
            ++p;
        // Ends the list at the terminator or at the first token that does not start with a digit.
        // The test also keeps out signs, which strtoul would accept.
        if (*p < '0' || *p > '9') break;
        char* end = nullptr;
        // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is 10.
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_probe.s_xprobe_watch[s_probe.s_xprobe_watch_n++] = static_cast<uint32_t>(v) & 0x1FFFFFFF;
        p = end;
    }
}

int dirty_ram_xprobe_watch_get(int index, uint32_t* address) {
    if (index < 0 || index >= s_probe.s_xprobe_watch_n || address == nullptr) return 0;
    *address = s_probe.s_xprobe_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count() {
    return s_probe.s_xprobe_watch_n;
}

// The first use may read the environment and build a string, so code that can run in signal
// context has to call on_watch_list instead.
int g_xprobe_watch(uint32_t address) {
    if (!s_probe.s_xprobe_watch_env_done) {
        const std::optional<std::string> text = fenwarp_switch::PSX_XPROBE_WATCH();
        dirty_ram_xprobe_watch_set(text ? text->c_str() : nullptr);
    }
    return on_watch_list(address) ? 1 : 0;
}

// Each note counts as one crossing, so a call noted both before and after adds two. The steps
// depend on their order: the frame is rolled over first, then the totals and the detail record are
// updated, and the thresholds are tested last so that the tripping call is already recorded.
int dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_address, int phase) {
    if (!g_xprobe_watch(target)) return 0;
    const uint32_t frame = s_frame_count;
    const uint64_t now = psx_get_cycle_count();
    if (s_probe.s_xf_frame == static_cast<int64_t>(frame)) {
        ++s_probe.s_xf_crossings;
    } else {
        // The old totals have to be pushed before the lines below overwrite them.
        if (s_probe.s_xf_frame >= 0) push_summary();
        s_probe.s_xf_frame = frame;
        s_probe.s_xf_a954 = 0;
        s_probe.s_xf_depth_max = 0;
        s_probe.s_xf_stk_max_kb = 0;
        s_probe.s_xf_cyc_start = now;
        // The shared depth counter restarts with the frame. It is cleared before the maximum is
        // taken, so the first note of a frame records depth 0.
        g_dirty_ram.g_mixed_depth = 0;
        s_probe.s_xf_crossings = 1;
        // Taken before the sequence advances below, so it names the record this same note is about
        // to write.
        s_probe.s_xf_first_detail = g_call_probe.g_xdet_seq;
    }
    if (target == kA954) ++s_probe.s_xf_a954;
    s_probe.s_xf_depth_max = std::max(s_probe.s_xf_depth_max, g_dirty_ram.g_mixed_depth);
    if (g_dirty_ram.g_mixed_depth > 0 && s_probe.s_xf_first_depth_frame < 0) {
        s_probe.s_xf_first_depth_frame = frame;
        s_probe.s_xf_first_depth_cycle = now;
    }
    const uint32_t kb = host_stack_kb();
    s_probe.s_xf_stk_max_kb = std::max(s_probe.s_xf_stk_max_kb, kb);

    XprobeDetail& d = g_call_probe.g_xdet[g_call_probe.g_xdet_seq++ % XPROBE_DETAIL_RING];
    d.frame = frame;
    d.cycle = now;
    d.src = return_address;
    d.tgt = target;
    // Register 4 holds the first argument before the call, and register 2 the result after it.
    d.ds = ctx ? ctx->gpr[phase ? 2 : 4] : 0;
    d.sp = ctx ? ctx->gpr[29] : 0;
    d.ra = ctx ? ctx->gpr[31] : 0;
    d.stack_kb = kb;
    d.istat = i_stat;
    d.imask = i_mask;
    // The counter is signed and wider than the field: -1 is stored as 0 and 70000 as 65535.
    d.depth = static_cast<uint16_t>(std::clamp(g_dirty_ram.g_mixed_depth, 0, 65535));
    d.op = kOpRes;
    d.site = static_cast<uint8_t>(kSiteBefore + (phase ? 1 : 0));

    read_thresholds_once();
    // A threshold has to be exceeded, not just reached: with a frame trip of 100 the 101st
    // crossing halts. The tests for values above zero come first, since a negative threshold cast
    // to unsigned would become a huge limit.
    if (!s_probe.s_xprobe_tripped && static_cast<int64_t>(frame) >= g_call_probe.g_xprobe_warmup &&
        ((g_call_probe.g_xprobe_frame_trip > 0 &&
          s_probe.s_xf_crossings > static_cast<uint32_t>(g_call_probe.g_xprobe_frame_trip)) ||
         (g_call_probe.g_xprobe_stk_kb > 0 &&
          kb > static_cast<uint32_t>(g_call_probe.g_xprobe_stk_kb)))) {
        // Set before the halt so that a report made from then on shows the trip.
        s_probe.s_xprobe_tripped = true;
        psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame "
                       "crossings/host-stack over armed threshold — see xprobe rings)");
    }
    return 1;
}

int dirty_ram_xprobe_json(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    // Puts the open frame's totals so far into the summary ring, since they would otherwise be
    // absent from the report. The frame stays open and goes on counting.
    if (s_probe.s_xf_frame >= 0) push_summary();
    PsxTextOut out(buffer, size);
    // Frame fields that still hold -1 print as 4294967295.
    out.add("{\n    \"tripped\": %d,\n    \"trip_frame\": %u,\n    \"mixed_depth_now\": %d,\n"
            "    \"first_depth_frame\": %u,\n    \"first_depth_cycle\": %llu,\n"
            "    \"frame_trip\": %d,\n    \"stk_kb_trip\": %d,\n    \"warmup\": %d,\n",
            s_probe.s_xprobe_tripped ? 1 : 0, static_cast<uint32_t>(s_probe.s_xf_frame),
            g_dirty_ram.g_mixed_depth, static_cast<uint32_t>(s_probe.s_xf_first_depth_frame),
            static_cast<unsigned long long>(s_probe.s_xf_first_depth_cycle),
            g_call_probe.g_xprobe_frame_trip, g_call_probe.g_xprobe_stk_kb,
            g_call_probe.g_xprobe_warmup);

    // Sequence number of the oldest record not yet overwritten. After 16390 records it is 6,
    // because numbers 0 to 5 have had their slots reused.
    const uint64_t oldest = g_call_probe.g_xdet_seq > XPROBE_DETAIL_RING
                                ? g_call_probe.g_xdet_seq - XPROBE_DETAIL_RING
                                : 0;
    out.add("    \"watched\": [");
    bool first = true;
    for (uint64_t s = oldest; s < g_call_probe.g_xdet_seq && out.room(240); ++s) {
        const XprobeDetail& d = g_call_probe.g_xdet[s % XPROBE_DETAIL_RING];
        // The crash report asks from signal context, where the environment is not read: a
        // record exists only once the list has been.
        if (d.op != kOpRes && !on_watch_list(d.tgt)) continue;
        detail_object(out, d, false, first);
        first = false;
    }
    out.add("\n    ],\n    \"summary\": [");
    const uint64_t sum_oldest = g_call_probe.g_xsum_seq > XPROBE_SUMMARY_RING
                                    ? g_call_probe.g_xsum_seq - XPROBE_SUMMARY_RING
                                    : 0;
    first = true;
    for (uint64_t s = sum_oldest; s < g_call_probe.g_xsum_seq && out.room(160); ++s) {
        const XprobeSummary& x = g_call_probe.g_xsum[s % XPROBE_SUMMARY_RING];
        out.add("%s\n        {\"f\": %u, \"cr\": %u, \"a954\": %u, \"dmax\": %d, \"stk\": %u, "
                "\"cyc\": %llu}",
                first ? "" : ",", x.frame, x.crossings, x.a954, x.depth_max, x.stack_kb_max,
                static_cast<unsigned long long>(x.cycles));
        first = false;
    }
    out.add("\n    ],\n    \"detail\": [");
    // Starts 24 records before the newest or, with a frame open, 24 before that frame's first
    // record, to show what led up to it. With 100 records and a first detail of 90 the list starts
    // at 66.
    uint64_t from = g_call_probe.g_xdet_seq >= 24 ? g_call_probe.g_xdet_seq - 24 : 0;
    if (s_probe.s_xf_frame >= 0 && s_probe.s_xf_first_detail < g_call_probe.g_xdet_seq)
        from = s_probe.s_xf_first_detail >= 24 ? s_probe.s_xf_first_detail - 24 : 0;
    // A frame with very many calls may have overwritten its own first records, so the start is
    // moved up to what the ring still holds.
    from = std::max(from, oldest);
    first = true;
    for (uint64_t s = from; s < g_call_probe.g_xdet_seq && out.room(240); ++s) {
        detail_object(out, g_call_probe.g_xdet[s % XPROBE_DETAIL_RING], true, first);
        first = false;
    }
    out.add("\n    ]\n}\n");
    return out.length();
}

// The range is half open, so equal bounds, as after a reset, mean disarmed.
int callret_armed() {
    return g_call_probe.g_callret_lo < g_call_probe.g_callret_hi ? 1 : 0;
}

// Returns -1 for a call that is not watched, which callret_end ignores, so callers can pass the
// result on unchecked. A slot belongs to its call until CALLRET_RING further watched calls have
// begun.
int callret_begin(CPUState* ctx, uint32_t jalr_pc, uint32_t target) {
    if (!callret_armed() || jalr_pc < g_call_probe.g_callret_lo ||
        jalr_pc >= g_call_probe.g_callret_hi || ctx == nullptr)
        return -1;
    const int slot = static_cast<int>(g_call_probe.g_callret_seq++ % CALLRET_RING);
    CallRetRecord& r = g_call_probe.g_callret_ring[slot];
    // Clears what the slot's previous call left, above all its outcome, which must read 0 while
    // this call is open.
    r = CallRetRecord{};
    r.cycle = psx_get_cycle_count();
    r.frame = s_frame_count;
    r.jalr_pc = jalr_pc;
    r.target = target;
    r.sp = ctx->gpr[29];
    r.ra = ctx->gpr[31];
    r.s0 = ctx->gpr[16];
    r.s3 = ctx->gpr[19];
    r.static_hits0 = g_dispatch.process.g_dispatch_static_hits;
    r.blocks_run0 = g_dirty_ram.process.g_dirty_ram_blocks_run;
    freeze_counters(&r.deliveries0);
    return slot;
}

void callret_end(int slot, CPUState* ctx, uint32_t outcome) {
    if (slot < 0 || slot >= static_cast<int>(CALLRET_RING) || ctx == nullptr) return;
    CallRetRecord& r = g_call_probe.g_callret_ring[slot];
    r.outcome = outcome;
    r.end_pc = ctx->pc;
    r.end_ra = ctx->gpr[31];
    r.end_sp = ctx->gpr[29];
    r.end_s0 = ctx->gpr[16];
    r.end_s3 = ctx->gpr[19];
    r.end_v0 = ctx->gpr[2];
    r.call_bail = static_cast<uint32_t>(g_dispatch.g_psx_call_bail);
    r.rfe_escape_pending = static_cast<uint32_t>(g_irq_check.g_rfe_escape_pending);
    r.exc_escape_reason = static_cast<uint32_t>(g_irq_check.g_exc_escape_reason);
    r.in_exception = static_cast<uint32_t>(psx_get_in_exception());
    uint64_t deliveries = 0;
    freeze_counters(&deliveries);
    // The counters run for the whole process; subtracting the values saved at the call leaves what
    // happened during it, nested calls included.
    r.d_static_hits =
        static_cast<uint32_t>(g_dispatch.process.g_dispatch_static_hits - r.static_hits0);
    r.d_blocks_run =
        static_cast<uint32_t>(g_dirty_ram.process.g_dirty_ram_blocks_run - r.blocks_run0);
    r.d_deliveries = static_cast<uint32_t>(deliveries - r.deliveries0);
    r.func_addr = g_dispatch.g_debug_current_func_addr;
}

void psx_call_probe_reset() {
    g_call_probe.g_xprobe_frame_trip = 0;
    g_call_probe.g_xprobe_stk_kb = 0;
    g_call_probe.g_xprobe_warmup = 0;
    g_call_probe.g_xprobe_env_done = 0;
    std::fill(std::begin(g_call_probe.g_xsum), std::end(g_call_probe.g_xsum), XprobeSummary{});
    g_call_probe.g_xsum_seq = 0;
    std::fill(std::begin(g_call_probe.g_xdet), std::end(g_call_probe.g_xdet), XprobeDetail{});
    g_call_probe.g_xdet_seq = 0;
    g_call_probe.g_callret_lo = 0;
    g_call_probe.g_callret_hi = 0;
    std::fill(std::begin(g_call_probe.g_callret_ring), std::end(g_call_probe.g_callret_ring),
              CallRetRecord{});
    g_call_probe.g_callret_seq = 0;
    // Runs the member initializers again, so both frame fields return to -1 rather than 0, and the
    // watch list will be read from the environment again.
    s_probe = {};
}
