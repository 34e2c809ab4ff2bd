// Disc loading and quit: the CD-ROM DMA transfer log, the read bursts and their speed-up, the
// drive timing statistics, and quit. The disc tray's commands use the host frame and live with
// the other host commands.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_server.h"
#include "psx/ports/host_exit.h"

#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_dma.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kReadLogTailDefault = 256;
// Upper bound on how far back one request looks, whatever tail it asks for.
constexpr uint32_t kReadLogWindowMax = 65536;
constexpr int kReadLogMaxEntries = 65536;
constexpr int kBurstsDefault = 32;
// Equal to the size of the local array that receives the bursts, so the two must change together.
constexpr int kBurstsMax = static_cast<int>(kCdromBurstEntries);
constexpr int kTimingBuffer = 2048;
constexpr size_t kClosingText = 8;

} // namespace

// The reply reaches the client first; then the process ends as a window close does.
void debug_cmd_quit(int id, const char*) {
    send_ok(id);
    debug_server_finish_request_now();
    host_exit_tcp_quit();
}

void debug_cmd_cd_read_log(int id, const char* line) {
    // A negative tail turns into a very large number, so the minimum below falls to total or to
    // 65536.
    const auto tail = static_cast<uint32_t>(json_get_int(line, "tail", kReadLogTailDefault));
    const int lba_lo = json_get_int(line, "lba_lo", -1);
    // The default of -1 becomes 4294967295 here, which means no upper limit. Both LBA bounds are
    // inclusive.
    const auto lba_hi = static_cast<uint32_t>(json_get_int(line, "lba_hi", -1));
    const int max_entries = json_get_int(line, "max_entries", kReadLogMaxEntries);
    const uint32_t total = cd_dma_log_get_total();
    // Because window is at most total, total - window cannot wrap. With total 100000 and tail 256
    // the loop runs from 99744 to 99999, oldest first.
    const uint32_t window = std::min({total, tail, kReadLogWindowMax});
    // The count is the size of the window before the LBA filter, so entries can hold fewer.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id,
                          total, window);
    DebugPieceList list(kClosingText);
    for (uint32_t index = total - window; index < total && list.emitted() < max_entries; ++index) {
        // Starts at -1 so that a record the call does not fill is dropped by the test below.
        int32_t lba = -1;
        uint32_t address = 0;
        uint32_t length = 0;
        cd_dma_log_get_entry(index, &lba, &address, &length);
        // The negative test must come before the cast, which would turn -1 into the largest LBA.
        if (lba < 0 || lba < lba_lo || static_cast<uint32_t>(lba) > lba_hi) continue;
        std::string entry;
        text_appendf(entry, "{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", lba, address, length);
        // A refused piece ends the loop. The newest entries are then the ones left out, and the
        // closing text is still sent.
        if (!list.add(entry)) break;
    }
    debug_server_send_line("]}\n");
}

void debug_cmd_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // A missing n, zero or a negative value changes nothing, so the command also serves to read
    // the rate.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id,
                          cdrom_get_instant_rate());
}

void debug_cmd_cd_overwrite(int id, const char*) {
    // A constant reply: every value is zero, in the key layout clients expect.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,"
                          "\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                          "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n",
                          id);
}

void debug_cmd_cdrom_bursts(int id, const char* line) {
    // The clamp keeps the request within the array below, which the call fills with up to count
    // bursts.
    const int count = debug_clamp(json_get_int(line, "count", kBurstsDefault), 1, kBurstsMax);
    CdromReadBurst bursts[kCdromBurstEntries];
    const int n = cdrom_get_bursts(bursts, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"instant_max_per_frame\":%d,"
                          "\"bursts\":[",
                          id, static_cast<unsigned long long>(cdrom_get_burst_total()),
                          cdrom_get_instant_rate());
    DebugPieceList list(kClosingText);
    for (int i = 0; i < n; ++i) {
        const CdromReadBurst& b = bursts[i];
        std::string entry;
        // Both end frames belong to the burst, hence the + 1: frames 100 to 103 count as 4.
        text_appendf(entry,
                     "{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,"
                     "\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
                     b.start_frame, b.end_frame, b.end_frame - b.start_frame + 1,
                     static_cast<unsigned long long>(b.end_ms - b.start_ms), b.sectors, b.rate,
                     b.divisor);
        if (!list.add(entry)) break;
    }
    debug_server_send_line("]}\n");
}

void debug_cmd_cdrom_timing(int id, const char* line) {
    // The reset runs before the statistics are read, so a reply to reset 1 shows the cleared
    // state. Read first if the old values matter.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[kTimingBuffer];
    cdrom_timing_stats_json(stats, sizeof stats);
    // The statistics go in directly after a comma, so they have to be JSON members without outer
    // braces.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}
