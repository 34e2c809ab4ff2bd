// What the drive records for the debug server: register traffic, commands, sectors, sector
// timing and read bursts in fixed rings, plus a register snapshot. Readers check each record's
// own sequence number (slot = sequence modulo the ring size).
#pragma once

#include <cstdint>

// One register access with the drive's state around it. The two delays are in cycles, and
// pending_delay is 0 when no response is pending.
struct CdromTraceRecord {
    uint64_t seq;
    uint32_t addr, val;
    uint32_t func, pc, frame, i_stat;
    char kind;
    uint8_t w;
    // The six register bytes in the drive's own order, so that one copy records them.
    uint8_t index, stat, request, irq_enable, irq_flag, mode;
    uint8_t param, resp_read, resp_count, sector_avail, pending_cmd, pending, reading, read_cmd;
    int32_t sector_pos, sector_size, pending_delay, read_delay;
};

// Only the first param_count and response_count bytes of the two arrays are filled; the rest are
// zero.
struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, func, pc, i_stat;
    char kind;
    uint8_t cmd, param_count;
    uint8_t params[16];
    uint8_t stat, request, irq_enable, irq_flag, mode;
    uint8_t seek_msf[3], read_msf[3];
    uint8_t read_cmd, reading, pending_cmd, pending, queued_cmd, queued, response_count;
    uint8_t response[16];
};

// Size is the sector's full length, while bytes holds at most its first 128 bytes.
struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, size;
    uint32_t frame;
    uint8_t mode, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding, data_delivered,
        xa_audio_delivered, skip_reason;
    uint16_t bytes_len;
    uint8_t bytes[128];
};

// The four times are absolute cycles. irq_arm and intc stay 0 until their flag is set.
struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due, buffer, irq_arm, intc;
    uint32_t frame;
    int32_t lba;
    // Bits as the statistics count them: 0x01 data sector, 0x02 DMA refill, 0x04 pended, 0x08
    // lost, 0x10 interrupt armed, 0x20 interrupt exposed.
    uint8_t flags;
};

// Sectors read with no gap of more than 30 frames between them. Rate and divisor are those at the
// latest sector.
struct CdromReadBurst {
    uint32_t start_frame, end_frame;
    uint64_t start_ms, end_ms;
    uint32_t sectors, rate, divisor;
};

struct CdromDebugSnapshot {
    // cdrom_debug_snapshot clears the structure from stat_reg onwards, so a member added ahead of
    // that one must be assigned there explicitly.
    uint64_t trace_total;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec,
        seek_sect, pending_cmd, queued_cmd, queued, queued_param_count;
    int32_t has_disc, param_count, response_read, response_count, sector_read_pos, sector_available,
        sector_size, reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, muted;
    int32_t read_delay, irq_present_delay, pending_active, pending_delay, pending_phase,
        speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t read_hold_cycles, read_hold_events;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits,
        accel_consumer_wait_cycles;
    uint8_t pending_dataready;
};

struct CdromLastSectorInfo {
    int32_t sector_available, sector_read_pos, sector_size, last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
};

// Slots are found by modulo, so a record lives until this many newer ones have been added.
inline constexpr uint32_t kCdromTraceEntries = 65536;
inline constexpr uint32_t kCdromHistoryEntries = 8192;
inline constexpr uint32_t kCdromTimingEntries = 4096;
inline constexpr uint32_t kCdromBurstEntries = 128;

// The three getters return the total since the last clear and, if OUT is not null, point it at the
// live ring.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_trace();
void cdrom_debug_clear_command_history();
void cdrom_debug_clear_sector_history();
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dst,
                                     CdromLastSectorInfo* info);
uint64_t cdrom_timing_total();
int cdrom_timing_record(int64_t sequence, CdromTimingRecord* out);
uint64_t cdrom_timing_reset();
// Newest burst first; returns the number copied, at most kCdromBurstEntries.
int cdrom_get_bursts(CdromReadBurst* out, int max);
uint64_t cdrom_get_burst_total();
uint64_t cdrom_get_dataready_fires();
// Covers the sectors since the last cdrom_timing_reset that are still in the ring.
void cdrom_timing_stats_json(char* buffer, int size);
