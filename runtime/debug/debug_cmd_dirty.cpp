// The dirty-RAM interpreter's counters, per-PC table, bitmaps and one-record logs, two of them
// written to a file, and the retired register and probe traces, which answer empty results.
#include "debug/debug_commands.h"
#include "debug/debug_pictures.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "host_base/diag_file.h"

#include "psx/core/psx_code_tracking.h"
#include "psx/core/psx_dirty_ram.h"
#include "psx/core/psx_interp.h"
#include "util/util_json.h"

#include <cstdio>
#include <string>

namespace {

// Removes the top three address bits, so the cached, uncached and user views of one RAM address
// compare equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Size of the reply text beyond which no more per-PC rows are added. It is tested before a row, so
// the last row may end past it. It lies 1984 below kBitmapLimit, since the bitmaps follow in the
// same text.
constexpr size_t kPerPcLimit = 63487;
constexpr size_t kBitmapLimit = 65471;
constexpr unsigned kPathMax = 512;
// Reported as the capacity of the retired register trace; nothing is allocated with it here.
constexpr uint32_t kSregCapacity = 262144;

// The words of one bitmap as "0x%08X" texts: the first always, the next while the text allows.
void append_bitmap(std::string& text, const char* key, uint32_t count,
                   uint32_t (*word)(uint32_t index)) {
    text_appendf(text, ",\"%s\":[", key);
    // The limit applies to the whole reply so far, not to this array. Once the text is past it, a
    // later bitmap still gets its first word and then stops, so a client must compare the array's
    // length with the expected word count.
    for (uint32_t i = 0; i < count && (i == 0 || text.size() <= kBitmapLimit); ++i)
        text_appendf(text, "%s\"0x%08X\"", i ? "," : "", word(i));
    text += "]";
}

// The instruction log's record: the log keeps only its number and frame; every other key reads 0.
std::string insn_record(const char* const* keys, size_t count) {
    std::string out;
    text_appendf(out, "{\"seq\":%llu",
                 static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insn_log.seq));
    // The caller picks how many keys to write, counted from the front of the list.
    for (size_t i = 0; i < count; ++i)
        text_appendf(out, ",\"%s\":\"0x%08X\"", keys[i], 0u);
    text_appendf(out, ",\"frame\":%u,\"transferred\":0}",
                 g_dirty_ram.process.g_dirty_ram_insn_log.frame);
    return out;
}

// The order matters: the file form takes the first 17 names, pc to t2, so a name inserted among
// them moves t2 out of the file. A new name for the log reply alone belongs at the end.
constexpr const char* kInsnLogKeys[] = {
    "pc", "insn", "next_pc", "target", "before_s0",   "after_s0", "sp",        "ra",
    "v0", "v1",   "a0",      "a1",     "a2",          "a3",       "t0",        "t1",
    "t2", "at",   "k0",      "k1",     "current_tcb", "task_ptr", "task_mode", "task_submode"};
constexpr size_t kInsnLogKeyCount = sizeof kInsnLogKeys / sizeof kInsnLogKeys[0];
// The file form leaves out the last seven registers and task words.
constexpr size_t kInsnFileKeyCount = 17;

// The block record: the log lists sp before the temporaries, the file after them.
std::string block_record(const DirtyBlockLogRecord& r, bool file_order) {
    // Both forms carry the same values and differ in the place of sp alone, so the two conditions
    // below are opposites and sp appears exactly once.
    std::string out;
    text_appendf(out,
                 "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                 "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\"",
                 static_cast<unsigned long long>(r.seq), r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
    if (!file_order) text_appendf(out, ",\"sp\":\"0x%08X\"", r.sp);
    text_appendf(out, ",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\"", r.t0, r.t1, r.t2);
    if (file_order) text_appendf(out, ",\"sp\":\"0x%08X\"", r.sp);
    text_appendf(out, ",\"frame\":%u}", r.frame);
    return out;
}

// The log reply: total, whether a record is held, the range and the record when it passes.
void send_log(int id, uint64_t total, const char* lo_key, const char* hi_key, const char* line,
              uint32_t value, bool eligible, const std::string& record, const char* extra) {
    // The key names serve twice: to read the bounds from the request and to name them in the
    // reply. Missing bounds become 0 and 0xFFFFFFFF.
    const uint32_t lo = json_get_hex(line, lo_key, 0);
    const uint32_t hi = json_get_hex(line, hi_key, ~0u);
    // The range includes lo and excludes hi, so equal bounds list nothing. Values are compared as
    // stored, without kPhysMask, so the client has to give bounds in the same address segment as
    // the record. A filtered record still leaves available at 1, with emitted at 0.
    const bool listed = total > 0 && eligible && value >= lo && value < hi;
    // The extra text goes in as it is, so it must be empty or start with a comma and form whole
    // JSON members.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,"
        "\"%s\":\"0x%08X\",\"%s\":\"0x%08X\"%s,\"entries\":[%s],\"emitted\":%d}\n",
        id, static_cast<unsigned long long>(total), total > 0 ? 1 : 0, lo_key, lo, hi_key, hi,
        extra, listed ? record.c_str() : "", listed ? 1 : 0);
}

// Carries the finished text through the untyped context pointer of the file writer.
struct DumpText {
    std::string body;
};

// Callback for diag_file_publish. A short write, as on a full disk, returns false, which dump_file
// then reports as a failed open.
bool write_dump(std::FILE* file, const void* context) {
    const auto* dump = static_cast<const DumpText*>(context);
    return std::fwrite(dump->body.data(), 1, dump->body.size(), file) == dump->body.size();
}

// Publishes "[records]\n" under the client's bare file name (or the default).
void dump_file(int id, const char* line, const char* fallback, const std::string& record,
               bool held) {
    char buffer[kPathMax];
    // The returned path may point into buffer, so buffer has to live until the reply is sent.
    const char* path = json_get_str(line, "path", buffer, sizeof buffer);
    if (path == nullptr) path = fallback;
    // With no record held the file still gets a valid empty array.
    const DumpText dump{"[" + (held ? record : std::string()) + "]\n"};
    // The path check comes first, and a refused name stops the condition before the publish call.
    // Both failures give the client the same error.
    if (!debug_path_accept(path) || diag_file_publish(path, write_dump, &dump) != DiagPublish::ok)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":%s,\"entries\":%d}\n", id,
                          json_quote(path).c_str(), held ? 1 : 0);
}

} // namespace

void debug_cmd_dirty_ram_stats(int id, const char* line) {
    const uint32_t lo = json_get_hex(line, "lo", 0) & kPhysMask;
    // A given hi is masked like the addresses. A missing one stays at 0xFFFFFFFF, above every
    // masked address; masking it would give 0x1FFFFFFF and, as hi is excluded, lose that last
    // address.
    const uint32_t hi =
        json_key_present(line, "hi") ? json_get_hex(line, "hi", 0) & kPhysMask : ~0u;
    const int skip_arg = json_get_int(line, "skip", 0);
    // A negative skip counts as 0; converted directly to unsigned it would skip the whole table.
    const uint64_t skip = skip_arg > 0 ? static_cast<uint64_t>(skip_arg) : 0;
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
                 "\"guard_yields\":%llu,\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\","
                 "\"per_pc\":[",
                 id, static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_blocks_run),
                 static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insns_run),
                 static_cast<unsigned long long>(g_interp.g_dirty_ram_aborts),
                 static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_guard_yields),
                 static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_native_handoffs),
                 dirty_ram_get_bitmap());
    uint32_t size = 0;
    const DirtyRamPcEntry* table = dirty_ram_pc_table(&size);
    uint64_t matching = 0;
    uint64_t emitted = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const DirtyRamPcEntry& e = table[i];
        const uint32_t pc = e.address & kPhysMask;
        // Entries with a zero address or a zero count are passed over. The masked pc serves the
        // range test; the row prints the address as stored.
        if (e.address == 0 || e.entries == 0 || pc < lo || pc >= hi) continue;
        // matching is raised before either test, so it counts rows that are skipped or no longer
        // fit. With 10 matches and skip 4, rows 0 to 3 are passed over, 6 are emitted and matching
        // is 10. A client reads on by asking again with skip plus emitted.
        if (matching++ < skip || text.size() > kPerPcLimit) continue;
        // Mind the keys: hits comes from the field entries, while the key entries comes from
        // crc_samples.
        text_appendf(text,
                     "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,"
                     "\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                     emitted ? "," : "", e.address, static_cast<unsigned long long>(e.entries),
                     static_cast<unsigned long long>(e.insns),
                     static_cast<unsigned long long>(e.crc_samples), e.crc, e.crc_found, e.ra);
        ++emitted;
    }
    // When skip is larger than the number of matches, skipped reports the matches: 3 matches with
    // skip 10 give 3.
    text_appendf(text, "],\"per_pc_matching\":%llu,\"per_pc_skipped\":%llu,\"per_pc_emitted\":%llu",
                 static_cast<unsigned long long>(matching),
                 static_cast<unsigned long long>(matching < skip ? matching : skip),
                 static_cast<unsigned long long>(emitted));
    // The three bitmaps are read with this one word count, so they must be of equal length.
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    append_bitmap(text, "dirty_bitmap_words", words, dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    TextExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    text_appendf(text,
                 ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,"
                 "\"text_exact_mismatches\":%llu,\"text_exact_last_range\":\"0x%08X\","
                 "\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
                 "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
                 static_cast<unsigned long long>(dirty_ram_text_native_blocked()),
                 dirty_ram_text_diverged_pages(), static_cast<unsigned long long>(mismatches),
                 last.range_lo, last.range_len, last.mismatch, last.live, last.ref);
    append_bitmap(text, "text_modified_bitmap_words", words, dirty_ram_text_modified_bitmap_word);
    append_bitmap(text, "text_diverged_bitmap_words", words, dirty_ram_text_diverged_bitmap_word);
    text += "}\n";
    debug_server_send_line(text.c_str());
}

void debug_cmd_dirty_ram_unsupported(int id, const char*) {
    // A null reason becomes an empty JSON string. The quoted text is kept in a local because the
    // format call uses its character pointer.
    const std::string reason =
        json_quote(g_dirty_ram.process.g_dirty_ram_last_unsupported_reason
                       ? g_dirty_ram.process.g_dirty_ram_last_unsupported_reason
                       : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%llu,"
        "\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":%s}\n",
        id, static_cast<unsigned long long>(g_interp.g_dirty_ram_aborts),
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_unsupported_midblock),
        g_dirty_ram.process.g_dirty_ram_last_unsupported_entry,
        g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_ra,
        g_dirty_ram.process.g_dirty_ram_last_unsupported_entry_sp,
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_last_unsupported_insns),
        g_dirty_ram.process.g_dirty_ram_last_unsupported_pc,
        g_dirty_ram.process.g_dirty_ram_last_unsupported_insn, reason.c_str());
}

void debug_cmd_dirty_block_log(int id, const char* line) {
    // Starts as zeros, so the record text can be built even when the log is empty; send_log leaves
    // it out when total is 0.
    DirtyBlockLogRecord r{};
    const uint64_t total = dirty_block_log_latest(&r);
    send_log(id, total, "target_lo", "target_hi", line, r.target, true, block_record(r, false), "");
}

void debug_cmd_dirty_flow_log(int id, const char* line) {
    // A total of 0 lists nothing, so the reply just repeats the requested bounds.
    send_log(id, 0, "target_lo", "target_hi", line, 0, false, std::string(), "");
}

void debug_cmd_dirty_insn_log(int id, const char* line) {
    // The kept record has no s0 values (both read 0), so "changed_only" never lists it.
    const bool changed_only = json_get_int(line, "changed_only", 0) != 0;
    // The range is tested against a value of 0, as the record holds no pc. The default bounds list
    // the record; a pc_lo above 0, such as 0x80010000, leaves entries empty.
    send_log(id, g_dirty_ram.process.g_dirty_ram_insn_log_seq, "pc_lo", "pc_hi", line, 0,
             !changed_only, insn_record(kInsnLogKeys, kInsnLogKeyCount),
             changed_only ? ",\"changed_only\":1" : ",\"changed_only\":0");
}

void debug_cmd_dirty_insn_dump_file(int id, const char* line) {
    // The record text is built in any case, and the sequence counter decides whether it goes into
    // the file.
    dump_file(id, line, "dirty_insn_log.json", insn_record(kInsnLogKeys, kInsnFileKeyCount),
              g_dirty_ram.process.g_dirty_ram_insn_log_seq > 0);
}

void debug_cmd_dirty_block_dump_file(int id, const char* line) {
    DirtyBlockLogRecord r{};
    const uint64_t total = dirty_block_log_latest(&r);
    // Asks for the file order, with sp after t2.
    dump_file(id, line, "dirty_block_log.json", block_record(r, true), total > 0);
}

void debug_cmd_sreg_trace_dump(int id, const char*) {
    // The same keys as a filled dump would need, so a client can parse the reply without a special
    // case.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,"
                          "\"entries\":[],\"emitted\":0}",
                          id);
}

void debug_cmd_sreg_trace_find(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void debug_cmd_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":%u}", id,
                          kSregCapacity);
}

void debug_cmd_probe_trace(int id, const char*) {
    // The reply goes out in two parts: this one leaves the array open and the next line closes it.
    // Both calls are needed for complete JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
    debug_server_send_line("]}\n");
}
