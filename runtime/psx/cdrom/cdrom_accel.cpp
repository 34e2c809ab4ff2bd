// Beyond the hardware: warm routes read at a configured rate, the instant budget, the boost after
// a state load, reads completed from a plugin's resident data, and the multi-disc roster.
#include "platform/platform_switch_read.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/disc/disc_iso.h"
#include "psx/ports/savestate_hooks.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu_rings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One route: a Setloc to arm_lba arms it, and the Setlocs that follow must then walk through lbas
// in order. Registration keeps count in 1..64 and rate in 1..4096, so rate can serve as a divisor.
struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[64];
    int32_t count;
    int32_t rate;
};

// The warm routes the host configured with their matching and counters (power-on clears them), and
// the roster of a game's discs (kept for the process).
struct WarmRoutes {
    WarmRoute s_warm_routes[16];
    int s_warm_routes_count = 0;
    // Armed means the arm LBA was seen and the first entry is awaited; active means that entry
    // came too. The two are never set together.
    int s_configured = 0, s_enabled = 0, s_armed = 0, s_active = 0;
    // s_next indexes the entry the active route expects next. s_last_lba is the last accepted
    // target, kept so that a repeated Setloc is not taken for a departure from the route.
    int32_t s_armed_lba = -1, s_active_index = -1, s_next = 0, s_last_lba = -1;
    uint64_t s_matches = 0, s_mismatches = 0, s_sectors = 0, s_waits = 0, s_wait_cycles = 0;
    int s_boost_vblanks = 0;

    // Up to eight paths of at most 1023 bytes plus the terminator. Disc numbers given to callers
    // count from 1, so disc i sits at index i - 1 and an s_selected of 0 means no disc is
    // selected.
    char s_roster[8][1024];
    int s_roster_count = 0;
    int s_selected = 0;
};
WarmRoutes g_warm_routes;

// Zero and negative rates become 1, which keeps the division in warm_route_period defined.
int clamp_rate(int rate) {
    return rate < 2 ? 1 : std::min(rate, 4096);
}

} // namespace

namespace cdrom_internal {

bool warm_route_active() {
    return g_warm_routes.s_active != 0;
}

// Cycles between sectors, falling as the rate rises: the fallback rate 32 gives 564480 / 32 =
// 17640. The floor of 500 takes over for high rates; 4096 would give 137 without it.
int32_t warm_route_period() {
    const int rate = g_warm_routes.s_active_index >= 0 &&
                             g_warm_routes.s_active_index < g_warm_routes.s_warm_routes_count
                         ? g_warm_routes.s_warm_routes[g_warm_routes.s_active_index].rate
                         : 32;
    return std::max(564480 / rate, 500);
}

void warm_route_count_wait(uint32_t elapsed) {
    ++g_warm_routes.s_waits;
    g_warm_routes.s_wait_cycles += elapsed;
}

void warm_route_count_sector() {
    ++g_warm_routes.s_sectors;
}

// An active route's own rate replaces the general instant budget; once the route ends, the budget
// set by cdrom_set_instant_rate applies again.
uint32_t warm_route_burst_rate() {
    if (g_warm_routes.s_active && g_warm_routes.s_active_index >= 0 &&
        g_warm_routes.s_active_index < g_warm_routes.s_warm_routes_count)
        return static_cast<uint32_t>(
            g_warm_routes.s_warm_routes[g_warm_routes.s_active_index].rate);
    return static_cast<uint32_t>(g_cd.g_instant_max_per_frame);
}

// Forgets only the place in the sequence. Registered routes, the enabled flag and the counters
// stay, so matching can start again at the next arm LBA.
void warm_route_reset_matching() {
    g_warm_routes.s_armed = 0;
    g_warm_routes.s_armed_lba = -1;
    g_warm_routes.s_active = 0;
    g_warm_routes.s_active_index = -1;
    g_warm_routes.s_next = 0;
    g_warm_routes.s_last_lba = -1;
}

// Zeroing the count is enough to drop the routes, because registration fills every field of an
// entry it reuses.
void warm_routes_reset() {
    g_warm_routes.s_warm_routes_count = 0;
    g_warm_routes.s_configured = 0;
    g_warm_routes.s_enabled = 0;
    warm_route_reset_matching();
    g_warm_routes.s_matches = g_warm_routes.s_mismatches = g_warm_routes.s_sectors =
        g_warm_routes.s_waits = g_warm_routes.s_wait_cycles = 0;
}

// Follows the guest's Setloc targets. With arm LBA 100 and entries {200, 300}, a Setloc to 100
// arms, 200 activates the route with s_next = 1, a second 200 changes nothing and 300 moves s_next
// to 2. After that another target, unless it is 300 again or an arm LBA, ends the route and counts
// a mismatch.
void warm_route_on_setloc(int32_t lba) {
    if (!g_warm_routes.s_configured || !g_warm_routes.s_enabled) return;
    // Arm LBAs are tested before anything else, so one of them restarts matching even in the
    // middle of an active route, and no mismatch is counted for the route it interrupts.
    for (int i = 0; i < g_warm_routes.s_warm_routes_count; ++i) {
        if (g_warm_routes.s_warm_routes[i].arm_lba == lba) {
            warm_route_reset_matching();
            g_warm_routes.s_armed = 1;
            g_warm_routes.s_armed_lba = lba;
            g_warm_routes.s_last_lba = lba;
            return;
        }
    }
    if (g_warm_routes.s_active) {
        const WarmRoute& r = g_warm_routes.s_warm_routes[g_warm_routes.s_active_index];
        if (lba == g_warm_routes.s_last_lba) return;
        // The bound on s_next comes first: after the last entry it equals count, which can be 64,
        // one past the end of lbas.
        if (g_warm_routes.s_next < r.count && r.lbas[g_warm_routes.s_next] == lba) {
            g_warm_routes.s_last_lba = lba;
            ++g_warm_routes.s_next;
            return;
        }
        warm_route_reset_matching();
        ++g_warm_routes.s_mismatches;
        return;
    }
    if (!g_warm_routes.s_armed) return;
    // Several routes may share an arm LBA; their first entry tells them apart. If that is equal
    // too, the route registered first wins.
    for (int i = 0; i < g_warm_routes.s_warm_routes_count; ++i) {
        if (g_warm_routes.s_warm_routes[i].arm_lba == g_warm_routes.s_armed_lba &&
            g_warm_routes.s_warm_routes[i].lbas[0] == lba) {
            g_warm_routes.s_armed = 0;
            g_warm_routes.s_armed_lba = -1;
            g_warm_routes.s_active = 1;
            g_warm_routes.s_active_index = i;
            g_warm_routes.s_next = 1;
            g_warm_routes.s_last_lba = lba;
            ++g_warm_routes.s_matches;
            return;
        }
    }
    // Only the first target after the arm LBA may start a route. Another one disarms, and the
    // guest has to visit an arm LBA again.
    g_warm_routes.s_armed = 0;
    g_warm_routes.s_armed_lba = -1;
    ++g_warm_routes.s_mismatches;
}

} // namespace cdrom_internal

using namespace cdrom_internal;

// Copies the caller's list, so the array need not outlive the call. A full table, a null list, a
// negative arm LBA or a count outside 1..64 is ignored without a report; the count limit is also
// what keeps the copy within lbas.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int count, int rate) {
    drive_touched();
    if (g_warm_routes.s_warm_routes_count >= 16 || count < 1 || count > 64 || arm_lba < 0 ||
        lbas == nullptr)
        return;
    WarmRoute& r = g_warm_routes.s_warm_routes[g_warm_routes.s_warm_routes_count++];
    r.arm_lba = arm_lba;
    std::memset(r.lbas, 0, sizeof r.lbas);
    std::memcpy(r.lbas, lbas, sizeof(int32_t) * static_cast<size_t>(count));
    r.count = count;
    r.rate = clamp_rate(rate);
    g_warm_routes.s_configured = 1;
    // Registering switches matching on, even after an earlier cdrom_warm_route_set_enabled(0).
    g_warm_routes.s_enabled = 1;
    warm_route_reset_matching();
}

void cdrom_warm_route_set_enabled(int on) {
    drive_events_may_move();
    g_warm_routes.s_enabled = on != 0;
    // Dropping the active route here ends its faster rate at once instead of at the next Setloc.
    if (!g_warm_routes.s_enabled) warm_route_reset_matching();
}

// Writes the members without enclosing braces, so the text is JSON only once placed inside an
// object. It describes the active route, else the first registered one; with no routes the arm LBA
// is -1 and the entry count and rate are 0. Output that does not fit in size is cut but still
// terminated.
void cdrom_warm_route_stats_json(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    const WarmRoute* r = g_warm_routes.s_active && g_warm_routes.s_active_index >= 0
                             ? &g_warm_routes.s_warm_routes[g_warm_routes.s_active_index]
                         : g_warm_routes.s_warm_routes_count > 0 ? &g_warm_routes.s_warm_routes[0]
                                                                 : nullptr;
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,"
                  "\"active_route\":%d,\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,"
                  "\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,\"sectors\":%llu,"
                  "\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                  g_warm_routes.s_configured, g_warm_routes.s_enabled, g_warm_routes.s_armed,
                  g_warm_routes.s_active, g_warm_routes.s_warm_routes_count,
                  g_warm_routes.s_active ? g_warm_routes.s_active_index : -1, r ? r->arm_lba : -1,
                  r ? r->count : 0, g_warm_routes.s_next, r ? r->rate : 0,
                  static_cast<unsigned long long>(g_warm_routes.s_matches),
                  static_cast<unsigned long long>(g_warm_routes.s_mismatches),
                  static_cast<unsigned long long>(g_warm_routes.s_sectors),
                  static_cast<unsigned long long>(g_warm_routes.s_waits),
                  static_cast<unsigned long long>(g_warm_routes.s_wait_cycles));
}

void cdrom_set_instant_rate(int n) {
    drive_events_may_move();
    g_cd.g_instant_max_per_frame = clamp_rate(n);
}

int cdrom_get_instant_rate() {
    return g_cd.g_instant_max_per_frame;
}

// Only ever brings deadlines closer: a command due in 50000 cycles becomes due in 4096, one due in
// 1000 keeps its time. That makes repeated calls harmless to short delays.
void cdrom_apply_savestate_delay_caps(int log) {
    drive_events_may_move();
    const uint64_t t = now();
    // Comparing against t + 4096 avoids the unsigned wrap that due - t would give for a deadline
    // already past.
    if (g_cd.pending.active && g_cd.pending.due > t + 4096) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                         g_cd.pending.cmd,
                         static_cast<int>(std::min<uint64_t>(g_cd.pending.due - t, 0x7FFFFFFF)),
                         4096);
        g_cd.pending.due = t + 4096;
    }
    // An XA stream is left out, since its sector spacing paces the audio.
    if (g_cd.reading && !g_cd.xa_stream_active && g_cd.read_delay > 4096) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay,
                         4096);
        g_cd.read_delay = 4096;
        // read_delay counts down to the same sector that timing_next_due gives as an absolute
        // cycle, so the two have to move together.
        g_cd.timing_next_due = t + 4096;
    }
    if (g_cd.irq_present_due > t + 4096) g_cd.irq_present_due = t + 4096;
}

// Caps the delays already in the restored state at once, then lets cdrom_savestate_boost_vblank
// repeat it for 180 vblanks.
void cdrom_accelerate_after_savestate() {
    drive_events_may_move();
    g_warm_routes.s_boost_vblanks = 180;
    const bool log = fenwarp_switch::PSX_POST_LOAD_PROBE();
    cdrom_apply_savestate_delay_caps(log);
    if (log)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180,
                     4096);
}

void cdrom_savestate_boost_vblank() {
    drive_events_may_move();
    if (g_warm_routes.s_boost_vblanks <= 0) return;
    // Commands and sectors started since the last vblank bring new full delays, so the caps are
    // applied again each time while the boost lasts.
    cdrom_apply_savestate_delay_caps(0);
    --g_warm_routes.s_boost_vblanks;
}

// Nonzero while the boost runs and the guest may be waiting on the drive: a command not yet due,
// or a data read in progress. An XA stream does not count, because it can go on indefinitely
// without anything loading.
int cdrom_savestate_cd_wait_active() {
    if (g_warm_routes.s_boost_vblanks <= 0) return 0;
    if (g_cd.pending.active && g_cd.pending.due > now()) return 1;
    return g_cd.reading && !g_cd.xa_stream_active ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining() {
    return g_warm_routes.s_boost_vblanks;
}

// Rebuilds the absolute sector deadline from the relative read_delay, so now() must already return
// the time the restored drive is to run on. A lid movement in progress is dropped along with its
// interrupt.
void cdrom_resync_deadlines_after_restore() {
    drive_events_may_move();
    if (!g_cd.reading)
        g_cd.timing_next_due = 0;
    else if (g_cd.read_delay > 0)
        g_cd.timing_next_due = now() + static_cast<uint64_t>(g_cd.read_delay);
    g_cd.lid = Lid{};
    g_cd.lid_irq_pending = 0;
}

// The conditions shared by both resident paths: a plain double-speed ReadN data stream at rest,
// the guest idle on the drive.
static bool resident_drive_idle(uint32_t lba) {
    if (!disc_present() || g_cd.read_cmd != CD_CMD_READN || !g_cd.reading) return false;
    // Double speed with 2048-byte sectors (0x80) or whole sectors (0xA0). Any further mode bit,
    // such as the XA filter or auto-pause, rules the shortcut out.
    if (g_cd.mode_reg != 0x80 && g_cd.mode_reg != 0xA0) return false;
    if (g_cd.xa_stream_active || g_cd.cdda_playing) return false;
    // A pending Setloc would still move the read elsewhere, so the position is only meaningful
    // without one.
    if (g_cd.setloc_pending || read_position_lba() != static_cast<int64_t>(lba)) return false;
    // An unacknowledged interrupt, a command under way or unread response bytes are state the
    // guest has yet to see; the resident paths would disturb it.
    if (g_cd.irq_flag != 0 || g_cd.pending.active || g_cd.queued_cmd.queued) return false;
    if (g_cd.pending_dataready || g_cd.pending_present_due != 0) return false;
    if (g_cd.param_count != 0 || g_cd.response_read < g_cd.response_count) return false;
    return !dma_cdrom_transfer_active();
}

// Reads raw sector `lba` and checks that it is a plain form-1 data sector holding `user`.
static bool resident_sector_matches(uint32_t lba, const uint8_t* user, uint8_t* raw) {
    if (!iso_read_raw_sector(g_cd.iso_handle, lba, raw, 2352)) return false;
    // Byte 15 is the sector mode, and the four subheader bytes at 16 are stored twice; differing
    // copies mean the subheader can't be relied on.
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0) return false;
    // The data bit must be set and the video, audio, form 2 and real-time bits clear. End markers
    // are allowed: 0x89 & 0x6E is 0x08 and passes, while real-time audio 0x64 stays 0x64 and
    // fails.
    if ((raw[18] & 0x6E) != 0x08) return false;
    return std::memcmp(raw + 24, user, 2048) == 0;
}

// Finishes a whole read in one step and leaves the drive as if the guest had taken the user data
// of the last sector. The checks all come before copy, and a failed copy returns before the stream
// is stopped, so a 0 result leaves the read to go on normally.
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* last_sector_bytes,
                                 CdromResidentCopyFn copy, void* context) {
    // Completing a read stops the stream: the drive's nearest event moves.
    drive_events_may_move();
    if (count < 1 || last_sector_bytes == nullptr || copy == nullptr) return 0;
    if (!disc_present()) return 0;
    const uint32_t sectors = iso_sector_count(g_cd.iso_handle);
    // Written with subtractions so that lba + count cannot wrap. On a disc of 1000 sectors, lba
    // 990 accepts a count of 10 and refuses 11. The first two tests also keep the later casts to
    // int32_t in range.
    if (lba > 0x7FFFFF00u || count > 0x7FFFFF00u - lba || lba >= sectors || count > sectors - lba)
        return 0;
    // Together with the position check in resident_drive_idle this requires the read to stand at
    // its very start, not partway through.
    if (g_cd.setloc_lba != static_cast<int64_t>(lba)) return 0;
    if (!resident_drive_idle(lba) || fifo_has_unread()) return 0;
    uint8_t raw[2352];
    const uint32_t last = lba + count - 1;
    // Just the last sector is compared with the disc; its raw bytes then fill the FIFO and the
    // last-sector fields below.
    if (!resident_sector_matches(last, last_sector_bytes, raw)) return 0;
    if (!copy(context)) return 0;
    stop_stream();
    clear_sector_buffer();
    const int32_t slot_index = static_cast<int32_t>(count & 7);
    g_cd.ring_read = g_cd.ring_write = slot_index;
    SectorSlot& slot = g_cd.ring[slot_index];
    // The copies below take kSectorBytes whatever the slot's size, so the unused end must hold
    // zeros and not an older sector.
    std::memset(slot.data, 0, sizeof slot.data);
    int32_t pos;
    // Whole-sector mode starts at the header, 12 bytes before the subheader's end at raw + 24, so
    // user data ends at 12 + 2048 = 2060. The remaining 280 bytes stay unread, as after a guest
    // that takes only the user data.
    if (g_cd.mode_reg & 0x20) {
        std::memcpy(slot.data, raw + 12, 2340);
        slot.size = 2340;
        pos = 2060;
    } else {
        std::memcpy(slot.data, raw + 24, 2048);
        slot.size = 2048;
        pos = 2048;
    }
    slot.mark = slot.size;
    std::memcpy(g_cd.fifo.data, slot.data, kSectorBytes);
    g_cd.fifo.size = slot.size;
    g_cd.fifo.mark = pos;
    g_cd.request_reg |= 0x80;
    std::memcpy(g_cd.last_sector_buffer, slot.data, kSectorBytes);
    g_cd.last_sector_lba = static_cast<int32_t>(last);
    g_cd.last_sector_size = slot.size;
    g_cd.last_sector_frame = host_frame();
    g_cd.last_sector_mode = g_cd.mode_reg;
    g_cd.last_sector_have_raw = 1;
    g_cd.last_sector_raw_mode = raw[15];
    g_cd.last_sector_xa_file = raw[16];
    g_cd.last_sector_xa_channel = raw[17];
    g_cd.last_sector_xa_submode = raw[18];
    g_cd.last_sector_xa_coding = raw[19];
    g_cd.last_sector_header_stale = 0;
    // The read position moves past the completed range, as it would after count ordinary sectors.
    lba_to_msf(static_cast<int32_t>(lba + count), &g_cd.read_min, &g_cd.read_sec, &g_cd.read_sect);
    g_cd.setloc_pending = 0;
    const uint8_t sub[8] = {raw[15], raw[16], raw[17], raw[18], raw[19], 1, 0, 0};
    record_sector(static_cast<int32_t>(last), slot.data, slot.size, sub);
    trace_cdrom('H', lba, count, 0);
    return 1;
}

// Delivers one sector early through the normal path and keeps the stream running, unlike
// cdrom_resident_complete_read, which stops it.
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* bytes) {
    // A fed sector posts INT1, presented a few cycles later: the drive's nearest event moves.
    drive_events_may_move();
    if (bytes == nullptr || !disc_present()) return 0;
    if (lba > 0x7FFFFF00u || lba >= iso_sector_count(g_cd.iso_handle)) return 0;
    if (g_cd.xa_data_end_pending || g_cd.cdda_data_end_pending) return 0;
    if (!resident_drive_idle(lba)) return 0;
    if (fifo_has_unread()) {
        // Unread bytes are tolerated in one case: the 280 bytes after the user data of the sector
        // directly before this one, in mode 0xA0. Anything else is data the guest may still want.
        const bool tail_only = g_cd.fifo.mark == 2060 && g_cd.fifo.size == 2340 &&
                               g_cd.mode_reg == 0xA0 && g_cd.last_sector_mode == 0xA0 &&
                               g_cd.last_sector_have_raw && g_cd.last_sector_lba >= 0 &&
                               static_cast<int64_t>(lba) == int64_t{g_cd.last_sector_lba} + 1;
        if (!tail_only) return 0;
    }
    uint8_t raw[2352];
    if (!resident_sector_matches(lba, bytes, raw)) return 0;
    int32_t m, s, f;
    lba_to_msf(static_cast<int32_t>(lba), &m, &s, &f);
    // The sector's own header, in BCD, has to name the requested address.
    if (raw[12] != bcd(m) || raw[13] != bcd(s) || raw[14] != bcd(f)) return 0;
    const int64_t rec = cd_timing_begin_sector(static_cast<int32_t>(lba));
    deliver_read_sector_with_raw(raw);
    cd_timing_flag(rec, 0x01);
    cd_timing_arm_irq(rec);
    g_cd.accel_block_accum = 0;
    // The following sector gets a full delay counted from now, with the countdown and the absolute
    // deadline set as a pair.
    g_cd.read_delay = sector_delay_cycles_internal();
    g_cd.timing_next_due = now() + static_cast<uint64_t>(g_cd.read_delay);
    trace_cdrom('H', lba, 1, 0);
    return 1;
}

// Replaces the list without mounting anything. Null or overlong paths are skipped and later ones
// move up: {A, null, B} makes B disc 2. The selected number is checked against this shortened
// list, and 0 is stored if it does not fit.
void cdrom_disc_roster_set(const char* const* paths, int n, int selected) {
    drive_touched();
    g_warm_routes.s_roster_count = 0;
    g_warm_routes.s_selected = 0;
    if (paths != nullptr && n > 0) {
        for (int i = 0; i < std::min(n, 8); ++i) {
            if (paths[i] == nullptr || std::strlen(paths[i]) > 1023) continue;
            std::strcpy(g_warm_routes.s_roster[g_warm_routes.s_roster_count++], paths[i]);
        }
    }
    if (selected >= 1 && selected <= g_warm_routes.s_roster_count)
        g_warm_routes.s_selected = selected;
}

int cdrom_disc_roster_count() {
    return g_warm_routes.s_roster_count;
}

// The pointer leads into the roster itself, so its text changes when the roster is set again.
const char* cdrom_disc_roster_path(int i) {
    return i >= 1 && i <= g_warm_routes.s_roster_count ? g_warm_routes.s_roster[i - 1] : nullptr;
}

int cdrom_disc_selected() {
    return g_warm_routes.s_selected;
}

void debug_force_cd_reinsert() {
    drive_events_may_move();
    stop_stream();
    cdda_stop();
    // Clears the status bit that reports CD audio playing.
    g_cd.stat_reg &= 0x7F;
    xa_reset();
    spu_cd_audio_reset();
    open_lid();
    trace_cdrom('O', 0, static_cast<uint32_t>(kLidOpenCycles), 0);
}

int cdrom_disc_select(int i) {
    drive_events_may_move();
    if (i < 1 || i > g_warm_routes.s_roster_count || g_warm_routes.s_roster[i - 1][0] == '\0')
        return 0;
    // Stops stream and CD audio before the old image is closed, and opens the lid so that the
    // guest sees a disc change. An invalid number returned earlier, with the current disc
    // untouched.
    debug_force_cd_reinsert();
    if (g_cd.iso_handle) iso_close(g_cd.iso_handle);
    g_cd.iso_handle = iso_open(g_warm_routes.s_roster[i - 1]);
    // The old image is already closed here, so a failed open leaves the drive without a disc.
    if (!g_cd.iso_handle) {
        set_mounted_image_path(nullptr);
        g_warm_routes.s_selected = 0;
        return 0;
    }
    set_mounted_image_path(g_warm_routes.s_roster[i - 1]);
    // Buffered data, the last sector, the Setloc target and the route position all belong to the
    // old disc; -1 matches no sector of the new one.
    clear_sector_buffer();
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.setloc_lba = -1;
    ++g_cd.stream_generation;
    warm_route_reset_matching();
    g_warm_routes.s_selected = i;
    // A game with a single disc uses scope 0; only a roster of two or more passes the disc number.
    savestate_hooks().set_disc_scope(g_warm_routes.s_roster_count >= 2 ? i : 0);
    trace_cdrom('M', static_cast<uint32_t>(i), 1, 0);
    return 1;
}

uint32_t cdrom_mounted_sector_count() {
    return g_cd.iso_handle ? iso_sector_count(g_cd.iso_handle) : 0;
}

int cdrom_mounted_track_count() {
    return g_cd.iso_handle ? iso_track_count(g_cd.iso_handle) : 0;
}

const char* cdrom_mounted_read_failure() {
    return iso_read_failure(g_cd.iso_handle);
}
