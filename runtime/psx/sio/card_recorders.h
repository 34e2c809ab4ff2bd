// Two memory-card recorders the debug server reads: the first completed sector reads since a
// reset, and where the guest stores a byte it has just read from a card.
#pragma once

#include <cstdint>

struct CardReadSummaryRecord {
    uint64_t seq;
    uint64_t cyc;
    uint32_t current_func;
    uint32_t last_store_pc;
    uint16_t sector;
    uint8_t slot;
    uint8_t cmd;
    uint8_t checksum;
    uint8_t data_idx;
    uint32_t dest_ram; // 0 unless set
    uint8_t data_peek[16];
};

constexpr uint32_t CARD_READ_SUMMARY_CAPACITY = 32;

// Appends while fewer than 32 records are held; afterwards nothing until a reset.
void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t* data);
// Points `out` (when not null) at the table; returns the count.
uint32_t card_read_summary_get(const CardReadSummaryRecord** out);
void card_read_summary_reset();
// Sets the destination of the newest record; nothing when the table is empty.
void card_read_summary_set_dest(uint32_t guest_address);

struct CardDataWriteRecord {
    uint64_t seq;
    uint64_t cyc;
    uint32_t addr;
    uint32_t store_pc;
    uint32_t func;
    uint32_t value;
    uint16_t mc_state;
    uint8_t mc_idx;
    uint8_t width;
    uint8_t slot;
};

constexpr uint32_t CARD_DATA_WRITES_CAPACITY = 4096;

// Watches for the first guest store that carries `value` in its low byte; replaces an older arm.
void card_data_writes_arm(uint8_t value, uint16_t mc_state, uint8_t mc_idx, uint8_t slot);
// Called by the bus for every guest store; 1 when the store was recorded (which disarms).
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);
// Entries available (the total, at most the ring's capacity); any out pointer may be null.
uint32_t card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* total, uint32_t* head);
void card_data_writes_reset();
