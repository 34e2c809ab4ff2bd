// The read stream: sector period and speed settings, reading each sector from the mounted image,
// the eight-slot sector ring and the data FIFO, data-ready interrupts for slow guests, DMA
// channel 3 and the drive's time step.
#include "platform/platform_env.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/disc/disc_iso.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu_rings.h"
#include "psx/trace/event_ring.h"
#include "util/psx_le.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace cdrom_internal {

// Refills the FIFO only when it is fully read and the request bit 0x80 is set, so a sector being
// read out is not replaced halfway. `force` lets a slot already handed over be loaded again.
void load_data_fifo(bool force) {
    if (!(g_cd.request_reg & 0x80) || fifo_has_unread()) return;
    SectorSlot& slot = g_cd.ring[g_cd.ring_read];
    if (slot.size <= 0) return;
    if (!force && slot.mark >= slot.size) return;
    // The whole buffer is copied whatever the sector's length; `size` bounds what may be read from
    // it.
    std::memcpy(g_cd.fifo.data, slot.data, kSectorBytes);
    g_cd.fifo.size = slot.size;
    g_cd.fifo.mark = 0;
    // The slot now counts as consumed, so put_in_ring can overwrite it without counting a drop.
    slot.mark = slot.size;
}

// Empties the ring by size and mark and leaves the slots' bytes in place. With the request bit
// cleared too, load_data_fifo does nothing until that bit is set again.
void clear_sector_buffer() {
    std::memset(&g_cd.fifo, 0, sizeof g_cd.fifo);
    for (SectorSlot& s : g_cd.ring) {
        s.size = 0;
        s.mark = 0;
    }
    g_cd.ring_read = 0;
    g_cd.ring_write = 0;
    g_cd.request_reg &= 0x7F;
}

// These three fields describe one waiting data-ready interrupt and must be cleared together; -1
// means no timing record belongs to it.
static void drop_waiting_int1() {
    g_cd.pending_dataready = 0;
    g_cd.pending_present_due = 0;
    g_cd.timing_pending_seq = -1;
}

// Ends the countdown and forgets a waiting data-ready interrupt, but keeps the ring, the FIFO and
// the status register. Data already loaded stays readable, and a caller that wants the activity
// bits changed does so itself.
void stop_stream() {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    drop_waiting_int1();
}

void stop_all_playback() {
    stop_stream();
    cdda_stop();
    g_cd.stat_reg &= 0x7F;
    xa_reset();
    spu_cd_audio_reset();
}

// Unlike clear_sector_buffer, this also wipes the slots' bytes and the record of the last sector,
// whose lba of -1 means none was read. The speed settings and counters are kept.
void reset_stream_state() {
    stop_stream();
    clear_sector_buffer();
    for (SectorSlot& s : g_cd.ring)
        std::memset(s.data, 0, sizeof s.data);
    g_cd.accel_block_accum = 0;
    std::memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.last_sector_frame = 0;
    g_cd.last_sector_mode = g_cd.last_sector_have_raw = g_cd.last_sector_raw_mode = 0;
    g_cd.last_sector_xa_file = g_cd.last_sector_xa_channel = 0;
    g_cd.last_sector_xa_submode = g_cd.last_sector_xa_coding = 0;
    g_cd.last_sector_header_stale = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_dataready_slot = 0;
}

static int32_t real_period() {
    // At 33868800 cycles a second, 451584 is one sector at 75 a second and 225792 one at 150, the
    // double speed that mode bit 0x80 selects.
    return (g_cd.mode_reg & 0x80) ? 225792 : 451584;
}

// Cycles per sector for `base`: the real drive's while audio or XA filtering is involved, else
// shortened by a warm route, the divisor or the instant budget.
static int32_t scaled_period(int32_t base) {
    // Mode bits 0x40 (XA playback) and 0x08 (XA filter) keep the real rate, since audio sectors
    // arriving early would outrun their playback.
    if (g_cd.xa_stream_active || (g_cd.mode_reg & 0x48)) return base;
    int32_t d;
    if (warm_route_active())
        d = warm_route_period();
    else if (g_cd.g_disc_speed_divisor >= 1)
        d = base / g_cd.g_disc_speed_divisor;
    else
        d = 564480 / std::max(g_cd.g_instant_max_per_frame, 1);
    // The floor of 500 cycles bounds the sector rate whichever way the period was chosen.
    return d <= 500 ? 500 : d;
}

int32_t sector_delay_cycles_internal() {
    return scaled_period(real_period());
}

// The position is held in binary, not BCD, with 75 sectors to a second: 0:01:74 becomes 0:02:00.
// Minutes have no upper limit here.
void advance_read_position() {
    if (++g_cd.read_sect >= 75) {
        g_cd.read_sect = 0;
        if (++g_cd.read_sec >= 60) {
            g_cd.read_sec = 0;
            ++g_cd.read_min;
        }
    }
}

// Starts from an empty ring and FIFO, so nothing from an earlier read can be taken for the new
// one. The first sector is not read here but by stream_step once the delay set below has run out.
void start_read_stream(uint8_t cmd) {
    cdda_stop();
    g_cd.stat_reg &= 0x7F;
    clear_sector_buffer();
    drop_waiting_int1();
    if (g_cd.mode_reg & 0x40) {
        xa_reset();
        spu_cd_audio_reset();
    }
    // Without a new Setloc the read goes on from where the last one stopped. With one, the last
    // header no longer matches the head's position and is stale until note_header records another.
    if (g_cd.setloc_pending) {
        g_cd.read_min = g_cd.seek_min;
        g_cd.read_sec = g_cd.seek_sec;
        g_cd.read_sect = g_cd.seek_sect;
        g_cd.last_sector_header_stale = 1;
    }
    g_cd.setloc_pending = 0;
    g_cd.read_cmd = cmd;
    // The first sector normally takes two periods. At double speed with divisor 2 that is 451584 /
    // 2 = 225792 cycles; a warm route uses a single period of its own, and the instant budget
    // gives the same delay as for later sectors.
    int32_t delay;
    if (g_cd.xa_stream_active || (g_cd.mode_reg & 0x48))
        delay = 2 * real_period();
    else if (warm_route_active())
        delay = std::max(warm_route_period(), 500);
    else
        delay = scaled_period(2 * real_period());
    probe_add(0, static_cast<uint64_t>(delay));
    g_cd.read_delay = delay;
    // The same deadline in two forms: read_delay is counted down by stream_step, timing_next_due
    // is an absolute cycle. Both must be set together.
    g_cd.timing_next_due = now() + static_cast<uint64_t>(delay);
    timing_note_stream_start();
    g_cd.reading = 1;
    set_drive_activity(kStatReading | kStatMotor);
    event_ring_record_aux(EVENT_ENQ, kEventSourceSector, static_cast<uint32_t>(delay));
    cd_bisect_read_start(delay);
}

static void put_in_ring(const uint8_t* raw, const uint8_t* user, int32_t m, int32_t s, int32_t f) {
    // ring_write names the newest slot, not the next free one, so it is advanced before writing:
    // after a clear the first sector lands in slot 1, and slot 7 is followed by slot 0.
    const int32_t next = (g_cd.ring_write + 1) % static_cast<int32_t>(kRingSlots);
    SectorSlot& slot = g_cd.ring[next];
    // A full ring does not stop the drive; the oldest slot is overwritten and counted if nobody
    // had taken it.
    if (slot.size > 0 && slot.mark < slot.size) ++g_cd.ring_dropped;
    std::memset(slot.data, 0, sizeof slot.data);
    // Mode bit 0x20 asks for the whole sector after its 12 sync bytes, 2340 bytes; without it the
    // guest gets the 2048 user bytes.
    if (!(g_cd.mode_reg & 0x20)) {
        std::memcpy(slot.data, user, 2048);
        slot.size = 2048;
    } else if (raw) {
        std::memcpy(slot.data, raw + 12, 2340);
        slot.size = 2340;
    } else {
        // With no raw bytes in the image a header is made up: BCD position, mode 2 and eight zero
        // subheader bytes. User data then starts at 12, so the size is 12 + 2048 = 2060.
        slot.data[0] = bcd(m);
        slot.data[1] = bcd(s);
        slot.data[2] = bcd(f);
        slot.data[3] = 0x02;
        std::memcpy(slot.data + 12, user, 2048);
        slot.size = 2060;
    }
    slot.mark = 0;
    g_cd.ring_write = next;
    std::memcpy(g_cd.last_sector_buffer, slot.data, kSectorBytes);
}

namespace {

// Where a raw sector keeps its header's mode byte and the four subheader bytes after it.
constexpr uint32_t kRawModeByte = 15;
constexpr uint8_t kXaMode = 2;

// A sector's header mode and subheader (file, channel, submode, coding): zero without raw bytes;
// the subheader only where the mode is 2, the only mode that has one.
struct SectorHeader {
    uint8_t mode, file, channel, submode, coding;
};

// The mode byte is at raw offset 15 and the subheader at 16 to 19, so the submode is raw[18].
// Zeros for a null `raw` make the sector pass as plain data in the tests of
// read_sector_at_with_raw.
SectorHeader header_of(const uint8_t* raw) {
    if (!raw) return SectorHeader{};
    const uint8_t* h = raw + kRawModeByte;
    if (h[0] != kXaMode) return SectorHeader{h[0], 0, 0, 0, 0};
    return SectorHeader{h[0], h[1], h[2], h[3], h[4]};
}

// The header the drive read last, the one GetlocL reports.
void note_header(int32_t lba, const uint8_t* raw, const SectorHeader& hd) {
    g_cd.last_sector_lba = lba;
    g_cd.last_sector_header_stale = 0;
    // Tells a header taken from the image from the zeros header_of gives when there were no raw
    // bytes.
    g_cd.last_sector_have_raw = raw != nullptr;
    g_cd.last_sector_raw_mode = hd.mode;
    g_cd.last_sector_xa_file = hd.file;
    g_cd.last_sector_xa_channel = hd.channel;
    g_cd.last_sector_xa_submode = hd.submode;
    g_cd.last_sector_xa_coding = hd.coding;
}

// The image's raw bytes of the sector at `lba` into `buf`; null when the image keeps none.
const uint8_t* read_raw(int32_t lba, uint8_t (&buf)[2352]) {
    // The result points into the caller's `buf`, so it is valid only as long as that buffer is.
    if (!g_cd.iso_handle || lba < 0) return nullptr;
    return iso_read_raw_sector(g_cd.iso_handle, static_cast<uint32_t>(lba), buf, sizeof buf)
               ? buf
               : nullptr;
}

} // namespace

// Changes the last header alone: the read position, the ring and the last sector's buffer stay as
// they were.
void read_sector_header(int32_t lba) {
    uint8_t buf[2352];
    const uint8_t* raw = read_raw(lba, buf);
    note_header(lba, raw, header_of(raw));
}

// Reads one sector and decides where it goes: to the XA decoder, nowhere, or into the ring.
// Returns 1 only for the ring. It neither moves the read position nor posts an interrupt; its
// callers do. A sector that cannot be read becomes zeros and is still delivered.
int read_sector_at_with_raw(int32_t m, int32_t s, int32_t f, const uint8_t* raw_in) {
    const int32_t lba = msf_to_lba(m, s, f);
    uint8_t raw_buf[2352];
    uint8_t user[2048];
    const uint8_t* raw = raw_in ? raw_in : read_raw(lba, raw_buf);
    if (raw)
        std::memcpy(user, raw + 24, 2048);
    else if (!g_cd.iso_handle || lba < 0 ||
             !iso_read_sector(g_cd.iso_handle, static_cast<uint32_t>(lba), user, sizeof user))
        std::memset(user, 0, sizeof user);
    const SectorHeader hd = header_of(raw);
    // Submode bit 0x04 marks audio and 0x40 real time; both are needed. Submode 0x64 passes, 0x08
    // (data) does not.
    const bool audio_rt = hd.mode == kXaMode && (hd.submode & 0x44) == 0x44;
    bool decoded = false;
    if (audio_rt && (g_cd.mode_reg & 0x40) && !g_cd.cd_muted) decoded = xa_route_sector(raw, lba);
    // With the filter on, an audio sector the decoder did not take is dropped. With it off, the
    // same sector reaches the guest as data.
    const bool skipped = !decoded && audio_rt && (g_cd.mode_reg & 0x08);
    const bool delivered = !decoded && !skipped;
    // End of file (0x80) on an audio sector, of the selected file and channel if the filter is on.
    // The flag is left for the caller to turn into interrupt 4; mode bit 0x02 (auto-pause) also
    // stops the stream, so callers must test `reading` again afterwards.
    if ((hd.submode & 0x84) == 0x84 &&
        (!(g_cd.mode_reg & 0x08) ||
         (hd.file == g_cd.filter_file && hd.channel == g_cd.filter_channel))) {
        g_cd.xa_data_end_pending = 1;
        if (g_cd.mode_reg & 0x02) stop_stream();
    }
    if (delivered) {
        put_in_ring(raw, user, m, s, f);
        burst_note_sector();
        if (warm_route_active()) warm_route_count_sector();
    } else {
        std::memcpy(g_cd.last_sector_buffer, user, 2048);
        std::memset(g_cd.last_sector_buffer + 2048, 0, kSectorBytes - 2048);
    }
    note_header(lba, raw, hd);
    // Read after put_in_ring, when ring_write already names this sector's slot.
    const int32_t size = delivered ? g_cd.ring[g_cd.ring_write].size : 2048;
    const uint8_t sub[8] = {hd.mode,
                            hd.file,
                            hd.channel,
                            hd.submode,
                            hd.coding,
                            static_cast<uint8_t>(delivered),
                            static_cast<uint8_t>(decoded),
                            static_cast<uint8_t>(audio_rt && !delivered)};
    g_cd.last_sector_size = size;
    g_cd.last_sector_frame = host_frame();
    g_cd.last_sector_mode = g_cd.mode_reg;
    record_sector(lba, delivered ? g_cd.last_sector_buffer : user, size, sub);
    trace_cdrom('S', 0, static_cast<uint32_t>(lba), 0);
    // Packs the subheader as file, channel, submode, coding from the top byte down: 1, 2, 0x64, 1
    // gives 0x01026401.
    if (!delivered)
        trace_cdrom('s', 0,
                    static_cast<uint32_t>(hd.channel) << 16 | static_cast<uint32_t>(hd.file) << 24 |
                        static_cast<uint32_t>(hd.submode) << 8 | hd.coding,
                    0);
    return delivered ? 1 : 0;
}

// Reads the next sector and announces it at once, returning 1 when an interrupt was posted. It
// restarts the response FIFO, so stream_step calls it only when no interrupt is outstanding.
int deliver_read_sector_with_raw(const uint8_t* raw) {
    const int delivered =
        read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, raw);
    advance_read_position();
    // A data end takes precedence: interrupt 4 goes out in place of the data-ready interrupt 1.
    if (g_cd.xa_data_end_pending) {
        g_cd.xa_data_end_pending = 0;
        g_cd.response_read = g_cd.response_count = 0;
        respond(g_cd.stat_reg);
        set_irq(4);
        finish_irq();
        return 1;
    }
    if (!delivered) return 0;
    g_cd.response_read = g_cd.response_count = 0;
    respond(g_cd.stat_reg);
    // Jumps to the newest sector, passing over any older ones still unread in the ring.
    g_cd.ring_read = g_cd.ring_write;
    load_data_fifo(false);
    set_irq(1);
    ++g_cd.dataready_fires;
    finish_irq();
    return 1;
}

// An unacknowledged interrupt does not count as busy while the DMA is moving sector data, since
// the guest is then consuming it.
static bool guest_busy() {
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// Posts the interrupt held back by stream_step once its time has come and the guest has
// acknowledged the previous one. The status byte and slot are those saved when the sector was
// read, so the response matches that sector even if the drive's state has changed since.
static void post_waiting_int1() {
    if (g_cd.pending_present_due != 0) {
        if (now() < g_cd.pending_present_due) return;
        g_cd.pending_present_due = 0;
    }
    if (!g_cd.pending_dataready || g_cd.irq_flag != 0) return;
    g_cd.pending_dataready = 0;
    g_cd.response_read = g_cd.response_count = 0;
    respond(g_cd.pending_dataready_stat);
    g_cd.ring_read = g_cd.pending_dataready_slot;
    load_data_fifo(false);
    set_irq(1);
    cd_timing_arm_irq(g_cd.timing_pending_seq);
    g_cd.timing_pending_seq = -1;
    ++g_cd.dataready_fires;
    finish_irq();
}

// Counts down to the next sector and reads at most one per call. While an accelerated guest is
// still busy, the countdown is held instead, so that faster reading does not overrun it.
static void stream_step(uint32_t elapsed) {
    if (warm_route_active() && guest_busy()) {
        warm_route_count_wait(elapsed);
        return;
    }
    // This wait is limited to one real sector period. At double speed with steps of 33868 cycles,
    // seven are held (237076, past 225792) and the eighth counts down again. Mode bits 0x68 exempt
    // XA and whole-sector reads.
    if (!g_cd.xa_stream_active && !(g_cd.mode_reg & 0x68) && g_cd.g_disc_speed_divisor != 1 &&
        guest_busy() && g_cd.accel_block_accum < real_period()) {
        g_cd.accel_block_accum += static_cast<int32_t>(std::min<uint32_t>(elapsed, INT32_MAX / 2));
        ++g_cd.accel_consumer_waits;
        g_cd.accel_consumer_wait_cycles += elapsed;
        return;
    }
    // The clamp keeps a huge `elapsed` from turning negative in the cast or overflowing the
    // subtraction.
    g_cd.read_delay -= static_cast<int32_t>(std::min<uint32_t>(elapsed, INT32_MAX / 2));
    if (g_cd.read_delay >= 1) return;
    const int64_t rec = cd_timing_begin_sector(read_position_lba());
    // The disc does not wait for an acknowledgement, so the sector is read anyway. A running DMA
    // gets it through the FIFO without an interrupt; otherwise its interrupt waits for
    // post_waiting_int1.
    if (g_cd.irq_flag != 0) {
        const bool dma = dma_cdrom_transfer_active() != 0;
        const int delivered =
            read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr);
        advance_read_position();
        if (delivered && dma) {
            g_cd.ring_read = g_cd.ring_write;
            load_data_fifo(false);
            cd_timing_flag(rec, 0x01 | 0x02);
        } else if (delivered) {
            cd_timing_flag(rec, 0x01 | 0x04);
            // Only one data-ready interrupt can wait. A newer sector replaces it, and the older
            // one is counted as lost.
            if (g_cd.pending_dataready) {
                ++g_cd.int1_lost;
                trace_cdrom('P', 0, static_cast<uint32_t>(g_cd.last_sector_lba), 0);
                cd_timing_flag(g_cd.timing_pending_seq, 0x08);
            }
            g_cd.pending_dataready = 1;
            g_cd.pending_dataready_stat = g_cd.stat_reg;
            g_cd.pending_dataready_slot = g_cd.ring_write;
            g_cd.timing_pending_seq = rec;
            ++g_cd.int1_pended;
        }
    } else {
        if (fifo_has_unread()) trace_cdrom('O', 0, static_cast<uint32_t>(g_cd.fifo.mark), 0);
        if (deliver_read_sector_with_raw(nullptr)) {
            cd_timing_flag(rec, 0x01);
            cd_timing_arm_irq(rec);
        }
    }
    g_cd.accel_block_accum = 0;
    if (!g_cd.reading) return; // auto-pause at a data end stopped the stream
    const int32_t period = sector_delay_cycles_internal();
    // read_delay is zero or negative here, so the overshoot shortens the next wait and the average
    // rate holds: a delay of 17640 minus 33868 leaves -16228, and adding 17640 gives 1412. A sum
    // still negative makes the next step read at once.
    int64_t next = int64_t{g_cd.read_delay} + period;
    if (next == 0 || next > INT32_MAX) next = period;
    g_cd.read_delay = static_cast<int32_t>(next);
    g_cd.timing_next_due = now() + static_cast<uint64_t>(std::max<int64_t>(next, 0));
}

} // namespace cdrom_internal

using namespace cdrom_internal;

// Nothing an advance would do: every one of its steps is gated by one of these (a lid step, an
// interrupt to present, a scheduled second response, a queued command, a data-ready interrupt
// waiting to be posted, the stream, CD audio and its data end, an XA data end), and no posted
// interrupt waits to reach the flag register. The drive sits so between commands, which is most
// of every frame. Tested together, without a branch each.
static bool drive_idle() {
    // The bitwise ORs take any nonzero field as work. An interrupt that is masked and already
    // shown does not count, even if not acknowledged.
    const Drive& d = g_cd;
    const bool unshown = d.irq_flag != 0 && d.irq_present_due > now();
    return (d.lid_irq_pending | d.lid.open | (d.irq_flag & d.irq_enable & 7) | unshown |
            d.pending.active | d.queued_cmd.queued | (d.pending_present_due != 0) |
            d.pending_dataready | d.reading | d.cdda_playing | d.cdda_data_end_pending |
            d.xa_data_end_pending) == 0;
}

// The drive's time step. Responses, the queued command and data-ready interrupts each need
// irq_flag clear, so their order here is their precedence when several are ready.
void cdrom_advance(uint32_t elapsed) {
    if (g_cd.idle_found) return;
    if (drive_idle()) {
        // Later calls return at once until drive_touched clears this, so code that gives the drive
        // work must call it.
        g_cd.idle_found = true;
        return;
    }
    lid_step();
    present_cdrom_irq();
    process_pending();
    run_queued_command();
    post_waiting_int1();
    if (g_cd.reading) stream_step(elapsed);
    cdda_step(elapsed);
    deliver_cdda_data_end();
    // Reached when the data end was read while an interrupt was outstanding, a case in which
    // stream_step posts nothing itself.
    if (g_cd.xa_data_end_pending && g_cd.irq_flag == 0) {
        g_cd.xa_data_end_pending = 0;
        g_cd.response_read = g_cd.response_count = 0;
        respond(g_cd.stat_reg);
        set_irq(4);
        finish_irq();
    }
    // Repeated so that an interrupt posted during this step can reach the controller now if its
    // delay allows.
    lid_step();
    present_cdrom_irq();
}

// While the stream reads, an advance only counts the sector delay down when neither the warm
// route's nor the accelerated stream's consumer wait takes the cycles (stream_step's first two
// ways, decided on state that only a register access or a sector changes).
static bool stream_only_counts_down() {
    // This must mirror the two waits at the top of stream_step; a change to either belongs in
    // both. A delay below 1 means the next advance reads a sector.
    if (g_cd.read_delay < 1 || (warm_route_active() && guest_busy())) return false;
    return g_cd.xa_stream_active || (g_cd.mode_reg & 0x68) || g_cd.g_disc_speed_divisor == 1 ||
           !guest_busy() || g_cd.accel_block_accum >= real_period();
}

int cdrom_advance_only_waits() {
    if (g_cd.idle_found) return 1;
    // The second response and the presentation time are not examined, so 1 does not rule out that
    // either comes due.
    return (!g_cd.reading || stream_only_counts_down()) && !g_cd.cdda_playing &&
                   !g_cd.cdda_data_end_pending && !g_cd.xa_data_end_pending && !g_cd.lid.open &&
                   !g_cd.lid_irq_pending && !g_cd.queued_cmd.queued && !g_cd.pending_dataready
               ? 1
               : 0;
}

void cdrom_tick() {
    // About a thousandth of a second at 33868800 cycles a second.
    cdrom_advance(33868);
}

// Ready means a whole word is left. During a transfer an emptied FIFO is first refilled from the
// ring, which lets one DMA run across sectors.
int cdrom_dma_ready() {
    drive_touched();
    if (!(g_cd.request_reg & 0x80)) return 0;
    if (dma_cdrom_transfer_active()) load_data_fifo(false);
    const int32_t left = g_cd.fifo.size > 0 ? g_cd.fifo.size - g_cd.fifo.mark : 0;
    if (left >= 4) return 1;
    // Counts the times the FIFO was empty although the ring held a newer sector than the one being
    // read.
    if (left <= 0 && g_cd.ring_read != g_cd.ring_write) ++g_cd.ring_starved;
    return 0;
}

uint32_t cdrom_dma_read() {
    // Zero is also a possible data word, so the result alone cannot show that nothing was read;
    // the mark stays put in that case.
    if (!(g_cd.request_reg & 0x80) || g_cd.fifo.size - g_cd.fifo.mark < 4) return 0;
    const uint8_t* p = g_cd.fifo.data + g_cd.fifo.mark;
    const uint32_t w = psx_get_le32(p);
    g_cd.fifo.mark += 4;
    if (cd_dma_trace_on()) trace_cdrom('D', 0, w, 4);
    return w;
}

// Counts the loaded sector in full, not what is left of it: 2048 bytes are 512 words, 2340 are 585
// and a made-up 2060 are 515. With an empty FIFO the mode decides.
uint32_t cdrom_dma_sector_word_count() {
    const int32_t bytes = g_cd.fifo.size > 0       ? g_cd.fifo.size
                          : (g_cd.mode_reg & 0x20) ? 2340
                                                   : 2048;
    return static_cast<uint32_t>(bytes + 3) / 4;
}

int32_t cdrom_get_setloc_lba() {
    return g_cd.setloc_lba;
}
int32_t cdrom_get_stream_start_lba() {
    // The Setloc target again, not the position the stream has reached.
    return g_cd.setloc_lba;
}
int32_t cdrom_get_delivered_lba() {
    // Also changed by a seek's header read and by audio sectors that never reached the ring; -1
    // before the first.
    return g_cd.last_sector_lba;
}
uint64_t cdrom_get_stream_generation() {
    return g_cd.stream_generation;
}
int cdrom_xa_stream_active() {
    return g_cd.xa_stream_active;
}
int cdrom_data_read_active() {
    return g_cd.reading && !g_cd.xa_stream_active;
}
int cdrom_fmv_stream_pending() {
    // Any read with mode bit 0x20, 0x40 or 0x08 counts, even before an XA stream is active.
    return g_cd.xa_stream_active || (g_cd.reading && (g_cd.mode_reg & 0x68));
}

void cdrom_set_game_speed(int divisor) {
    drive_events_may_move();
    // Stored for later: the drive keeps its present speed until cdrom_notify_game_started copies
    // this over.
    g_cd.g_game_divisor = divisor;
}
int cdrom_notify_game_started() {
    drive_events_may_move();
    g_cd.g_disc_speed_divisor = g_cd.g_game_divisor;
    return g_cd.g_disc_speed_divisor;
}
void cdrom_set_speed(int divisor) {
    drive_events_may_move();
    // Takes effect from the next period computed; a countdown already running is not rescaled.
    // Zero selects the instant budget.
    g_cd.g_disc_speed_divisor = divisor;
}
