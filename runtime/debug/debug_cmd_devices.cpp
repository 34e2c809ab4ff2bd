// Device state: the interrupt controller, the video timing, the distance to the next device
// interrupt, the root counters, the CD-ROM drive and the memory cards. Read only, at a safe point.
#include "debug/debug_commands.h"
#include "debug/debug_requests.h"

#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_debug.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx/core/psx_timers.h"
#include "psx/core/psx_video_timing.h"
#include "psx/gpu/gpu_state.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_port.h"
#include "util/util_json.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

// Bit 0 of the COP0 status register, the current interrupt enable. While it is clear, the CPU
// takes no interrupt, whatever is pending.
constexpr uint32_t kSrIEc = 1u << 0;
// IM2 is the mask bit for the one CPU line on which the console's interrupt controller reports, so
// i_stat and i_mask reach the CPU through this bit.
constexpr unsigned kSrIM2Bit = 10;
// BEV chooses the exception vectors: set means the ROM vectors, clear means the ones in RAM.
constexpr unsigned kSrBevBit = 22;
// Vertical blank is bit 0 of both i_stat and i_mask.
constexpr uint32_t kVblankMaskBit = 1;
constexpr int kTimerCount = 3;
// A memory card holds 128 KiB: 1024 frames of 128 bytes.
constexpr int kCardBytes = 131072;
constexpr int kCardDumpDefault = 256;
// Length limit for a card path after quoting, so the quotes and the escape characters count
// towards it.
constexpr size_t kCardPathMax = 1023;
// Printable ASCII runs from the space (32) to the tilde (126). Bytes outside this range are shown
// as a question mark in the card's magic text.
constexpr char kFirstShown = 32;
constexpr char kLastShown = 126;
constexpr size_t kReplySlack = 128;

// Gives the bare JSON words, to be placed without quotes. A nonzero value of either sign reads as
// true.
const char* bool_text(int v) {
    return v ? "true" : "false";
}

} // namespace

// Puts both gates of an interrupt in one reply. The controller's gate is i_stat & i_mask: with
// i_stat 0x5 and i_mask 0x4, pending is 0x4. The CPU's gate is IEc together with IM2 in the status
// register, and it is not folded into pending, so a nonzero pending can stand beside an IEc of 0.
void debug_cmd_irq_state(int id, const char*) {
    // Without a CPU the status register reads as 0, and so do the three bits taken from it; the
    // controller and DMA registers are still reported.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,"
                          "\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, (sr & kSrIEc) ? 1 : 0,
                          static_cast<int>((sr >> kSrIM2Bit) & 1),
                          static_cast<int>((sr >> kSrBevBit) & 1), dma_get_dpcr(), dma_get_dicr());
}

// Reports running totals and does not reset them here, so a client gets a rate from the difference
// between two replies. The 64-bit counters are cast because %llu needs exactly unsigned long long.
void debug_cmd_vblank_rate(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,"
        "\"pollhack_raise\":%llu,\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u,"
        "\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_cycles\":%u,"
        "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, static_cast<unsigned long long>(g_irq_check.process.g_vblank_raise_count),
        static_cast<unsigned long long>(interrupts_vblank_deliver_count()),
        static_cast<unsigned long long>(g_gpu.stats.g_pollhack_vblank_count), g_gpu.g_doff_min_last,
        g_gpu.g_doff_max_last, static_cast<unsigned>(g_gpu.g_doff_cnt_last),
        psx_video_timing_is_pal() ? "PAL" : "NTSC", g_video_timing.g_psx_vblank_cycles,
        g_video_timing.g_psx_hblank_cycles, g_video_timing.g_psx_lines_per_frame,
        psx_video_timing_generation());
}

void debug_cmd_cycles_to_next_event(int id, const char*) {
    // The mask is read once, so the distances and the i_mask shown in the reply rest on the same
    // value.
    const uint32_t mask = i_mask;
    // The vertical blank query takes no mask, unlike the four below, so the masking is done here.
    // A masked vertical blank counts as UINT32_MAX and cannot win the minimum.
    const uint32_t vblank = (mask & kVblankMaskBit) ? interrupts_cycles_to_vblank() : UINT32_MAX;
    const uint32_t timers = timers_cycles_to_irq(mask);
    const uint32_t cdrom = cdrom_cycles_to_irq(mask);
    const uint32_t dma = dma_cycles_to_irq(mask);
    const uint32_t sio = sio_cycles_to_irq(mask);
    // The result is the smallest of five distances. With vblank 5000, timers 1200 and the others
    // larger, next is 1200. The vblank distance has no key of its own: when next is below all four
    // listed values, it is the vblank.
    uint32_t next = vblank;
    for (const uint32_t d : {timers, cdrom, dma, sio})
        next = d < next ? d : next;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                          "\"cycles_to_next_event\":%u,\"timers\":%u,\"cdrom\":%u,\"dma\":%u,"
                          "\"sio\":%u}",
                          id, i_stat, mask, next, timers, cdrom, dma, sio);
}

void debug_cmd_timers_state(int id, const char*) {
    // One element for each root counter. The snapshot call fills all five arrays together, so
    // their length must stay equal to the number of counters it writes.
    uint16_t count[kTimerCount], target[kTimerCount];
    uint32_t mode[kTimerCount], toggle[kTimerCount], frac[kTimerCount];
    timers_get_snapshot(count, mode, target, toggle, frac);
    std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"timers\":[";
    for (int ch = 0; ch < kTimerCount; ++ch) {
        // 256 bytes hold the longest entry: even with every number at its full width the text
        // stays well below that.
        char entry[kReplySlack * 2];
        // The comma goes in front of the entries after the first, which leaves none before the
        // closing bracket.
        std::snprintf(entry, sizeof entry,
                      "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,"
                      "\"irq_line\":%d,\"frac\":%u}",
                      ch ? "," : "", ch, count[ch], mode[ch], target[ch],
                      static_cast<int>(toggle[ch]), frac[ch]);
        text += entry;
    }
    debug_server_send_line((text + "]}").c_str());
}

void debug_cmd_cdrom_state(int id, const char*) {
    // The whole reply is printed from this one copy, i_stat included, so the drive values and the
    // interrupt flags belong to the same call. The arguments below must follow the order of the
    // format's keys; some keys differ from their fields, such as seq for trace_total and
    // int1_pending_now for pending_dataready.
    CdromDebugSnapshot c{};
    cdrom_debug_snapshot(&c);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
        "\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,\"response_count\":%d,"
        "\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,"
        "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,"
        "\"int1_lost\":%llu,\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,"
        "\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
        "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
        "\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
        id, static_cast<unsigned long long>(c.trace_total), c.has_disc, c.index_reg, c.stat_reg,
        c.request_reg, c.irq_enable, c.irq_flag, c.mode_reg, c.param_count, c.response_read,
        c.response_count, c.sector_available, c.sector_read_pos, c.sector_size, c.reading,
        c.read_min, c.read_sec, c.read_sect, c.read_cmd, c.read_delay,
        static_cast<unsigned long long>(c.read_hold_cycles),
        static_cast<unsigned long long>(c.read_hold_events),
        static_cast<unsigned long long>(c.int1_pended),
        static_cast<unsigned long long>(c.int1_lost), static_cast<unsigned>(c.pending_dataready),
        static_cast<unsigned long long>(c.accel_consumer_waits),
        static_cast<unsigned long long>(c.accel_consumer_wait_cycles),
        static_cast<unsigned long long>(c.ring_starved),
        static_cast<unsigned long long>(c.ring_dropped), c.filter_file, c.filter_channel, c.muted,
        c.seek_min, c.seek_sec, c.seek_sect, c.pending_cmd, c.pending_active, c.pending_delay,
        c.pending_phase, c.last_sector_lba, c.last_sector_size, c.last_sector_frame,
        c.last_sector_mode, c.last_sector_have_raw, c.i_stat);
}

void debug_cmd_mc_status(int id, const char*) {
    std::string text = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = nullptr;
        // The first two bytes of the card, which stay zero unless the call below fills them.
        uint8_t first[2] = {};
        int present = 0, dirty = 0;
        memcard_debug_info(slot, &path, first, &present, &dirty);
        // A slot without a path gives an empty JSON string, so the key is present for both slots.
        std::string quoted = json_quote(path ? path : "");
        if (quoted.size() > kCardPathMax) {
            // Cut the output, never inside an escape, and close the string again.
            size_t cut = kCardPathMax - 1;
            const size_t escape = quoted.rfind('\\', cut);
            if (escape != std::string::npos && escape + 6 > cut) cut = escape;
            quoted = quoted.substr(0, cut) + "\"";
        }
        char magic[3];
        for (int i = 0; i < 2; ++i) {
            // Bytes from 0x80 up fail this test whether char is signed (they are negative, below
            // 32) or unsigned (they are above 126). A card that starts with 0x4D 0x43 shows MC;
            // 0xFF 0xFF shows two question marks, and magic_hex still gives the real bytes.
            const char c = static_cast<char>(first[i]);
            magic[i] = c >= kFirstShown && c <= kLastShown ? c : '?';
        }
        magic[2] = '\0';
        char tail[kReplySlack];
        // The magic is quoted again because a printable byte can be a quote or a backslash. The
        // tail has a small fixed bound; the path does not, so it is joined through the string
        // instead.
        std::snprintf(
            tail, sizeof tail, ",\"magic\":%s,\"magic_hex\":\"%02X%02X\",\"flush_result\":%d}",
            json_quote(magic).c_str(), first[0], first[1], memcard_last_flush_result(slot));
        text += ",\"slot" + std::to_string(slot) + "\":{\"present\":" + bool_text(present) +
                ",\"dirty\":" + bool_text(dirty) + ",\"path\":" + quoted + tail;
    }
    debug_server_send_line((text + "}").c_str());
}

void debug_cmd_card_buffer_dump(int id, const char* line) {
    // Missing arguments mean slot 0, offset 0 and 256 bytes.
    const int slot = json_get_int(line, "slot", 0);
    const int offset = json_get_int(line, "offset", 0);
    int len = json_get_int(line, "len", kCardDumpDefault);
    if (slot != 0 && slot != 1) return send_error(id, "bad slot");
    // An offset equal to the card size passes this check; the length then becomes 0 below.
    if (offset < 0 || offset > kCardBytes) return send_error(id, "bad offset");
    if (len <= 0) return send_error(id, "bad len");
    // Written as a subtraction so that a huge len cannot overflow offset + len; the checks above
    // keep the difference between 0 and 131072. Offset 131000 with the default 256 leaves 72
    // bytes.
    if (len > kCardBytes - offset) len = kCardBytes - offset;
    // The nothrow form returns null on failure, which becomes an error reply rather than an
    // exception. At least one byte is allocated, also when len was cut to 0.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[len > 0 ? len : 1]);
    if (!bytes) return send_error(id, "alloc failed");
    const size_t got = memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset),
                                                 static_cast<size_t>(len), bytes.get());
    if (got == 0) return send_error(id, "slot empty or read failed");
    // The len in the reply is the number of bytes read, which can differ from the number asked
    // for.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id, slot,
        offset, static_cast<int>(got), debug_hex_bytes(bytes.get(), got, false).c_str());
}
