// Video decoder, FMV, GP1 and CD sector-timing commands: mdec_state, mdec_trace,
// mdec_trace_clear, fmv_state, gp1_dump and cdrom_timing_dump. The decoder records no events and
// nothing records GP1 writes, so their listings answer empty in their own formats.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_rings.h"

#include "host/host_mod_present.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_interrupts.h"
#include "psx/mdec/mdec.h"
#include "psx/sio/sio_pad.h"
#include "util/util_json.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kMdecWindow = 256;
constexpr int kMdecCountMax = 4096;
// The ring depth used to work out the oldest sequence number that mdec_trace reports. It is
// independent of kMdecCountMax, although both are 4096.
constexpr uint64_t kMdecRing = 4096;
constexpr unsigned kSeqArgSize = 32;
constexpr int kTimingDefaultTail = 1024;
constexpr int kTimingTailMax = 4096;
constexpr size_t kClosingText = 32;
// Counts escaped characters, without the two surrounding quotes.
constexpr size_t kConfigPathMax = 1023;
// The position is the event's kind number, so a new name goes at the end. Entry 0 also serves
// kinds beyond the table.
constexpr const char* kMdecKindNames[] = {"unknown",      "reset",          "ctrl_write",
                                          "cmd_begin",    "cmd_done",       "decode_done",
                                          "dma_in_start", "dma_in_end",     "dma_out_start",
                                          "dma_out_end",  "output_drained", "read_underflow"};
// The position is the bit number in a timing record's flags: bit 0 is "data" and bit 5 is
// "intc_seen". Reordering the names would mislabel the reply.
constexpr const char* kTimingFlags[] = {"data", "dma", "pended", "lost", "irq_armed", "intc_seen"};

// One event of the decoder's trace, as its copier writes it.
struct MdecEvent {
    // The copier fills an array of these, so the order and width of the fields are a contract with
    // it: one 64-bit number, then twelve 32-bit ones, 56 bytes without padding.
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos,
        macroblocks, blocks, stop_reason, underruns;
};

// The kind is unsigned, so one comparison covers every bad value: 3 gives "cmd_begin", while 12
// and above give "unknown".
const char* mdec_kind_name(uint32_t kind) {
    return kind < std::size(kMdecKindNames) ? kMdecKindNames[kind] : kMdecKindNames[0];
}

// A sequence-number argument: a text or a number with base prefix; `fallback` when absent.
uint64_t seq_arg(const char* line, const char* key, uint64_t fallback) {
    char text[kSeqArgSize];
    if (json_get_str(line, key, text, sizeof text) == nullptr) return fallback;
    // Base 0 lets the prefix choose: "0x10" and "16" both give 16, and "010" is octal and gives 8.
    // Text without a number gives 0, not the fallback, which stands for an absent key only.
    return std::strtoull(text, nullptr, 0);
}

// The escaped configuration path, cut at its limit only between escapes.
std::string config_path_json(const char* path) {
    std::string body;
    for (const char* p = path; *p != '\0'; ++p) {
        const std::string piece = json_quote(std::string(1, *p));
        // Strips the quotes json_quote puts around the single character, leaving either the
        // character or its whole escape. A double quote, for example, leaves two characters.
        const std::string inner = piece.substr(1, piece.size() - 2);
        // An escape is added whole or not at all. With 1022 characters in the body, a
        // two-character escape would make 1024, so the loop ends there and nothing after it is
        // taken.
        if (body.size() + inner.size() > kConfigPathMax) break;
        body += inner;
    }
    return "\"" + body + "\"";
}

} // namespace

void debug_cmd_gp1_dump(int id, const char*) {
    if (!trace_ring_exists(TraceRing::gp1)) {
        send_error(id, "gp1 trace not initialized");
        return;
    }
    // Nothing records GP1 writes, so the window arguments select nothing.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

void debug_cmd_mdec_state(int id, const char*) {
    MdecDebugState m{};
    // This one snapshot supplies every member except trace_total, which is asked for separately
    // when the reply is formatted.
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,"
        "\"input_count\":%u,\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,"
        "\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,"
        "\"decode_input_pos\":%u,\"decode_input_end\":%u,\"dma_in_words\":%u,"
        "\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos,
        m.output_depth, m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in,
        m.enable_dma_out, m.last_status, m.decode_macroblocks, m.decode_blocks,
        m.decode_stop_reason, m.decode_input_pos, m.decode_input_end, m.dma_in_words,
        m.dma_out_words, m.dma_read_underflows,
        static_cast<unsigned long long>(mdec_debug_get_event_total()));
}

void debug_cmd_mdec_trace(int id, const char* line) {
    // Read once, so that both bounds and the reported total refer to the same moment.
    const uint64_t total = mdec_debug_get_event_total();
    // An absent seq_hi means the total, and a larger one is lowered to it: with a total of 1000,
    // "5000" becomes 1000.
    const uint64_t seq_hi = std::min(seq_arg(line, "seq_hi", total), total);
    const uint64_t oldest = debug_ring_oldest(total, kMdecRing);
    // The default start is 256 events back. The comparison guards an unsigned subtraction: a total
    // of 1000 gives 744, but a total of 100 gives 0 instead of wrapping to a huge number. The
    // result is then raised to the oldest number if it lies below it.
    const uint64_t seq_lo =
        std::max(seq_arg(line, "seq_lo", total >= kMdecWindow ? total - kMdecWindow : 0), oldest);
    // The lower limit of 1 keeps the array size below positive when a request gives zero or a
    // negative count. At the upper limit the array takes 4096 * 56 = 229376 bytes, hence the heap.
    const int count = debug_clamp(json_get_int(line, "count", kMdecWindow), 1, kMdecCountMax);
    // The nothrow form turns a failed allocation into a null pointer, which is answered with an
    // error reply instead of an exception. The elements start uninitialised, so only those the
    // copier reports may be read.
    std::unique_ptr<MdecEvent[]> events(new (std::nothrow) MdecEvent[count]);
    if (!events) {
        send_error(id, "oom");
        return;
    }
    // The decoder's copier takes no window: it hands over up to `count` of the events it holds.
    const uint32_t copied = std::min<uint32_t>(
        mdec_debug_copy_events(events.get(), static_cast<uint32_t>(count)), count);
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
                 "\"seq_hi\":%llu,\"entries\":[",
                 id, static_cast<unsigned long long>(total),
                 static_cast<unsigned long long>(oldest), static_cast<unsigned long long>(seq_lo),
                 static_cast<unsigned long long>(seq_hi));
    // The bound was capped at the array size above, so a larger number from the copier cannot lead
    // the loop past the end.
    for (uint32_t i = 0; i < copied; ++i) {
        const MdecEvent& e = events[i];
        text_appendf(out,
                     "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":%u,"
                     "\"command\":\"0x%08X\",\"input_count\":%u,\"expected_halfwords\":%u,"
                     "\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
                     "\"stop_reason\":%u,\"underruns\":%u}",
                     i > 0 ? "," : "", static_cast<unsigned long long>(e.seq), e.frame,
                     mdec_kind_name(e.kind), e.value, e.command, e.input_count,
                     e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks,
                     e.stop_reason, e.underruns);
    }
    text_appendf(out, "],\"emitted\":%u}", copied);
    debug_server_send_line(out.c_str());
}

void debug_cmd_mdec_trace_clear(int id, const char*) {
    mdec_debug_clear();
    send_ok(id);
}

void debug_cmd_fmv_state(int id, const char*) {
    int auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
    // Stays null when no path is supplied. It is replaced by the text "(null)" before
    // config_path_json, which reads through the pointer at once.
    const char* config = nullptr;
    debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &config);
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"config_path\":", id);
    out += config_path_json(config != nullptr ? config : "(null)");
    // The table and movie numbers are held as int but shown as 32-bit patterns, so -1 appears as
    // 0xFFFFFFFF.
    text_appendf(
        out,
        ",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\","
        "\"mdec_decode_count\":%u,\"mdec_decode_macroblocks\":%u,"
        "\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
        "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        auto_skip, no_xa_hold, static_cast<uint32_t>(total_table), static_cast<uint32_t>(movie_id),
        mdec_get_decode_count(), m.decode_macroblocks, m.dma_out_words, cdrom_xa_stream_active(),
        static_cast<unsigned long long>(cdrom_get_dataready_fires()),
        static_cast<unsigned long long>(interrupts_cdrom_deliver_count()), sio_get_pad_buttons());
    debug_server_send_line(out.c_str());
}

void debug_cmd_cdrom_timing_dump(int id, const char* line) {
    const int tail = debug_clamp(json_get_int(line, "tail", kTimingDefaultTail), 1, kTimingTailMax);
    // A negative bound is open, and 0 is a real sector number. With lba_lo 100 and no lba_hi,
    // sectors from 100 upwards are listed.
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    const int lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    // The opening is sent before any record is read, so from here on no error reply is possible,
    // and every way out of the loop has to reach the closing text.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                          static_cast<unsigned long long>(total));
    DebugPieceList list(kClosingText);
    // Taking the smaller of total and tail keeps the unsigned subtraction from wrapping: with a
    // tail of 1024, a total of 300 starts at 0 and a total of 5000 at 3976.
    for (uint64_t seq = total - std::min<uint64_t>(total, tail); seq < total; ++seq) {
        CdromTimingRecord r{};
        // A record that can't be fetched is skipped, so the listed sequence numbers may have gaps.
        if (!cdrom_timing_record(static_cast<int64_t>(seq), &r)) continue;
        // The sector filter works inside the tail, so tail limits the records examined, and the
        // reply may list fewer.
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        std::string entry;
        text_appendf(
            entry,
            "{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,"
            "\"irq_arm\":%llu,\"intc\":%llu",
            static_cast<unsigned long long>(r.seq), r.lba, r.frame,
            static_cast<unsigned long long>(r.due), static_cast<unsigned long long>(r.buffer),
            static_cast<unsigned long long>(r.irq_arm), static_cast<unsigned long long>(r.intc));
        // Each flag becomes its own 0 or 1 member: flags of 5, binary 101, set "data" and "pended"
        // and leave the others 0. The entry's brace stays open until these are in.
        for (size_t bit = 0; bit < std::size(kTimingFlags); ++bit)
            text_appendf(entry, ",\"%s\":%d", kTimingFlags[bit], (r.flags >> bit) & 1);
        entry += '}';
        // When the list takes no more, the listing ends early, but the closing text below still
        // completes the JSON.
        if (!list.add(entry)) break;
    }
    debug_server_send_line("]}\n");
}
