/*
 * Builds a freeze dump as one JSON object in a static buffer and writes it to a newly created
 * file. freeze_dump_write takes the in-progress flag, opens the file and then runs header,
 * heartbeat ring, sections, stacks and CPU text in that order, all appending to the same
 * ReportText. Before larger pieces room() checks the space left and flushes when it is short. The
 * buffer, descriptor and failure mark are shared statics that belong to whoever holds the flag.
 */
#include "debug/debug_freeze_dump.h"

#include "debug/debug_frame_records.h"
#include "debug/debug_freeze_diag.h"
#include "debug/debug_freeze_watchdog.h"
#include "debug/debug_server.h"
#include "host_base/diag_file.h"
#include "psx/trace/debug_peek.h"
#include "psx/trace/debug_report_text.h"

#include "host/host_cadence.h"
#include "host/host_present.h"
#include "host_base/host_frame_count.h"
#include "platform/platform_clock.h"
#include "platform/platform_stack_sample.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

constexpr size_t kDumpBufferBytes = 65536;
constexpr size_t kCpuTextBytes = 6144;
constexpr size_t kPathBytes = 4096;
// Enough for the longest name: 16 characters of prefix, 31 of backend, 20 of time, 10 of sequence,
// two underscores and ".json" make 84.
constexpr size_t kNameBytes = 128;
constexpr unsigned kNameAttempts = 16;
constexpr size_t kPieceBytes = 2048;
constexpr size_t kFrameEntryBytes = 1024;
constexpr size_t kStackFrameBytes = 1024;
constexpr size_t kSymbolOut = 510;
constexpr size_t kLastFuncBytes = 14;
constexpr int kSlowSamples = 8;
constexpr uint32_t kSlowSampleGapMs = 2;
// Applies to each sample, so the eight samples of a slow or spinning guest can hold the watchdog
// for about 8 * (100 + 2) = 816 ms.
constexpr uint32_t kStackWaitMs = 100;

// The section caps, as the header lists them.
constexpr unsigned kCapWtraceAll = 262144;
constexpr unsigned kCapWtrace = 65536;
constexpr unsigned kCapFrames = 3600;
constexpr unsigned kCapSioPc = 65536;
constexpr unsigned kCapThread = 65536;
constexpr unsigned kCapRestore = 65536;
constexpr unsigned kCapFnEntry = 65536;
constexpr unsigned kCapDirtyBlock = 262144;

std::atomic<int> s_dump_in_progress{0};
std::atomic<unsigned> s_dump_sequence{0};
std::atomic<bool> s_fatal_dumped{false};

// The one writer's state (the in-progress flag makes it exclusive).
char s_buffer[kDumpBufferBytes];
char s_cpu_text[kCpuTextBytes];
HeartbeatSample s_ring_copy[kHeartbeatRingSize];
uintptr_t s_stack[kStackSampleMaxFrames];
ReportText* s_text = nullptr;
int s_fd = -1;
bool s_failed = false;

// Empties the buffer even when the write fails, so the formatters can carry on and the last flush
// still reports the failure. An empty buffer writes nothing but returns the earlier result.
bool flush() {
    if (s_text->length() != 0 && !report_write_all(s_fd, s_text->data(), s_text->length()))
        s_failed = true;
    s_text->truncate(0);
    return !s_failed;
}

// Makes room for `bytes` more in the buffer, writing it out when needed.
bool room(size_t bytes) {
    // The comparison is strict: with 63488 bytes used, 2048 remain, and a request for 2048
    // flushes.
    if (kDumpBufferBytes - s_text->length() > bytes) return true;
    return flush();
}

// The file, created exclusively: a name that exists takes the next sequence number.
int create_dump_file(const char* backend, int64_t wall, char* path, size_t path_size) {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        const unsigned sequence = s_dump_sequence.fetch_add(1);
        ReportText p(path, path_size);
        const char* folder = diag_file_folder();
        if (folder[0] != '\0') p.str(folder).str("/");
        char name[kNameBytes];
        ReportText n(name, sizeof name);
        if (!freeze_dump_format_path(n, backend, wall, sequence)) return -1;
        const size_t before = p.length();
        p.str(name);
        if (p.length() == before) return -1;
        // O_EXCL turns an existing name into EEXIST, the one error that another sequence number
        // can cure; other errors end the search at once.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Mixes two ages of data: the counters in `v` were sampled by the caller, while the dirty RAM,
// TCP, bail and present counters are read here and may be newer. It ends after a comma, so a
// further member must follow.
void header(ReportText& r, const FreezeDumpValues& v, uint32_t kind) {
    r.str("{\n  \"backend\":\"").str(freeze_watchdog_backend());
    r.str("\",\n  \"wall_clock_epoch\":").i64(v.wall);
    r.str(",\n  \"frame_count\":").u64(v.frame);
    r.str(",\n  \"psx_cycle_count\":").u64(v.cycles);
    r.str(",\n  \"current_func\":\"").hex_fixed(v.cur_fn, 8);
    r.str("\",\n  \"last_store_pc\":\"").hex_fixed(v.store_pc, 8);
    r.str("\",\n  \"total_checks\":").u64(v.total_checks);
    r.str(",\n  \"dispatch_count\":").u64(static_cast<uint32_t>(v.dispatch_count));
    r.str(",\n  \"in_exception\":").u64(v.in_exception);
    r.str(",\n  \"exception_entries\":").u64(v.exception_entries);
    r.str(",\n  \"exception_reentry_blocks\":").u64(v.reentry_blocks);
    r.str(",\n  \"sio_stat\":\"").hex_fixed(v.sio_stat, 4);
    r.str("\",\n  \"sio_ctrl\":\"").hex_fixed(v.sio_ctrl, 4);
    r.str("\",\n  \"sio_card_active\":").i64(v.card_active);
    r.str(",\n  \"i_stat\":\"").hex_fixed(v.i_stat, 8);
    r.str("\",\n  \"i_mask\":\"").hex_fixed(v.i_mask, 8);
    r.str("\",\n  \"mc_max_state\":").i64(static_cast<int32_t>(v.mc_max));
    r.str(",\n  \"tx_writes\":").i64(static_cast<int32_t>(v.tx_writes));
    r.str(",\n  \"dirty_ram_blocks\":").u64(debug_peek(g_dirty_ram.process.g_dirty_ram_blocks_run));
    r.str(",\n  \"dirty_ram_insns\":").u64(debug_peek(g_dirty_ram.process.g_dirty_ram_insns_run));
    r.str(",\n  \"dirty_pump_max_gap_insns\":")
        .u64(debug_peek(g_dirty_ram.process.g_dirty_pump_max_gap_insns));
    r.str(",\n  \"dirty_pump_count\":").u64(debug_peek(g_dirty_ram.process.g_dirty_pump_count));
    r.str(",\n  \"tcp_send_stall_ms\":").u64(debug_server_get_tcp_stall_ms());
    r.str(",\n  \"tcp_clients_dropped\":").u64(static_cast<uint32_t>(debug_server_get_tcp_drops()));
    r.str(",\n  \"bail_first\":").u64(debug_peek(g_dispatch.process.g_psx_bail_first));
    r.str(",\n  \"bail_resolved\":").u64(debug_peek(g_dispatch.process.g_psx_bail_resolved));
    r.str(",\n  \"bail_flattened\":").u64(debug_peek(g_dispatch.process.g_psx_bail_flattened));
    r.str(",\n  \"bail_anomaly\":").u64(psx_call_bail_anomalies());
    r.str(",\n  \"present_slow_count\":")
        .u64(static_cast<uint32_t>(debug_peek(g_host_present.present_slow_count)));
    r.str(",\n  \"present_vsync_disabled\":")
        .i64(debug_peek(g_host_cadence.present_vsync_disabled));
    r.str(",\n  \"wedge_kind\":").u64(kind);
    r.str(",\n  \"wedge_kind_name\":\"").str(freeze_wedge_kind_name(kind));
    r.str("\",\n  \"caps\":{\"wtrace_all\":").u64(kCapWtraceAll);
    r.str(",\"wtrace\":").u64(kCapWtrace).str(",\"frames\":").u64(kCapFrames);
    r.str(",\"sio_pc\":").u64(kCapSioPc).str(",\"thread\":").u64(kCapThread);
    r.str(",\"restore\":").u64(kCapRestore).str(",\"fn_entry\":").u64(kCapFnEntry);
    r.str(",\"dirty_block\":").u64(kCapDirtyBlock).str("},\n");
}

// Each key is written even when nothing is recorded for it, so a reader finds the full set. The
// comma after the last section is needed because stacks() continues the same object.
void sections(ReportText& r) {
    const struct {
        const char* key;
        int writer; // 0: not recorded in this design, 1: frame history, 2: dirty block
    } list[] = {{"wtrace_all", 0},   {"wtrace", 0},       {"frame_history", 1},
                {"sio_pc_trace", 0}, {"thread_trace", 0}, {"restore_trace", 0},
                {"fn_entry", 0},     {"dirty_block", 2}};
    for (const auto& s : list) {
        room(kPieceBytes);
        r.str("  \"").str(s.key).str("\":");
        if (s.writer == 1)
            debug_server_freeze_dump_frame_history_json(r, kCapFrames, room);
        else if (s.writer == 2)
            debug_server_freeze_dump_dirty_block_json(r, kCapDirtyBlock);
        else
            r.str("[]");
        room(kPieceBytes);
        r.str(",\n");
    }
}

// Writes both stack members in every case, with at most one filled. A hard freeze gets one sample,
// as no frame advanced in its window; the kinds in which frames still advance get eight, 2 ms
// apart. A fatal dump gets two empty arrays.
void stacks(ReportText& r, uint32_t kind) {
    r.str("  \"main_stack\":");
    if (kind == kWedgeHardFreeze) {
        freeze_dump_main_stack_json(r, room);
        room(kPieceBytes);
        r.str(",\n  \"main_stack_samples\":[]");
        return;
    }
    const bool sampled =
        kind == kWedgeReentryStorm || kind == kWedgeSlowFrames || kind == kWedgeSpinFreeze;
    if (!sampled || platform_stack_sample_on_target()) {
        r.str("[],\n  \"main_stack_samples\":[]");
        return;
    }
    r.str("[],\n  \"main_stack_samples\":[");
    for (int i = 0; i < kSlowSamples; ++i) {
        room(kPieceBytes);
        if (i) r.str(",");
        freeze_dump_main_stack_json(r, room);
        platform_clock_sleep_ms(kSlowSampleGapMs);
    }
    room(kPieceBytes);
    r.str("]");
}

// A symbol for JSON: double quotes, backslashes and control characters become "_".
void symbol_text(ReportText& r, const char* name) {
    char out[kSymbolOut + 1];
    size_t n = 0;
    for (; name[n] != '\0' && n < kSymbolOut; ++n) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        out[n] = (c == '"' || c == '\\' || c < 0x20) ? '_' : static_cast<char>(c);
    }
    r.bytes(out, n);
}

} // namespace

// The fields are read one after another while the emulation may be running, so neighbouring
// counters can differ by a few events. The caller passes the time so that the dump's name, header
// and ring entry carry the same second.
FreezeDumpValues freeze_dump_values_now(int64_t wall) {
    const FreezeDiag d = freeze_diag_now();
    FreezeDumpValues v{};
    v.total_checks = d.total_checks;
    v.dispatch_count = d.checks_since_vblank;
    v.in_exception = d.in_exception;
    v.exception_entries = d.deliveries;
    v.reentry_blocks = d.refused_nested;
    v.sio_stat = d.sio_stat;
    v.sio_ctrl = d.sio_ctrl;
    v.card_active = d.sio_card_active;
    v.wall = wall;
    v.frame = debug_peek(s_frame_count);
    v.cycles = psx_get_cycle_count();
    v.cur_fn = debug_peek(g_dispatch.g_debug_current_func_addr);
    v.store_pc = debug_peek(g_debug_last_store_pc);
    v.i_stat = debug_peek(i_stat);
    v.i_mask = debug_peek(i_mask);
    v.mc_max = sio_get_mc_max_state();
    v.tx_writes = sio_get_tx_writes();
    return v;
}

// Backend psx-runtime, second 1000 and sequence 3 give psx_freeze_dump_psx-runtime_1000_3.json.
// The suffix goes in last and its arrival is the test for fit; on failure the text is cut back to
// `start`, which keeps what was already there.
bool freeze_dump_format_path(ReportText& r, const char* backend, int64_t wall, unsigned sequence) {
    if (backend == nullptr) return false;
    const size_t start = r.length();
    r.str("psx_freeze_dump_").str(backend).str("_").i64(wall).str("_").u64(sequence);
    const size_t before = r.length();
    r.str(".json");
    if (r.length() == before || r.length() == start) {
        r.truncate(start);
        return false;
    }
    return true;
}

// Once the flag is taken, each return has to clear it, or no later dump could be written.
bool freeze_dump_write(const FreezeDumpValues& v, uint32_t kind) {
    int idle = 0;
    if (!s_dump_in_progress.compare_exchange_strong(idle, 1)) return false;
    char path[kPathBytes];
    s_fd = create_dump_file(freeze_watchdog_backend(), v.wall, path, sizeof path);
    if (s_fd < 0) {
        s_dump_in_progress.store(0);
        return false;
    }
    ReportText r(s_buffer, sizeof s_buffer);
    // room() and flush() reach the buffer through s_text, so it has to point at `r` before the
    // first request for room.
    s_text = &r;
    s_failed = false;
    header(r, v, kind);
    r.str("  \"heartbeat_ring\":[\n");
    const unsigned n = freeze_heartbeat_ring_snapshot(s_ring_copy);
    // Formatted one entry at a time, as freeze_heartbeat_ring_text has no room callback and could
    // not flush between entries.
    for (unsigned k = 0; k < n; ++k) {
        room(kPieceBytes);
        freeze_heartbeat_ring_text(r, s_ring_copy + k, 1);
        // Every entry but the last ends with a comma, as in the heartbeat.
        if (k + 1 < n) {
            r.truncate(r.length() - 1);
            r.str(",\n");
        }
    }
    room(kPieceBytes);
    r.str("  ],\n");
    sections(r);
    stacks(r, kind);
    hb_format_cpu_scratchpad(s_cpu_text, sizeof s_cpu_text);
    room(kCpuTextBytes + kPieceBytes);
    r.str("\n,\n").str(s_cpu_text).str("\n}\n");
    const bool ok = flush() && fsync(s_fd) == 0;
    // Closed whatever happened before, so the descriptor is not leaked; a close error counts as a
    // failed dump.
    const bool closed = close(s_fd) == 0;
    s_fd = -1;
    s_text = nullptr;
    if (!ok || !closed) unlink(path);
    // Comes last, since another writer may take over the shared statics from here on.
    s_dump_in_progress.store(0);
    return ok && closed;
}

// Writes up to the newest `cap` records, oldest first, limited to what the ring still holds. With
// 5000 frames counted and a cap of 3600 it starts at 1400, or later if FRAME_HISTORY_SIZE is below
// 3600.
void debug_server_freeze_dump_frame_history_json(ReportText& r, unsigned cap,
                                                 FreezeDumpRoom room_for) {
    const uint64_t count = frame_history_allocated() ? frame_history_count() : 0;
    if (count == 0 || cap == 0) {
        r.str("[]");
        return;
    }
    uint64_t first = count > cap ? count - cap : 0;
    if (count > FRAME_HISTORY_SIZE && first < count - FRAME_HISTORY_SIZE)
        first = count - FRAME_HISTORY_SIZE;
    r.str("[");
    bool any = false;
    for (uint64_t seq = first; seq < count; ++seq) {
        const FrameHistoryRecord* at = frame_history_get(seq);
        if (at == nullptr) continue;
        // Copied before use, as the emulation may rewrite the slot meanwhile. The static copy
        // keeps the record off the stack and ties the function to one caller at a time.
        static FrameHistoryRecord rec;
        debug_peek_bytes(&rec, at, sizeof rec);
        // A slot reused for a newer frame no longer carries its sequence number and is left out.
        if (rec.frame != static_cast<uint32_t>(seq)) continue;
        if (room_for) room_for(kFrameEntryBytes);
        char last_func[kLastFuncBytes + 1] = {};
        for (size_t i = 0; i < kLastFuncBytes; ++i)
            last_func[i] = rec.last_func[i];
        r.str(any ? ",{\"frame\":" : "{\"frame\":").u64(rec.frame);
        r.str(",\"verify\":").i64(rec.verify).str(",\"sr\":\"").hex_fixed(rec.cop0_sr, 8);
        r.str("\",\"cause\":\"").hex_fixed(rec.cop0_cause, 8);
        r.str("\",\"epc\":\"").hex_fixed(rec.cop0_epc, 8);
        r.str("\",\"i_stat\":\"").hex_fixed(rec.i_stat, 8);
        r.str("\",\"i_mask\":\"").hex_fixed(rec.i_mask, 8);
        r.str("\",\"pad\":\"").hex_fixed(rec.pad_buttons, 4);
        r.str("\",\"sio_stat\":\"").hex_fixed(rec.sio_stat, 4);
        r.str("\",\"sio_ctrl\":\"").hex_fixed(rec.sio_ctrl, 4);
        r.str("\",\"dispatch_count\":").u64(rec.dispatch_count);
        r.str(",\"total_dispatches\":").u64(rec.total_dispatches);
        r.str(",\"disp\":{\"x\":").u64(rec.display_x).str(",\"y\":").u64(rec.display_y);
        r.str(",\"w\":").u64(rec.display_w).str(",\"h\":").u64(rec.display_h);
        r.str(",\"off\":").u64(rec.display_disabled).str("},\"last_func\":\"");
        r.escaped(last_func, kLastFuncBytes).str("\"}");
        any = true;
    }
    r.str("]");
}

// Writes the latest record alone; `cap` matters just by being zero or not. The record must be
// number count - 1: with 500 logged, seq 499 is accepted and a copy with another number gives
// "[]".
void debug_server_freeze_dump_dirty_block_json(ReportText& r, unsigned cap) {
    DirtyBlockLogRecord last{};
    const uint64_t count = dirty_block_log_latest(&last);
    if (count == 0 || cap == 0 || last.seq != count - 1) {
        r.str("[]");
        return;
    }
    r.str("[{\"seq\":").u64(last.seq);
    const struct {
        const char* key;
        uint32_t value;
    } fields[] = {{"target", last.target}, {"ra", last.ra}, {"a0", last.a0},
                  {"a1", last.a1},         {"a2", last.a2}, {"a3", last.a3},
                  {"t0", last.t0},         {"t1", last.t1}, {"sp", last.sp}};
    for (const auto& f : fields)
        r.str(",\"").str(f.key).str("\":\"").hex_fixed(f.value, 8).str("\"");
    r.str(",\"frame\":").u64(last.frame).str("}]");
}

// Addresses are collected in the shared s_stack before any text is made, so two calls must not
// overlap. An address that cannot be resolved is still listed by its number.
void freeze_dump_main_stack_json(ReportText& r, FreezeDumpRoom room_for) {
    const int n = platform_stack_sample(s_stack, kStackSampleMaxFrames, kStackWaitMs);
    r.str("[");
    for (int i = 0; i < n; ++i) {
        if (room_for) room_for(kStackFrameBytes);
        PlatformSymbolInfo info;
        const bool known = platform_symbolize(s_stack[i], &info);
        r.str(i ? ",{\"depth\":" : "{\"depth\":").u64(static_cast<uint64_t>(i));
        r.str(",\"addr\":\"").hex_fixed(s_stack[i], 16).str("\"");
        if (known && info.has_symbol) {
            r.str(",\"symbol\":\"");
            symbol_text(r, info.symbol);
            r.str("\",\"displacement\":").u64(info.displacement);
        }
        if (known && info.has_module) {
            r.str(",\"module\":\"");
            symbol_text(r, info.module);
            r.str("\",\"rva\":\"").hex(info.rva).str("\"");
        }
        r.str("}");
    }
    r.str("]");
}

// The mark is set before any work, so a second fatal path, or a fault raised while dumping,
// returns at once instead of starting over.
void freeze_heartbeat_fatal_dump(const char*) {
    if (s_fatal_dumped.exchange(true)) return;
    freeze_watchdog_set_last_kind(kWedgeFatal);
    freeze_dump_write(freeze_dump_values_now(static_cast<int64_t>(std::time(nullptr))),
                      kWedgeFatal);
}

// Also lets the fatal dump run again, which otherwise happens once per process.
void freeze_dump_reset_for_test() {
    s_dump_sequence.store(0);
    s_fatal_dumped.store(false);
}
