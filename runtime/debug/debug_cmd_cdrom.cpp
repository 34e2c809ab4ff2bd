// The CD-ROM drive's debug rings: the last delivered sector's bytes, the delivered sectors and
// the executed commands (newest first), the drive event trace (oldest first), and their clears.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/cdrom/cdrom_debug.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kSectorDumpDefault = 128;
constexpr int kSectorDumpMax = 2340;
constexpr int kSectorHistoryDefault = 64;
constexpr int kCommandHistoryDefault = 128;
constexpr int kTraceDefault = 256;
constexpr size_t kSectorEntryBudget = 760;
constexpr size_t kCommandEntryBudget = 800;
constexpr size_t kTraceEntryBudget = 640;
constexpr size_t kTraceTailReserve = 384;
constexpr size_t kPageSlack = 256;
constexpr size_t kEntryBuffer = 1024;
constexpr unsigned kListMax = 16;

struct FrameWindow {
    int lo;
    int hi;
    bool holds(uint32_t frame) const {
        return (lo < 0 || frame >= static_cast<uint32_t>(lo)) &&
               (hi < 0 || frame <= static_cast<uint32_t>(hi));
    }
};

FrameWindow frame_window(const char* line) {
    return FrameWindow{json_get_int(line, "frame_lo", -1), json_get_int(line, "frame_hi", -1)};
}

const char* trace_kind(char kind) {
    switch (kind) {
    case 'A':
        return "xa_audio";
    case 'C':
        return "cmd";
    case 'D':
        return "dma";
    case 'F':
        return "fire_irq";
    case 'I':
        return "set_irq";
    case 'N':
        return "init";
    case 'O':
        return "overwrite";
    case 'P':
        return "int1_lost";
    case 'R':
        return "read";
    case 'S':
        return "sector";
    case 'W':
        return "write";
    case 'X':
        return "xa_unsupported";
    case 'a':
        return "xa_skip";
    case 'd':
        return "cdda_sector";
    case 'f':
        return "irq_masked";
    case 's':
        return "sector_skip";
    default:
        return "unknown";
    }
}

const char* command_kind(char kind) {
    return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown";
}

std::string byte_list(const uint8_t* bytes, unsigned count) {
    std::string out = "[";
    for (unsigned i = 0; i < count && i < kListMax; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
        out += item;
    }
    return out + "]";
}

} // namespace

void debug_cmd_cdrom_sector_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int len = debug_clamp(json_get_int(line, "len", kSectorDumpDefault), 1, kSectorDumpMax);
    uint8_t bytes[kSectorDumpMax];
    CdromLastSectorInfo info{};
    const int32_t got = cdrom_debug_copy_last_sector(offset, len, bytes, &info);
    const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
        "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"offset\":%d,\"len\":%u,\"hex\":\"%s\"}",
        id, info.sector_available, info.sector_read_pos, info.sector_size, info.last_sector_lba,
        info.last_sector_size, info.last_sector_frame, info.last_sector_mode,
        info.last_sector_have_raw, offset, static_cast<unsigned>(count),
        debug_hex_bytes(bytes, count, false).c_str());
}

void debug_cmd_cdrom_sector_history(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kSectorHistoryDefault), 1, kCdromHistoryEntries);
    const auto lba = static_cast<int32_t>(json_get_hex(line, "lba", UINT32_MAX));
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, kCdromHistoryEntries);
    const size_t limit =
        static_cast<size_t>(count) * kSectorEntryBudget + kPageSlack - kSectorEntryBudget;
    std::string entries;
    int emitted = 0;
    for (uint64_t seq = total; seq > oldest && emitted < count && entries.size() < limit; --seq) {
        const CdromSectorRecord& r = ring[(seq - 1) % kCdromHistoryEntries];
        if (r.seq != seq - 1 || (lba >= 0 && r.lba != lba)) continue;
        char entry[kEntryBuffer];
        std::snprintf(entry, sizeof entry,
                      "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
                      "\"have_raw\":%u,\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,"
                      "\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,"
                      "\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
                      emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.lba, r.size,
                      r.frame, r.mode, r.have_raw, r.raw_mode, r.xa_file, r.xa_channel,
                      r.xa_submode, r.xa_coding, r.data_delivered, r.xa_audio_delivered,
                      r.skip_reason, r.bytes_len);
        const size_t stored = r.bytes_len < sizeof r.bytes ? r.bytes_len : sizeof r.bytes;
        entries += entry + debug_hex_bytes(r.bytes, stored, false) + "\"}";
        ++emitted;
    }
    debug_send_ring_page(id, total, oldest, entries, emitted);
}

void debug_cmd_cdrom_command_history(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kCommandHistoryDefault), 1, kCdromHistoryEntries);
    const FrameWindow window = frame_window(line);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, kCdromHistoryEntries);
    const size_t limit =
        static_cast<size_t>(count) * kCommandEntryBudget + kPageSlack - kCommandEntryBudget;
    std::string entries;
    int emitted = 0;
    for (uint64_t seq = total; seq > oldest && emitted < count && entries.size() < limit; --seq) {
        const CdromCommandRecord& r = ring[(seq - 1) % kCdromHistoryEntries];
        if (r.seq != seq - 1 || !window.holds(r.frame)) continue;
        char head[kEntryBuffer];
        std::snprintf(head, sizeof head,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\","
                      "\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":",
                      emitted ? "," : "", static_cast<unsigned long long>(r.seq),
                      static_cast<unsigned long long>(r.cycle), r.frame, command_kind(r.kind),
                      r.cmd, r.param_count);
        char body[kEntryBuffer];
        std::snprintf(
            body, sizeof body,
            ",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
            "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],"
            "\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"reading\":%u,"
            "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":",
            r.stat, r.request, r.irq_enable, r.irq_flag, r.mode, r.seek_msf[0], r.seek_msf[1],
            r.seek_msf[2], r.read_msf[0], r.read_msf[1], r.read_msf[2], r.read_cmd, r.reading,
            r.pending_cmd, r.pending, r.queued_cmd, r.queued, r.func, r.pc, r.i_stat);
        entries += head + byte_list(r.params, r.param_count) + body +
                   byte_list(r.response, r.response_count) + "}";
        ++emitted;
    }
    debug_send_ring_page(id, total, oldest, entries, emitted);
}

void debug_cmd_cdrom_trace_dump(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kTraceDefault), 1, kCdromTraceEntries);
    const FrameWindow window = frame_window(line);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, kCdromTraceEntries);
    uint64_t seq = debug_ring_newest_start(total, kCdromTraceEntries, count);
    const size_t limit = static_cast<size_t>(count) * kTraceEntryBudget - kTraceTailReserve;
    std::string entries;
    int emitted = 0;
    for (; seq < total && entries.size() < limit; ++seq) {
        const CdromTraceRecord& r = ring[seq % kCdromTraceEntries];
        if (r.seq != seq || !window.holds(r.frame)) continue;
        char entry[kEntryBuffer];
        std::snprintf(
            entry, sizeof entry,
            "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\","
            "\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
            "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
            "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,"
            "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
            "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
            emitted ? "," : "", static_cast<unsigned long long>(r.seq), trace_kind(r.kind), r.addr,
            r.val, r.w, r.func, r.pc, r.frame, r.i_stat, r.index, r.stat, r.request, r.irq_enable,
            r.irq_flag, r.mode, r.param, r.resp_read, r.resp_count, r.sector_avail, r.sector_pos,
            r.sector_size, r.pending_cmd, r.pending, r.pending_delay, r.reading, r.read_cmd,
            r.read_delay);
        entries += entry;
        ++emitted;
    }
    debug_send_ring_page(id, total, oldest, entries, emitted);
}

void debug_cmd_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    send_ok(id);
}

void debug_cmd_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    send_ok(id);
}

void debug_cmd_cdrom_trace_clear(int id, const char*) {
    cdrom_debug_clear_trace();
    send_ok(id);
}
