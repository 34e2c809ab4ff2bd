// Both recorders are fed from the main thread (card protocol, bus stores) and read at the debug
// server's safe points on the same thread.
#include "psx/sio/card_recorders.h"

#include "psx/core/psx_dispatch.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <cstring>

namespace {

// Diagnostics: sio_stats_clear() empties both recorders; power-on keeps them.
struct CardRecorders {
    // Filled from the front and never wrapped, so index 0 stays the first read since the reset;
    // the count is also the next free index.
    CardReadSummaryRecord s_summary[CARD_READ_SUMMARY_CAPACITY];
    uint32_t s_summary_count = 0;
    uint64_t s_summary_seq = 0;

    CardDataWriteRecord s_writes[CARD_DATA_WRITES_CAPACITY];
    // The next entry to write. Once the ring has wrapped, it is also the oldest entry.
    uint32_t s_writes_head = 0;
    uint64_t s_writes_seq = 0;
    // True between an arm and the first matching store. The four fields below are the context
    // saved by the arm and mean nothing while this is false.
    bool s_armed = false;
    uint8_t s_armed_value = 0;
    uint16_t s_armed_state = 0;
    uint8_t s_armed_idx = 0;
    uint8_t s_armed_slot = 0;
};
CardRecorders g_card_recorders;

} // namespace

void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t* data) {
    if (g_card_recorders.s_summary_count >= CARD_READ_SUMMARY_CAPACITY) return;
    CardReadSummaryRecord& r = g_card_recorders.s_summary[g_card_recorders.s_summary_count++];
    // Clears the entry first, so dest_ram stays 0 until card_read_summary_set_dest runs and the
    // peek stays zero when no data is passed.
    r = CardReadSummaryRecord{};
    r.seq = g_card_recorders.s_summary_seq++;
    r.cyc = psx_get_cycle_count();
    r.current_func = g_dispatch.g_debug_current_func_addr;
    r.last_store_pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = slot;
    r.cmd = cmd;
    r.checksum = checksum;
    r.data_idx = data_idx;
    // Copies a fixed 16 bytes, so a non-null `data` must point to at least that many.
    if (data != nullptr) std::memcpy(r.data_peek, data, sizeof(r.data_peek));
}

uint32_t card_read_summary_get(const CardReadSummaryRecord** out) {
    if (out != nullptr) *out = g_card_recorders.s_summary;
    return g_card_recorders.s_summary_count;
}

void card_read_summary_reset() {
    std::memset(g_card_recorders.s_summary, 0, sizeof(g_card_recorders.s_summary));
    g_card_recorders.s_summary_count = 0;
    g_card_recorders.s_summary_seq = 0;
}

void card_read_summary_set_dest(uint32_t guest_address) {
    // With no record, the unsigned count - 1 below would wrap to a huge index.
    if (g_card_recorders.s_summary_count == 0) return;
    g_card_recorders.s_summary[g_card_recorders.s_summary_count - 1].dest_ram = guest_address;
}

void card_data_writes_arm(uint8_t value, uint16_t mc_state, uint8_t mc_idx, uint8_t slot) {
    g_card_recorders.s_armed_value = value;
    g_card_recorders.s_armed_state = mc_state;
    g_card_recorders.s_armed_idx = mc_idx;
    g_card_recorders.s_armed_slot = slot;
    g_card_recorders.s_armed = true;
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    // Only the low byte is compared, whatever the width: with 0x78 armed, a word store of
    // 0x12345678 matches.
    if (!g_card_recorders.s_armed || (value & 0xFF) != g_card_recorders.s_armed_value) return 0;
    // The entry is not cleared before reuse, so each field has to be assigned here or an old value
    // would survive a wrap.
    CardDataWriteRecord& r = g_card_recorders.s_writes[g_card_recorders.s_writes_head];
    r.seq = g_card_recorders.s_writes_seq++;
    r.cyc = psx_get_cycle_count();
    r.addr = address;
    r.store_pc = g_debug_last_store_pc;
    r.func = g_dispatch.g_debug_current_func_addr;
    r.value = value;
    r.mc_state = g_card_recorders.s_armed_state;
    r.mc_idx = g_card_recorders.s_armed_idx;
    r.width = static_cast<uint8_t>(width);
    r.slot = g_card_recorders.s_armed_slot;
    g_card_recorders.s_writes_head =
        (g_card_recorders.s_writes_head + 1) % CARD_DATA_WRITES_CAPACITY;
    // One arm yields one record; later stores of the same byte are ignored until the next arm.
    g_card_recorders.s_armed = false;
    return 1;
}

uint32_t card_data_writes_get(const CardDataWriteRecord** ring, uint64_t* total, uint32_t* head) {
    if (ring != nullptr) *ring = g_card_recorders.s_writes;
    if (total != nullptr) *total = g_card_recorders.s_writes_seq;
    if (head != nullptr) *head = g_card_recorders.s_writes_head;
    // Below capacity the oldest entry is index 0. After 5000 records the result is 4096 and the
    // head is 5000 % 4096 = 904, where the oldest entry now lies.
    return g_card_recorders.s_writes_seq < CARD_DATA_WRITES_CAPACITY
               ? static_cast<uint32_t>(g_card_recorders.s_writes_seq)
               : CARD_DATA_WRITES_CAPACITY;
}

void card_data_writes_reset() {
    std::memset(g_card_recorders.s_writes, 0, sizeof(g_card_recorders.s_writes));
    g_card_recorders.s_writes_head = 0;
    g_card_recorders.s_writes_seq = 0;
    // Disarming is enough: the saved context is read only while armed, and the next arm replaces
    // it.
    g_card_recorders.s_armed = false;
}
