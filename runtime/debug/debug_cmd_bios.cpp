// What the guest asked of the BIOS and the kernel: dispatches to addresses without code, the BIOS
// call log, the guest's text output, the loaded BIOS image, the high-level BIOS call ring, a live
// view of the kernel's event control blocks and the I_MASK write trace.
#include "debug/debug_commands.h"
#include "debug/debug_probes.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_rings.h"
#include "psx/trace/debug_unknown_dispatch.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_bios_hle.h"
#include "psx/core/psx_guest_tty.h"
#include "psx/core/psx_memory.h"
#include "psx/core/psx_mmio.h"
#include "psx_bios_backend.h"
#include "psx_cycles.h"
#include "util/util_json.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The text limits are tested before a row is appended, so a reply may pass its limit by one row
// and the closing brackets. The first is 2 MiB less 256 bytes.
constexpr size_t kUnknownTailLimit = 2096896;
constexpr size_t kUnknownSummaryLimit = 2097024;
constexpr int kUnknownSummaryRows = 200;
constexpr size_t kBiosCountsLimit = 2096896;
constexpr size_t kBiosTailLimit = 2096640;
constexpr int kTtyTailDefault = 4096;
constexpr int kTtyTailMax = 65536;
// Taken as the number of entries the HLE ring keeps; debug_cmd_hle_dump derives the oldest entry
// still held from it.
constexpr uint64_t kHleRingSize = 16384;
constexpr size_t kHleTextLimit = 8388096;
constexpr unsigned kNumberArgMax = 32;
// The kernel's event control block table: its base and byte size, 28 bytes per block, at most 32
// shown; a few kernel words shown beside it.
constexpr uint32_t kEvcbBaseWord = 0x120;
constexpr uint32_t kEvcbSizeWord = 0x124;
constexpr uint32_t kEvcbBytes = 28;
constexpr uint32_t kEvcbShownMax = 32;
constexpr int kEvcbFields = 5;
constexpr uint32_t kKernelCounterWord = 0x7514;
constexpr uint32_t kKernelFlagByte = 0x755A;
constexpr uint32_t kKernelFlagWord = 0x75C0;
// Cuts an address down to an offset within 8 MiB, which also drops the segment bits: 0xA000E028
// becomes 0xE028.
constexpr uint32_t kRamOffsetMask = 0x7FFFFF;
constexpr uint32_t kEvcbRingCap = 4096;
constexpr int kImaskDefault = 64;
constexpr uint32_t kImaskRing = PSX_IMASK_TRACE_SIZE;
constexpr unsigned kByteBits = 8;
constexpr int kWordBytes = 4;

// Assembles the word byte by byte, lowest address in the lowest bits, so the address needs no
// alignment: the bytes 28 E0 00 A0 give 0xA000E028.
uint32_t read_word(uint32_t address) {
    uint32_t v = 0;
    for (int i = 0; i < kWordBytes; ++i)
        v |= (psx_read_byte(address + static_cast<uint32_t>(i)) & 0xFFu) << (kByteBits * i);
    return v;
}

// A little-endian word at a RAM offset, read only while it lies inside RAM.
uint32_t ram_word(uint32_t offset) {
    return offset + kWordBytes <= g_memory_bus.g_psx_ram_size ? read_word(offset) : 0;
}

// Lists the newest entries, oldest first. The window is the smallest of the request, the ring size
// and the number logged, so no entry already overwritten is asked for: with total 10 and tail 4 it
// reads sequence numbers 6 to 9.
void unknown_tail(int id, uint64_t total, int tail) {
    const uint64_t n =
        std::min<uint64_t>({static_cast<uint64_t>(tail), UNKNOWN_DISPATCH_RING_SIZE, total});
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"tail\":%llu,\"entries\":[",
                 id, static_cast<unsigned long long>(total), crash_trace_unknown_unique_count(),
                 static_cast<unsigned long long>(n));
    // The size limit may end the list early; the tail in the head was written before and still
    // names the full window.
    for (uint64_t seq = total - n; seq < total && text.size() <= kUnknownTailLimit; ++seq) {
        UnknownDispatchEntry e{};
        crash_trace_unknown_get(&e, seq);
        text_appendf(text,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                     seq == total - n ? "" : ",", static_cast<unsigned long long>(e.seq), e.addr,
                     e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    text += "]}\n";
    debug_server_send_line(text.c_str());
}

// A negative index filter matches every index. The table filter has its own flag because 0 is a
// table value that can be asked for.
bool bios_call_matches(uint32_t table, uint32_t index, int index_filter, bool table_given,
                       uint32_t table_filter) {
    return (index_filter < 0 || index == static_cast<uint32_t>(index_filter)) &&
           (!table_given || table == table_filter);
}

} // namespace

// With a positive tail it lists single dispatches, otherwise up to 200 addresses with their
// counts. The summary uses up the table of counts, as each successful unknown_dispatch_take_top
// call takes the next row out, so unknown_dispatch_rebuild_unique has to run after the loop,
// however it ended, before the table is read again.
void debug_cmd_unknown_dispatch_log(int id, const char* line) {
    const uint64_t total = crash_trace_unknown_seq_get();
    const int tail = json_get_int(line, "tail", 0);
    if (tail > 0) return unknown_tail(id, total, tail);
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"summary\":[", id,
                 static_cast<unsigned long long>(total), crash_trace_unknown_unique_count());
    uint32_t phys = 0;
    uint64_t count = 0;
    for (int row = 0; row < kUnknownSummaryRows && text.size() <= kUnknownSummaryLimit &&
                      unknown_dispatch_take_top(&phys, &count);
         ++row)
        text_appendf(text, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", row ? "," : "", phys,
                     static_cast<unsigned long long>(count));
    unknown_dispatch_rebuild_unique();
    text += "]}\n";
    debug_server_send_line(text.c_str());
}

// Without a positive tail it prints the counts per table and index, otherwise the newest calls.
// The filters pick from the window and do not widen it: tail 100 with an index looks at the last
// 100 calls and lists those that match, perhaps none. The tail in the reply is the window, not the
// number listed.
void debug_cmd_bioscall_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const int index = json_get_int(line, "index", -1);
    char table_text[kNumberArgMax];
    const bool table_given = json_get_str(line, "table", table_text, sizeof table_text) != nullptr;
    // The table arrives as text so that it can be written in hex; base 0 takes 0xA0 and 160 alike,
    // and text that is no number gives 0.
    const auto table =
        table_given ? static_cast<uint32_t>(std::strtoul(table_text, nullptr, 0)) : 0;
    const uint64_t total = bioscall_total();
    std::string text;
    if (tail <= 0) {
        text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,\"counts\":[", id,
                     static_cast<unsigned long long>(total), bioscall_unique_count());
        const BiosCallCount* slots = bioscall_unique();
        bool first = true;
        for (uint32_t i = 0; i < BIOSCALL_UNIQUE_SLOTS && text.size() <= kBiosCountsLimit; ++i) {
            const BiosCallCount& c = slots[i];
            // A count of 0 marks an unused slot. Skipped slots are also why a flag, not the loop
            // index, places the commas.
            if (c.count == 0 || !bios_call_matches(c.table, c.index, index, table_given, table))
                continue;
            text_appendf(text, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}",
                         first ? "" : ",", c.table, c.index,
                         static_cast<unsigned long long>(c.count));
            first = false;
        }
    } else {
        const uint64_t n =
            std::min<uint64_t>({static_cast<uint64_t>(tail), BIOSCALL_RING_SIZE, total});
        text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"entries\":[", id,
                     static_cast<unsigned long long>(total), static_cast<unsigned long long>(n));
        bool first = true;
        for (uint64_t seq = total - n; seq < total && text.size() <= kBiosTailLimit; ++seq) {
            const BiosCallEntry e = bioscall_get(seq);
            if (!bios_call_matches(e.table, e.index, index, table_given, table)) continue;
            text_appendf(
                text,
                "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,"
                "\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                "\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\","
                "\"in_exc\":%u,\"frame\":%u}",
                first ? "" : ",", static_cast<unsigned long long>(e.seq), e.table, e.index, e.func,
                e.a0, e.a1, e.a2, e.a3, e.ra, e.current_func, e.in_exc, e.frame);
            first = false;
        }
    }
    text += "]}\n";
    debug_server_send_line(text.c_str());
}

// A tail of 0 yields just the total. The bytes go out as hex because guest text may hold quotes,
// control characters or zeros that would break the JSON string. The tail in the reply is the
// number of bytes copied, which can be below the request.
void debug_cmd_guest_tty_dump(int id, const char* line) {
    const int tail = debug_clamp(json_get_int(line, "tail", kTtyTailDefault), 0, kTtyTailMax);
    std::vector<char> bytes(static_cast<size_t>(tail));
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(bytes.data(), bytes.size(), &total);
    const std::string hex =
        debug_hex_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), n, false);
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id,
                 static_cast<unsigned long long>(total), n);
    text += hex;
    text += "\"}\n";
    debug_server_send_line(text.c_str());
}

// match compares the word sum stored with the image description against the sum of the BIOS in
// memory; the CRC and SHA-256 are reported but not compared.
void debug_cmd_bios_info(int id, const char*) {
    const PsxBiosImage& b = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    // A null pointer must not reach std::string, so it becomes an empty text. json_quote adds the
    // quotes, which is why the format has a bare %s for both.
    const std::string image_id = json_quote(b.image_id ? b.image_id : "");
    const std::string sha256 = json_quote(b.sha256 ? b.sha256 : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":%s,\"sha256\":%s,\"crc32\":\"%08X\",\"size\":%u,"
        "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
        "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
        "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, image_id.c_str(), sha256.c_str(), b.crc32, b.size, b.bundled ? 1 : 0, b.kbless_ram_lo,
        b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret, b.image_wordsum,
        loaded, b.image_wordsum == loaded ? 1 : 0);
}

// Without a positive tail it reports the backend and boot flags and reads no entries, so since
// works only together with a positive tail. A since that is given and not negative then replaces
// the tail as the start of the list. fn and route filter the chosen window; a negative value means
// no filter.
void debug_cmd_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        const std::string backend = json_quote(psx_bios_hle_backend_name());
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":%s,\"boot_skip\":%d,"
                                     "\"boot_turbo_active\":%d,\"total\":%llu}\n",
                                     id, backend.c_str(), psx_bios_hle_boot_skip_enabled(),
                                     psx_bios_hle_boot_turbo_active(),
                                     static_cast<unsigned long long>(total));
    }
    const int fn = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    // With total 20000 the ring holds 3616 to 19999. A since of 100 is therefore raised to 3616,
    // while a tail of 100 starts at 19900. A since at or past total gives an empty list.
    const uint64_t oldest = total > kHleRingSize ? total - kHleRingSize : 0;
    int since = -1;
    uint64_t start = 0;
    if (json_int_present(line, "since", &since) && since >= 0)
        start = std::max<uint64_t>(static_cast<uint64_t>(since), oldest);
    else
        start = total - std::min<uint64_t>(
                            std::min<uint64_t>(static_cast<uint64_t>(tail), kHleRingSize), total);
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(start));
    bool first = true;
    int truncated = 0;
    for (uint64_t seq = start; seq < total; ++seq) {
        // Tells the client the list was cut, so it can go on with a later since.
        if (text.size() > kHleTextLimit) {
            truncated = 1;
            break;
        }
        const PsxHleRingEntry* e = psx_hle_ring_entry(seq);
        if (e == nullptr || (fn >= 0 && e->fn != static_cast<uint32_t>(fn)) ||
            (route >= 0 && e->route != static_cast<uint32_t>(route)))
            continue;
        text_appendf(text,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\","
                     "\"fn\":\"0x%02X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                     "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                     first ? "" : ",", static_cast<unsigned long long>(e->seq),
                     static_cast<unsigned long long>(e->cycle),
                     static_cast<unsigned long long>(e->cycle_last), e->vec, e->fn, e->a0, e->a1,
                     e->a2, e->a3, e->ra, e->v0, e->repeat, e->tcb, e->exc, e->route);
        first = false;
    }
    text_appendf(text, "],\"truncated\":%d}\n", truncated);
    debug_server_send_line(text.c_str());
}

// Reads the event block table out of guest memory at the moment of the request. The reply is sent
// in three pieces, an opening, the snapshot and the closing brace, which make up valid JSON only
// in this order; the one early return comes before the first piece.
void debug_cmd_evcb_snapshot(int id, const char*) {
    if (debug_cpu_ptr == nullptr) return send_error(id, "no cpu ptr");
    const CPUState& cpu = *debug_cpu_ptr;
    const uint32_t base = read_word(kEvcbBaseWord);
    const uint32_t size = read_word(kEvcbSizeWord);
    // The division drops a partial block at the end: 448 bytes are 16 blocks, while 1000 bytes
    // would be 35 and are cut to 32.
    const uint32_t count = std::min(size / kEvcbBytes, kEvcbShownMax);
    const uint32_t offset = base & g_psx_ram_mask & kRamOffsetMask;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    std::string text;
    // seq and fn_entry_seq are fixed at the largest 64-bit value and tag at entry; they do not
    // come from a trace.
    text_appendf(text,
                 "{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,"
                 "\"tag\":\"entry\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
                 "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
                 "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                 "\"frame\":%u,\"entries\":[",
                 base, size, count, cpu.gpr[PSX_REG_A0], cpu.gpr[PSX_REG_A1], cpu.gpr[PSX_REG_V0],
                 read_word(kKernelCounterWord), psx_read_byte(kKernelFlagByte) & 0xFFu,
                 read_word(kKernelFlagWord), static_cast<uint32_t>(s_frame_count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + i * kEvcbBytes;
        // A block that does not lie wholly inside RAM is still listed, with zeros, so the entries
        // match entry_count. Of its 28 bytes the first five words, 20 bytes, are shown.
        const bool inside = at + kEvcbBytes <= g_memory_bus.g_psx_ram_size;
        uint32_t w[kEvcbFields] = {};
        for (int k = 0; k < kEvcbFields && inside; ++k)
            w[k] = ram_word(at + static_cast<uint32_t>(k * kWordBytes));
        text_appendf(text,
                     "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                     "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                     i ? "," : "", i, w[0], w[1], w[2], w[3], w[4]);
    }
    text += "]}";
    debug_server_send_line(text.c_str());
    debug_server_send_line("}\n");
}

void debug_cmd_evcb_walk_dump(int id, const char*) {
    if (!trace_ring_exists(TraceRing::evcb_walk)) return send_error(id, "evcb ring not allocated");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,"
                          "\"shown\":0,\"snapshots\":[]}\n",
                          id);
}

void debug_cmd_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,"
                          "\"unwound_count\":0,\"pending_active\":0,\"ring_cap\":%u,"
                          "\"max_entries\":%u}\n",
                          id, kEvcbRingCap, kEvcbShownMax);
}

// Lists the newest I_MASK writes, oldest first. only_b7c keeps those that cleared bit 7 but is
// applied after the window is chosen, so fewer entries than the count in the head may follow.
void debug_cmd_imask_trace(int id, const char* line) {
    const int count = json_get_int(line, "count", kImaskDefault);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    int32_t write = 0;
    uint32_t total = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&write, &total);
    // Compared in 64 bits, since a total above the int range would turn negative. The clamp raises
    // a count of 0 or less to 1.
    const int n = debug_clamp(static_cast<int>(std::min<int64_t>(total, count)), 1,
                              static_cast<int>(kImaskRing));
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,"
                 "\"count\":%d,\"entries\":[",
                 id, memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total,
                 n);
    bool first = true;
    for (int i = 0; i < n; ++i) {
        // write is the slot to be filled next, so the window ends just before it. Adding the ring
        // size keeps the sum from going negative: with write 2 and n 5, the slots are the last
        // three of the ring, then 0 and 1.
        const auto slot =
            static_cast<uint32_t>(write - n + i + static_cast<int>(kImaskRing)) % kImaskRing;
        const ImaskTraceRecord& r = ring[slot];
        if (only_b7c && !r.bit7_off) continue;
        text_appendf(text,
                     "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\","
                     "\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                     first ? "" : ",", r.old_mask, r.new_mask, r.func_addr, r.store_pc, r.width,
                     r.bit7_on ? 1u : 0u, r.bit7_off ? 1u : 0u, r.in_exception ? 1u : 0u);
        first = false;
    }
    text += "]}\n";
    debug_server_send_line(text.c_str());
}
