// The watchpoint table, the write-trace range table and the five trace rings around guest
// writes. No recorder fills the rings in this program, so their dumps and statistics answer
// totals of 0 and empty lists with their full argument surface.
#include "debug/debug_commands.h"
#include "debug/debug_probes.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_replies.h"
#include "debug/debug_trace_rings.h"

#include "psx_cycles.h"

#include <string>

// Answers requests that edit or list two shared tables, and requests about the trace rings. The
// watchpoint table has fixed slots that are freed in place, so a slot number stays valid until it
// is unwatched. The write-trace table is packed instead: its first count entries are the live
// ranges, and removing one renumbers those after it. The ring handlers mostly send fixed replies,
// taking only capacities, range counts and echoed arguments from live state.
void debug_cmd_watch(int id, const char* line) {
    if (!json_key_present(line, "addr")) return send_error(id, "missing addr");
    const uint32_t address = json_get_hex(line, "addr", 0);
    Watchpoint* table = watchpoints();
    for (int slot = 0; slot < WATCHPOINT_SLOTS; ++slot) {
        if (table[slot].active) continue;
        // The byte now at the address is stored with the slot, so the watchpoint starts from
        // current memory. The first free slot is taken without a search for the same address, so
        // watching one address twice uses two slots.
        table[slot] = Watchpoint{address, static_cast<uint8_t>(psx_read_byte(address)), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id,
                                     slot, address);
    }
    send_error(id, "all watchpoint slots full (max 8)");
}

void debug_cmd_unwatch(int id, const char* line) {
    if (!json_key_present(line, "addr")) return send_error(id, "missing addr");
    const uint32_t address = json_get_hex(line, "addr", 0);
    Watchpoint* table = watchpoints();
    for (int slot = 0; slot < WATCHPOINT_SLOTS; ++slot) {
        // A freed slot keeps its old address, so the active flag has to be tested as well. Only
        // the first match is released; an address watched twice needs two calls.
        if (!table[slot].active || table[slot].address != address) continue;
        table[slot].active = 0;
        return send_ok(id);
    }
    send_error(id, "watchpoint not found");
}

void debug_cmd_wtrace_add(int id, const char* line) {
    WtraceTable& t = wtrace_table();
    // The table is checked before the arguments, so a full table gives this error even for a
    // malformed request.
    if (t.count >= WTRACE_RANGE_MAX)
        return send_error(id, "write-trace range table full (max 64 ranges)");
    uint32_t lo = 0;
    uint32_t hi = 0;
    if (!debug_range_args(id, line, &lo, &hi)) return;
    // The count grows only once the range has parsed, so a rejected request leaves the table as it
    // was. The reply carries the index before the increment: the first range in an empty table
    // gets slot 0.
    const int slot = t.count++;
    t.ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, lo, hi);
}

void debug_cmd_wtrace_del(int id, const char* line) {
    WtraceTable& t = wtrace_table();
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= t.count) return send_error(id, "invalid slot");
    // Closes the gap so that the live ranges stay contiguous. With count 3 and slot 1, entry 2
    // moves to 1 and count becomes 2; a client that remembered slot 2 must now use 1. Deleting the
    // last slot copies nothing.
    for (int i = slot; i + 1 < t.count; ++i)
        t.ranges[i] = t.ranges[i + 1];
    --t.count;
    send_ok(id);
}

void debug_cmd_wtrace_disarm_all(int id, const char*) {
    // Dropping the count is enough, since readers stop there and later additions overwrite the old
    // entries. The separate boot and trans counts are untouched.
    wtrace_table().count = 0;
    send_ok(id);
}

void debug_cmd_wtrace_range(int id, const char* line) {
    uint32_t lo = 0;
    uint32_t hi = 0;
    if (!debug_range_args(id, line, &lo, &hi)) return;
    WtraceTable& t = wtrace_table();
    // Replaces the whole list with a single range, unlike wtrace_add, which appends.
    t.ranges[0] = TraceRange{lo, hi};
    // Equal bounds mean no range: lo and hi both 0x80010000 leave the list empty, though the reply
    // still echoes them.
    t.count = lo == hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo,
                          hi);
}

void debug_cmd_wtrace_ranges(int id, const char*) {
    const WtraceTable& t = wtrace_table();
    // The reply grows with the number of ranges, so it is built in a string rather than with one
    // fixed format.
    std::string text;
    text_appendf(text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.count);
    for (int i = 0; i < t.count; ++i)
        text_appendf(text, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                     t.ranges[i].lo, t.ranges[i].hi);
    text += "]}";
    debug_server_send_line(text.c_str());
}

void debug_cmd_wtrace_clear(int id, const char*) {
    // Only the ring is named here; the armed ranges stay in the table.
    trace_ring_send_reset(id, TraceRing::write_main);
}

void debug_cmd_wtrace_dump(int id, const char* line) {
    if (!trace_ring_exists(TraceRing::write_main)) return send_error(id, "trace not initialized");
    // Without arguments the bounds span the full 32-bit range, 0x00000000 to 0xFFFFFFFF. They are
    // only echoed, as there are no entries to filter.
    const uint32_t pc_lo = json_get_hex(line, "pc_lo", 0);
    const uint32_t pc_hi = json_get_hex(line, "pc_hi", ~0u);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\","
                          "\"pc_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}",
                          id, pc_lo, pc_hi);
}

void debug_cmd_wtrace_stats(int id, const char*) {
    // Unlike the dump, this replies without testing that the ring exists. The range count is live
    // and follows wtrace_add, wtrace_del and wtrace_range.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,"
                          "\"newest_seq\":0,\"ranges\":%d}",
                          id, trace_ring_capacity(TraceRing::write_main), wtrace_table().count);
}

void debug_cmd_wtrace_boot_dump(int id, const char*) {
    if (!trace_ring_exists(TraceRing::write_boot))
        return send_error(id, "boot trace not initialized");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}", id);
}

void debug_cmd_wtrace_boot_summary(int id, const char*) {
    if (!trace_ring_exists(TraceRing::write_boot))
        return send_error(id, "boot trace not initialized");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,"
                          "\"overflow\":false,\"entries\":[]}",
                          id);
}

void debug_cmd_wtrace_boot_stats(int id, const char*) {
    // The boot ring reports its own range count, which the add, delete and disarm commands above
    // do not change.
    const WtraceTable& t = wtrace_table();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%u,"
                          "\"newest_seq\":0,\"ranges\":%d,\"full\":false,\"env_ranges\":%d,"
                          "\"env_error\":\"%s\"}",
                          id, trace_ring_capacity(TraceRing::write_boot), t.boot_range_count,
                          t.env_ranges, t.env_error);
}

void debug_cmd_wtrace_boot_reset(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::write_boot);
}

void debug_cmd_wtrace_all_dump(int id, const char*) {
    trace_ring_send_empty_dump(id, TraceRing::write_all, "wtrace_all not initialized");
}

void debug_cmd_wtrace_all_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,"
                          "\"newest_seq\":0}",
                          id, trace_ring_capacity(TraceRing::write_all));
}

void debug_cmd_wtrace_all_reset(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::write_all);
}

void debug_cmd_wtrace_trans_dump(int id, const char*) {
    trace_ring_send_empty_dump(id, TraceRing::write_trans, "wtrace_trans not initialized");
}

void debug_cmd_wtrace_trans_stats(int id, const char*) {
    // Ranges come from the trans count, while env_ranges and env_error are the same fields that
    // the boot statistics report.
    const WtraceTable& t = wtrace_table();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,"
                          "\"newest_seq\":0,\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, trace_ring_capacity(TraceRing::write_trans), t.trans_range_count,
                          t.env_ranges, t.env_error);
}

void debug_cmd_wtrace_trans_reset(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::write_trans);
}

void debug_cmd_call_focus_dump(int id, const char*) {
    if (!trace_ring_exists(TraceRing::call_focus))
        return send_error(id, "call_focus not initialized");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,"
                          "\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],\"emitted\":0}",
                          id);
}

void debug_cmd_call_focus_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,"
                          "\"newest_seq\":0}",
                          id, trace_ring_capacity(TraceRing::call_focus));
}

void debug_cmd_call_focus_reset(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::call_focus);
}
