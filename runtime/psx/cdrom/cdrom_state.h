// The drive's module state shared by its source files, and the internal steps they call on one
// another. Nothing outside runtime/psx/cdrom includes this.
#pragma once

#include "host_base/host_frame_count.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx_cycles.h"

#include <cstdint>

namespace cdrom_internal {

inline constexpr uint32_t kSectorBytes = 2340;
inline constexpr uint32_t kRingSlots = 8;
inline constexpr uint64_t kLidOpenCycles = 67737600; // two seconds
inline constexpr uint64_t kPresentDelay = 5000;
// Status bits: the motor, and what the head is doing (playing, seeking or reading: one of them
// at most, as a program waiting for one of them to rise relies on), and the seek error an error
// response carries.
inline constexpr uint8_t kStatError = 0x01;
inline constexpr uint8_t kStatMotor = 0x02;
inline constexpr uint8_t kStatSeekError = 0x04;
inline constexpr uint8_t kStatShellOpen = 0x10;
inline constexpr uint8_t kStatReading = 0x20;
inline constexpr uint8_t kStatSeeking = 0x40;
inline constexpr uint8_t kStatPlaying = 0x80;
inline constexpr uint8_t kStatActivity = kStatReading | kStatSeeking | kStatPlaying;
// The error byte of a seek that failed, after the status byte.
inline constexpr uint8_t kErrorSeekFailed = 0x04;
// GetlocL's header mode byte where the sector's header is not known.
inline constexpr uint8_t kUnknownHeaderMode = 2;
// The drive's interrupt line at the interrupt controller.
inline constexpr uint8_t kCdromIrqLine = 2;

// The drive's sources in the runtime event ring (the detail byte; the kind says what happened).
enum CdromEventSource : uint8_t {
    kEventSourceCommand = 17, // a command runs; aux: its opcode
    kEventSourceSector = 18,  // a sector deadline is armed; aux: the delay
    kEventSourceIrq = 19,     // an interrupt is posted; aux: its number
};

struct SectorSlot {
    uint8_t data[kSectorBytes];
    int32_t size;
    int32_t mark;
};

struct PendingCmd {
    uint8_t cmd;
    int32_t active;
    int32_t phase;
    uint64_t due;
};

struct QueuedCmd {
    uint8_t cmd;
    uint8_t params[16];
    int32_t count;
    int32_t queued;
};

struct Lid {
    uint64_t close_cycle;
    bool open;
    bool shell_latch;
};

struct Drive {
    // Registers and FIFOs.
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4] = {128, 0, 0, 128};
    uint8_t cd_decode_vol[4] = {128, 0, 0, 128};
    PendingCmd pending;
    QueuedCmd queued_cmd;
    // Seek target and read position.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba = -1;
    int32_t setloc_pending, setloc_seek_far;
    int32_t read_min, read_sec, read_sect;
    uint64_t stream_generation = 1;
    // Interrupt presentation.
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    uint32_t irq_generation;
    uint32_t intc_latched_generation;
    Lid lid;
    int32_t lid_irq_pending;
    void* iso_handle;
    // Stream.
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    uint64_t timing_next_due;
    int32_t accel_block_accum;
    SectorSlot ring[kRingSlots];
    int32_t ring_write, ring_read;
    SectorSlot fifo;
    int32_t pending_dataready;
    uint8_t pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int64_t timing_pending_seq = -1;
    // Last sector read.
    uint8_t last_sector_buffer[kSectorBytes];
    int32_t last_sector_lba = -1;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode,
        last_sector_xa_coding;
    int32_t last_sector_header_stale;
    // XA and CD-DA.
    int32_t xa_stream_active;
    uint8_t xa_stream_file = 255, xa_stream_channel = 255, xa_stream_coding = 255;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t xa_data_end_pending;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
    // Disc speed: 1 normal, 2 and 4 faster, 0 instant (budgeted per frame). Power-on sets the
    // speed back to normal and keeps the game's own speed and the instant budget.
    int32_t g_disc_speed_divisor = 1;
    int32_t g_game_divisor = 1;
    int32_t g_instant_max_per_frame = 32;
    // Counters.
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits,
        accel_consumer_wait_cycles, dataready_fires;
    // An advance found nothing to do, and nothing has touched the drive since: every advance
    // and every deadline question until then has the idle drive's answer. Not saved.
    bool idle_found;
};

extern Drive g_cd;

// The clock, the frame number and the data FIFO's fill are read on every register access and
// service pass (and recorded by the trace), so they are inline.
inline uint64_t now() {
    return psx_cycle_count;
}
inline uint32_t host_frame() {
    return static_cast<uint32_t>(s_frame_count);
}
inline bool fifo_has_unread() {
    return g_cd.fifo.size > 0 && g_cd.fifo.mark < g_cd.fifo.size;
}
// Every entry into the drive from outside that may change what an advance or a deadline question
// looks at forgets the idle verdict first; the ones that may move its nearest event forget the
// device service's kept distance too. (Register and DMA reads of the FIFOs change neither.)
inline void drive_touched() {
    g_cd.idle_found = false;
}
inline void drive_events_may_move() {
    drive_touched();
    psx_devices_distance_forget();
}
int32_t msf_to_lba(int32_t m, int32_t s, int32_t f);
void lba_to_msf(int32_t lba, int32_t* m, int32_t* s, int32_t* f);
uint8_t bcd(int32_t v);
int32_t read_position_lba();
bool disc_present();
// What the head does from now on: `bits` holds one of kStatActivity or none, and may hold the
// motor bit.
inline void set_drive_activity(uint8_t bits) {
    g_cd.stat_reg = static_cast<uint8_t>((g_cd.stat_reg & ~kStatActivity) | bits);
}
// The posted interrupt as the flag register shows it: from its presentation time on.
inline uint8_t presented_irq_flag() {
    return g_cd.irq_present_due == 0 || now() >= g_cd.irq_present_due ? g_cd.irq_flag : 0;
}
void set_mounted_image_path(const char* path); // "" or null: none

// Interrupts and responses. The steps every service pass takes test for their work inline and
// call their bodies only when there is some.
void set_irq(uint8_t n);
void finish_irq();
void raise_presented_irq();
void present_lid_open_irq_if_ready();
void lid_work();
void respond(uint8_t byte);
void deliver_pending_second();
void start_queued_command();
void exec_command(uint8_t cmd);

// The interrupt reaches the controller once its presentation delay has passed, unmasked and
// not already latched there.
inline void present_cdrom_irq() {
    if (g_cd.irq_present_due != 0 && now() < g_cd.irq_present_due) return;
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0 || g_cd.intc_request_latched) return;
    raise_presented_irq();
}
// A pending lid-open interrupt or an open lid that closes in time.
inline void lid_step() {
    if (g_cd.lid_irq_pending || g_cd.lid.open) lid_work();
}
// The pending second response once it is due and no interrupt is outstanding.
inline void process_pending() {
    if (g_cd.pending.active && now() >= g_cd.pending.due && g_cd.irq_flag == 0)
        deliver_pending_second();
}
// A command written while an interrupt was outstanding runs once it is acknowledged.
inline void run_queued_command() {
    if (g_cd.queued_cmd.queued && g_cd.irq_flag == 0) start_queued_command();
}
void open_lid();

// Stream.
void start_read_stream(uint8_t cmd);
void stop_stream();
void stop_all_playback();
int32_t sector_delay_cycles_internal();
int read_sector_at_with_raw(int32_t m, int32_t s, int32_t f, const uint8_t* raw);
// Reads only the header of the sector at `lba`, as a completed seek does: it becomes the last
// header read.
void read_sector_header(int32_t lba);
int deliver_read_sector_with_raw(const uint8_t* raw);
void load_data_fifo(bool force);
void clear_sector_buffer();
void advance_read_position();
void reset_stream_state();

// Audio.
void xa_reset();
bool xa_route_sector(const uint8_t* raw, int32_t lba);
void cdda_start(int track, int32_t lba);
void cdda_stop();
void cdda_play(uint32_t elapsed);
void post_cdda_data_end();
inline void cdda_step(uint32_t elapsed) {
    if (g_cd.cdda_playing) cdda_play(elapsed);
}
inline void deliver_cdda_data_end() {
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) post_cdda_data_end();
}
void audio_reset_state();

// Load acceleration.
bool warm_route_active();
int32_t warm_route_period();
void warm_route_count_wait(uint32_t elapsed);
void warm_route_count_sector();
void warm_route_on_setloc(int32_t lba);
void warm_route_reset_matching();
void warm_routes_reset();
uint32_t warm_route_burst_rate();

// Diagnostics.
void trace_cdrom(char kind, uint32_t address, uint32_t value, uint8_t width);
// n records of one access repeated every `period` cycles from `first_cycle`, the drive unchanged
// between them, as n calls of trace_cdrom at those times would leave the ring.
void trace_cdrom_repeat(char kind, uint32_t address, uint32_t value, uint8_t width, uint64_t n,
                        uint64_t first_cycle, uint64_t period);
void record_command_history(char kind, uint8_t command, const uint8_t* params, int count);
void record_sector(int32_t lba, const uint8_t* bytes, int32_t length, const uint8_t sub[8]);
int64_t cd_timing_begin_sector(int32_t lba);
void cd_timing_flag(int64_t seq, uint8_t flags);
void cd_timing_arm_irq(int64_t seq);
void cd_timing_mark_intc();
void burst_note_sector();
void cd_bisect_cmd_log(const char* label, uint8_t command, const uint8_t* params, int count);
void cd_bisect_read_start(int32_t delay);
// The PSX_CD_DMA_TRACE switch: every word the DMA takes from the data FIFO goes to the trace.
bool cd_dma_trace_on();
void debug_reset_rings();
void probe_add(int which, uint64_t cycles); // 0 read start, 1 pause, 2 seek, 3 motor, 4 stop
void timing_note_stream_start();

} // namespace cdrom_internal
