// The controller and memory-card port: its registers and counters, its pacing and acknowledge
// diagnostics, and its byte trace and window, written in pieces: one per entry, one per
// separating comma and the closing text, which ends with its own line feed.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSioTraceDefault = 64;
constexpr int kWindowBefore = 8;
constexpr int kWindowAfter = 16;
constexpr uint32_t kSioTraceRing = 1048576;
constexpr size_t kEntryBuffer = 512;
const char kClosing[] = "]}\n";
// Room kept for the closing piece's numbers (the window's \"emitted\" count).
constexpr size_t kClosingSlack = 32;

// One record as its reply text.
int format_entry(char* out, size_t size, const SioTraceEntry& e) {
    return std::snprintf(out, size,
                         "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,"
                         "\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\","
                         "\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,"
                         "\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                         e.seq, e.tx, e.rx, e.mc_pre, e.mc_post, e.dev_pre, e.dev_post, e.ctrl,
                         e.func, e.abort, e.irq_cd, e.in_exc, e.ctr, e.sr, e.slot0, e.slot1);
}

// Writes the entries of sequence numbers first..last in pieces, skipping overwritten slots and
// stopping before the reply limit would leave no room for the closing piece; the number written.
int send_entries(const SioTraceEntry* ring, uint32_t first, uint32_t last) {
    const size_t closing = std::strlen(kClosing) + 1 + kClosingSlack;
    int emitted = 0;
    for (uint64_t seq = first; seq <= last; ++seq) {
        const SioTraceEntry& e = ring[seq % kSioTraceRing];
        if (e.seq != static_cast<uint32_t>(seq)) continue;
        char entry[kEntryBuffer];
        const int length = format_entry(entry, sizeof entry, e);
        const size_t comma = emitted ? 2 : 0;
        if (length < 0 || !debug_reply_fits(comma + static_cast<size_t>(length) + 1 + closing))
            break;
        if (emitted) debug_server_send_line(",");
        debug_server_send_line(entry);
        ++emitted;
    }
    return emitted;
}

// A required sequence argument; false after the error reply when it is missing or negative.
bool sequence_arg(int id, const char* line, const char* key, const char* error, int* out) {
    *out = json_get_int(line, key, -1);
    if (*out >= 0) return true;
    send_error(id, error);
    return false;
}

// Names of the bus owner codes of the pacing state (0 none, 1 card, 2 pad).
const char* bus_owner_name(uint64_t owner) {
    static constexpr char kNames[][5] = {"none", "card", "pad"};
    return owner < std::size(kNames) ? kNames[owner] : "unknown";
}

// Names of the burst pacing's last break reason codes (1 idle, 2 mode clear, 3 capped).
const char* burst_break_name(uint64_t reason) {
    static constexpr char kNames[][11] = {"n/a", "idle", "mode_clear", "capped"};
    return reason < std::size(kNames) ? kNames[reason] : "n/a";
}

// The burst statistics record's fields in reply order; the last one is the break reason code.
enum BurstField : size_t {
    kBurstCalls,
    kBurstItersTotal,
    kBurstIterMax,
    kBurstBreakIdle,
    kBurstBreakModeClear,
    kBurstBreakCapped,
    kBurstFiresInBurst,
    kBurstLastIters,
    kBurstLastBreakReason,
};

void send_arm_block(const char* device, const SioCardArmAuditBlock& b) {
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,"
                          "\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                          "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          device, b.tx_total, b.armed, b.no_ack, b.no_ackirqen, b.ctrl_last,
                          b.stat_pre_last, b.stat_post_last);
}

} // namespace

void debug_cmd_sio_state(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
        "\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,"
        "\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
        static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
        static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(),
        static_cast<int>(sio_get_mc_abort_count()), static_cast<int>(sio_get_mc_abort_state()),
        sio_get_mc_abort_ctrl(), static_cast<int>(sio_get_mc_max_state()),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()),
        sio_get_last_ctrl_on_tx());
}

void debug_cmd_sio_arm_audit(int id, const char*) {
    SioCardArmAudit audit{};
    sio_get_card_arm_audit(&audit);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,"
                          "\"by_device\":{",
                          id, sio_get_card_arm_countdown_after());
    send_arm_block("card", audit.card);
    debug_server_send_line(",");
    send_arm_block("pad", audit.pad);
    debug_server_send_line(",");
    send_arm_block("none", audit.none);
    debug_server_send_line("}}\n");
}

void debug_cmd_sio_burst_stats(int id, const char*) {
    SioBurstStats stats{};
    sio_get_burst_stats(&stats);
    const uint64_t* v = stats.values;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,"
        "\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
        id, static_cast<unsigned long long>(v[kBurstCalls]),
        static_cast<unsigned long long>(v[kBurstItersTotal]),
        static_cast<unsigned long long>(v[kBurstIterMax]),
        static_cast<unsigned long long>(v[kBurstBreakIdle]),
        static_cast<unsigned long long>(v[kBurstBreakModeClear]),
        static_cast<unsigned long long>(v[kBurstBreakCapped]),
        static_cast<unsigned long long>(v[kBurstFiresInBurst]),
        static_cast<unsigned long long>(v[kBurstLastIters]),
        burst_break_name(v[kBurstLastBreakReason]));
}

void debug_cmd_pace_state(int id, const char*) {
    SioPaceState p{};
    sio_get_pace_state(&p);
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,"
        "\"timing_active\":%d,\"shift_active\":%llu,\"shift_remaining\":%llu,"
        "\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
        "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
        "\"cross_device_pad_during_card\":%llu}\n",
        id, p.model ? "cycle_paced" : "access_legacy", static_cast<ull>(p.quantum_cycles),
        sio_get_timing_active(), static_cast<ull>(p.shift_active),
        static_cast<ull>(p.shift_remaining), static_cast<ull>(p.tx_buffered),
        static_cast<ull>(p.ack_active), static_cast<ull>(p.ack_remaining),
        bus_owner_name(p.bus_owner), static_cast<ull>(p.bus_byte_index),
        static_cast<ull>(p.tx_writes_buffered), static_cast<ull>(p.tx_writes_dropped_busy),
        static_cast<ull>(p.tx_writes_dropped_cross_device), static_cast<ull>(p.buffer_promoted),
        static_cast<ull>(p.buffer_promoted_during_card), static_cast<ull>(p.pad_bytes_in_card_data),
        static_cast<ull>(p.pad_bytes_cross_device_during_card));
}

void debug_cmd_sio_trace(int id, const char* line) {
    const int asked = debug_clamp(json_get_int(line, "count", kSioTraceDefault), 1,
                                  static_cast<int>(kSioTraceRing));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    // Slots follow sequence numbers (the next write slot is the total modulo the ring size).
    const uint32_t n = total < static_cast<uint32_t>(asked) ? total : static_cast<uint32_t>(asked);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id,
                          total, n);
    if (n > 0) send_entries(ring, total - n, total - 1);
    debug_server_send_line(kClosing);
}

void debug_cmd_sio_trace_window(int id, const char* line) {
    int seq = 0;
    if (!sequence_arg(id, line, "seq", "missing seq", &seq)) return;
    const int before = std::max(0, json_get_int(line, "before", kWindowBefore));
    const int after = std::max(0, json_get_int(line, "after", kWindowAfter));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    const uint32_t oldest = total > kSioTraceRing ? total - kSioTraceRing : 0;
    const int64_t from = static_cast<int64_t>(seq) - before;
    const uint32_t first = std::max<uint32_t>(from > 0 ? static_cast<uint32_t>(from) : 0, oldest);
    const int64_t to = static_cast<int64_t>(seq) + after;
    const uint32_t last = total == 0                          ? 0
                          : to >= static_cast<int64_t>(total) ? total - 1
                                                              : static_cast<uint32_t>(to);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,"
                          "\"entries\":[",
                          id, total, oldest, seq);
    const int emitted = total == 0 || last < first ? 0 : send_entries(ring, first, last);
    debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The program-counter and control-register traces of the port keep no records.
void debug_cmd_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line(kClosing);
}

void debug_cmd_sio_ctrl_reg_trace(int id, const char* line) {
    debug_cmd_sio_pc_trace(id, line);
}

void debug_cmd_sio_pc_window(int id, const char* line) {
    int seq = 0;
    if (!sequence_arg(id, line, "byte_seq", "missing byte_seq", &seq)) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,"
                          "\"entries\":[",
                          id, seq);
    debug_server_send_line("],\"emitted\":0}\n");
}

void debug_cmd_sio_ctrl_reg_window(int id, const char* line) {
    debug_cmd_sio_pc_window(id, line);
}

void debug_cmd_sio_ctrl_reg_clear(int id, const char*) {
    send_ok(id);
}
