// The commands that arm, read and clear the debug server's own probes: the cycle watch, the
// program-counter probes, the MMIO write and read traces with the read trace's ranges, and the
// capture-freeze frame. Nothing in this program records into the MMIO traces or the probe
// statistics, so their dumps list armed addresses and empty rings.
#include "debug/debug_commands.h"
#include "debug/debug_frame_records.h"
#include "debug/debug_probes.h"
#include "debug/debug_requests.h"
#include "debug/debug_trace_replies.h"

#include "host_base/host_frame_count.h"

#include <algorithm>
#include <string>

namespace {

// Answers the debug server's probe commands by arming, reading and clearing tables that live in
// other modules. A handler receives the request id and the raw request line, takes its arguments
// from that line, changes the shared table and sends a JSON reply with the same id. Longer lists
// are streamed as a head, one piece per entry and a closing line, so those pieces must be sent in
// that order. The one value kept here between requests is the capture-freeze frame.
constexpr unsigned kAddressTextBytes = 64;
constexpr unsigned kProbeListBytes = 512;
constexpr int kPcProbeSamplesDefault = 32;
constexpr int kPcProbeSamplesMax = 64;
// The read trace takes eight ranges through the command (the table holds the two defaults
// first).
constexpr int kRtraceRanges = 8;

// Survives between requests, so a capture_freeze request without a frame reports the number set
// earlier. 0 stands for no freeze.
uint32_t g_capture_freeze_frame = 0;

} // namespace

void debug_cmd_cyc_watch(int id, const char* line) {
    char text[kAddressTextBytes] = {};
    // The anchor is the one required argument. The refusal comes before cyc_watch_arm, so a bad
    // request leaves the current watch as it was.
    if (json_get_str(line, "pc", text, sizeof text) == nullptr)
        return send_error(id, "cyc_watch requires pc");
    const uint32_t anchor = debug_parse_hex(text);
    const uint32_t end = json_get_hex(line, "end", 0);
    // Keeps the limit between 1 and the ring's size, so a request can't ask for more hits than the
    // ring has slots.
    const int n = debug_clamp(json_get_int(line, "n", static_cast<int>(CYC_WATCH_DEFAULT_HITS)), 1,
                              static_cast<int>(CYC_WATCH_RING));
    cyc_watch_arm(anchor, end, static_cast<uint32_t>(n));
    // The reply is built from the watch after arming, not from the arguments, so it shows the
    // physical addresses the watch really holds. "region" is 1 when a nonzero physical end is set,
    // and 0 for a single address.
    const CycWatch& w = cyc_watch();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
                          "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,"
                          "\"max_hits\":%u}",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys,
                          w.end_phys != 0 ? 1 : 0, w.max_hits);
}

void debug_cmd_cyc_watch_dump(int id, const char*) {
    const CycWatch& w = cyc_watch();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\","
                          "\"end\":\"0x%08X\",\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,"
                          "\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, w.anchor_raw, w.anchor_phys, w.end_raw, w.end_phys,
                          w.end_phys != 0 ? 1 : 0, w.armed, w.max_hits, w.hits);
    // The hit count can be larger than the ring, so the smaller of the two bounds the walk and
    // keeps the index inside the ring.
    const uint32_t held = std::min(w.hits, CYC_WATCH_RING);
    for (uint32_t i = 0; i < held; ++i) {
        const CycWatchHit& h = w.ring[i];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}",
                              i ? "," : "", h.hit_index, h.pc,
                              static_cast<unsigned long long>(h.cycles));
    }
    debug_server_send_line("]}");
}

void debug_cmd_cyc_watch_clear(int id, const char*) {
    cyc_watch_clear();
    send_ok(id);
}

void debug_cmd_pc_probe_arm(int id, const char* line) {
    // Samples default to 32 and are held to 1..64: n=200 becomes 64 and n=0 becomes 1.
    const int sample_max =
        debug_clamp(json_get_int(line, "n", kPcProbeSamplesDefault), 1, kPcProbeSamplesMax);
    // Comes before the presets and the address list, so that the clear can't undo what this
    // request is about to arm.
    pc_probe_clear(sample_max);
    int kv_intro = 0;
    if (json_key_present(line, "kv_intro")) kv_intro = json_get_int(line, "kv_intro", 0);
    // 0, or no kv_intro, adds no preset, and 2 to 5 pick their own sets. Any other number, such as
    // 1, 7 or -1, takes the general set.
    switch (kv_intro) {
    case 0:
        break;
    case 2:
        pc_probe_arm_kv_intro_ot_defaults();
        break;
    case 3:
        pc_probe_arm_kv_intro_wood_defaults();
        break;
    case 4:
        pc_probe_arm_kv_intro_depth_defaults();
        break;
    case 5:
        pc_probe_arm_kv_intro_wood_dl_defaults();
        break;
    default:
        pc_probe_arm_kv_intro_defaults();
        break;
    }
    char list[kProbeListBytes] = {};
    // Runs after the preset, so one request can combine a preset with its own addresses.
    if (json_get_str(line, "pcs", list, sizeof list) != nullptr) pc_probe_parse_list(list);
    const PcProbeTable& t = pc_probe_table();
    // The table itself decides, whichever source filled it. By this point the clear has already
    // run, so a refused request still resets the probes.
    if (t.n == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or kv_intro=1..5");
    pc_probe_set_armed(true);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"kv_intro\":%d}", id,
        t.n, t.sample_max, kv_intro);
}

void debug_cmd_pc_probe_dump(int id, const char*) {
    const PcProbeTable& t = pc_probe_table();
    // "samples_n" is a literal 0, in step with the samples array below, which is opened and closed
    // with nothing in it.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,"
                          "\"samples_n\":0,\"slots\":[",
                          id, t.armed, t.n, static_cast<unsigned>(t.sample_max));
    for (int i = 0; i < t.n; ++i) {
        const PcProbeSlot& s = t.slots[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,"
            "\"last_t0\":\"0x%08X\",\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\","
            "\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\","
            "\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", s.pc, static_cast<unsigned long long>(s.count), s.t0_zero, s.t0_nonzero,
            s.last_t0, s.last_fp, s.last_v0, s.last_mode, s.last_depth, s.last_ot_base,
            s.last_ot_index, s.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    debug_server_send_line("]}");
}

void debug_cmd_pc_probe_clear(int id, const char*) {
    // Passes the current sample limit back in, so clearing keeps the limit chosen by the last arm
    // request.
    pc_probe_clear(pc_probe_table().sample_max);
    send_ok(id);
}

void debug_cmd_mmio_dump(int id, const char*) {
    trace_ring_send_empty_dump(id, TraceRing::mmio_write, "mmio trace not initialized");
}

void debug_cmd_mmio_clear(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::mmio_write);
}

void debug_cmd_rtrace_dump(int id, const char*) {
    trace_ring_send_empty_dump(id, TraceRing::mmio_read, "rtrace not initialized");
}

void debug_cmd_rtrace_clear(int id, const char*) {
    trace_ring_send_reset(id, TraceRing::mmio_read);
}

void debug_cmd_rtrace_arm(int id, const char* line) {
    WtraceTable& t = wtrace_table();
    // Checked before the arguments are read, and it keeps the slot index below 8: with a count of
    // 7 the request gets slot 7, and the next one is refused.
    if (t.mmio_count >= kRtraceRanges) return send_error(id, "max ranges reached");
    uint32_t lo = 0, hi = 0;
    // On false the command ends without sending anything more from here.
    if (!debug_range_args(id, line, &lo, &hi)) return;
    const int slot = t.mmio_count++;
    t.mmio_ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}",
                          id, slot, t.mmio_ranges[slot].lo, t.mmio_ranges[slot].hi);
}

void debug_cmd_rtrace_ranges(int id, const char*) {
    const WtraceTable& t = wtrace_table();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, t.mmio_count);
    for (int i = 0; i < t.mmio_count; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i,
                              t.mmio_ranges[i].lo, t.mmio_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void debug_cmd_rtrace_stats(int id, const char*) {
    // Only the capacity and the range count are read live; the totals and sequence numbers are
    // literal zeros.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,"
                          "\"newest_seq\":0,\"ranges\":%d}",
                          id, trace_ring_capacity(TraceRing::mmio_read), wtrace_table().mmio_count);
}

void debug_cmd_capture_freeze(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    // A missing or negative frame leaves the stored number alone, and frame 0 switches the freeze
    // off.
    if (frame >= 0) g_capture_freeze_frame = static_cast<uint32_t>(frame);
    // Cut to 32 bits for the unsigned test below. A freeze frame of 0 turns into 4294967295 there,
    // which is below no 32-bit number; a freeze frame of 100 gives 99, so the test first holds at
    // frame 100.
    const uint32_t now = static_cast<uint32_t>(s_frame_count);
    // 0 is never frozen; a frame number that has been reached is.
    const int frozen = g_capture_freeze_frame - 1u < now ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,"
                          "\"frozen\":%d}",
                          id, g_capture_freeze_frame, now, frozen);
}
