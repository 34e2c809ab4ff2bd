// Frame counter, fingerprint, access-record and capture-mark commands: frame,
// frame_fingerprint, record_frame, record_frame_dump, record_reads_dump and capture_mark.
#include "debug/debug_commands.h"
#include "debug/debug_frame_records.h"
#include "debug/debug_probes.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "gl/gl_renderer.h"
#include "host_base/host_frame_count.h"
#include "psx/gpu/gpu_diag.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Reports frame-based records as JSON and sets which frame is to be recorded. The dump commands
// share one pattern: fetch the total, walk upwards by index, drop entries that fail the filter and
// stop once enough are listed. The commands meet in the global frame counter and in the record
// buffer that record_frame arms and both record dumps read. A client therefore arms a frame first,
// lets it run, and then fetches its accesses page by page. The capture command works apart from
// these, on the mark state and the spans of two rings.
constexpr int kFingerprintDefaultCount = 1024;
constexpr int kRecordDefaultCount = 1500;
constexpr int kRecordMaxCount = 4000;
// Must equal the position of "mmior" in the name table below, since the reads dump filters on this
// number and the general dump prints the name for it.
constexpr uint8_t kRecordMmioRead = 3;
constexpr unsigned kOpSize = 16;
// Indexed by the record's kind, so the order is part of the data format. Six bytes hold the
// longest name, five letters and its terminator.
constexpr char kRecordKindNames[][6] = {"ramw", "spw", "mmiow", "mmior", "ramr"};

// Kinds 0 to 4 have names; 5 and above give "?" instead of reading past the table.
const char* record_kind_name(uint8_t kind) {
    return kind < std::size(kRecordKindNames) ? kRecordKindNames[kind] : "?";
}

// Signed 32-bit frame bounds, a negative bound meaning none.
bool frame_in_bounds(uint64_t frame, int lo, int hi) {
    // The counter is narrowed to the signed 32-bit type of the bounds before comparing. Both ends
    // are inclusive, so 100 for lo and hi selects just frame 100.
    const auto f = static_cast<int32_t>(static_cast<uint32_t>(frame));
    return (lo < 0 || f >= lo) && (hi < 0 || f <= hi);
}

// Writes the state words by fixed position, so e.state needs at least nine elements and their
// order must match the keys. Hashes and counts have different formats: the former as 16 hex
// digits, the latter in decimal.
void append_fingerprint_entry(std::string& out, const FingerprintEntry& e) {
    const uint64_t* s = e.state;
    text_appendf(out,
                 "{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,"
                 "\"ws\":\"0x%016llx\",\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\","
                 "\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
                 static_cast<uint32_t>(e.frame), static_cast<unsigned long long>(s[0]),
                 static_cast<unsigned long long>(s[1]), static_cast<unsigned long long>(s[2]),
                 static_cast<unsigned long long>(s[3]), static_cast<unsigned long long>(s[4]),
                 static_cast<unsigned long long>(s[5]), static_cast<unsigned long long>(s[6]),
                 static_cast<unsigned long long>(s[7]), static_cast<unsigned long long>(s[8]),
                 static_cast<unsigned long long>(e.cycle));
}

} // namespace

void debug_cmd_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          static_cast<unsigned long long>(s_frame_count));
}

void debug_cmd_frame_fingerprint(int id, const char* line) {
    // Arming ends the request here: no entries are sent and the other arguments are not looked at.
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        fingerprint_arm_reset_on_load();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    const int count = debug_clamp(json_get_int(line, "count", kFingerprintDefaultCount), 1,
                                  static_cast<int>(FINGERPRINT_RING_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1);
    const int hi = json_get_int(line, "frame_hi", -1);
    const uint64_t total = fingerprint_total();
    const uint64_t available = std::min<uint64_t>(total, FINGERPRINT_RING_SIZE);
    std::string out;
    text_appendf(out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned>(available));
    int listed = 0;
    // Starts at the oldest fingerprint still in the ring. Entries outside the frame bounds do not
    // count towards the limit, so a small count returns the earliest matches, not the latest.
    for (uint64_t index = total - available; index < total && listed < count; ++index) {
        const FingerprintEntry e = fingerprint_get(index);
        if (!frame_in_bounds(e.frame, lo, hi)) continue;
        if (listed++ > 0) out += ',';
        append_fingerprint_entry(out, e);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_record_frame(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // A missing or negative frame becomes exactly -1. The reply reads the value back from the
    // recorder instead of repeating the argument.
    frame_record_set_frame(frame < 0 ? -1 : frame);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(frame_record_frame()),
                          static_cast<unsigned long long>(s_frame_count));
}

void debug_cmd_record_frame_dump(int id, const char* line) {
    // Negative offsets become 0 here, which keeps the later cast to unsigned from turning them
    // into huge indexes.
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    const int count =
        debug_clamp(json_get_int(line, "count", kRecordDefaultCount), 1, kRecordMaxCount);
    const int kind = json_get_int(line, "kind", -1);
    const FrameRecordEntry* entries = nullptr;
    uint32_t overflow = 0;
    const uint32_t total = frame_record_get(&entries, &overflow);
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,"
                 "\"offset\":%d,\"entries\":[",
                 id, static_cast<long long>(frame_record_frame()), total, overflow, offset);
    int listed = 0;
    // The offset is an index into the whole buffer, applied before the kind filter. To fetch the
    // next page, pass the last listed "i" plus 1; adding the number of entries received is right
    // only when no kind was given. A null buffer or an offset past the end gives an empty list.
    for (uint32_t i = static_cast<uint32_t>(offset); entries && i < total && listed < count; ++i) {
        const FrameRecordEntry& e = entries[i];
        if (kind >= 0 && e.kind != kind) continue;
        if (listed++ > 0) out += ',';
        text_appendf(out,
                     "{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\","
                     "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                     i, record_kind_name(e.kind), e.addr, e.val, e.pc, e.ra,
                     static_cast<unsigned long long>(e.cyc));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Lists only the entries of the MMIO read kind. Its "total" still counts the entries of all kinds,
// so it is not the number of reads to expect.
void debug_cmd_record_reads_dump(int id, const char* line) {
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    const int count =
        debug_clamp(json_get_int(line, "count", kRecordDefaultCount), 1, kRecordMaxCount);
    const FrameRecordEntry* entries = nullptr;
    const uint32_t total = frame_record_get(&entries, nullptr);
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[",
                 id, static_cast<long long>(frame_record_frame()), total, offset);
    int skipped = 0;
    int listed = 0;
    for (uint32_t i = 0; entries && i < total && listed < count; ++i) {
        const FrameRecordEntry& e = entries[i];
        // Here the offset counts matching reads, not buffer positions. The kind test comes first,
        // so other entries never raise skipped: with offset 2 and reads at indexes 4, 7 and 9, the
        // first one listed is 9. The next page starts at the old offset plus the number received.
        if (e.kind != kRecordMmioRead || skipped++ < offset) continue;
        if (listed++ > 0) out += ',';
        text_appendf(out, "{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", i,
                     e.addr, e.val, e.pc);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void debug_cmd_capture_mark(int id, const char* line) {
    // The preset is what a request without "op" is meant to run with, so it must be set before the
    // lookup.
    char op[kOpSize] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (std::strcmp(op, "mark") == 0) {
        debug_server_capture_mark();
    } else if (std::strcmp(op, "release") == 0) {
        debug_server_capture_release();
    } else if (std::strcmp(op, "status") != 0) {
        // An unknown op leaves before the sync and the reply. The three valid ones continue below,
        // so mark and release answer with the state as it is after the change.
        send_error(id, "op must be status|mark|release");
        return;
    }
    uint32_t gp0_first = 0, gp0_last = 0;
    gpu_gp0_ring_frame_span(&gp0_first, &gp0_last);
    // Keep this sync ahead of the span read below, so that the display ring is looked at only
    // after the render thread has been synchronised.
    gl_renderer_render_thread_sync("display_ring");
    const DisplayRingSpan span = display_ring_span();
    const CaptureMark& c = capture_mark_state();
    std::string out;
    text_appendf(out,
                 "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,"
                 "\"wide_path\":",
                 id, c.frozen, static_cast<unsigned long long>(c.frame),
                 static_cast<unsigned long long>(c.count));
    // The path is quoted by a helper because it may hold backslashes or quotes, which would break
    // the JSON if printed with a plain %s.
    out += json_quote(c.wide_path);
    text_appendf(out,
                 ",\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
                 c.wide_ok, span.oldest, span.newest, gp0_first, gp0_last,
                 static_cast<unsigned long long>(s_frame_count));
    debug_server_send_line(out.c_str());
}
