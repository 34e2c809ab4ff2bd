/*
 * Keeps three separate histories: presents with the widescreen state at that moment, changes of
 * the loading state, and samples of stack use. Each noting function writes to its own ring inside
 * one global record. The first two are read entry by entry through a total and a get function,
 * while the stack history leaves as one JSON text.
 */
#include "psx/trace/host_rings.h"

#include "host_base/host_frame_count.h"
#include "psx/core/psx_text_out.h"
#include "psx/geometry/ws_diag.h"
#include "psx/trace/host_ring.h"

#include <algorithm>

namespace {

constexpr uint32_t kBackdropRecentFrames = 7;
// The longest sample, with a comma and two ten-digit numbers, takes 33 characters; the margin also
// covers the closing "]}" and a terminator.
constexpr size_t kStackSampleMargin = 48;

// The host rings: presents, load transitions and the stack profile (diagnostics since start-up).
struct HostRingsRecord {
    HostRing<PresentRingRecord, kPresentRingCapacity> s_pres_ring;
    HostRing<LoadTransition, kLoadTransitionCapacity> s_load_ring;
    // Without this flag a first note of (0, 0, 0) would equal the zeroed s_load_last and be lost.
    bool s_load_noted = false;
    LoadTransition s_load_last{};
    HostRing<StackProfileSample, kStackProfileCapacity> s_stack_ring;
    uint32_t s_stack_frame = 0;
    uint32_t s_stack_kb = 0;
    uint32_t s_stack_max_kb = 0;
};
HostRingsRecord g_host_rings;

// Saturates instead of wrapping: -5 becomes 0 and 70000 becomes 65535.
uint16_t clamp_u16(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

} // namespace

// The returned pointer leads into the ring itself, so changes must be made before 4096 further
// commits reuse the slot. The fallback byte starts at 0.
PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height,
                                       uint16_t present_width) {
    GpuWsDebug ws{};
    gpu_ws_get_debug(&ws);
    const auto frame = static_cast<uint32_t>(s_frame_count);
    // Subtracted in 64 bits, so a tag frame ahead of the current one gives a negative distance
    // instead of a huge one.
    const int64_t since = static_cast<int64_t>(frame) - static_cast<int64_t>(ws.last_tag_frame);
    PresentRingRecord r{};
    r.frame = frame;
    r.display_width = width;
    r.presented_height = height;
    r.presented_width = present_width;
    r.nw_extra = clamp_u16(ws.nw_extra);
    r.kind = kind;
    r.ws_game_mode = static_cast<uint8_t>(ws.game_mode);
    r.native43 = static_cast<uint8_t>(ws.native43 != 0);
    r.frames_since_tag =
        since > INT32_MAX || since < INT32_MIN ? INT32_MAX : static_cast<int32_t>(since);
    r.prev_vertices = clamp_u16(ws.prev_vertices);
    r.prev_overhead = clamp_u16(ws.prev_overhead);
    // A backdrop frame of 0 means none was seen. With backdrop frame 100, frame 107 still counts
    // as active and 108 does not.
    r.backdrop = static_cast<uint8_t>(ws.backdrop_frame != 0 &&
                                      frame - ws.backdrop_frame <= kBackdropRecentFrames);
    return &g_host_rings.s_pres_ring.push(r);
}

uint64_t present_ring_total() {
    return g_host_rings.s_pres_ring.total();
}

int present_ring_get(uint64_t sequence, PresentRingRecord* out) {
    return g_host_rings.s_pres_ring.get(sequence, out) ? 1 : 0;
}

void load_transition_note(uint32_t frame, uint32_t host_ms, uint16_t load_run, uint8_t read,
                          uint8_t load, uint8_t turbo) {
    // Only the three state bytes are compared, so the frame, time and load_run of a record are
    // those at the moment of the change.
    if (g_host_rings.s_load_noted && g_host_rings.s_load_last.read == read &&
        g_host_rings.s_load_last.load == load && g_host_rings.s_load_last.turbo == turbo)
        return;
    g_host_rings.s_load_noted = true;
    g_host_rings.s_load_last = LoadTransition{frame, host_ms, load_run, read, load, turbo};
    g_host_rings.s_load_ring.push(g_host_rings.s_load_last);
}

uint64_t load_transition_total() {
    return g_host_rings.s_load_ring.total();
}

int load_transition_get(uint64_t sequence, LoadTransition* out) {
    return g_host_rings.s_load_ring.get(sequence, out) ? 1 : 0;
}

void stack_profile_note(uint32_t frame, uint32_t kb) {
    g_host_rings.s_stack_frame = frame;
    g_host_rings.s_stack_kb = kb;
    // The maximum covers every noted frame, including peaks between two samples that the ring
    // never holds.
    g_host_rings.s_stack_max_kb = std::max(g_host_rings.s_stack_max_kb, kb);
    if (frame % kStackProfileStride == 0)
        g_host_rings.s_stack_ring.push(StackProfileSample{frame, kb});
}

int stack_profile_json(char* buffer, int size) {
    // A null buffer or a size of 0 or less gives no room, which turns the call into a measurement.
    const size_t room = buffer != nullptr && size > 0 ? static_cast<size_t>(size) : 0;
    PsxTextOut out(buffer, room);
    const uint64_t total = g_host_rings.s_stack_ring.total();
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(total, kStackProfileCapacity));
    out.add("{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
            g_host_rings.s_stack_frame, g_host_rings.s_stack_kb, g_host_rings.s_stack_max_kb,
            kStackProfileStride, count);
    bool first = true;
    // Runs from the oldest held sample: with 700 written, 512 are held and n starts at 188.
    for (uint64_t n = total - count; n < total; ++n) {
        // Stops while the closing brackets still fit, so the list may hold fewer samples than
        // "count" states. When only measuring, no sample is skipped.
        if (room > 0 && static_cast<size_t>(out.length()) + kStackSampleMargin >= room) break;
        const StackProfileSample& s = g_host_rings.s_stack_ring.at(n);
        out.add("%s{\"f\":%u,\"kb\":%u}", first ? "" : ",", s.frame, s.kb);
        first = false;
    }
    out.add("]}");
    return out.needed();
}
