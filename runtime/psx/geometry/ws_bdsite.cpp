/*
 * Remaps a backdrop's x about the view centre and pushes the extents of a backdrop row outwards
 * when native wide is active. The configured sites are matched by physical address, and the margin
 * mode decides how far an extent moves. Evaluations go into a fixed ring, either from
 * psx_ws_backdrop_value itself or through psx_ws_backdrop_ring_note, and the JSON writer reads
 * that ring back oldest first.
 */
#include "psx/geometry/ws_bdsite.h"

#include "psx/core/psx_text_out.h"
#include "psx/geometry/ws_config.h"
#include "psx/geometry/ws_cull.h"
#include "psx/geometry/ws_decision.h"
#include "psx/gpu/gpu_ws_adapt.h"

#include <algorithm>
#include <cstdlib>

constinit WsBdsiteRecord g_ws_bdsite;

namespace {

constexpr int MAX_SITES = kWsBdMaxSites;
constexpr uint32_t PHYS_MASK = 0x1FFFFFFF;
constexpr uint32_t RING_SIZE = kWsBdRingSize;
constexpr int32_t MAX_EXTENT = 32767;
constexpr int64_t MAX_ADAPTIVE_STEP = 16383;
// Room a ring record needs before it is started (the stop rule: length < size - 200).
constexpr size_t RING_RECORD_ROOM = 201;
constexpr int KIND_LEFT = 1, KIND_RIGHT = 2;

using RingRecord = WsBdsiteRecord::RingRecord;

// The sequence number keeps counting while the slot wraps: record 512 lands in slot 0 and replaces
// the oldest one.
void ring_write(const RingRecord& r) {
    g_ws_bdsite.stats.s_bd_ring[g_ws_bdsite.stats.s_bd_ring_seq % RING_SIZE] = r;
    ++g_ws_bdsite.stats.s_bd_ring_seq;
}

} // namespace

void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count) {
    // The old list is dropped first, so a null pointer or a count of zero or less clears the
    // sites. Entries beyond kWsBdMaxSites are ignored.
    g_ws_bdsite.process.s_site_n = 0;
    if (addresses == nullptr || count <= 0) return;
    const int n = std::min(count, MAX_SITES);
    for (int i = 0; i < n; ++i)
        g_ws_bdsite.process.s_sites[i] = addresses[i] & PHYS_MASK;
    g_ws_bdsite.process.s_site_n = n;
}

int psx_ws_is_backdrop_site(uint32_t address) {
    // The sites are kept as physical addresses; the interpreter asks with its segment address.
    const uint32_t phys = address & PHYS_MASK;
    for (int i = 0; i < g_ws_bdsite.process.s_site_n; ++i)
        if (g_ws_bdsite.process.s_sites[i] == phys) return 1;
    return 0;
}

int psx_ws_backdrop_x(int value) {
    // The guest value is a signed halfword, so 0xFFF0 is read as -16.
    const int x = static_cast<int16_t>(value);
    const bool wide = g_ws_config.process.ws_mode == 2 && gpu_ws_present_native_43() == 0;
    // Outside native wide, x stays unchanged when the ratio is 1:1, when native 4:3 is presented,
    // or when the denominator could not be divided by.
    if (!wide && (g_ws_config.process.ws_xnum == g_ws_config.process.ws_xden ||
                  gpu_ws_present_native_43() != 0 || g_ws_config.process.ws_xden <= 0))
        return x;
    const int b = gpu_ws_view_x(), w = gpu_ws_view_width();
    const int ctr = b + w / 2, d = x - ctr;
    if (wide) {
        const int e = 2 * ws_nw_configured_offset();
        // Division truncates toward zero, so the rounding term takes the sign of d and both halves
        // of the picture round alike. With a view of 0 to 320 and an offset of 53, e is 106: x = 0
        // gives -53 and x = 320 gives 373.
        const int r = d >= 0 ? w / 2 : -(w / 2);
        return ctr + static_cast<int>((static_cast<int64_t>(w + e) * d + r) / w);
    }
    // Here the distance from the centre is scaled by xnum / xden. At 3/4 in a view of 0 to 320, x
    // = 0 has d = -160, which scales to -120 and yields 40.
    const int r = d >= 0 ? g_ws_config.process.ws_xden / 2 : -(g_ws_config.process.ws_xden / 2);
    return ctr + static_cast<int>((static_cast<int64_t>(d) * g_ws_config.process.ws_xnum + r) /
                                  g_ws_config.process.ws_xden);
}

int psx_ws_backdrop_preload() {
    return psx_ws_auto_backdrop_on() && g_ws_config.process.ws_mode == 2 &&
                   gpu_ws_present_native_43() == 0
               ? 1
               : 0;
}

void gpu_ws_set_adaptive_backdrop_preload(int on) {
    g_ws_bdsite.process.g_ws_bd_margin = on != 0 ? kWsBdMarginAdaptive : 0;
}

int psx_ws_backdrop_value(int value, int side, int magnitude) {
    // With the preload off the value passes through untouched and nothing is recorded.
    if (!psx_ws_backdrop_preload()) return value;
    const int64_t mag = std::llabs(static_cast<int64_t>(magnitude));
    int result = value;
    if (g_ws_bdsite.process.g_ws_bd_margin == kWsBdMarginAdaptive) {
        const int m = psx_ws_x_margin(), w = gpu_ws_view_width();
        int64_t h = 0;
        // The margin is converted to row units, m * mag / w rounded up, so a partial unit still
        // covers the margin. For m = 53, mag = 1000 and w = 320 that is 165.6, hence 166. A zero
        // magnitude, margin or width leaves the step at 0.
        if (mag != 0 && m >= 1 && w >= 1) h = std::min((m * mag + w - 1) / w, MAX_ADAPTIVE_STEP);
        const int64_t v = side != 0 ? int64_t{value} + h : int64_t{value} - h;
        // With that step a left extent of 100 would become -66 and is held at 0, while a right
        // extent of 1000 becomes 1166.
        result = static_cast<int>(std::clamp<int64_t>(v, 0, MAX_EXTENT));
    } else if (g_ws_bdsite.process.g_ws_bd_margin < 0) {
        // Any other negative margin opens the whole row, from 0 to 32767.
        result = side != 0 ? MAX_EXTENT : 0;
    } else if (g_ws_bdsite.process.g_ws_bd_margin > 0) {
        result = side != 0 ? value + g_ws_bdsite.process.g_ws_bd_margin
                           : value - g_ws_bdsite.process.g_ws_bd_margin;
    }
    const int32_t from_interp = g_ws_bdsite.g_ws_bd_from_interp;
    // The flag is read and cleared together, so it covers one evaluation only. Interpreter
    // requests are not recorded here; the records made here carry zero for pc, base and dl, with
    // the magnitude in wc.
    g_ws_bdsite.g_ws_bd_from_interp = 0;
    if (!from_interp)
        ring_write({static_cast<uint32_t>(ws_frame_number()), 0, value, result, 0, 0,
                    side != 0 ? KIND_RIGHT : KIND_LEFT, static_cast<int32_t>(mag), 0, 0, 0});
    return result;
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int wc, int input, int final_value, int ext,
                               int cam, int cnt, uint32_t base, uint32_t dl) {
    ring_write({static_cast<uint32_t>(ws_frame_number()), pc, input, final_value, base, dl, kind,
                wc, ext, cam, cnt});
}

int psx_ws_backdrop_ring_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    PsxTextOut out(buffer, static_cast<size_t>(size));
    const uint32_t s = g_ws_bdsite.stats.s_bd_ring_seq;
    const uint32_t n = std::min(s, RING_SIZE);
    out.add("\"seq\":%u,\"n\":%d,\"ents\":[", s, static_cast<int>(n));
    // The header's n is the number of records held; fewer may follow if the buffer runs short,
    // because a record is started only when it fits whole.
    for (uint32_t i = 0; s != 0 && i < n && out.room(RING_RECORD_ROOM); ++i) {
        // Starts at the oldest record kept: with s = 600 and n = 512 the first index is 88.
        const RingRecord& r = g_ws_bdsite.stats.s_bd_ring[(s - n + i) % RING_SIZE];
        out.add("%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,"
                "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                i == 0 ? "" : ",", r.frame, r.pc, r.kind, r.wc, static_cast<int16_t>(r.input),
                static_cast<int16_t>(r.final_value), r.ext, r.cam, r.cnt, r.base, r.dl);
    }
    out.add("]");
    return out.length();
}
