// Narrow probes for hunting a guest-code fault: the instruction freeze at the nth dispatch of one
// overlay entry, the call/return watch, and the gate window and snapshot records, which are plain
// probe variables: nothing in this program fills the snapshots, so they report "valid" 0.
#include "debug/debug_commands.h"
#include "debug/debug_reply_pieces.h"
#include "debug/debug_requests.h"

#include "psx/core/psx_call_probe.h"
#include "psx/core/psx_dirty_ram.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets and reports debugging probes, whose values live in three places: the globals of the
// dirty-RAM module, the globals of the call probe, and a static struct here. Most commands both
// set and query: they change values only when the deciding key is present, and then reply with the
// current state. A window is a lo and hi pair that counts as armed while lo is below hi, so 0 and
// 0 means off. Re-arming drops the old result, either by clearing a valid flag or by restarting a
// sequence counter.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr unsigned kArgMax = 32;
constexpr int kGprCount = 32;
// In MIPS register-number order, which is why t8 and t9 come after s7. The index is the register
// number in the gpr arrays, so the order must not change.
constexpr char kRegNames[kGprCount][5] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                          "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                          "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                          "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
constexpr char kEmptyWindowNote[] = "empty window (hi <= lo) - NOT recording";

// Fields other than valid mean something only while valid is not 0; clearing the flag leaves them
// in place.
struct FreezeSnapshot {
    uint32_t valid, pc, insn, tcb;
    uint32_t gpr[kGprCount];
};

// The first three fields are the request, the rest the result. Setting a new window resets only
// valid.
struct SmearWatch {
    uint32_t lo, hi, excl;
    uint32_t valid, pc, insn, old_value, new_value, target, frame;
};

struct RaLoadWatch {
    uint32_t watch;
    uint32_t valid, pc, insn, before_ra, src_addr;
    uint32_t gpr[kGprCount];
};

struct Probes {
    uint32_t gate_lo, gate_hi;
    uint32_t freeze_on_target;
    FreezeSnapshot snap;
    SmearWatch smear;
    RaLoadWatch ra_load;
};
// Zero initialisation gives the starting state: empty windows, no targets and every valid flag at
// 0.
Probes s_probes{};

// Taking the array by reference fixes its length at 32 when compiled, so a shorter one is refused.
// It writes one member without a trailing comma, and the caller closes the outer object.
void append_regs(std::string& out, const uint32_t (&gpr)[kGprCount]) {
    out += "\"regs\":{";
    for (int i = 0; i < kGprCount; ++i)
        text_appendf(out, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    out += "}";
}

// "disarm" given as the literal true or a number other than 0.
bool disarm_requested(const char* line) {
    char text[kArgMax];
    const char* value = json_get_str(line, "disarm", text, sizeof text);
    if (value == nullptr) return false;
    // strtol returns 0 for text that does not start with a number, so "false" and "0" do not
    // disarm, while "1" and "0x1" do. Only the first four letters are compared with "true".
    return std::strncmp(value, "true", 4) == 0 || std::strtol(value, nullptr, 0) != 0;
}

// Changes the window and restarts the sequence together. The ring keeps its bytes, but with the
// sequence at 0 the dump finds nothing in it, so records from the old window never mix with the
// new one. This applies to disarming too: fetch the records before switching the watch off.
void callret_set(uint32_t lo, uint32_t hi) {
    g_call_probe.g_callret_lo = lo;
    g_call_probe.g_callret_hi = hi;
    g_call_probe.g_callret_seq = 0;
}

void callret_dump(int id) {
    const uint64_t total = g_call_probe.g_callret_seq;
    const uint64_t n = std::min<uint64_t>(total, CALLRET_RING);
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                 "\"total\":%llu,\"entries\":[",
                 id, g_call_probe.g_callret_lo < g_call_probe.g_callret_hi ? "true" : "false",
                 g_call_probe.g_callret_lo, g_call_probe.g_callret_hi,
                 static_cast<unsigned long long>(total));
    // Covers the last n records, oldest first, where n is at most the ring size. With nothing
    // recorded, total and n are both 0 and the array stays empty.
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const CallRetRecord& r = g_call_probe.g_callret_ring[seq % CALLRET_RING];
        text_appendf(
            text,
            "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,"
            "\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\","
            "\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\","
            "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,"
            "\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,"
            "\"last_func\":\"0x%08X\"}",
            seq == total - n ? "" : ",", static_cast<unsigned long long>(r.cycle), r.frame,
            r.jalr_pc, r.target, r.outcome, r.sp, r.ra, r.s0, r.s3, r.end_pc, r.end_ra, r.end_sp,
            r.end_s0, r.end_s3, r.end_v0, r.call_bail, r.rfe_escape_pending, r.exc_escape_reason,
            r.in_exception, r.d_static_hits, r.d_blocks_run, r.d_deliveries, r.func_addr);
    }
    text += "]}";
    debug_server_send_line(text.c_str());
}

} // namespace

void debug_cmd_dirty_insn_gate(int id, const char* line) {
    // The present value serves as the default, so a request may change one end alone, and one
    // without arguments just reads the gate back.
    s_probes.gate_lo = json_get_hex(line, "lo", s_probes.gate_lo);
    s_probes.gate_hi = json_get_hex(line, "hi", s_probes.gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}\n",
                          id, s_probes.gate_lo, s_probes.gate_hi);
}

void debug_cmd_insn_freeze(int id, const char* line) {
    // The mask drops the top three address bits, so 0x80012340 and 0xA0012340 both become
    // 0x00012340. Without "addr" the earlier address stays in force.
    if (json_key_present(line, "addr"))
        g_dirty_ram.process.g_insn_freeze_addr = json_get_hex(line, "addr", 0) & kPhysMask;
    // Unlike the address, nth does not keep its old value: it returns to 1 when left out.
    g_dirty_ram.process.g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(line, "nth", 1));
    // Restarts the count and releases the log even when only nth was sent, so any use of this
    // command begins a new hunt. Use the status command to look without disturbing one.
    g_dirty_ram.process.g_insn_freeze_count = 0;
    g_dirty_ram.process.g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id,
                          g_dirty_ram.process.g_insn_freeze_addr,
                          g_dirty_ram.process.g_insn_freeze_nth);
}

void debug_cmd_insn_freeze_status(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,"
        "\"count\":%u,\"frozen\":%d,\"insn_log_seq\":%llu}\n",
        id, g_dirty_ram.process.g_insn_freeze_addr, g_dirty_ram.process.g_insn_freeze_nth,
        g_dirty_ram.process.g_insn_freeze_count, g_dirty_ram.process.g_insn_log_frozen ? 1 : 0,
        static_cast<unsigned long long>(g_dirty_ram.process.g_dirty_ram_insn_log_seq));
}

void debug_cmd_insn_freeze_target(int id, const char* line) {
    s_probes.freeze_on_target = json_get_hex(line, "target", s_probes.freeze_on_target);
    // This flag is shared with insn_freeze, so a log frozen there is released here as well, though
    // its count is left alone. It happens even when no target is given, and the snapshot is marked
    // invalid too.
    g_dirty_ram.process.g_insn_log_frozen = 0;
    s_probes.snap.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id,
                          s_probes.freeze_on_target);
}

void debug_cmd_insn_freeze_snapshot(int id, const char*) {
    const FreezeSnapshot& s = s_probes.snap;
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                 "\"tcb\":\"0x%08X\",\"target\":\"0x%08X\",",
                 id, s.valid, s.pc, s.insn, s.tcb, s_probes.freeze_on_target);
    // Registers are printed whatever valid says, so a reader has to check that flag before using
    // them.
    append_regs(text, s.gpr);
    text += "}\n";
    debug_server_send_line(text.c_str());
}

void debug_cmd_s3_smear_watch(int id, const char* line) {
    SmearWatch& w = s_probes.smear;
    // "lo" decides whether this is a new watch or a query. A "hi" or "excl" sent without it is
    // ignored, and "lo" sent alone sets hi to 0, which leaves the watch unarmed.
    if (json_key_present(line, "lo")) {
        w.lo = json_get_hex(line, "lo", 0);
        w.hi = json_get_hex(line, "hi", 0);
        w.excl = json_get_hex(line, "excl", 0);
        w.valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                          "\"excl\":\"0x%08X\",\"valid\":%u,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                          "\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\","
                          "\"frame\":%u}\n",
                          id, w.lo < w.hi ? "true" : "false", w.lo, w.hi, w.excl, w.valid, w.pc,
                          w.insn, w.old_value, w.new_value, w.target, w.frame);
}

void debug_cmd_ra_load_watch(int id, const char* line) {
    RaLoadWatch& w = s_probes.ra_load;
    // Only a request with "value" replaces the watched value and clears the valid flag; otherwise
    // this is a pure query.
    if (json_key_present(line, "value")) {
        w.watch = json_get_hex(line, "value", 0);
        w.valid = 0;
    }
    std::string text;
    text_appendf(text,
                 "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%u,\"load_pc\":\"0x%08X\","
                 "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
                 id, w.watch, w.valid, w.pc, w.insn, w.before_ra, w.src_addr);
    append_regs(text, w.gpr);
    text += "}\n";
    debug_server_send_line(text.c_str());
}

void debug_cmd_callret_watch(int id, const char* line) {
    // Tested first, so a disarm wins over any window in the same request.
    if (disarm_requested(line)) {
        callret_set(0, 0);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\","
                                     "\"hi\":\"0x00000000\"}\n",
                                     id);
    }
    const bool has_lo = json_key_present(line, "lo");
    // Without "lo" the request is a dump, even if "hi" was sent; the window and its records are
    // left alone.
    if (!has_lo) return callret_dump(id);
    const uint32_t lo = json_get_hex(line, "lo", 0);
    if (json_key_present(line, "hi")) {
        // The pair is stored even when it is empty, which also drops the records of the previous
        // window. With both ends at 0x80010000 the reply says armed false and explains why.
        callret_set(lo, json_get_hex(line, "hi", 0));
        const bool armed = g_call_probe.g_callret_lo < g_call_probe.g_callret_hi;
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s%s%s}\n", id,
            g_call_probe.g_callret_lo, g_call_probe.g_callret_hi, armed ? "true" : "false",
            armed ? "" : ",\"note\":\"", armed ? "" : kEmptyWindowNote, armed ? "" : "\"");
    }
    // A start address without an end is refused and changes nothing, so a half-typed request does
    // not cost the records already taken. Zero is the exception and falls through to the disarm
    // below.
    if (lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\","
            "\"hi\":\"0x%08X\",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to "
            "stop; window left unchanged\"}\n",
            id, g_call_probe.g_callret_lo < g_call_probe.g_callret_hi ? "true" : "false",
            g_call_probe.g_callret_lo, g_call_probe.g_callret_hi);
    callret_set(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\","
                          "\"hi\":\"0x00000000\",\"note\":\"disarmed (legacy lo=0 spelling; prefer "
                          "disarm=true)\"}\n",
                          id);
}
