// The DMA controller: its registers and channels with the GPU ordering-table walk statistics, and
// its two trace rings, the channel trace and the CD-ROM transfer history, paged oldest first.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/core/psx_dma.h"
#include "psx/core/psx_dma_trace.h"
#include "psx/gpu/gpu_dma.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Answers each request with one line of JSON built from DMA state that other code keeps. The state
// command fills two local structs and formats them into a fixed buffer, while the two ring dumps
// read records in place and gather them in a growing string. Both dumps clamp the requested count,
// pick a starting sequence number, step up towards the total and skip slots that hold another
// number. The finished entries then go to one shared page sender, together with the total and the
// oldest number.
constexpr int kTraceDefault = 256;
constexpr size_t kTraceEntryBudget = 512;
constexpr size_t kHistoryEntryBudget = 1152;
constexpr size_t kHistoryTailReserve = 896;
constexpr size_t kTraceTailReserve = 256;
constexpr size_t kEntryBuffer = 1024;
constexpr size_t kWordsBuffer = 512;
constexpr unsigned kHistoryWordsMax = 16;
constexpr size_t kStateBuffer = 4096;
constexpr size_t kStateArrayLimit = 3904;
constexpr unsigned kDmaChannels = 7;
constexpr unsigned kOtCancelSlots = 8;

// Supplies the text for the "kind" field. DICR records show up as plain "write", and a value
// outside the three cases still yields printable text, so the caller can pass the result straight
// to a %s.
const char* kind_name(uint32_t kind) {
    switch (kind) {
    case PSX_DMA_TRACE_KIND_DICR:
        return "write";
    case PSX_DMA_TRACE_KIND_START:
        return "start";
    case PSX_DMA_TRACE_KIND_COMPLETE:
        return "complete";
    default:
        return "unknown";
    }
}

// Formats at most 16 words, whatever count the record carries, so a larger stored count never
// leads to reading past the sixteenth. The string is made from the text and its length in pos.
std::string word_array(const uint32_t* words, unsigned count) {
    char text[kWordsBuffer];
    size_t pos = 0;
    append_word_array(text, sizeof text, &pos, words,
                      count < kHistoryWordsMax ? count : kHistoryWordsMax);
    return std::string(text, pos);
}

// Appends to a fixed state text; array entries stop once the text passes the array limit.
struct StateText {
    // Stays uninitialised until the first add, so a user of this type must add something before
    // sending the text.
    char text[kStateBuffer];
    size_t pos = 0;
    // The hidden this pointer counts as argument 1, which makes the format argument 2 and the
    // first value argument 3.
    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        if (pos >= sizeof text) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(text + pos, sizeof text - pos, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have needed, not what fitted, so pos is
        // capped at 4095, where the terminator sits. With pos at 4090 a 20-byte piece keeps 5
        // bytes and pos becomes 4095; later pieces then add nothing. A negative result leaves pos
        // as it was.
        if (n > 0) pos = std::min(sizeof text - 1, pos + static_cast<size_t>(n));
    }
    // Tested before an array entry is started, not after, so the entry that crosses 3904 is still
    // written and shares the last 192 bytes with the closing brackets.
    bool room() const { return pos < kStateArrayLimit; }
};

} // namespace

void debug_cmd_dma_state(int id, const char*) {
    DmaDebugState d{};
    dma_debug_get_state(&d);
    GpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    StateText t;
    t.add("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
          d.dpcr, d.dicr);
    for (unsigned ch = 0; ch < kDmaChannels && t.room(); ++ch) {
        const DmaDebugChannel& c = d.channels[ch];
        t.add("%s{\"ch\":%u,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\","
              "\"active\":%u,\"remaining_words\":%u,\"cycles_accum\":%u}",
              ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.busy, c.words_left, c.cycles);
    }
    // Several keys differ from the fields behind them: "starts_dropped" is starts_while_running,
    // and the "words" values come from the step counts. The arguments must stay in the order of
    // the keys. The 64-bit counters are cast to unsigned long long to match %llu.
    t.add("],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,"
          "\"cancels\":%llu,\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,"
          "\"words_max\":%u,\"cycles_last\":%llu,\"cycles_max\":%llu,\"active\":%u},"
          "\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
          "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
          static_cast<unsigned long long>(ot.walks_started),
          static_cast<unsigned long long>(ot.starts_while_running),
          static_cast<unsigned long long>(ot.walks_completed),
          static_cast<unsigned long long>(ot.walks_cancelled), ot.last_nodes, ot.max_nodes,
          ot.last_steps, ot.max_steps, static_cast<unsigned long long>(ot.last_cycles),
          static_cast<unsigned long long>(ot.max_cycles), static_cast<unsigned>(ot.walk_active),
          static_cast<unsigned long long>(ot.chcr_reads),
          static_cast<unsigned long long>(ot.chcr_reads_during_walk), ot.cancel_count,
          ot.initiator_pc);
    // The newest cancels, oldest first, from the ring of eight.
    const uint32_t shown = ot.cancel_count < kOtCancelSlots ? ot.cancel_count : kOtCancelSlots;
    for (uint32_t i = 0; i < shown && t.room(); ++i) {
        // cancel_count keeps growing past eight, so the modulo finds the slot. With 11 cancels,
        // shown is 8 and the slots read are 3 to 7, then 0 to 2; with 3 cancels they are 0 to 2.
        const GpuOtCancelRecord& c = ot.cancels[(ot.cancel_count - shown + i) % kOtCancelSlots];
        t.add("%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,"
              "\"cycles\":%u,\"polls\":%u}",
              i ? "," : "", c.pc, c.chcr, c.nodes, c.steps, c.cycles, c.chcr_reads);
    }
    t.add("]}");
    debug_server_send_line(t.text);
}

void debug_cmd_dma_trace_dump(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kTraceDefault), 1, PSX_DMA_TRACE_SIZE);
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, PSX_DMA_TRACE_SIZE);
    uint64_t seq = debug_ring_newest_start(total, PSX_DMA_TRACE_SIZE, count);
    // Caps the reply text by the number of entries asked for. The reserve is smaller than one
    // entry's budget, so the unsigned subtraction cannot wrap: a count of 1 gives 256 bytes and
    // 256 gives 130816. The loop tests the size before appending, so the first entry always fits
    // the rule and the last may pass the limit.
    const size_t limit = static_cast<size_t>(count) * kTraceEntryBudget - kTraceTailReserve;
    std::string entries;
    int emitted = 0;
    for (; seq < total && entries.size() < limit; ++seq) {
        const DmaTraceRecord& r = ring[seq % PSX_DMA_TRACE_SIZE];
        // A slot belongs to this position only if it stores the same sequence number; anything
        // else is left out and does not count as emitted.
        if (r.seq != seq) continue;
        char entry[kEntryBuffer];
        std::snprintf(
            entry, sizeof entry,
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,"
            "\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
            "\"dicr_before\":\"0x%08X\",\"dicr_after\":\"0x%08X\","
            "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
            emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.frame, kind_name(r.kind),
            static_cast<unsigned>(r.channel), r.words, r.madr, r.bcr, r.chcr, r.dpcr, r.dicr_before,
            r.dicr_after, r.istat_before, r.istat_after, r.func, r.store_pc);
        entries += entry;
        ++emitted;
    }
    debug_send_ring_page(id, total, oldest, entries, emitted);
}

void debug_cmd_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    send_ok(id);
}

// Lists up to count transfers that match the optional frame range. It normally starts at the
// oldest record held, so a filtered request returns the earliest matches; with "newest" set it
// starts count records before the end.
void debug_cmd_dma_cdrom_history(int id, const char* line) {
    const int count =
        debug_clamp(json_get_int(line, "count", kTraceDefault), 1, PSX_CDROM_DMA_HISTORY_SIZE);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const CdromDmaHistoryRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, PSX_CDROM_DMA_HISTORY_SIZE);
    const uint64_t want = static_cast<uint64_t>(count);
    uint64_t seq = oldest;
    // Both tests guard the start: the first keeps total - want from wrapping below zero, the
    // second keeps the start from falling before the oldest record held. With total 1000, count
    // 100 and oldest 0, reading begins at 900. The frame filter runs afterwards, so "newest" finds
    // matches only among those last 100 records.
    if (newest && want < total && oldest < total - want) seq = total - want;
    const size_t limit = static_cast<size_t>(count) * kHistoryEntryBudget - kHistoryTailReserve;
    std::string entries;
    int emitted = 0;
    for (; seq < total && emitted < count && entries.size() < limit; ++seq) {
        const CdromDmaHistoryRecord& r = ring[seq % PSX_CDROM_DMA_HISTORY_SIZE];
        if (r.seq != seq) continue;
        // The sign is tested before the cast because -1 as unsigned would be 4294967295 and reject
        // nearly every frame. Both bounds are inclusive and look only at the frame in which the
        // transfer started.
        if (frame_lo >= 0 && r.frame_start < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && r.frame_start > static_cast<uint32_t>(frame_hi)) continue;
        char entry[kEntryBuffer];
        std::snprintf(
            entry, sizeof entry,
            "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
            "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,"
            "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\","
            "\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
            "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,"
            "\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\","
            "\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":%u,",
            emitted ? "," : "", static_cast<unsigned long long>(r.seq), r.frame_start, r.frame_end,
            r.ram_start, r.ram_end, r.words, r.moved, r.bcr, r.chcr, r.dpcr, r.dicr_start,
            r.dicr_end, r.istat_start, r.istat_end, r.func, r.store_pc, r.lba, r.sector_size,
            r.sector_read_pos_start, r.sector_read_pos_end, r.mode, r.sector_available_start,
            r.sector_available_end, r.completed);
        entries += entry;
        // The formatted part ends in a comma and leaves its object open, so these two arrays and
        // the brace must follow it directly.
        entries += "\"first_words\":" + word_array(r.first_words, r.first_count) +
                   ",\"last_words\":" + word_array(r.last_words, r.last_count) + "}";
        ++emitted;
    }
    debug_send_ring_page(id, total, oldest, entries, emitted);
}
