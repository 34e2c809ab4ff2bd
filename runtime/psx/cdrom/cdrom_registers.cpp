// Controller registers, parameter and response FIFOs, interrupt posting with its delayed
// presentation, the lid, and the command interpreter with first and second responses.
#include "host_base/host_frame_count.h"
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dma.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/disc/disc_iso.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu_rings.h"
#include "psx/trace/event_ring.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cdrom_internal {

// The one drive, shared by the register handlers, the command interpreter, the lid, the stream and
// the save state. A snapshot load assigns over it whole. A register write goes through cdrom_write
// to exec_command or acknowledge; responses gather in its FIFO and set_irq posts the interrupt
// that announces them.
Drive g_cd;

// Disc times count 75 frames a second and start 150 frames before sector 0: 00:02:00 gives 0, and
// 00:00:00 gives -150, so callers that need a real sector must clamp.
int32_t msf_to_lba(int32_t m, int32_t s, int32_t f) {
    return (m * 60 + s) * 75 + f - 150;
}

// The inverse of msf_to_lba, clamped so that anything before -150 becomes 00:00:00. Sector 16
// gives a = 166, which splits into 0 minutes, 2 seconds, 16 frames.
void lba_to_msf(int32_t lba, int32_t* m, int32_t* s, int32_t* f) {
    const int32_t a = lba + 150 < 0 ? 0 : lba + 150;
    *m = a / 4500;
    *s = a / 75 % 60;
    *f = a % 75;
}

// Holds for 0 to 99 only: 42 becomes 4 * 16 + 2 = 0x42, while 100 would overflow the tens digit.
uint8_t bcd(int32_t v) {
    return static_cast<uint8_t>(v / 10 * 16 + v % 10);
}

static int32_t from_bcd(uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

int32_t read_position_lba() {
    return msf_to_lba(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
}

// An open lid hides a mounted image, so commands fail as with an empty drive while the handle
// stays open for when the lid closes.
bool disc_present() {
    return g_cd.iso_handle != nullptr && !g_cd.lid.open;
}

// Appends to a 16-byte FIFO and drops what does not fit. It never rewinds, so whoever starts a new
// response must zero response_read and response_count first.
void respond(uint8_t byte) {
    if (g_cd.response_count <= 15) g_cd.response_fifo[g_cd.response_count++] = byte;
}

// Posts an interrupt without raising it: the flag is replaced, the latch of the previous one is
// dropped, and the new one may be presented only after kPresentDelay. The generation tells this
// posting from an earlier one with the same number.
void set_irq(uint8_t n) {
    ++g_cd.irq_generation;
    g_cd.irq_flag = n;
    g_cd.intc_request_latched = 0;
    g_cd.irq_present_due = now() + kPresentDelay;
    trace_cdrom('I', 0, n, 0);
    event_ring_record_aux(EVENT_DEQ, kEventSourceIrq, n);
}

void finish_irq() {
    // An interrupt whose type has no enabled bit is still held in the flag; the trace only marks
    // that it is masked.
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) trace_cdrom('f', 0, g_cd.irq_flag, 0);
    present_cdrom_irq();
}

void raise_presented_irq() {
    psx_irq_raise(kCdromIrqLine, g_cd.irq_flag);
    // The latch records that the controller already has this interrupt, so cycles_to_drive_event
    // can leave it out until it is acknowledged or replaced.
    g_cd.intc_request_latched = 1;
    g_cd.intc_latched_generation = g_cd.irq_generation;
    event_ring_record(EVENT_ISTAT_RAISE, kCdromIrqLine);
    trace_cdrom('F', 0, g_cd.irq_flag, 0);
    if (g_cd.irq_flag == 1) cd_timing_mark_intc();
}

// Posts the lid-open error once the flag register is free. While another interrupt is held it does
// nothing and stays pending; acknowledge and lid_work try again, so the notice is delayed rather
// than lost. It discards any response bytes still unread.
void present_lid_open_irq_if_ready() {
    if (!g_cd.lid_irq_pending || g_cd.irq_flag != 0) return;
    g_cd.stat_reg = 0x11;
    g_cd.response_read = 0;
    g_cd.response_count = 0;
    respond(0x11);
    respond(0x08);
    set_irq(5);
    finish_irq();
    g_cd.lid_irq_pending = 0;
}

void lid_work() {
    present_lid_open_irq_if_ready();
    // The lid cannot close before its opening has been posted, however long the program takes to
    // acknowledge the interrupt in the way.
    if (g_cd.lid_irq_pending || !g_cd.lid.open || now() < g_cd.lid.close_cycle) return;
    g_cd.lid.open = false;
    g_cd.lid.close_cycle = 0;
    // Closing keeps status bits 1 to 3 and drops the error and activity bits. The shell bit 0x10
    // stays set on purpose, so that the program can still learn of the opening from its next
    // GetStat.
    g_cd.stat_reg = static_cast<uint8_t>((g_cd.stat_reg & 0x0E) | 0x10 |
                                         (g_cd.iso_handle != nullptr ? 0x02 : 0));
    trace_cdrom('w', 0, g_cd.iso_handle != nullptr ? 1 : 0, 0);
}

// With the lid open the disc may change: no header read before holds until a sector is read.
void open_lid() {
    g_cd.last_sector_header_stale = 1;
    g_cd.stat_reg = 0x11;
    // The lid closes by itself: lid_work compares this time with the clock.
    g_cd.lid.close_cycle = now() + kLidOpenCycles;
    g_cd.lid.open = true;
    g_cd.lid.shell_latch = true;
    // Marked pending before the attempt, because the call below returns at once when the mark is
    // clear. If an interrupt is held, the mark survives for a later attempt.
    g_cd.lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
}

// Base delay scaled by the disc speed, never below 500 cycles.
static uint64_t speed_scaled(uint32_t base) {
    // A divisor of 0 selects instant mode, where the base is ignored and the delay depends on the
    // per-frame limit: a limit of 10 gives 56448 cycles. Otherwise the base is divided, so 2048
    // with divisor 8 gives 256, which the floor raises to 500.
    int64_t d = g_cd.g_disc_speed_divisor == 0 ? 564480 / std::max(g_cd.g_instant_max_per_frame, 1)
                                               : base / g_cd.g_disc_speed_divisor;
    return d <= 500 ? 500 : static_cast<uint64_t>(d);
}

// There is one slot for a second response, so scheduling replaces what was in it.
// deliver_pending_second later hands the command to deliver_second.
static void schedule_second(uint8_t cmd, uint64_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.phase = 1;
    g_cd.pending.due = now() + delay;
}

// Works from the reading flag and the activity bits, so it has to run before the pause stops
// playback. A drive with nothing under way gets the short fixed delay.
static int64_t pause_delay() {
    int32_t from = 0;
    bool have = true;
    if (g_cd.reading)
        from = read_position_lba();
    else if (g_cd.stat_reg & 0xA0)
        from = g_cd.last_sector_lba;
    else
        have = false;
    if (!have) return 5000;
    // The delay grows with the distance from the start of the disc: sector 4500 gives 42596 +
    // 1124584 = 1167180 cycles, doubled to 2334360 when the mode's double-speed bit 0x80 is clear.
    // The 64-bit product cannot overflow.
    int64_t p = int64_t{std::max(from, 0)} * 42596 / 4500 + 1124584;
    if (!(g_cd.mode_reg & 0x80)) p *= 2;
    return p;
}

// Only the low digits need a test of their own; comparing the whole bytes with the limits then
// covers the high digits. Seconds 0x5A fail on the low digit, seconds 0x60 fail the comparison.
static bool bcd_valid(const uint8_t* p) {
    for (int i = 0; i < 3; ++i)
        if ((p[i] & 0x0F) > 9) return false;
    return p[0] <= 0x99 && p[1] <= 0x59 && p[2] <= 0x74;
}

static void cmd_setloc(const uint8_t* p, int n) {
    if (n < 3) {
        respond(g_cd.stat_reg);
        set_irq(3);
        return;
    }
    if (!bcd_valid(p)) {
        // The error bit goes into the response only; stat_reg itself keeps its value, so the next
        // command does not report it again. The old target is also left alone.
        respond(g_cd.stat_reg | 0x01);
        respond(0x10);
        set_irq(5);
        return;
    }
    // Taken before the seek fields are overwritten: without a last sector, the distance is
    // measured from the previous target.
    const int32_t reference = g_cd.last_sector_lba >= 0
                                  ? g_cd.last_sector_lba
                                  : msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
    g_cd.seek_min = static_cast<uint8_t>(from_bcd(p[0]));
    g_cd.seek_sec = static_cast<uint8_t>(from_bcd(p[1]));
    g_cd.seek_sect = static_cast<uint8_t>(from_bcd(p[2]));
    ++g_cd.stream_generation;
    const int32_t target = msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
    g_cd.setloc_lba = target;
    // The target is only noted here; the head moves when a read or seek takes it up. Until then
    // this mark tells a read command that a new position was asked for.
    g_cd.setloc_pending = 1;
    // Distance decides the later seek time: from sector 1000, target 1016 is still near and 1017
    // is far.
    g_cd.setloc_seek_far = std::abs(target - reference) > 16;
    warm_route_on_setloc(target);
    respond(g_cd.stat_reg);
    set_irq(3);
}

static void cmd_play(const uint8_t* p, int n) {
    if (!disc_present()) {
        respond(g_cd.stat_reg | 0x01);
        set_irq(5);
        return;
    }
    // The track number arrives in BCD. A missing parameter and track 0 both mean playing from the
    // position set by Setloc.
    const int track = n >= 1 ? from_bcd(p[0]) : 0;
    if (track != 0) {
        if (track > iso_cdda_track_count(g_cd.iso_handle) ||
            !iso_cdda_track_is_audio(g_cd.iso_handle, track)) {
            respond(g_cd.stat_reg | 0x01);
            respond(0x10);
            set_irq(5);
            return;
        }
        stop_stream();
        spu_cd_audio_reset();
        cdda_start(track, static_cast<int32_t>(iso_cdda_track_start_lba(g_cd.iso_handle, track)));
    } else {
        // setloc_lba is -1 until the first Setloc after a reset; the seek fields then stand in,
        // and their 00:00:00 (-150) is clamped to 0.
        int32_t lba = g_cd.setloc_lba >= 0
                          ? g_cd.setloc_lba
                          : std::max(msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect), 0);
        int found = 0;
        const int count = iso_cdda_track_count(g_cd.iso_handle);
        // The loop runs to the end and keeps the last match, which relies on tracks starting in
        // ascending order. Using the pregap start assigns a position inside a pregap to the track
        // that follows it.
        for (int t = 1; t <= count; ++t)
            if (static_cast<int64_t>(iso_cdda_track_pregap_lba(g_cd.iso_handle, t)) <= lba)
                found = t;
        if (found != 0 && iso_cdda_track_is_audio(g_cd.iso_handle, found)) {
            stop_stream();
            spu_cd_audio_reset();
            cdda_start(found, lba);
        } else {
            // With no audio track at the position the running stream stops and nothing starts, yet
            // the command is still acknowledged with the playing status below.
            stop_stream();
            g_cd.cdda_data_end_pending = 0;
        }
    }
    set_drive_activity(kStatPlaying | kStatMotor);
    respond(g_cd.stat_reg);
    set_irq(3);
}

static void cmd_getloc_l() {
    // The header counts as unknown after the lid opened or after Init, and asking for it then is
    // an error, not an answer with old data.
    if (g_cd.last_sector_header_stale) {
        respond(g_cd.stat_reg | 0x01);
        respond(0x80);
        set_irq(5);
        return;
    }
    const int32_t lba = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : read_position_lba();
    int32_t m, s, f;
    lba_to_msf(lba, &m, &s, &f);
    respond(bcd(m));
    respond(bcd(s));
    respond(bcd(f));
    // An image without raw sectors keeps no header: its mode byte is the data discs' 2.
    const bool known = g_cd.last_sector_lba >= 0 && g_cd.last_sector_have_raw;
    respond(known ? g_cd.last_sector_raw_mode : kUnknownHeaderMode);
    respond(g_cd.last_sector_xa_file);
    respond(g_cd.last_sector_xa_channel);
    respond(g_cd.last_sector_xa_submode);
    respond(g_cd.last_sector_xa_coding);
    set_irq(3);
}

// Answers track, index, time within the track and time on the disc. When no CD audio is playing,
// the read position is reported as part of track 1 starting at sector 0.
static void cmd_getloc_p() {
    int32_t l, t, s;
    if (g_cd.cdda_playing) {
        l = g_cd.cdda_lba;
        t = g_cd.cdda_track;
        s = static_cast<int32_t>(iso_cdda_track_start_lba(g_cd.iso_handle, t));
    } else {
        l = read_position_lba();
        t = 1;
        s = 0;
    }
    respond(bcd(t));
    respond(0x01);
    // Time within the track has no 150-frame offset, unlike the disc time. Sector 1000 in a track
    // starting at 925 gives 00:01:00 here and 00:15:25 on the disc. In a pregap the difference is
    // negative and is reported as zero.
    const int32_t rel = std::max(l - s, 0);
    respond(bcd(rel / 4500));
    respond(bcd(rel / 75 % 60));
    respond(bcd(rel % 75));
    const int32_t abs = std::max(l + 150, 0);
    respond(bcd(abs / 4500));
    respond(bcd(abs / 75 % 60));
    respond(bcd(abs % 75));
    set_irq(3);
}

// Must be asked before setloc_seek_far is cleared. At divisor 1 a far seek takes 1806336 cycles
// and a near one 2048.
static uint64_t seek_delay() {
    return speed_scaled(g_cd.setloc_seek_far ? 1806336 : 2048);
}

static void cmd_seek(uint8_t cmd) {
    if (!disc_present()) {
        respond(g_cd.stat_reg | 0x05);
        set_irq(5);
        return;
    }
    ++g_cd.stream_generation;
    stop_all_playback();
    // The read position takes the target when the command is issued, not when the seek ends;
    // deliver_second checks this position against the end of the disc.
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    set_drive_activity(kStatSeeking);
    const uint64_t d = seek_delay();
    probe_add(2, d);
    respond(g_cd.stat_reg);
    set_irq(3);
    schedule_second(cmd, d);
}

// A seek whose target lies past the disc's last sector cannot be done: its second response is
// an error with the seek-error bit, and the head stops where it was.
static bool past_end(int32_t lba) {
    const uint32_t end = iso_cdda_sector_count(g_cd.iso_handle);
    // A sector count of 0 gives no limit to test against, so nothing is past the end then. With
    // 1000 sectors, 999 is the last valid one and 1000 is past.
    return end != 0 && lba >= static_cast<int32_t>(end);
}
static bool target_past_end() {
    return past_end(read_position_lba());
}

// Forgets the failed target, so that a later read command is not refused again for the same
// Setloc.
static void fail_seek() {
    set_drive_activity(0);
    g_cd.setloc_seek_far = 0;
    g_cd.setloc_pending = 0;
    respond(g_cd.stat_reg | kStatSeekError);
    respond(kErrorSeekFailed);
    set_irq(5);
}

// A read aimed past the last sector seeks there first and fails as that seek does.
static void cmd_read_past_end(uint8_t cmd) {
    stop_all_playback();
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    g_cd.setloc_pending = 0;
    set_drive_activity(kStatSeeking);
    respond(g_cd.stat_reg);
    set_irq(3);
    // The second response is where the failure appears: deliver_second finds the copied position
    // past the end and calls fail_seek. Until then the program sees a normal acknowledge.
    schedule_second(cmd, seek_delay());
}

// Runs the immediate part of a command. Every path posts an interrupt, and commands that take time
// also schedule a second response. The caller has emptied the response FIFO and presents the
// interrupt afterwards.
static void run_command_step(uint8_t cmd, const uint8_t* p, int n) {
    switch (cmd) {
    case CD_CMD_GETSTAT:
        g_cd.stat_reg |= disc_present() ? 0x02 : 0x10;
        respond(g_cd.stat_reg);
        set_irq(3);
        // The shell bit is cleared after the response has been written, so the first GetStat after
        // the lid closes still reports the opening and the next one does not.
        if (!g_cd.lid.open && g_cd.lid.shell_latch) {
            g_cd.lid.shell_latch = false;
            g_cd.stat_reg &= static_cast<uint8_t>(~0x10);
        }
        break;
    case CD_CMD_SETLOC:
        cmd_setloc(p, n);
        break;
    case CD_CMD_PLAY:
        cmd_play(p, n);
        break;
    case CD_CMD_READN:
    case CD_CMD_READS:
        if (!disc_present()) {
            respond(g_cd.stat_reg | 0x01);
            set_irq(5);
            break;
        }
        // A read command aimed at the sector the stream has already reached only drops the mark
        // and lets the stream run on. A target past the end fails by way of a seek. Otherwise the
        // stream is started, unless it is already reading and no new position is waiting, in which
        // case the command is just acknowledged.
        if (g_cd.reading && g_cd.setloc_pending && g_cd.setloc_lba == read_position_lba()) {
            g_cd.setloc_pending = 0;
        } else if (g_cd.setloc_pending &&
                   past_end(msf_to_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect))) {
            cmd_read_past_end(cmd);
            break;
        } else if (!(g_cd.reading && !g_cd.setloc_pending)) {
            start_read_stream(cmd);
        }
        respond(g_cd.stat_reg);
        set_irq(3);
        break;
    case CD_CMD_MOTOR_ON:
        // Turning on a motor that already runs is an error, with no second response.
        if (g_cd.stat_reg & 0x02) {
            respond(g_cd.stat_reg | 0x01);
            respond(0x20);
            set_irq(5);
            break;
        }
        respond(g_cd.stat_reg);
        set_irq(3);
        {
            const uint64_t d = g_cd.xa_stream_active ? 30000 : speed_scaled(30000);
            probe_add(3, d);
            schedule_second(cmd, d);
        }
        break;
    case CD_CMD_STOP: {
        stop_all_playback();
        // Clears the three activity bits but leaves the motor bit; the second response clears that
        // one.
        g_cd.stat_reg &= 0x1F;
        respond(g_cd.stat_reg);
        set_irq(3);
        const uint64_t d = speed_scaled(30000);
        probe_add(4, d);
        schedule_second(cmd, d);
        break;
    }
    case CD_CMD_PAUSE: {
        // Worked out first, because stopping playback would take away the state the delay is
        // derived from.
        const int64_t d = pause_delay();
        stop_all_playback();
        set_drive_activity(0); // a seek under way stops too
        respond(g_cd.stat_reg);
        set_irq(3);
        probe_add(1, static_cast<uint64_t>(d));
        schedule_second(cmd, static_cast<uint64_t>(d));
        break;
    }
    case CD_CMD_INIT:
        // The drive starts over: the header it read before is gone until it reads a sector.
        stop_all_playback();
        g_cd.last_sector_header_stale = 1;
        g_cd.stat_reg = disc_present() ? 0x02 : 0x10;
        respond(g_cd.stat_reg);
        set_irq(3);
        schedule_second(cmd, 0x20000);
        break;
    case CD_CMD_MUTE:
    case CD_CMD_DEMUTE:
        g_cd.cd_muted = cmd == CD_CMD_MUTE;
        respond(g_cd.stat_reg);
        set_irq(3);
        break;
    case CD_CMD_SETFILTER:
        // With fewer than two parameters the filter stays as it was. A new filter resets the XA
        // state, so that decoding does not carry on from another channel's.
        if (n >= 2) {
            g_cd.filter_file = p[0];
            g_cd.filter_channel = p[1];
            xa_reset();
        }
        respond(g_cd.stat_reg);
        set_irq(3);
        break;
    case CD_CMD_SETMODE:
        if (n >= 1) {
            g_cd.mode_reg = p[0];
            // Turning off the XA bit 0x40 also drops decoder state and CD audio already handed to
            // the sound unit.
            if (!(g_cd.mode_reg & 0x40)) {
                xa_reset();
                spu_cd_audio_reset();
            }
        }
        respond(g_cd.stat_reg);
        set_irq(3);
        break;
    case CD_CMD_GETPARAM:
        respond(g_cd.stat_reg);
        respond(g_cd.mode_reg);
        respond(0x00);
        respond(g_cd.filter_file);
        respond(g_cd.filter_channel);
        set_irq(3);
        break;
    case CD_CMD_GETLOC_L:
        cmd_getloc_l();
        break;
    case CD_CMD_GETLOC_P:
        cmd_getloc_p();
        break;
    case CD_CMD_GETTN:
        respond(g_cd.stat_reg);
        respond(0x01);
        respond(g_cd.iso_handle ? bcd(std::max(iso_cdda_track_count(g_cd.iso_handle), 1)) : 0x01);
        set_irq(3);
        break;
    case CD_CMD_GETTD: {
        if (!disc_present()) {
            respond(g_cd.stat_reg | 0x01);
            respond(0x80);
            set_irq(5);
            break;
        }
        // Track 0, 0xAA and a missing parameter all ask for the end of the disc; other values are
        // BCD track numbers.
        const uint8_t t = n >= 1 ? p[0] : 0;
        const uint32_t lba = t == 0 || t == 0xAA
                                 ? iso_cdda_sector_count(g_cd.iso_handle)
                                 : iso_cdda_track_start_lba(g_cd.iso_handle, from_bcd(t));
        // Only minutes and seconds are returned: sector 1000 gives 1150 frames, so 00:15, and the
        // remaining 25 frames are lost.
        const uint32_t a = lba + 150;
        respond(g_cd.stat_reg);
        respond(bcd(static_cast<int32_t>(a / 4500)));
        respond(bcd(static_cast<int32_t>(a / 75 % 60)));
        set_irq(3);
        break;
    }
    case CD_CMD_SEEK_L:
    case CD_CMD_SEEK_P:
        cmd_seek(cmd);
        break;
    case CD_CMD_TEST:
        if (n >= 1 && p[0] == 0x20) {
            respond(0x94);
            respond(0x09);
            respond(0x19);
            respond(0xC0);
        } else {
            respond(g_cd.stat_reg);
        }
        set_irq(3);
        break;
    case CD_CMD_GETID:
        respond(g_cd.stat_reg);
        set_irq(3);
        schedule_second(cmd, 33868);
        break;
    case CD_CMD_READ_TOC:
        respond(g_cd.stat_reg);
        set_irq(3);
        schedule_second(cmd, 30000000);
        break;
    default:
        respond(g_cd.stat_reg | 0x01);
        set_irq(5);
        break;
    }
}

void exec_command(uint8_t cmd) {
    trace_cdrom('C', 0, cmd, 0);
    event_ring_record_aux(EVENT_ENQ, kEventSourceCommand, cmd);
    // A new command cancels a second response that has not been delivered. This comes before the
    // command runs, since the command may fill the same slot.
    if (g_cd.pending.active) {
        trace_cdrom('X', 0, g_cd.pending.cmd, 0);
        g_cd.pending.active = 0;
    }
    uint8_t params[16];
    const int n = std::clamp(g_cd.param_count, 0, 16);
    // The whole FIFO is copied, so bytes from n on may be left over from earlier commands;
    // handlers must go by n. The copy also serves the history below, after the live count has been
    // cleared.
    std::memcpy(params, g_cd.param_fifo, sizeof params);
    g_cd.response_read = 0;
    g_cd.response_count = 0;
    run_command_step(cmd, params, n);
    g_cd.param_count = 0;
    finish_irq();
    record_command_history('C', cmd, params, n);
    cd_bisect_cmd_log("ISSUE", cmd, params, n);
}

static void deliver_second(uint8_t cmd) {
    switch (cmd) {
    case CD_CMD_MOTOR_ON:
        g_cd.stat_reg |= 0x02;
        respond(g_cd.stat_reg);
        set_irq(2);
        break;
    case CD_CMD_STOP:
        // This mask also removes the motor bit 0x02, which the first response still showed.
        g_cd.stat_reg &= 0x1D;
        respond(g_cd.stat_reg);
        set_irq(2);
        break;
    case CD_CMD_PAUSE:
        set_drive_activity(0);
        respond(g_cd.stat_reg);
        set_irq(2);
        break;
    case CD_CMD_INIT:
    case CD_CMD_READ_TOC:
        respond(g_cd.stat_reg);
        set_irq(2);
        break;
    case CD_CMD_SEEK_L:
    case CD_CMD_SEEK_P:
        if (target_past_end()) {
            fail_seek();
            break;
        }
        // A data seek ends on the target's header, which GetlocL reports from then on.
        if (cmd == CD_CMD_SEEK_L) read_sector_header(read_position_lba());
        set_drive_activity(kStatReading);
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        respond(g_cd.stat_reg);
        set_irq(2);
        break;
    case CD_CMD_GETID:
        if (!disc_present()) {
            respond(g_cd.stat_reg | 0x08);
            respond(0x80);
            set_irq(5);
        } else {
            const uint8_t reply[8] = {g_cd.stat_reg, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'};
            for (uint8_t b : reply)
                respond(b);
            set_irq(2);
        }
        break;
    case CD_CMD_READN:
    case CD_CMD_READS:
        if (target_past_end()) {
            fail_seek();
            break;
        }
        // On success the read index is moved level with the write index before the data FIFO is
        // loaded, so older ring slots are passed over. On failure the position still advances, but
        // no interrupt is posted.
        if (read_sector_at_with_raw(g_cd.read_min, g_cd.read_sec, g_cd.read_sect, nullptr)) {
            advance_read_position();
            respond(g_cd.stat_reg);
            g_cd.ring_read = g_cd.ring_write;
            load_data_fifo(false);
            set_irq(1);
        } else {
            advance_read_position();
        }
        break;
    default:
        break;
    }
}

// Replaces the response FIFO, so first-response bytes not read by now are lost. The slot is
// released before delivery, which leaves it free to be scheduled again.
void deliver_pending_second() {
    g_cd.response_read = 0;
    g_cd.response_count = 0;
    g_cd.pending.active = 0;
    const uint8_t cmd = g_cd.pending.cmd;
    deliver_second(cmd);
    // A failed sector read leaves the flag at 0, and then there is nothing to present.
    if (g_cd.irq_flag != 0) finish_irq();
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

// Puts the saved parameters back into the live FIFO, because exec_command takes them from there.
// The queue slot is freed before the command runs.
void start_queued_command() {
    const int n = std::clamp(g_cd.queued_cmd.count, 0, 16);
    std::memcpy(g_cd.param_fifo, g_cd.queued_cmd.params, 16);
    g_cd.param_count = n;
    g_cd.queued_cmd.queued = 0;
    exec_command(g_cd.queued_cmd.cmd);
}

} // namespace cdrom_internal

using namespace cdrom_internal;

// Returns the drive to its power-on state. A null path keeps the mounted image and its recorded
// host path; any other path replaces the image, and if it fails to open the drive is left empty
// with the recorded path cleared.
void cdrom_init(const char* path) {
    drive_events_may_move();
    Drive& d = g_cd;
    d.index_reg = 0;
    d.request_reg = 0;
    d.irq_enable = 0x1F;
    d.irq_flag = 0;
    d.mode_reg = 0;
    d.filter_file = 0;
    d.filter_channel = 0;
    d.cd_muted = 0;
    std::memset(d.param_fifo, 0, sizeof d.param_fifo);
    d.param_count = 0;
    std::memset(d.response_fifo, 0, sizeof d.response_fifo);
    d.response_read = 0;
    d.response_count = 0;
    d.pending = PendingCmd{};
    d.queued_cmd = QueuedCmd{};
    d.irq_present_due = 0;
    d.intc_request_latched = 0;
    d.irq_generation = 0;
    d.intc_latched_generation = 0;
    d.lid = Lid{};
    d.lid_irq_pending = 0;
    d.seek_min = d.seek_sec = d.seek_sect = 0;
    // -1 means no Setloc yet, which cmd_play tells apart from a real sector 0.
    d.setloc_lba = -1;
    d.setloc_seek_far = 0;
    d.read_min = d.read_sec = d.read_sect = 0;
    reset_stream_state();
    audio_reset_state();
    warm_routes_reset();
    debug_reset_rings();
    g_cd.g_disc_speed_divisor = 1;
    if (path != nullptr) {
        if (d.iso_handle) iso_close(d.iso_handle);
        d.iso_handle = iso_open(path);
        set_mounted_image_path(d.iso_handle ? path : nullptr);
    }
    spu_cd_audio_reset();
    // Has to follow both the lid reset and the mount, since disc_present depends on both.
    d.stat_reg = disc_present() ? 0x02 : 0x10;
    trace_cdrom('N', 0, disc_present() ? 1 : 0, 0);
}

int cdrom_has_disc() {
    return disc_present() ? 1 : 0;
}

// A register read moves only the FIFOs' read positions and the starvation count, which neither
// an advance nor a deadline question looks at: it keeps the idle verdict.
// The status register's answer; a read of it while the host wants sector data that has not
// reached the data FIFO yet counts as starved.
static uint8_t status_value() {
    // Starts from the index bits and adds FIFO states: 0x08 for no parameters, 0x10 for room for
    // more, 0x20 for response bytes waiting, 0x40 for sector data when requested, 0x80 for a
    // queued command. Right after a reset the answer is 0x18.
    uint8_t value = g_cd.index_reg;
    if (g_cd.param_count == 0) value |= 0x08;
    if (g_cd.param_count < 16) value |= 0x10;
    if (g_cd.response_read < g_cd.response_count) value |= 0x20;
    if ((g_cd.request_reg & 0x80) && fifo_has_unread()) value |= 0x40;
    if (g_cd.queued_cmd.queued) value |= 0x80;
    return value;
}
static bool status_read_starves() {
    // Starved means that data is requested and the data FIFO is used up, while the ring indexes
    // show a sector that has not been loaded.
    return (g_cd.request_reg & 0x80) && !fifo_has_unread() && g_cd.ring_read != g_cd.ring_write;
}
static uint8_t flags_value() {
    // An odd index reads the interrupt flag, as far as it has been presented, with the upper three
    // bits set; an even index reads the enable mask.
    return (g_cd.index_reg & 1) ? presented_irq_flag() | 0xE0 : g_cd.irq_enable;
}

uint32_t cdrom_read(uint32_t address) {
    const uint32_t reg = address & 3;
    uint8_t value = 0;
    switch (reg) {
    case 0:
        value = status_value();
        if (status_read_starves()) ++g_cd.ring_starved;
        break;
    case 1:
        // An exhausted response FIFO reads as 0, and its position stays put.
        if (g_cd.response_read < g_cd.response_count)
            value = g_cd.response_fifo[g_cd.response_read++];
        break;
    case 2:
        if (g_cd.request_reg & 0x80) {
            if (fifo_has_unread())
                value = g_cd.fifo.data[g_cd.fifo.mark++];
            else if (g_cd.ring_read != g_cd.ring_write)
                ++g_cd.ring_starved;
        }
        break;
    default:
        value = flags_value();
        break;
    }
    trace_cdrom('R', address, value, 1);
    return value;
}

// Accounts for n reads spaced period cycles apart in one step. The address must select register 0
// or 3: any other would be answered with the flags, and registers 1 and 2 consume bytes when read.
void cdrom_quiet_reads_repeat(uint32_t address, uint64_t n, uint64_t first_cycle, uint64_t period) {
    // Reads of these two registers change nothing they read, so every one of the n answers and
    // counts as the first.
    const bool status = (address & 3) == 0;
    if (status && status_read_starves()) g_cd.ring_starved += n;
    trace_cdrom_repeat('R', address, status ? status_value() : flags_value(), 1, n, first_cycle,
                       period);
}

static void acknowledge(uint8_t v) {
    const uint8_t old = g_cd.irq_flag;
    // Writing a 1 clears that flag bit, and the upper three bits are never touched. Flag 3
    // acknowledged with 7 becomes 0; flag 5 acknowledged with 1 becomes 4 and is still held.
    g_cd.irq_flag &= static_cast<uint8_t>(~v | 0xE0);
    if ((old & 0x1F) && !(g_cd.irq_flag & 0x1F)) {
        g_cd.intc_request_latched = 0;
        // The lid notice gets the freed flag register first, ahead of the waiting responses and
        // commands below.
        present_lid_open_irq_if_ready();
    }
    if (v & 0x40) g_cd.param_count = 0;
    // A sector that was waiting for the flag is given a presentation time 500 cycles away, unless
    // it already has one.
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0)
        g_cd.pending_present_due = now() + 500;
    // The pending work comes before the queued command, because exec_command would discard a
    // second response still waiting.
    process_pending();
    run_queued_command();
}

void cdrom_write(uint32_t address, uint32_t value) {
    drive_events_may_move(); // a command or an acknowledge
    const uint8_t v = static_cast<uint8_t>(value);
    trace_cdrom('W', address, v, 1);
    const uint32_t reg = address & 3;
    const uint8_t idx = g_cd.index_reg;
    if (reg == 0) {
        g_cd.index_reg = v & 3;
        return;
    }
    if (reg == 1) {
        if (idx == 0) {
            // A command runs at once only while no interrupt is held. Otherwise it waits with its
            // parameters until start_queued_command; there is one slot, so a later command
            // replaces the waiting one.
            if (g_cd.irq_flag == 0) {
                exec_command(v);
                return;
            }
            QueuedCmd& q = g_cd.queued_cmd;
            q.cmd = v;
            q.count = std::clamp(g_cd.param_count, 0, 16);
            std::memcpy(q.params, g_cd.param_fifo, 16);
            q.queued = 1;
            // The queue has its own copy, so the live FIFO is emptied for the next command's
            // parameters.
            g_cd.param_count = 0;
            trace_cdrom('Q', address, v, 1);
            record_command_history('Q', v, q.params, q.count);
            cd_bisect_cmd_log("QUEUE", v, q.params, q.count);
        } else if (idx == 3) {
            // The four volumes are collected through different register and index pairs and take
            // effect together, when index 3 of register 3 is written with bit 0x20.
            g_cd.cd_pending_vol[3] = v;
        }
        return;
    }
    if (reg == 2) {
        if (idx == 0) {
            if (g_cd.param_count <= 15) g_cd.param_fifo[g_cd.param_count++] = v;
        } else if (idx == 1) {
            g_cd.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            g_cd.cd_pending_vol[0] = v;
        } else {
            g_cd.cd_pending_vol[2] = v;
        }
        return;
    }
    if (idx == 0) {
        g_cd.request_reg = v;
        // Setting bit 0x80 asks for sector data; clearing it empties the data FIFO, so the rest of
        // that copy can no longer be read.
        if (v & 0x80) {
            load_data_fifo(true);
        } else {
            g_cd.fifo.size = 0;
            g_cd.fifo.mark = 0;
        }
    } else if (idx == 1) {
        acknowledge(v);
    } else if (idx == 2) {
        g_cd.cd_pending_vol[1] = v;
    } else if (v & 0x20) {
        std::memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, 4);
    }
}

namespace {

// The cycles until the drive next acts. With `count_held` false an interrupt the controller
// already holds (presented and latched until it is acknowledged) is not counted as due.
uint32_t cycles_to_drive_event(bool count_held) {
    const uint64_t t = now();
    // The cap keeps a very distant event below 0xFFFFFFFF, which is reserved for no event at all.
    auto cap = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0x7FFFFFFF)); };
    uint32_t best = 0xFFFFFFFF;
    // A posted interrupt reaches the flag register, and when enabled the controller, once its
    // presentation time has come.
    if (g_cd.irq_flag != 0 && g_cd.irq_present_due > t)
        best = std::min(best, cap(g_cd.irq_present_due - t));
    else if ((g_cd.irq_flag & g_cd.irq_enable & 7) && (count_held || !g_cd.intc_request_latched))
        best = 0;
    // A second response whose time has passed is not due while an interrupt is held, since it has
    // to wait for the acknowledge; counting it would make the distance 0 over and over.
    if (g_cd.pending.active) {
        if (g_cd.pending.due > t)
            best = std::min(best, cap(g_cd.pending.due - t));
        else if (g_cd.irq_flag == 0)
            best = 0;
    }
    if (g_cd.pending_present_due != 0)
        best = std::min(best, g_cd.pending_present_due > t ? cap(g_cd.pending_present_due - t) : 0);
    if (g_cd.reading && g_cd.read_delay > 0) {
        // On a warm route the sector countdown is left out while a sector still waits to be
        // announced, or while an interrupt is held and no CD DMA is running.
        const bool held =
            warm_route_active() &&
            (g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active()));
        if (!held) best = std::min(best, cap(static_cast<uint64_t>(g_cd.read_delay)));
    }
    return best;
}

} // namespace

// An idle drive has no event: no interrupt to present, no response or stream to come.
constexpr uint32_t kNoDriveEvent = 0xFFFFFFFF;

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    if (g_cd.idle_found) return kNoDriveEvent;
    // Bit 2 of the mask is the CD-ROM line; with it masked, the drive can cause no interrupt. Here
    // a held interrupt does count, giving a distance of 0.
    return (mask & 4) ? cycles_to_drive_event(true) : 0xFFFFFFFF;
}

uint32_t cdrom_cycles_to_service() {
    if (g_cd.idle_found) return kNoDriveEvent;
    // While the drive only counts its delays down, a held interrupt changes nothing until the
    // program acknowledges it (a register write, which forgets every stored distance); any other
    // state keeps it due, so the service steps as before. The test is made only for a held one.
    const bool held = (g_cd.irq_flag & g_cd.irq_enable & 7) && g_cd.intc_request_latched;
    // The held interrupt is left out only when both conditions agree: it is latched and the drive
    // is merely waiting. If either fails, true is passed and an enabled, presented interrupt
    // yields 0.
    return cycles_to_drive_event(!held || !cdrom_advance_only_waits());
}
