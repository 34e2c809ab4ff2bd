// Memory-card and SIO traces: card transactions, the card sector reads, the guest's stores of
// card bytes, the SIO interrupt ring with its byte window, and the card hand-off ring. The long
// lists are written piece by piece and stop before the reply limit would cut their closing text.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"

#include "psx/sio/card_recorders.h"
#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_port.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

constexpr int kCardTraceDefault = 200;
constexpr int kCardTraceMax = 65536;
constexpr int kTxnDefault = 16;
constexpr int kTxnMax = static_cast<int>(SIO_CARD_TXN_CAPACITY);
constexpr uint32_t kTxnBytesMax = 256;
constexpr size_t kReadSummaryLimit = 15871;
constexpr int kDataWritesDefault = 256;
constexpr int kDataWritesMax = static_cast<int>(CARD_DATA_WRITES_CAPACITY);
constexpr size_t kDataWritesLimit = 65024;
constexpr int kIrqDefault = 64;
constexpr uint32_t kIrqRing = 1048576;
constexpr int kWindowBefore = 8;
constexpr int kWindowAfter = 16;
constexpr int kHandoffDefault = 64;
constexpr size_t kPeekBytes = 16;
// The closing pieces written after a list: their text and the numbers in them.
constexpr size_t kClosingText = 32;

const char* end_reason_name(unsigned reason) {
    static constexpr char kNames[][15] = {"open",        "success",    "abort_reselect",
                                          "abort_reset", "abort_slot", "abort_bad_cmd",
                                          "abort_other"};
    return reason < std::size(kNames) ? kNames[reason] : "unknown";
}

const char* irq_source_name(unsigned src) {
    return src == 1 ? "card" : src == 2 ? "pad" : "unknown";
}

const char* handoff_kind_name(unsigned kind) {
    static constexpr char kNames[][12] = {"?",        "probe_abort", "b7_set",
                                          "b7_clear", "tx",          "card_ack"};
    return kind < std::size(kNames) ? kNames[kind] : "?";
}

// A byte list as its pieces: each byte quoted, with a "," piece between two bytes.
void append_byte_pieces(std::string& out, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i) out += ",\n";
        text_appendf(out, "\"0x%02X\"\n", bytes[i]);
    }
}

// One transaction as the pieces a client reads, each but the last ending its line.
std::string card_txn_text(const SioCardTxn& t, bool live) {
    std::string out;
    text_appendf(out,
                 "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\","
                 "\"bytes\":%u,\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,"
                 "\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\",\"end_reason\":\"%s\","
                 "\"terminal_state\":%u,\"live\":%s,\"tx\":[\n",
                 t.txn_seq, t.slot, t.cmd, t.sector, t.bytes, t.acks, t.start_byte_seq,
                 t.end_byte_seq, t.start_func, t.end_func, end_reason_name(t.end_reason),
                 t.terminal_state, live ? "true" : "false");
    const uint32_t n = std::min<uint32_t>(t.bytes, kTxnBytesMax);
    append_byte_pieces(out, t.tx, n);
    out += "],\"rx\":[\n";
    append_byte_pieces(out, t.rx, n);
    out += "]}";
    return out;
}

std::string irq_entry_text(const SioIrqEntry& e) {
    std::string out;
    text_appendf(out,
                 "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,"
                 "\"mc_state\":%u,\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\","
                 "\"counter_7514\":%u,\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                 e.seq, irq_source_name(e.src), e.slot, e.delay, e.byte_seq, e.mc_state,
                 e.active_device, e.ctrl, e.func, e.counter_7514, e.i_stat_before, e.i_stat_after);
    return out;
}

} // namespace

void debug_cmd_card_trace_dump(int id, const char* line) {
    const int count = std::min(json_get_int(line, "count", kCardTraceDefault), kCardTraceMax);
    const bool filtered = json_key_present(line, "addr_lo") || json_key_present(line, "addr_hi");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
        count, filtered ? 1 : 0);
}

void debug_cmd_card_txn_dump(int id, const char* line) {
    const int count = debug_clamp(json_get_int(line, "count", kTxnDefault), 1, kTxnMax);
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t write = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&ring, &write, &open);
    const uint32_t n = std::min<uint32_t>(total, static_cast<uint32_t>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,"
                          "\"slot_filter\":%d,\"count\":%u,\"entries\":[",
                          id, total, open ? "true" : "false", slot, n);
    DebugPieceList list(kClosingText);
    bool room = true;
    for (uint32_t i = 0; i < n && room; ++i) {
        const SioCardTxn& t = ring[(write + SIO_CARD_TXN_CAPACITY - n + i) % SIO_CARD_TXN_CAPACITY];
        if (slot >= 0 && t.slot != static_cast<uint32_t>(slot)) continue;
        room = list.add(card_txn_text(t, false));
    }
    const SioCardTxn* live = open ? sio_get_card_txn_live() : nullptr;
    if (room && live != nullptr && (slot < 0 || live->slot == static_cast<uint32_t>(slot)))
        list.add(card_txn_text(*live, true));
    debug_server_send_fmt("],\"emitted\":%d}\n", list.emitted());
}

void debug_cmd_card_read_summary(int id, const char*) {
    const CardReadSummaryRecord* records = nullptr;
    const uint32_t count = card_read_summary_get(&records);
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%u,\"entries\":[", id, count,
                 CARD_READ_SUMMARY_CAPACITY);
    for (uint32_t i = 0; i < count && text.size() <= kReadSummaryLimit; ++i) {
        const CardReadSummaryRecord& r = records[i];
        text_appendf(text,
                     "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
                     "\"checksum\":\"0x%02X\",\"data_idx\":%u,\"current_func\":\"0x%08X\","
                     "\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\",\"data_peek\":\"%s\"}",
                     i ? "," : "", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cyc), r.slot, r.cmd, r.sector, r.checksum,
                     r.data_idx, r.current_func, r.last_store_pc, r.dest_ram,
                     debug_hex_bytes(r.data_peek, kPeekBytes, true).c_str());
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void debug_cmd_card_data_writes(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kDataWritesDefault), 1, kDataWritesMax);
    const CardDataWriteRecord* ring = nullptr;
    uint64_t total = 0;
    uint32_t head = 0;
    const uint32_t held = card_data_writes_get(&ring, &total, &head);
    const uint32_t n = std::min<uint32_t>(held, static_cast<uint32_t>(count));
    std::string text;
    text_appendf(
        text, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[",
        id, static_cast<unsigned long long>(total), held, n);
    for (uint32_t i = 0; i < n && text.size() <= kDataWritesLimit; ++i) {
        const CardDataWriteRecord& r =
            ring[(head + CARD_DATA_WRITES_CAPACITY - n + i) % CARD_DATA_WRITES_CAPACITY];
        text_appendf(text,
                     "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\","
                     "\"width\":%u,\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,"
                     "\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                     i ? "," : "", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cyc), r.addr, r.value, r.width, r.mc_state,
                     r.mc_idx, r.slot, r.store_pc, r.func);
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void debug_cmd_sio_irq_dump(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kIrqDefault), 1, static_cast<int>(kIrqRing));
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t write = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &write);
    const uint32_t n = std::min<uint32_t>(total, static_cast<uint32_t>(count));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,"
                          "\"entries\":[",
                          id, total, n, src);
    DebugPieceList list(kClosingText);
    for (uint32_t i = 0; i < n; ++i) {
        const SioIrqEntry& e = ring[(write + kIrqRing - n + i) % kIrqRing];
        if (src >= 0 && e.src != static_cast<uint32_t>(src)) continue;
        if (!list.add(irq_entry_text(e))) break;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", list.emitted());
}

void debug_cmd_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return send_error(id, "missing byte_seq");
    const int before = json_get_int(line, "before", kWindowBefore);
    const int after = json_get_int(line, "after", kWindowAfter);
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    const uint32_t total = sio_get_irq_ring(&ring, nullptr);
    const uint32_t held = std::min(total, kIrqRing);
    const int64_t lo = before < byte_seq ? static_cast<int64_t>(byte_seq) - before : 0;
    const int64_t hi = static_cast<int64_t>(byte_seq) + after;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,"
                          "\"src_filter\":%d,\"entries\":[",
                          id, total, held, byte_seq, src);
    DebugPieceList list(kClosingText);
    for (uint32_t i = 0; i < held; ++i) {
        const SioIrqEntry& e = ring[(total - held + i) % kIrqRing];
        if (e.byte_seq < lo || e.byte_seq > hi) continue;
        if (src >= 0 && e.src != static_cast<uint32_t>(src)) continue;
        if (!list.add(irq_entry_text(e))) break;
    }
    debug_server_send_fmt("],\"emitted\":%d}\n", list.emitted());
}

void debug_cmd_card_handoff(int id, const char* line) {
    const int count = json_get_int(line, "count", kHandoffDefault);
    uint32_t write = 0;
    uint32_t total = 0;
    const SioCardHandoffEntry* ring = sio_get_card_handoff(&write, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const int64_t want = std::min<int64_t>({count, total, cap});
    const uint32_t n = want > 0 ? static_cast<uint32_t>(want) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%u,\"count\":%u,"
                          "\"entries\":[",
                          id, sio_card_handoff_armed(), total, n);
    DebugPieceList list(kClosingText);
    for (uint32_t i = 0; i < n; ++i) {
        const SioCardHandoffEntry& e = ring[(write + cap - n + i) % cap];
        std::string entry;
        text_appendf(entry,
                     "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\","
                     "\"card_state\":%u,\"cyc\":%llu}",
                     handoff_kind_name(e.kind), e.byte, e.imask, e.store_pc, e.func, e.ctrl, e.stat,
                     e.mc_state, static_cast<unsigned long long>(e.cycle));
        if (!list.add(entry)) break;
    }
    debug_server_send_line("]}\n");
}
