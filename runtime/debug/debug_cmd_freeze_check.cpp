// Read-only commands for a stuck or misbehaving guest: the one-shot freeze check, the watched
// word's write ring, the interrupt context ring with its per-source statistics, the GPU DMA hold
// statistics and ring, and the stack-domain and dispatch tails of the function-entry trace.
// Values the core does not keep (the asynchronous return-from-exception state, the debug pause,
// the recent-function window) are reported as 0.
#include "debug/debug_commands.h"
#include "debug/debug_freeze_diag.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "psx/trace/debug_fntrace.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interp.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_irq_diag.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_precise_slice.h"
#include "psx/core/psx_unknown_dispatch.h"
#include "psx/gpu/gpu_dma.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// The window bounds apply to a number that debug_cmd_freeze_check clamps and echoes back; its
// "hist" list is written empty whatever the window is.
constexpr int kFreezeWindowDefault = 256;
constexpr int kFreezeWindowMax = 65536;
constexpr uint32_t kD44Listed = 32;
// A soft limit: debug_cmd_d44_ring tests it before appending an entry, so the finished text can
// pass it by up to one entry and the closing brackets.
constexpr size_t kD44TextMax = 7936;
constexpr int kIrqCtxDefault = 128;
constexpr int kHoldDefault = 256;
constexpr int kTailDefault = 64;
// The *EntryBytes values are the room set aside for one formatted entry, and the *FixedBytes
// values cover the head and tail of the reply. Adding a key to an entry's format string means
// raising its value too, or RingText::full will judge the remaining room by too small a figure.
constexpr size_t kIrqCtxEntryBytes = 480;
constexpr size_t kIrqCtxFixedBytes = 512;
constexpr size_t kHoldEntryBytes = 260;
constexpr size_t kSpEntryBytes = 200;
constexpr size_t kDispEntryBytes = 130;
constexpr size_t kRingFixedBytes = 256;
// Indexed by interrupt source number, in step with src_deliveries and src_cycles in
// debug_cmd_irq_exc_stats. The first eleven names follow the bit order of the PlayStation's I_STAT
// register, so reordering a name would put counts under the wrong source. The width of 9 is
// "lightpen" plus its terminator.
constexpr char kIrqSourceNames[kPsxIrqSourceCount][9] = {"vblank", "gpu",  "cdrom",    "dma",
                                                         "tmr0",   "tmr1", "tmr2",     "sio0",
                                                         "sio1",   "spu",  "lightpen", "sw"};

// The sequence numbers a ring dump walks: the newest n of `total`, oldest first.
struct Walk {
    // The range is half open: first is included, end is not, and first == end means nothing to
    // list.
    uint64_t first;
    uint64_t end;
};

// Taking the smallest of the three numbers keeps the walk within what was asked for, what was ever
// recorded and what the ring still holds. With total 1000, requested 64 and ring size 256 the walk
// is 936 up to 1000; with total 10 it is 0 up to 10. Since n never exceeds total, the unsigned
// subtraction cannot wrap.
Walk newest(uint64_t total, uint64_t requested, uint64_t ring_size) {
    const uint64_t n = std::min({requested, total, ring_size});
    return Walk{total - n, total};
}

// The frame filter of the interrupt-context and hold rings: a bound below 0 is no bound.
bool frame_in(uint32_t frame, int lo, int hi) {
    // Both bounds are inclusive, so lo 100 and hi 100 keep frame 100 alone, and lo above hi keeps
    // nothing. The sign test has to come before the cast: -1 as an unsigned value is 0xFFFFFFFF,
    // and as a lower bound it would reject nearly all frames.
    return !(lo >= 0 && frame < static_cast<uint32_t>(lo)) &&
           !(hi >= 0 && frame > static_cast<uint32_t>(hi));
}

// A ring reply in one allocated text of `room` bytes: entries stop once it would be passed.
class RingText {
  public:
    explicit RingText(size_t room) : room_(room) {}
    // Reserves the whole room up front and turns std::bad_alloc into false, so that a handler can
    // answer "oom" instead of letting the exception leave the command. Handlers call it before
    // they write into text().
    bool allocate() {
        try {
            text_.reserve(room_);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    std::string& text() { return text_; }
    // Asks whether one more entry of the estimated size would pass the room. For two hold records
    // the room is 260 * 2 + 256 = 776, so a new entry starts only while the text is at most 516
    // bytes long. Handlers append the closing brackets after the loop, so a list cut short here
    // still ends as complete JSON.
    bool full(size_t entry_bytes) const { return text_.size() + entry_bytes > room_; }

  private:
    size_t room_;
    std::string text_;
};

} // namespace

// Collects its values first and then builds one JSON object in five appends, sent as a single
// line. Each of the first four fragments ends in a comma and the last one closes the object, so a
// fragment that is moved or added must keep that pattern.
void debug_cmd_freeze_check(int id, const char* line) {
    const int window =
        debug_clamp(json_get_int(line, "window", kFreezeWindowDefault), 1, kFreezeWindowMax);
    // Part of the reply comes from this snapshot, but i_stat, i_mask and the dirty-RAM,
    // interpreter, dispatch and slice counters are read from their globals while the text is being
    // formatted.
    const FreezeDiag d = freeze_diag_now();
    uint32_t sio_irq_write = 0;
    // The returned total is what the reply uses; the ring pointer is not asked for, and the write
    // position is received but not printed.
    const uint32_t sio_irq_total = sio_get_irq_ring(nullptr, &sio_irq_write);
    const PsxPcZeroRecord pz = psx_pczero_record();
    const PsxExceptionStats st = psx_get_exception_stats();
    std::string out;
    // Several keys differ from the fields behind them: "dispatch_count" is checks_since_vblank,
    // "exception_entries" is deliveries and "exception_reentry_blocks" is refused_nested. The
    // cooldown goes through freeze_diag_saturate_int because it is printed with %d.
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
                 "\"total_checks\":%llu,\"dispatch_count\":%d,\"in_exception\":%u,"
                 "\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
                 "\"exception_reentry_blocks\":%llu,",
                 id, g_dispatch.g_debug_current_func_addr, g_debug_last_store_pc,
                 static_cast<unsigned long long>(d.total_checks), d.checks_since_vblank,
                 d.in_exception, freeze_diag_saturate_int(d.cooldown_left),
                 static_cast<unsigned long long>(d.deliveries),
                 static_cast<unsigned long long>(d.refused_nested));
    // The two bare 0u arguments fill "async_rfe_resume_pc" and "reach_async", which therefore read
    // "0x00000000". Taking one out without its conversion would shift the arguments that follow it
    // to the wrong keys.
    text_appendf(out,
                 "\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
                 "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\","
                 "\"i_mask\":\"0x%08X\",\"async_rfe_resume_pc\":\"0x%08X\","
                 "\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":0,\"async_rfe_fire\":%llu,"
                 "\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\",",
                 d.sio_irq_pending, d.sio_irq_countdown, d.sio_stat, d.sio_ctrl, d.sio_card_active,
                 i_stat, i_mask, 0u, g_dirty_ram.g_dirty_safe_resume_pc,
                 static_cast<unsigned long long>(g_dirty_ram.process.g_async_rfe_fire_count),
                 static_cast<unsigned long long>(g_dirty_ram.process.g_sentinel_reach_dirty),
                 static_cast<unsigned long long>(g_unknown_dispatch.g_sentinel_reach_traps), 0u);
    // The abort counter comes from g_interp, while the other dirty-RAM counters here come from
    // g_dirty_ram.process. "fn_entry_total" is a literal 0 inside the format string and has no
    // argument.
    text_appendf(
        out,
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,"
        "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\","
        "\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\","
        "\"slice_entry_deliverable\":%d,\"fn_entry_total\":0,\"sio_irq_total\":%u,",
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_blocks_run),
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insns_run),
        static_cast<unsigned long long>(g_interp.g_dirty_ram_aborts),
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_guard_yields),
        static_cast<unsigned long long>(g_precise_slices.stats.g_slice_fired),
        static_cast<unsigned long long>(g_precise_slices.stats.g_slice_irq_taken),
        g_precise_slices.stats.g_slice_last_block, g_precise_slices.stats.g_slice_last_first_pc,
        g_precise_slices.stats.g_slice_last_first_insn,
        g_precise_slices.stats.g_slice_last_committed, g_precise_slices.stats.g_slice_last_istat,
        g_precise_slices.stats.g_slice_last_imask, g_precise_slices.stats.g_slice_last_sr,
        g_precise_slices.stats.g_slice_entry_deliverable, sio_irq_total);
    // The pause, step, run-to and client keys are literals in the format string, so a client still
    // finds them in the reply. The frame and cycle counts are cast because %llu needs exactly
    // unsigned long long.
    text_appendf(out,
                 "\"sio_byte_seq\":%u,\"mc_max_state\":%u,\"mc_aborts\":%u,\"mc_read_done\":%u,"
                 "\"tx_writes\":%u,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,"
                 "\"step_count\":0,\"run_to\":0,\"client_connected\":0,\"window\":%d,"
                 "\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
                 "\"recent_total\":0,",
                 sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(),
                 sio_get_mc_read_done(), sio_get_tx_writes(),
                 static_cast<unsigned long long>(psx_get_cycle_count()),
                 static_cast<unsigned long long>(s_frame_count), window, 0u, 0u);
    // The pczero values come from the record pz and the nestgate counters from the exception
    // statistics st, both taken at the top of the function. This fragment ends with the empty
    // "hist" list and the brace that closes the reply.
    text_appendf(out,
                 "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
                 "\"pczero_in_exc\":%d,\"pczero_async_rfe\":\"0x%08X\","
                 "\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                 "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,"
                 "\"hist\":[]}",
                 static_cast<unsigned long long>(pz.count), pz.addr, pz.ra, pz.in_exception, 0u,
                 pz.dirty_safe_resume_pc, static_cast<unsigned long long>(st.nestgate_depth),
                 static_cast<unsigned long long>(st.nestgate_rfepend),
                 static_cast<unsigned long long>(st.nestgate_escreason),
                 static_cast<unsigned long long>(st.nestgate_iec));
    debug_server_send_line(out.c_str());
}

// Takes no arguments and lists up to 32 of the newest records, oldest first. "total" is the
// running sequence number, so it keeps growing after the ring has started to overwrite old
// records.
void debug_cmd_d44_ring(int id, const char*) {
    const Walk w = newest(g_memory_bus.process.g_d44_seq, kD44Listed,
                          std::size(g_memory_bus.process.g_d44_ring));
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(g_memory_bus.process.g_d44_seq));
    // No record is filtered out here, so comparing seq with w.first is enough to place the commas.
    for (uint64_t seq = w.first; seq < w.end && out.size() < kD44TextMax; ++seq) {
        // A sequence number maps to its slot by the remainder. Taking the divisor from the array
        // itself keeps this index and the walk's limit in step if the ring is resized.
        const D44Record& r =
            g_memory_bus.process.g_d44_ring[seq % std::size(g_memory_bus.process.g_d44_ring)];
        text_appendf(
            out,
            "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\","
            "\"store_pc\":\"0x%08X\",\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\","
            "\"dma_bcr\":\"0x%08X\"}",
            seq == w.first ? "" : ",", static_cast<unsigned long long>(r.seq), r.frame, r.old_value,
            r.new_value, r.store_pc, static_cast<int>(r.dma_depth), static_cast<int>(r.dma_channel),
            r.dma_madr, r.dma_bcr);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_irqctx_ring(int id, const char* line) {
    // The upper bound limits the memory as well as the list, because the text room below is
    // computed from count. The default of 128 gives 480 * 128 + 512 = 61952 bytes.
    const int count = debug_clamp(json_get_int(line, "count", kIrqCtxDefault), 1,
                                  static_cast<int>(PSX_IRQCTX_RING_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    // The walk is fixed before the frame filter runs, so the filter picks among the newest count
    // records and does not search further back. With 1000 records and count 128, sequences 872 to
    // 999 are examined, and a frame recorded earlier yields an empty list.
    const Walk w =
        newest(g_irq_diag.g_irqctx_seq, static_cast<uint64_t>(count), PSX_IRQCTX_RING_SIZE);
    RingText reply(kIrqCtxEntryBytes * static_cast<size_t>(count) + kIrqCtxFixedBytes);
    if (!reply.allocate()) return send_error(id, "oom");
    std::string& out = reply.text();
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(g_irq_diag.g_irqctx_seq));
    // Counts the entries written. It also decides the comma, since the first record of the walk
    // may be filtered out and comparing with w.first would then leave a stray comma at the head of
    // the list.
    int emitted = 0;
    for (uint64_t seq = w.first; seq < w.end && !reply.full(kIrqCtxEntryBytes); ++seq) {
        const IrqCtxRecord& r = g_irq_diag.g_irqctx_ring[seq % PSX_IRQCTX_RING_SIZE];
        if (!frame_in(r.frame, lo, hi)) continue;
        // The arguments must follow the keys, whose names often differ from the fields: "d44" is
        // game_word, "take_pc" is resume_candidate, "real_epc" is epc, "redirects" is
        // state_restores, and the "_saved" values are the registers' _entry fields.
        text_appendf(out,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\","
                     "\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\","
                     "\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\","
                     "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,"
                     "\"restored\":%u,\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\","
                     "\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\","
                     "\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
                     "\"pump_site\":%u,\"exit_cycle\":%llu}",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle_entry), r.frame, r.vblank_pending,
                     r.game_word, r.cdrom_dma_active, static_cast<int>(r.dma_exec_depth), r.sr,
                     r.istat, r.imask, r.resume_candidate, r.epc, r.exit_pc, r.escape_reason,
                     r.same_thread, r.restored, r.v0_exit, r.v0_entry, r.v1_exit, r.v1_entry,
                     r.ra_exit, r.ra_entry, r.state_restores, r.sp_entry, r.pump_site,
                     static_cast<unsigned long long>(r.cycle_exit));
        ++emitted;
    }
    text_appendf(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

// "deliveries" is the context ring's sequence counter, the same number debug_cmd_irqctx_ring
// reports as "total", while the exits, cycles and per-source figures come from the exception
// statistics.
void debug_cmd_irq_exc_stats(int id, const char*) {
    const PsxExceptionStats st = psx_get_exception_stats();
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,"
                 "\"exits\":%llu,\"exc_cycles\":%llu,\"src\":{",
                 id, static_cast<unsigned long long>(psx_get_cycle_count()),
                 static_cast<unsigned long long>(s_frame_count),
                 static_cast<unsigned long long>(g_irq_diag.g_irqctx_seq),
                 static_cast<unsigned long long>(st.exits),
                 static_cast<unsigned long long>(st.cycles));
    // Sources with a count of zero are written too, so the reply has the same set of keys each
    // time.
    for (int i = 0; i < kPsxIrqSourceCount; ++i)
        text_appendf(out, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", kIrqSourceNames[i],
                     static_cast<unsigned long long>(st.src_deliveries[i]),
                     static_cast<unsigned long long>(st.src_cycles[i]));
    out += "}}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_dma_hold_stats(int id, const char*) {
    // Zeroed first, so a field that the query leaves alone is reported as 0.
    GpuHoldStats h{};
    uint64_t next = 0;
    dma_debug_get_gpu_hold(&h, &next);
    uint64_t nodes = 0, words = 0;
    dma_debug_host_draw(&nodes, &words);
    // Mind the shifted names: "words" prints h.steps and "steps" prints h.iterations.
    // debug_cmd_dma_hold_ring pairs its keys and fields in the same way, so the two replies can be
    // compared.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,"
        "\"held_cycles\":%llu,\"host_us\":%llu,\"words\":%llu,\"steps\":%llu,"
        "\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu,"
        "\"host_draw_nodes\":%llu,\"host_draw_words\":%llu}",
        id, static_cast<unsigned long long>(s_frame_count),
        static_cast<unsigned long long>(h.holds), static_cast<unsigned long long>(h.cycles),
        static_cast<unsigned long long>(h.micros), static_cast<unsigned long long>(h.steps),
        static_cast<unsigned long long>(h.iterations),
        static_cast<unsigned long long>(h.exception_holds),
        static_cast<unsigned long long>(h.exception_cycles),
        static_cast<unsigned long long>(h.exception_micros), static_cast<unsigned long long>(nodes),
        static_cast<unsigned long long>(words));
}

void debug_cmd_dma_hold_ring(int id, const char* line) {
    // Raising the count to at least 1 matters for the cast below: a negative int would become a
    // huge uint64_t and select the whole ring. No upper bound is needed, as newest() caps the walk
    // at the ring size.
    const int count = std::max(json_get_int(line, "count", kHoldDefault), 1);
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    GpuHoldStats h{};
    uint64_t total = 0;
    const GpuHoldRecord* ring = dma_debug_get_gpu_hold(&h, &total);
    const Walk w = newest(total, static_cast<uint64_t>(count), kGpuHoldRingSize);
    // The room follows the length of the walk, not the requested count, so a huge count does not
    // ask for more memory than the held records need.
    RingText reply(kHoldEntryBytes * static_cast<size_t>(w.end - w.first) + kRingFixedBytes);
    if (!reply.allocate()) return send_error(id, "oom");
    std::string& out = reply.text();
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total));
    int emitted = 0;
    // Testing the pointer in the loop condition makes a null ring give an empty but complete list,
    // with "total" still reported.
    for (uint64_t seq = w.first; ring != nullptr && seq < w.end && !reply.full(kHoldEntryBytes);
         ++seq) {
        const GpuHoldRecord& r = ring[seq % kGpuHoldRingSize];
        if (!frame_in(r.frame, lo, hi)) continue;
        text_appendf(out,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,"
                     "\"steps\":%u,\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\","
                     "\"in_exc\":%u,\"still_active\":%u}",
                     emitted ? "," : "", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.start_cycle), r.frame, r.cycles, r.steps,
                     r.iterations, r.micros, r.store_pc, r.madr, r.in_exception, r.walk_active);
        ++emitted;
    }
    text_appendf(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out.c_str());
}

// Has no frame filter, so the walk is listed as it stands. With the default count and at least 64
// records held, the room is 200 * 64 + 256 = 13056 bytes.
void debug_cmd_sp_ring(int id, const char* line) {
    const int count = std::max(json_get_int(line, "count", kTailDefault), 1);
    const Walk w =
        newest(g_fntrace.stats.g_spdom_seq, static_cast<uint64_t>(count), FNTRACE_SPDOM_SIZE);
    RingText reply(kSpEntryBytes * static_cast<size_t>(w.end - w.first) + kRingFixedBytes);
    if (!reply.allocate()) return send_error(id, "oom");
    std::string& out = reply.text();
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(g_fntrace.stats.g_spdom_seq));
    for (uint64_t seq = w.first; seq < w.end && !reply.full(kSpEntryBytes); ++seq) {
        const SpDomEntry& r = g_fntrace.stats.g_spdom_ring[seq % FNTRACE_SPDOM_SIZE];
        text_appendf(out,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\","
                     "\"new_sp\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"tcb\":\"0x%08X\"}",
                     seq == w.first ? "" : ",", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle), r.frame, r.prev_sp, r.new_sp,
                     r.target, r.ra, r.tcb);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_disp_ring(int id, const char* line) {
    const int count = std::max(json_get_int(line, "count", kTailDefault), 1);
    const Walk w = newest(g_fntrace.stats.g_disp_tail_seq, static_cast<uint64_t>(count),
                          FNTRACE_DISP_TAIL_SIZE);
    RingText reply(kDispEntryBytes * static_cast<size_t>(w.end - w.first) + kRingFixedBytes);
    if (!reply.allocate()) return send_error(id, "oom");
    std::string& out = reply.text();
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(g_fntrace.stats.g_disp_tail_seq));
    for (uint64_t seq = w.first; seq < w.end && !reply.full(kDispEntryBytes); ++seq) {
        // The entry is fetched by sequence number through fntrace_tail_entry instead of by
        // indexing a ring here, and the "seq" in the reply is the loop's own number.
        const DispatchTailEntry r = fntrace_tail_entry(seq);
        text_appendf(out,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"sp\":\"0x%08X\"}",
                     seq == w.first ? "" : ",", static_cast<unsigned long long>(seq),
                     static_cast<unsigned long long>(r.cycle), r.target, r.ra, r.sp);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}
