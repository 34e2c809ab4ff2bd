// The emulated CD-ROM drive as the bus, the device service, DMA channel 3, start-up, the host
// frame and save states reach it. One drive; all state lives on the main thread.
#pragma once

#include <cstdint>

// Controller command opcodes, written to register 1 at index 0.
enum CdromCommand : uint8_t {
    CD_CMD_GETSTAT = 0x01,
    CD_CMD_SETLOC = 0x02,
    CD_CMD_PLAY = 0x03,
    CD_CMD_READN = 0x06,
    CD_CMD_MOTOR_ON = 0x07,
    CD_CMD_STOP = 0x08,
    CD_CMD_PAUSE = 0x09,
    CD_CMD_INIT = 0x0A,
    CD_CMD_MUTE = 0x0B,
    CD_CMD_DEMUTE = 0x0C,
    CD_CMD_SETFILTER = 0x0D,
    CD_CMD_SETMODE = 0x0E,
    CD_CMD_GETPARAM = 0x0F,
    CD_CMD_GETLOC_L = 0x10,
    CD_CMD_GETLOC_P = 0x11,
    CD_CMD_GETTN = 0x13,
    CD_CMD_GETTD = 0x14,
    CD_CMD_SEEK_L = 0x15,
    CD_CMD_SEEK_P = 0x16,
    CD_CMD_TEST = 0x19,
    CD_CMD_GETID = 0x1A,
    CD_CMD_READS = 0x1B,
    CD_CMD_READ_TOC = 0x1E,
};

// Start-up and the register window 0x1F801800..0x1F801803 (one byte per access).
void cdrom_init(const char* path);
int cdrom_has_disc();
uint32_t cdrom_read(uint32_t address);
// n more reads of the status or the flag register (address & 3 of 0 or 3), made every `period`
// cycles from `first_cycle` with the drive unchanged between them: what n reads leave.
void cdrom_quiet_reads_repeat(uint32_t address, uint64_t n, uint64_t first_cycle, uint64_t period);
void cdrom_write(uint32_t address, uint32_t value);

// Time: the device service moves psx_cycle_count forward, then calls cdrom_advance with the step.
void cdrom_advance(uint32_t elapsed);
void cdrom_tick();
uint32_t cdrom_cycles_to_irq(uint32_t mask);
// The cycles until the device service must next advance the drive: cdrom_cycles_to_irq's
// answer, except that an interrupt already presented to the controller is not due again while
// the drive only waits (cdrom_advance_only_waits).
uint32_t cdrom_cycles_to_service();
// Whether an advance acts only once a deadline that cdrom_cycles_to_irq reports comes due: a
// stream that only counts its sector delay down, no CD audio or lid step, and nothing queued or
// waiting for an acknowledge to be posted.
int cdrom_advance_only_waits();

// DMA channel 3.
int cdrom_dma_ready();
uint32_t cdrom_dma_read();
uint32_t cdrom_dma_sector_word_count();

// Stream getters.
int32_t cdrom_get_setloc_lba();
int32_t cdrom_get_stream_start_lba();
int32_t cdrom_get_delivered_lba();
uint64_t cdrom_get_stream_generation();
int cdrom_xa_stream_active();
int cdrom_data_read_active();
int cdrom_fmv_stream_pending();
int cdrom_load_in_progress();

// Disc speed: 1 normal, 2 and 4 faster, 0 instant (budgeted per frame).
void cdrom_set_game_speed(int divisor);
int cdrom_notify_game_started();
void cdrom_set_speed(int divisor);

// Warm routes and the instant budget.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int count, int rate);
void cdrom_warm_route_set_enabled(int on);
void cdrom_warm_route_stats_json(char* buffer, int size);
void cdrom_set_instant_rate(int n);
int cdrom_get_instant_rate();

// Post-load boost after a save state or rewind snapshot.
void cdrom_accelerate_after_savestate();
void cdrom_apply_savestate_delay_caps(int log);
void cdrom_savestate_boost_vblank();
int cdrom_savestate_cd_wait_active();
int cdrom_savestate_boost_vblanks_remaining();
void cdrom_resync_deadlines_after_restore();

// Reads served from a plugin's resident copy of disc data. `copy` puts the data into guest
// memory and returns nonzero on success.
using CdromResidentCopyFn = int (*)(void* context);
int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* last_sector_bytes,
                                 CdromResidentCopyFn copy, void* context);
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* bytes);

// Multi-disc roster and the lid.
void cdrom_disc_roster_set(const char* const* paths, int n, int selected);
int cdrom_disc_roster_count();
const char* cdrom_disc_roster_path(int i);
int cdrom_disc_selected();
int cdrom_disc_select(int i);
void debug_force_cd_reinsert();
uint32_t cdrom_mounted_sector_count();
int cdrom_mounted_track_count();
// Why a read of the mounted image failed on damage ("hunk 12 does not decompress"); "" while
// none has. The drive delivers such a sector as zeros.
const char* cdrom_mounted_read_failure();
// The host path of the mounted image ("" without one); the mod layer's file lookups open it.
const char* cdrom_mounted_image_path();

// Save-state section.
uint32_t cdrom_snapshot_bytes();
void cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* buffer, uint32_t size);
int cdrom_snapshot_read(const uint8_t* buffer, uint32_t size);
