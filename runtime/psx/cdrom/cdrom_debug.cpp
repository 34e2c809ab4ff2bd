// The drive's diagnostic rings, counters, timing statistics and the netplay bisect lines.
// Recording never allocates and never changes what the drive does.
#include "psx/cdrom/cdrom_debug.h"
#include "platform/platform_clock.h"
#include "platform/platform_pages.h"
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/psx_netplay.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A run of identical register reads taken up at once, kept as one entry until someone reads the
// ring: a wait loop's runs are mostly overwritten by newer records before anyone looks, so
// writing each of their records at once would be work nobody sees.
struct CdromTraceRun {
    // The model carries what is common to the whole run. write_run copies it into each slot and
    // then changes only the sequence number and, while a response is pending, the time left to it.
    CdromTraceRecord model; // its seq is the run's first
    // Read number k of the run, counted from 0, took place at first_cycle + k * period, so no time
    // has to be stored per read.
    uint64_t count, first_cycle, period;
    uint64_t pending_due; // when the drive's pending response was due at the reads
};
// Runs kept at once; the oldest is written into the ring when one more comes.
constexpr uint32_t kCdromTraceRuns = 1024;

// Diagnostics: the rings (on the heap, taken while the program starts) and their positions, the
// timing record and the probe counters.
struct CdromDebugRecord {
    // The ring pointers are const: clearing a ring zeroes its memory in place, so a pointer handed
    // out by a getter keeps pointing at the same ring.
    CdromTraceRecord* const s_trace =
        heap_table_startup<CdromTraceRecord>(kCdromTraceEntries, "CD-ROM trace");
    // Counts every record since the last clear, including those still held only as runs. The ring
    // itself can therefore lag behind this number until cdrom_debug_get_trace writes the runs out.
    uint64_t s_trace_seq = 0;
    CdromTraceRun* const s_trace_runs =
        heap_table_startup<CdromTraceRun>(kCdromTraceRuns, "CD-ROM trace runs");
    // Both only grow until the trace is cleared, and a run's place is its number modulo
    // kCdromTraceRuns. End minus first is the number of runs held, from 0 to 1024; equal values
    // mean none.
    uint64_t s_runs_first = 0, s_runs_end = 0; // the runs kept, oldest first
    CdromCommandRecord* const s_commands =
        heap_table_startup<CdromCommandRecord>(kCdromHistoryEntries, "CD-ROM command history");
    uint64_t s_command_seq = 0;
    CdromSectorRecord* const s_sectors =
        heap_table_startup<CdromSectorRecord>(kCdromHistoryEntries, "CD-ROM sector history");
    uint64_t s_sector_seq = 0;
    CdromTimingRecord s_timing[kCdromTimingEntries];
    uint64_t s_timing_total = 0;
    CdromReadBurst s_bursts[kCdromBurstEntries];
    uint64_t s_burst_count = 0;

    // Indexed by the kind of delay, in the order the JSON prints them: 0 read start, 1 pause, 2
    // seek, 3 motor, 4 stop. The arrays have no initialiser and start at zero because the record
    // is a global object.
    uint64_t s_probe_count[5];
    uint64_t s_probe_cycles[5];
    // First timing sequence number that belongs to the current statistics window.
    // cdrom_timing_reset moves this mark instead of emptying the ring.
    uint64_t s_timing_reset_seq = 0;
    uint64_t s_timing_stream_starts = 0;
    uint64_t s_timing_reset_cycle = 0;
    // The sector whose interrupt was armed last, or -1 before the first one; timing_slot turns -1
    // into a null pointer.
    int64_t s_timing_irq_seq = -1;
};
CdromDebugRecord g_cdrom_debug;

using cdrom_internal::Drive;
using cdrom_internal::g_cd;

// The drive's register bytes and the trace record's copies of them lie in the same order.
constexpr size_t kRegisterBytes = 6;
// fill_trace_record copies all six registers with one memcpy that starts at index_reg. Putting a
// field between them or reordering them in Drive would mix up the recorded values, so it must fail
// to build here.
static_assert(offsetof(Drive, stat_reg) == offsetof(Drive, index_reg) + 1 &&
              offsetof(Drive, request_reg) == offsetof(Drive, index_reg) + 2 &&
              offsetof(Drive, irq_enable) == offsetof(Drive, index_reg) + 3 &&
              offsetof(Drive, irq_flag) == offsetof(Drive, index_reg) + 4 &&
              offsetof(Drive, mode_reg) == offsetof(Drive, index_reg) + kRegisterBytes - 1);
// The same check for the destination: the copy starts at index and runs on through mode.
static_assert(offsetof(CdromTraceRecord, stat) == offsetof(CdromTraceRecord, index) + 1 &&
              offsetof(CdromTraceRecord, request) == offsetof(CdromTraceRecord, index) + 2 &&
              offsetof(CdromTraceRecord, irq_enable) == offsetof(CdromTraceRecord, index) + 3 &&
              offsetof(CdromTraceRecord, irq_flag) == offsetof(CdromTraceRecord, index) + 4 &&
              offsetof(CdromTraceRecord, mode) ==
                  offsetof(CdromTraceRecord, index) + kRegisterBytes - 1);

// Cycles left until DUE as seen at cycle T. A DUE of 0 means nothing is scheduled and gives 0, as
// does a time already reached. The difference is capped so that it fits the signed result: due
// 1500 at cycle 1000 gives 500.
int32_t cycles_until_from(uint64_t due, uint64_t t) {
    if (due == 0 || due <= t) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(due - t, 0x7FFFFFFF));
}

int32_t cycles_until(uint64_t due) {
    return cycles_until_from(due, cdrom_internal::now());
}

// Finds the record of sector SEQ, or null if it was never opened or has been overwritten. With
// 9000 sectors recorded, 5000 is still in slot 904, but slot 4000 now holds 8096, so asking for
// 4000 gives null.
CdromTimingRecord* timing_slot(int64_t seq) {
    // The total has to be checked first: an unused slot is all zero and would otherwise pass for
    // sequence 0.
    if (seq < 0 || static_cast<uint64_t>(seq) >= g_cdrom_debug.s_timing_total) return nullptr;
    CdromTimingRecord& r = g_cdrom_debug.s_timing[static_cast<uint64_t>(seq) % kCdromTimingEntries];
    return r.seq == static_cast<uint64_t>(seq) ? &r : nullptr;
}

} // namespace

namespace cdrom_internal {

namespace {

// Fills everything except seq, which the caller sets. The drive's state is taken as it is at the
// moment of the call, so the caller decides whether a record shows it before or after a register
// access.
void fill_trace_record(CdromTraceRecord& r, char kind, uint32_t address, uint32_t value,
                       uint8_t width) {
    r.addr = address;
    r.val = value;
    r.func = g_dispatch.g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.frame = host_frame();
    r.i_stat = i_stat;
    r.kind = kind;
    r.w = width;
    // Reads and writes past the first member on purpose; the layout checks above make the six
    // bytes line up.
    std::memcpy(&r.index, &g_cd.index_reg, kRegisterBytes);
    r.param = static_cast<uint8_t>(g_cd.param_count);
    r.resp_read = static_cast<uint8_t>(g_cd.response_read);
    r.resp_count = static_cast<uint8_t>(g_cd.response_count);
    r.sector_avail = fifo_has_unread();
    r.pending_cmd = g_cd.pending.cmd;
    r.pending = static_cast<uint8_t>(g_cd.pending.active);
    r.reading = static_cast<uint8_t>(g_cd.reading);
    r.read_cmd = g_cd.read_cmd;
    r.sector_pos = g_cd.fifo.mark;
    r.sector_size = g_cd.fifo.size;
    // The due time counts only while a response is active; otherwise the field is 0.
    r.pending_delay = g_cd.pending.active ? cycles_until(g_cd.pending.due) : 0;
    r.read_delay = g_cd.read_delay;
}

// The oldest sequence number the ring still holds once it has recorded up to TOTAL.
uint64_t oldest_kept(uint64_t total) {
    // With 70000 recorded this gives 4464; with 100 recorded the minimum takes the whole total and
    // gives 0, so the subtraction cannot wrap below zero.
    return total - std::min<uint64_t>(total, kCdromTraceEntries);
}

// Writes what the ring still holds of RUN. Only the newest records of the ring survive; the
// drive's state is the same in every one, and only the time left to its pending response moves
// from one to the next.
void write_run(const CdromTraceRun& run) {
    const uint64_t end = run.model.seq + run.count;
    // Starting at the oldest kept number does two things. A run longer than the ring costs at most
    // 65536 writes, and a run written late cannot put old records over newer ones that already use
    // the same slots. If the whole run is too old, the loop body does not execute.
    for (uint64_t seq = std::max(run.model.seq, oldest_kept(g_cdrom_debug.s_trace_seq)); seq < end;
         ++seq) {
        CdromTraceRecord& r = g_cdrom_debug.s_trace[seq % kCdromTraceEntries];
        r = run.model;
        r.seq = seq;
        // The time left is worked out again for each read from the absolute due cycle. With
        // first_cycle 1000, period 10 and due 1500, the third record was read at 1020 and gets
        // 480.
        if (r.pending)
            r.pending_delay = cycles_until_from(
                run.pending_due, run.first_cycle + (seq - run.model.seq) * run.period);
    }
}

// Forgets the runs that newer records will have overwritten once the ring has recorded up to TOTAL.
void drop_overwritten_runs(uint64_t total) {
    // Runs are kept in sequence order, so the loop can stop at the first one that still has a
    // record in range. A run of records 0 to 99 is dropped once the total reaches 65636, when the
    // oldest kept number is 100.
    const uint64_t oldest = oldest_kept(total);
    while (g_cdrom_debug.s_runs_first != g_cdrom_debug.s_runs_end) {
        const CdromTraceRun& run =
            g_cdrom_debug.s_trace_runs[g_cdrom_debug.s_runs_first % kCdromTraceRuns];
        if (run.model.seq + run.count > oldest) break;
        ++g_cdrom_debug.s_runs_first;
    }
}

} // namespace

// Writes a single record straight into the ring, even while older runs are still waiting. That
// keeps the order right, since a record's slot depends only on its sequence number.
void trace_cdrom(char kind, uint32_t address, uint32_t value, uint8_t width) {
    CdromTraceRecord& r = g_cdrom_debug.s_trace[g_cdrom_debug.s_trace_seq % kCdromTraceEntries];
    r.seq = g_cdrom_debug.s_trace_seq++;
    fill_trace_record(r, kind, address, value, width);
}

// Records N identical reads as one run, so the cost does not grow with N. The drive's state is
// sampled once, so it must have stayed the same for all N reads, apart from the time left to a
// pending response.
void trace_cdrom_repeat(char kind, uint32_t address, uint32_t value, uint8_t width, uint64_t n,
                        uint64_t first_cycle, uint64_t period) {
    // An empty run would take up a place without owning any sequence number.
    if (n == 0) return;
    // Done before the check for a free place, so that runs the new one will push out of the ring
    // are discarded rather than written for nothing.
    drop_overwritten_runs(g_cdrom_debug.s_trace_seq + n);
    if (g_cdrom_debug.s_runs_end - g_cdrom_debug.s_runs_first == kCdromTraceRuns)
        write_run(g_cdrom_debug.s_trace_runs[g_cdrom_debug.s_runs_first++ % kCdromTraceRuns]);
    CdromTraceRun& run = g_cdrom_debug.s_trace_runs[g_cdrom_debug.s_runs_end++ % kCdromTraceRuns];
    run.model = CdromTraceRecord{};
    fill_trace_record(run.model, kind, address, value, width);
    // The run reserves its numbers now, though its records are written later. At sequence 500 with
    // N = 300 it owns 500 to 799, and advancing the counter below gives the next record 800.
    run.model.seq = g_cdrom_debug.s_trace_seq;
    run.count = n;
    run.first_cycle = first_cycle;
    run.period = period;
    run.pending_due = g_cd.pending.due;
    g_cdrom_debug.s_trace_seq += n;
}

// Adds one event to the command history together with the drive's state at that moment. PARAMS may
// be null, in which case the parameter bytes stay zero.
void record_command_history(char kind, uint8_t command, const uint8_t* params, int count) {
    CdromCommandRecord& r =
        g_cdrom_debug.s_commands[g_cdrom_debug.s_command_seq % kCdromHistoryEntries];
    // The slot may hold an older record; without clearing it, bytes beyond the new parameter and
    // response counts would show old data.
    std::memset(&r, 0, sizeof r);
    r.seq = g_cdrom_debug.s_command_seq++;
    r.cycle = now();
    r.frame = host_frame();
    r.func = g_dispatch.g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.cmd = command;
    // The record has room for 16 parameter bytes, so the count is limited before it is used as a
    // copy length; a negative count becomes 0.
    const int n = std::clamp(count, 0, 16);
    r.param_count = static_cast<uint8_t>(n);
    if (params && n > 0) std::memcpy(r.params, params, static_cast<size_t>(n));
    r.stat = g_cd.stat_reg;
    r.request = g_cd.request_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.mode = g_cd.mode_reg;
    r.seek_msf[0] = g_cd.seek_min;
    r.seek_msf[1] = g_cd.seek_sec;
    r.seek_msf[2] = g_cd.seek_sect;
    r.read_msf[0] = static_cast<uint8_t>(g_cd.read_min);
    r.read_msf[1] = static_cast<uint8_t>(g_cd.read_sec);
    r.read_msf[2] = static_cast<uint8_t>(g_cd.read_sect);
    r.read_cmd = g_cd.read_cmd;
    r.reading = g_cd.reading != 0;
    r.pending_cmd = g_cd.pending.cmd;
    r.pending = g_cd.pending.active != 0;
    r.queued_cmd = g_cd.queued_cmd.cmd;
    r.queued = g_cd.queued_cmd.queued != 0;
    // The response is copied from the start of the FIFO, so bytes the program has already read are
    // in the record too.
    const int rc = std::clamp(g_cd.response_count, 0, 16);
    r.response_count = static_cast<uint8_t>(rc);
    std::memcpy(r.response, g_cd.response_fifo, static_cast<size_t>(rc));
}

// SUB must hold eight bytes, in the order in which they are taken apart below, from the raw mode
// to the skip reason.
void record_sector(int32_t lba, const uint8_t* bytes, int32_t length, const uint8_t sub[8]) {
    CdromSectorRecord& r =
        g_cdrom_debug.s_sectors[g_cdrom_debug.s_sector_seq % kCdromHistoryEntries];
    std::memset(&r, 0, sizeof r);
    r.seq = g_cdrom_debug.s_sector_seq++;
    r.lba = lba;
    // The full length is kept here, while bytes_len counts only the stored beginning: a 2048-byte
    // sector has size 2048 and bytes_len 128.
    r.size = length;
    r.frame = host_frame();
    r.mode = g_cd.mode_reg;
    r.have_raw = g_cd.last_sector_have_raw;
    r.raw_mode = sub[0];
    r.xa_file = sub[1];
    r.xa_channel = sub[2];
    r.xa_submode = sub[3];
    r.xa_coding = sub[4];
    r.data_delivered = sub[5];
    r.xa_audio_delivered = sub[6];
    r.skip_reason = sub[7];
    const int32_t n = std::clamp(length, 0, 128);
    r.bytes_len = static_cast<uint16_t>(n);
    if (bytes && n > 0) std::memcpy(r.bytes, bytes, static_cast<size_t>(n));
}

// Opens the timing record of a sector and returns its sequence number, which the caller passes to
// cd_timing_flag and cd_timing_arm_irq to add to the same record later.
int64_t cd_timing_begin_sector(int32_t lba) {
    CdromTimingRecord& r =
        g_cdrom_debug.s_timing[g_cdrom_debug.s_timing_total % kCdromTimingEntries];
    r = CdromTimingRecord{};
    r.seq = g_cdrom_debug.s_timing_total;
    // Without a scheduled time the current cycle stands in, so such a sector counts as on time
    // instead of late by the whole cycle count.
    r.due = g_cd.timing_next_due != 0 ? g_cd.timing_next_due : now();
    r.buffer = now();
    r.frame = host_frame();
    r.lba = lba;
    return static_cast<int64_t>(g_cdrom_debug.s_timing_total++);
}

// Does nothing if the record has already been overwritten, so a sequence number held for too long
// cannot mark another sector.
void cd_timing_flag(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_slot(seq)) r->flags |= flags;
}

void cd_timing_arm_irq(int64_t seq) {
    if (CdromTimingRecord* r = timing_slot(seq)) {
        r->flags |= 0x10;
        r->irq_arm = now();
        // cd_timing_mark_intc takes no argument and finds its record through this number. Arming
        // another sector first moves the mark to that one.
        g_cdrom_debug.s_timing_irq_seq = seq;
    }
}

// Stamps the cycle at which the armed sector's interrupt became visible. Bit 0x20 makes the first
// call count; later calls for the same sector leave the time alone.
void cd_timing_mark_intc() {
    CdromTimingRecord* r = timing_slot(g_cdrom_debug.s_timing_irq_seq);
    if (r && !(r->flags & 0x20)) {
        r->flags |= 0x20;
        r->intc = now();
    }
}

// Adds one sector to the newest burst, or opens a new burst when the last sector is too long ago.
void burst_note_sector() {
    const uint32_t frame = host_frame();
    const uint64_t ms = platform_clock_ms();
    CdromReadBurst* b = nullptr;
    if (g_cdrom_debug.s_burst_count > 0) {
        CdromReadBurst& last =
            g_cdrom_debug.s_bursts[(g_cdrom_debug.s_burst_count - 1) % kCdromBurstEntries];
        // A gap of up to 30 frames stays within the burst. If the last sector came in frame 100,
        // one in frame 130 still joins it and one in frame 131 starts a new burst.
        if (last.end_frame + 30 >= frame) {
            last.end_frame = frame;
            last.end_ms = ms;
            ++last.sectors;
            b = &last;
        }
    }
    if (!b) {
        // Counted before the slot is chosen, so the newest burst is at count - 1 here as in the
        // other functions.
        ++g_cdrom_debug.s_burst_count;
        b = &g_cdrom_debug.s_bursts[(g_cdrom_debug.s_burst_count - 1) % kCdromBurstEntries];
        *b = CdromReadBurst{frame, frame, ms, ms, 1, 0, 0};
    }
    // Rewritten for every sector, so a burst shows the speed at its latest sector. A divisor of 0
    // marks the warm route.
    b->rate = warm_route_burst_rate();
    b->divisor = warm_route_active() ? 0 : static_cast<uint32_t>(g_cd.g_disc_speed_divisor);
}

// Turns bytes into text such as "01,0a", or "-" when there are none. Sixteen bytes, the most the
// callers pass, take 47 characters; the length limit would stop a longer list after the 17th.
static std::string hex_list(const uint8_t* bytes, int count) {
    if (bytes == nullptr || count <= 0) return "-";
    std::string s;
    for (int i = 0; i < count && s.size() < 49; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        if (!s.empty()) s += ',';
        s += b;
    }
    return s;
}

// Prints one line with the command, its response and the drive's state. The response is read from
// the FIFO, so the line shows an answer only if the call comes after it was put there.
void cd_bisect_cmd_log(const char* label, uint8_t command, const uint8_t* params, int count) {
    if (!psx_netplay_cd_bisect_active()) return;
    const int n = std::clamp(count, 0, 16);
    // Printed as they are when the command is not the one that sets them, so tracks=0 and
    // td_lba=-1 mean not applicable.
    int32_t tracks = 0, td_lba = -1;
    const int32_t seek_lba = msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
    if (command == CD_CMD_GETTN) tracks = cdrom_mounted_track_count();
    // The second and third response bytes are binary-coded decimal: 0x12 becomes 1 * 10 + 2 = 12.
    // With fewer than three bytes there is no position to decode. The frame part is taken as 0.
    if (command == CD_CMD_GETTD && n >= 1 && g_cd.response_count >= 3)
        td_lba = msf_to_lba((g_cd.response_fifo[1] >> 4) * 10 + (g_cd.response_fifo[1] & 15),
                            (g_cd.response_fifo[2] >> 4) * 10 + (g_cd.response_fifo[2] & 15), 0);
    std::fprintf(stderr,
                 "fenwarp: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x "
                 "rn=%d resp=%s irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x "
                 "seek=%02d:%02d:%02d lba=%d rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 label, psx_netplay_sim_tick(), static_cast<unsigned long long>(now()),
                 interrupts_get_cycles_since_vblank(), command, n, hex_list(params, n).c_str(),
                 g_cd.stat_reg, g_cd.response_count,
                 hex_list(g_cd.response_fifo, std::clamp(g_cd.response_count, 0, 16)).c_str(),
                 g_cd.irq_flag, g_cd.mode_reg, g_cd.reading ? 1 : 0, g_cd.pending.active ? 1 : 0,
                 g_cd.pending.active ? cycles_until(g_cd.pending.due) : 0,
                 g_cd.pending.active ? g_cd.pending.cmd : 0, g_cd.seek_min, g_cd.seek_sec,
                 g_cd.seek_sect, seek_lba, g_cd.read_min, g_cd.read_sec, g_cd.read_sect, tracks,
                 td_lba, psx_netplay_is_resimulating());
    std::fflush(stderr);
}

bool cd_dma_trace_on() {
    return fenwarp_switch::PSX_CD_DMA_TRACE();
}

// Prints the state as a read is armed; DELAY appears as rd0. It has a switch of its own, separate
// from the check in cd_bisect_cmd_log.
void cd_bisect_read_start(int32_t delay) {
    if (!fenwarp_switch::PSX_RB_CD_BISECT()) return;
    std::fprintf(stderr,
                 "fenwarp: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d "
                 "cmd=%02x lba=%d seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(),
                 delay, g_cd.mode_reg, g_cd.g_disc_speed_divisor, g_cd.read_cmd,
                 read_position_lba(), g_cd.read_min, g_cd.read_sec, g_cd.read_sect, g_cd.irq_flag,
                 cycles_until(g_cd.irq_present_due));
    std::fflush(stderr);
}

// Empties the trace, command and sector rings. The timing records, bursts and probe counters are
// left as they are.
void debug_reset_rings() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// WHICH must be from 0 to 4, as it indexes the counters directly.
void probe_add(int which, uint64_t cycles) {
    ++g_cdrom_debug.s_probe_count[which];
    g_cdrom_debug.s_probe_cycles[which] += cycles;
}

void timing_note_stream_start() {
    ++g_cdrom_debug.s_timing_stream_starts;
}

} // namespace cdrom_internal

using namespace cdrom_internal;

// Gives the live ring, not a copy, and returns the total recorded, which can exceed the ring size;
// the newest record is at (total - 1) % kCdromTraceEntries. Later runs show up in the ring only
// after another call with a non-null OUT.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out) {
    if (out) {
        // Oldest first, so that where two runs share slots the newer one is written last. A caller
        // that wants just the total passes null and leaves the runs unwritten.
        while (g_cdrom_debug.s_runs_first != g_cdrom_debug.s_runs_end)
            write_run(g_cdrom_debug.s_trace_runs[g_cdrom_debug.s_runs_first++ % kCdromTraceRuns]);
    }
    if (out) *out = g_cdrom_debug.s_trace;
    return g_cdrom_debug.s_trace_seq;
}
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = g_cdrom_debug.s_commands;
    return g_cdrom_debug.s_command_seq;
}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = g_cdrom_debug.s_sectors;
    return g_cdrom_debug.s_sector_seq;
}
// After this a zeroed slot 0 looks like sequence 0, so a reader has to compare with the returned
// total as well as with the record's own number.
void cdrom_debug_clear_trace() {
    platform_zero_pages(g_cdrom_debug.s_trace, kCdromTraceEntries * sizeof(CdromTraceRecord));
    g_cdrom_debug.s_trace_seq = 0;
    // The waiting runs must go too; otherwise the next reader would have them written into the
    // emptied ring under their old numbers.
    g_cdrom_debug.s_runs_first = g_cdrom_debug.s_runs_end = 0;
}
void cdrom_debug_clear_command_history() {
    platform_zero_pages(g_cdrom_debug.s_commands,
                        kCdromHistoryEntries * sizeof(CdromCommandRecord));
    g_cdrom_debug.s_command_seq = 0;
}
void cdrom_debug_clear_sector_history() {
    platform_zero_pages(g_cdrom_debug.s_sectors, kCdromHistoryEntries * sizeof(CdromSectorRecord));
    g_cdrom_debug.s_sector_seq = 0;
}

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out == nullptr) return;
    // Clears from stat_reg to the end, so a field not assigned below reads as 0. The two members
    // ahead of stat_reg are outside this range and depend on their assignments.
    std::memset(reinterpret_cast<uint8_t*>(out) + offsetof(CdromDebugSnapshot, stat_reg), 0,
                sizeof *out - offsetof(CdromDebugSnapshot, stat_reg));
    out->trace_total = g_cdrom_debug.s_trace_seq;
    out->index_reg = g_cd.index_reg;
    out->stat_reg = g_cd.stat_reg;
    out->request_reg = g_cd.request_reg;
    out->irq_enable = g_cd.irq_enable;
    out->irq_flag = g_cd.irq_flag;
    out->mode_reg = g_cd.mode_reg;
    out->seek_min = g_cd.seek_min;
    out->seek_sec = g_cd.seek_sec;
    out->seek_sect = g_cd.seek_sect;
    out->pending_cmd = g_cd.pending.cmd;
    out->queued_cmd = g_cd.queued_cmd.cmd;
    out->queued = static_cast<uint8_t>(g_cd.queued_cmd.queued);
    out->queued_param_count = static_cast<uint8_t>(g_cd.queued_cmd.count);
    out->has_disc = disc_present();
    out->param_count = g_cd.param_count;
    out->response_read = g_cd.response_read;
    out->response_count = g_cd.response_count;
    out->sector_read_pos = g_cd.fifo.mark;
    out->sector_available = fifo_has_unread();
    out->sector_size = g_cd.fifo.size;
    out->reading = g_cd.reading;
    out->read_min = g_cd.read_min;
    out->read_sec = g_cd.read_sec;
    out->read_sect = g_cd.read_sect;
    out->read_cmd = g_cd.read_cmd;
    out->filter_file = g_cd.filter_file;
    out->filter_channel = g_cd.filter_channel;
    out->muted = g_cd.cd_muted;
    out->read_delay = g_cd.read_delay;
    // Due times are given as cycles left from now, with 0 for both already due and not scheduled.
    out->irq_present_delay = cycles_until(g_cd.irq_present_due);
    out->pending_active = g_cd.pending.active;
    out->pending_delay = g_cd.pending.active ? cycles_until(g_cd.pending.due) : 0;
    out->pending_phase = g_cd.pending.phase;
    out->speed_divisor = g_cd.g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = g_cd.last_sector_lba;
    out->last_sector_size = g_cd.last_sector_size;
    out->last_sector_frame = g_cd.last_sector_frame;
    out->last_sector_mode = g_cd.last_sector_mode;
    out->last_sector_have_raw = g_cd.last_sector_have_raw;
    out->int1_pended = g_cd.int1_pended;
    out->int1_lost = g_cd.int1_lost;
    out->ring_starved = g_cd.ring_starved;
    out->ring_dropped = g_cd.ring_dropped;
    out->accel_consumer_waits = g_cd.accel_consumer_waits;
    out->accel_consumer_wait_cycles = g_cd.accel_consumer_wait_cycles;
    out->pending_dataready = static_cast<uint8_t>(g_cd.pending_dataready);
}

// Copies part of the last sector and returns the number of bytes copied. INFO is filled in even
// when nothing can be copied, so a caller may pass a null DST to ask for the sector's details
// alone.
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dst,
                                     CdromLastSectorInfo* info) {
    if (info) {
        *info = CdromLastSectorInfo{};
        info->sector_available = fifo_has_unread();
        info->sector_read_pos = g_cd.fifo.mark;
        info->sector_size = g_cd.fifo.size;
        info->last_sector_lba = g_cd.last_sector_lba;
        info->last_sector_size = g_cd.last_sector_size;
        info->last_sector_frame = g_cd.last_sector_frame;
        info->last_sector_mode = g_cd.last_sector_mode;
        info->last_sector_have_raw = g_cd.last_sector_have_raw;
    }
    const int32_t size = std::min<int32_t>(g_cd.last_sector_size, kSectorBytes);
    // A negative offset or length would read before the buffer or wrap the count.
    if (dst == nullptr || offset < 0 || length < 0 || size <= 0 || offset >= size) return 0;
    // A request past the end is shortened: with 2048 bytes stored, offset 2000 and length 100 give
    // 48.
    const int32_t n = std::min(length, size - offset);
    std::memcpy(dst, g_cd.last_sector_buffer + offset, static_cast<size_t>(n));
    return n;
}

uint64_t cdrom_timing_total() {
    return g_cdrom_debug.s_timing_total;
}

// Returns 1 and copies the record, or returns 0 and leaves OUT untouched when the number is
// negative, not yet used or already overwritten.
int cdrom_timing_record(int64_t sequence, CdromTimingRecord* out) {
    if (sequence == -1 || out == nullptr || sequence < 0) return 0;
    const uint64_t seq = static_cast<uint64_t>(sequence);
    // Total minus SEQ is the record's age. With 5000 recorded, 904 is exactly 4096 back and is
    // still accepted, while 903 is refused.
    if (seq >= g_cdrom_debug.s_timing_total ||
        g_cdrom_debug.s_timing_total - seq > kCdromTimingEntries)
        return 0;
    const CdromTimingRecord& r = g_cdrom_debug.s_timing[seq % kCdromTimingEntries];
    if (r.seq != seq) return 0;
    *out = r;
    return 1;
}

// Starts a new statistics window and returns its first cycle. Records and sequence numbers carry
// on, so a sector in progress can still be completed and older records can still be fetched.
uint64_t cdrom_timing_reset() {
    g_cdrom_debug.s_timing_reset_seq = g_cdrom_debug.s_timing_total;
    g_cdrom_debug.s_timing_stream_starts = 0;
    g_cdrom_debug.s_timing_reset_cycle = now();
    for (int i = 0; i < 5; ++i)
        g_cdrom_debug.s_probe_count[i] = g_cdrom_debug.s_probe_cycles[i] = 0;
    return g_cdrom_debug.s_timing_reset_cycle;
}

// Copies the newest bursts, latest first, and returns how many. With 130 bursts counted and room
// for all, 128 are copied: out[0] is burst 129 from slot 1 and out[127] is burst 2.
int cdrom_get_bursts(CdromReadBurst* out, int max) {
    if (out == nullptr || max <= 0) return 0;
    const uint64_t n = std::min<uint64_t>(
        {static_cast<uint64_t>(max), kCdromBurstEntries, g_cdrom_debug.s_burst_count});
    for (uint64_t i = 0; i < n; ++i)
        out[i] = g_cdrom_debug.s_bursts[(g_cdrom_debug.s_burst_count - 1 - i) % kCdromBurstEntries];
    return static_cast<int>(n);
}

uint64_t cdrom_get_burst_total() {
    return g_cdrom_debug.s_burst_count;
}

uint64_t cdrom_get_dataready_fires() {
    return g_cd.dataready_fires;
}

// An active XA stream is tested first, so streaming does not count as loading even though the
// drive is reading.
int cdrom_load_in_progress() {
    if (g_cd.xa_stream_active) return 0;
    if (g_cd.reading) return 1;
    if (g_cdrom_debug.s_burst_count == 0) return 0;
    const CdromReadBurst& b =
        g_cdrom_debug.s_bursts[(g_cdrom_debug.s_burst_count - 1) % kCdromBurstEntries];
    // The same 30 frames as in burst_note_sector: between two reads the load counts as going on
    // for as long as another sector would still join the burst.
    return b.end_frame + 30 >= host_frame() ? 1 : 0;
}

// Writes the members of a JSON object without the braces, so the caller has to supply them. Text
// that does not fit in SIZE is cut off, but still ends in a zero byte.
void cdrom_timing_stats_json(char* buffer, int size) {
    if (buffer == nullptr || size < 1) return;
    using ull = unsigned long long;
    const uint64_t records = g_cdrom_debug.s_timing_total - g_cdrom_debug.s_timing_reset_seq;
    // Records of this window that the ring has lost: 5000 since the reset leave 904 dropped.
    const uint64_t dropped = records >= kCdromTimingEntries ? records - kCdromTimingEntries : 0;
    // The later of the window's start and the oldest record in the ring, so neither sectors from
    // before the reset nor overwritten ones are counted.
    const uint64_t first = std::max(g_cdrom_debug.s_timing_reset_seq,
                                    g_cdrom_debug.s_timing_total > kCdromTimingEntries
                                        ? g_cdrom_debug.s_timing_total - kCdromTimingEntries
                                        : 0);
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0,
             exp_over = 0, pended = 0, lost = 0, refills = 0;
    uint64_t min_due = UINT64_MAX, max_buffer = 0;
    for (uint64_t s = first; s < g_cdrom_debug.s_timing_total; ++s) {
        const CdromTimingRecord& r = g_cdrom_debug.s_timing[s % kCdromTimingEntries];
        // Bit 0x01 selects the sectors that enter the statistics; the other flags are looked at
        // only for those.
        if (r.seq != s || !(r.flags & 0x01)) continue;
        ++data;
        if (r.buffer == r.due)
            ++exact;
        else if (r.buffer < r.due)
            ++early;
        else
            ++late;
        if (r.buffer >= r.due) {
            const uint64_t l = r.buffer - r.due;
            if (l > 0) late_sum += l;
            late_max = std::max(late_max, l);
            // Sorted by cycles late: 0, 1 to 64, 65 to 1024, 1025 to 5000, and more. Early sectors
            // go into no bin, so the bins add up to the exact and late counts together.
            ++bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4];
        }
        // The interrupt times count only if their flag is set; without it the field is still 0 and
        // the subtraction would wrap. Both delays run from the moment the sector was buffered.
        if (r.flags & 0x10) {
            const uint64_t d = r.irq_arm - r.buffer;
            ++armed;
            arm_sum += d;
            arm_max = std::max(arm_max, d);
        }
        if (r.flags & 0x20) {
            const uint64_t d = r.intc - r.buffer;
            ++exposed;
            exp_sum += d;
            exp_max = std::max(exp_max, d);
            // The limit is the length of one sector at single speed, reported as
            // exposure_over_1x_sector.
            if (d > 451584) ++exp_over;
        }
        if (r.flags & 0x04) ++pended;
        if (r.flags & 0x08) ++lost;
        if (r.flags & 0x02) ++refills;
        min_due = std::min(min_due, r.due);
        max_buffer = std::max(max_buffer, r.buffer);
    }
    // With no data sectors min_due is still the largest value, so the span is set to 0 instead of
    // being subtracted.
    const uint64_t span = data > 0 && max_buffer > min_due ? max_buffer - min_due : 0;
    uint64_t upper = 0;
    for (uint64_t c : g_cdrom_debug.s_probe_cycles)
        upper += c;
    // The averages check their count first, since a window without such sectors would divide by
    // zero. The late average covers the late sectors alone, not every data sector.
    std::snprintf(
        buffer, static_cast<size_t>(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,"
        "\"schedule_exact\":%llu,\"schedule_early\":%llu,\"schedule_late\":%llu,"
        "\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,\"late_bins\":[%llu,%llu,%llu,%llu,"
        "%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,"
        "\"read_start_cycles\":%llu,\"pause_count\":%llu,\"pause_cycles\":%llu,"
        "\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,\"motor_cycles\":%llu,"
        "\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(g_cdrom_debug.s_timing_stream_starts), ull(records), ull(dropped), ull(data),
        ull(exact), ull(early), ull(late), ull(late ? late_sum / late : 0), ull(late_max),
        ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]), ull(bins[4]), ull(armed),
        ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(exposed),
        ull(exposed ? exp_sum / exposed : 0), ull(exp_max), ull(exp_over), ull(pended), ull(lost),
        ull(refills), ull(span), ull(now() - g_cdrom_debug.s_timing_reset_cycle),
        ull(g_cdrom_debug.s_probe_count[0]), ull(g_cdrom_debug.s_probe_cycles[0]),
        ull(g_cdrom_debug.s_probe_count[1]), ull(g_cdrom_debug.s_probe_cycles[1]),
        ull(g_cdrom_debug.s_probe_count[2]), ull(g_cdrom_debug.s_probe_cycles[2]),
        ull(g_cdrom_debug.s_probe_count[3]), ull(g_cdrom_debug.s_probe_cycles[3]),
        ull(g_cdrom_debug.s_probe_count[4]), ull(g_cdrom_debug.s_probe_cycles[4]), ull(upper));
}
