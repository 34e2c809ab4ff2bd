// One live card state serves whichever socket's card is selected; each socket keeps a saved
// context so its FLAG byte outlives select periods and an exchange interrupted by pad bytes can
// resume. Every accepted sector write is published to disk before its status byte goes out.
#include "psx/sio/sio_memcard.h"

#include "psx/core/psx_dispatch.h"
#include "psx/sio/card_recorders.h"
#include "psx/sio/memcard_store.h"
#include "psx/sio/sio_internal.h"

#include <cstring>

namespace sio {

namespace {

// Plays a memory card one byte at a time: mc_process_byte hands the byte to step, which answers it
// through sio_answer and picks the next state, then logs the byte in the open transaction and
// closes that record once the state falls back to 0. A new exchange starts with
// mc_select_with_address, which loads the socket's context and opens the record. mc_save_for_pad
// parks a half-done exchange and mc_try_resume takes it up again. All state sits in g_sio, so the
// getters at the end read the same counters and ring that these steps write.
constexpr uint8_t CMD_READ = 0x52;
constexpr uint8_t CMD_WRITE = 0x57;
constexpr uint8_t CMD_ID = 0x53;
constexpr uint16_t SECTOR_LIMIT = 0x400;
constexpr uint16_t SECTOR_UNKNOWN = 0xFFFF;

// Records the state that was cut short, so it has to run before the caller sets the live state to
// 0.
void count_abort(uint16_t ctrl) {
    ++g_sio.stats.sio_mc_abort_count;
    g_sio.stats.sio_mc_abort_state = g_sio.mc_live.state;
    g_sio.stats.sio_mc_abort_ctrl = ctrl;
}

// Files the open record in the ring and does nothing when none is open. terminal_state is copied
// from the live state, so callers that cut an exchange short close first and zero the state
// afterwards; a record closed from mc_process_byte shows 0.
void txn_close(uint8_t reason) {
    if (!g_sio.stats.sio_txn_open) return;
    g_sio.stats.sio_txn_cur.terminal_state = static_cast<uint8_t>(g_sio.mc_live.state);
    g_sio.stats.sio_txn_cur.end_reason = reason;
    g_sio.stats.sio_txn_cur.end_func = g_dispatch.g_debug_current_func_addr;
    g_sio.process.sio_txn_buf[g_sio.stats.sio_txn_idx] = g_sio.stats.sio_txn_cur;
    g_sio.stats.sio_txn_idx = (g_sio.stats.sio_txn_idx + 1) % SIO_CARD_TXN_CAPACITY;
    ++g_sio.stats.sio_txn_seq;
    g_sio.stats.sio_txn_open = 0;
    // A read probe given up after its first address byte: the driver handed the port back.
    if (reason == TXN_ABORT_OTHER && g_sio.stats.sio_txn_cur.bytes == 3 &&
        g_sio.stats.sio_txn_cur.tx[0] == 0x81 && g_sio.stats.sio_txn_cur.tx[1] == CMD_READ) {
        sio_card_handoff_arm();
        sio_card_handoff_record(HANDOFF_PROBE_ABORT, CMD_READ);
    }
}

// Runs after step, so the command and state seen here already include this byte. Bytes past 256
// are counted but not stored, and the count stops at 0xFFFF. A full read takes 140 bytes and a
// full write 138, so either fits in the arrays.
void txn_note_byte(uint8_t tx, uint8_t rx, bool address_acked) {
    if (!g_sio.stats.sio_txn_open) return;
    SioCardTxn& t = g_sio.stats.sio_txn_cur;
    if (t.bytes < 256) {
        t.tx[t.bytes] = tx;
        t.rx[t.bytes] = rx;
    }
    if (t.bytes < 0xFFFF) ++t.bytes;
    t.end_byte_seq = g_sio.stats.sio_trace_seq;
    if (t.cmd == 0 && g_sio.mc_live.cmd != 0) t.cmd = g_sio.mc_live.cmd;
    // For reads and writes the address is complete once state 5 has moved on to 6 or 13; until
    // then the record keeps SECTOR_UNKNOWN.
    if (g_sio.mc_live.state >= 6) t.sector = g_sio.mc_live.sector;
    if (address_acked) ++t.acks;
}

// XOR of both address bytes and the sector data. With address 0x0001 and 128 data bytes of 0xFF
// the data cancels out, because 128 is even, and the result is 0x01.
uint8_t xor_check() {
    uint8_t c = g_sio.mc_live.msb ^ g_sio.mc_live.lsb;
    for (uint8_t d : g_sio.mc_live.data)
        c ^= d;
    return c;
}

void read_fetch() {
    // msb above 3 means sector 0x400 or higher, and the short circuit keeps such a number from
    // reaching the store. The checksum is taken after the 0xFF fill, so it matches the bytes that
    // are sent.
    if (g_sio.mc_live.msb > 3 || memcard_read_sector(static_cast<int>(g_sio.mc_slot),
                                                     g_sio.mc_live.sector, g_sio.mc_live.data) != 0)
        std::memset(g_sio.mc_live.data, 0xFF, sizeof(g_sio.mc_live.data));
    g_sio.mc_live.checksum = xor_check();
}

// Returns the status byte that state 18 sends later: 0xFF for a sector out of range, 'N' for a bad
// checksum or a failed write or flush, 'G' only when the flush result is 0. The checks come first,
// so a rejected sector never touches the store.
uint8_t write_commit(uint8_t guest_checksum) {
    if (g_sio.mc_live.sector >= SECTOR_LIMIT) return 0xFF;
    if (guest_checksum != xor_check()) return 'N';
    int slot = static_cast<int>(g_sio.mc_slot);
    if (memcard_write_sector(slot, g_sio.mc_live.sector, g_sio.mc_live.data) != 0) return 'N';
    memcard_flush(slot);
    return memcard_last_flush_result(slot) == 0 ? 'G' : 'N';
}

// One step of the machine: sets the next state and answers the byte.
void step(uint8_t b, bool& address_acked) {
    McContext& c = g_sio.mc_live;
    auto go = [&](uint32_t next, uint8_t rx, bool ack) {
        c.state = next;
        sio_answer(rx, ack);
    };
    switch (c.state) {
    case 0: {
        bool present = memcard_is_present(static_cast<int>(g_sio.selected_slot)) != 0;
        // Remembers the socket for the rest of the exchange; sector access, parking and resuming
        // use mc_slot, not selected_slot. The address byte itself is not checked here, and an
        // absent card leaves the state at 0 with no acknowledge.
        g_sio.mc_slot = g_sio.selected_slot;
        if (present) {
            ++g_sio.stats.sio_mc_ack_count;
            address_acked = true;
        }
        go(present ? 1 : 0, 0xFF, present);
        return;
    }
    case 1:
        c.cmd = b;
        if (b == CMD_READ || b == CMD_WRITE || b == CMD_ID) {
            ++g_sio.stats.sio_mc_cmd_count;
            if (b == CMD_READ) ++g_sio.stats.sio_mc_read_count;
            // FLAG goes out as the answer to the command byte. An unknown command drops back to
            // state 0, which mc_process_byte reports as TXN_ABORT_BAD_CMD.
            go(2, c.flag, true);
        } else {
            go(0, 0xFF, false);
        }
        return;
    case 2:
        go(3, 0x5A, true);
        return;
    case 3:
        go(c.cmd == CMD_ID ? 19 : 4, 0x5D, true);
        return;
    case 4:
        c.msb = b;
        go(5, 0x00, true);
        return;
    case 5:
        c.lsb = b;
        // High byte first: msb 0x01 and lsb 0x3F give sector 0x013F.
        c.sector = static_cast<uint16_t>((c.msb << 8) | c.lsb);
        c.data_idx = 0;
        if (c.cmd == CMD_READ) {
            // The whole sector is copied now, so the 128 bytes sent in state 10 and their checksum
            // come from one snapshot.
            read_fetch();
            go(6, 0x00, true);
        } else {
            // Answers trail the input by one byte: msb is echoed here while lsb arrives, and lsb
            // is echoed in state 13 while the first data byte arrives.
            go(13, c.msb, true);
        }
        return;
    case 6:
        go(7, 0x5C, true);
        return;
    case 7:
        go(8, 0x5D, true);
        return;
    case 8:
        go(9, c.msb, true);
        return;
    case 9:
        c.data_idx = 0;
        go(10, c.lsb, true);
        return;
    case 10: {
        uint8_t rx = c.data[c.data_idx & 127];
        ++c.data_idx;
        // Byte 127 raises the index to 128 and moves on to the checksum; the mask keeps the index
        // inside the 128-byte sector.
        go(c.data_idx >= 128 ? 11 : 10, rx, true);
        return;
    }
    case 11:
        go(12, c.checksum, true);
        return;
    case 12:
        card_read_summary_record(static_cast<uint8_t>(g_sio.mc_slot), c.cmd, c.sector, c.checksum,
                                 static_cast<uint8_t>(c.data_idx), c.data);
        ++g_sio.stats.sio_mc_read_done;
        go(0, c.sector >= SECTOR_LIMIT ? 0xFF : 'G', false);
        return;
    case 13:
        c.data[0] = b;
        // State 13 has already taken data byte 0, so state 14 takes the other 127.
        c.data_idx = 1;
        go(14, c.lsb, true);
        return;
    case 14:
        c.data[c.data_idx & 127] = b;
        ++c.data_idx;
        go(c.data_idx >= 128 ? 15 : 14, 0x00, true);
        return;
    case 15:
        // The checksum field is reused to carry the status byte from here to state 18. The disk
        // write happens within this one byte.
        c.checksum = write_commit(b);
        go(16, 0x00, true);
        return;
    case 16:
        go(17, 0x5C, true);
        return;
    case 17:
        go(18, 0x5D, true);
        return;
    case 18:
        // Cleared at the end of a write whatever its status, so the next command byte on this card
        // is answered with 0x00.
        c.flag = 0x00;
        go(0, c.checksum, false);
        return;
    case 19:
        go(20, 0x04, true);
        return;
    case 20:
        go(21, 0x00, true);
        return;
    case 21:
        go(22, 0x00, true);
        return;
    case 22:
        go(0, 0x80, false);
        return;
    default:
        go(0, 0xFF, false);
        return;
    }
}

// Leaves flag and data alone; flag has to survive this, as mc_on_select_falling calls it right
// after saving that byte.
void clear_transient(McContext& c) {
    c.state = 0;
    c.cmd = 0;
    c.sector = 0;
    c.msb = 0;
    c.lsb = 0;
    c.data_idx = 0;
    c.checksum = 0;
}

// Card uses countdown 0, pad 1 and any other device 2. This is the block order, not the numeric
// device value.
SioCardArmAuditBlock& audit_block(uint32_t device, int32_t*& countdown) {
    if (device == DEVICE_CARD) {
        countdown = &g_sio.stats.s_audit_countdown[0];
        return g_sio.stats.s_audit.card;
    }
    if (device == DEVICE_PAD) {
        countdown = &g_sio.stats.s_audit_countdown[1];
        return g_sio.stats.s_audit.pad;
    }
    countdown = &g_sio.stats.s_audit_countdown[2];
    return g_sio.stats.s_audit.none;
}

} // namespace

void mc_process_byte(uint8_t b) {
    if (g_sio.mc_live.state > g_sio.stats.sio_mc_max_state)
        g_sio.stats.sio_mc_max_state = g_sio.mc_live.state;
    uint32_t prev = g_sio.mc_live.state;
    bool address_acked = false;
    step(b, address_acked);
    // Noted before the close below, because txn_note_byte ignores bytes once the record is closed.
    txn_note_byte(b, g_sio.sio_rx_data, address_acked);
    if (prev != 0 && g_sio.mc_live.state == 0) {
        uint8_t reason = TXN_ABORT_OTHER;
        if (prev == 1) reason = TXN_ABORT_BAD_CMD;
        // States 12, 18 and 22 send the last byte of a read, a write and an ID command; a return
        // to 0 from elsewhere is an abort.
        if (prev == 12 || prev == 18 || prev == 22) reason = TXN_SUCCESS;
        txn_close(reason);
    }
}

uint32_t mc_abort_count() {
    return g_sio.stats.sio_mc_abort_count;
}

// Keeps a record that is already open, so a resumed exchange goes on in the same one. The zeroed
// cmd field means "not seen yet" to txn_note_byte.
void mc_txn_open_if_closed() {
    if (g_sio.stats.sio_txn_open) return;
    uint32_t seq = g_sio.stats.sio_txn_seq;
    g_sio.stats.sio_txn_cur = SioCardTxn{};
    g_sio.stats.sio_txn_cur.txn_seq = seq;
    g_sio.stats.sio_txn_cur.start_byte_seq = g_sio.stats.sio_trace_seq;
    g_sio.stats.sio_txn_cur.start_func = g_dispatch.g_debug_current_func_addr;
    g_sio.stats.sio_txn_cur.slot = static_cast<uint8_t>(g_sio.selected_slot);
    g_sio.stats.sio_txn_cur.sector = SECTOR_UNKNOWN;
    g_sio.stats.sio_txn_open = 1;
}

// Clears the states of both parked contexts too, so nothing can resume after a reset. FLAG bytes
// are kept.
void mc_on_ctrl_reset(uint16_t ctrl) {
    if (g_sio.mc_live.state != 0) count_abort(ctrl);
    txn_close(TXN_ABORT_RESET);
    g_sio.mc_live.state = 0;
    g_sio.mc_slots[0].state = 0;
    g_sio.mc_slots[1].state = 0;
}

void mc_on_select_falling(bool card_was_active) {
    if (card_was_active) {
        if (g_sio.mc_live.state != 0) txn_close(TXN_ABORT_OTHER);
        // Must come before the clearing below and only applies if the card was active; it stores
        // FLAG where the next select will load it from.
        g_sio.mc_slots[g_sio.mc_slot & 1].flag = g_sio.mc_live.flag;
    }
    clear_transient(g_sio.mc_live);
    clear_transient(g_sio.mc_slots[0]);
    clear_transient(g_sio.mc_slots[1]);
}

void mc_select_with_address(uint32_t socket) {
    g_sio.mc_live = g_sio.mc_slots[socket & 1];
    // A non-zero state here belongs to an exchange that was parked and not resumed. It is counted
    // and closed before the new record opens.
    if (g_sio.mc_live.state != 0) {
        count_abort(g_sio.sio_ctrl);
        txn_close(TXN_ABORT_RESELECT);
        g_sio.mc_live.state = 0;
    }
    g_sio.mc_slot = socket;
    ++g_sio.stats.sio_mc_probe_count;
    g_sio.stats.sio_mc_last_caller = g_dispatch.g_debug_current_func_addr;
    mc_txn_open_if_closed();
}

// The transaction stays open while parked, so its record continues after mc_try_resume.
void mc_save_for_pad() {
    if (g_sio.mc_live.state == 0) return;
    g_sio.mc_slots[g_sio.mc_slot & 1] = g_sio.mc_live;
    g_sio.mc_live.state = 0;
}

bool mc_try_resume(uint32_t socket) {
    g_sio.mc_live = g_sio.mc_slots[socket & 1];
    // Resuming needs a parked state and the same socket as before. Otherwise the leftover record
    // is closed as TXN_ABORT_SLOT and the live state ends up 0.
    if (g_sio.mc_live.state != 0 && socket == g_sio.mc_slot) {
        mc_txn_open_if_closed();
        return true;
    }
    if (g_sio.mc_live.state != 0) txn_close(TXN_ABORT_SLOT);
    g_sio.mc_live.state = 0;
    return false;
}

} // namespace sio

using namespace sio;

uint32_t sio_get_mc_probe_count() {
    return g_sio.stats.sio_mc_probe_count;
}
uint32_t sio_get_mc_ack_count() {
    return g_sio.stats.sio_mc_ack_count;
}
uint32_t sio_get_mc_cmd_count() {
    return g_sio.stats.sio_mc_cmd_count;
}
uint32_t sio_get_mc_read_count() {
    return g_sio.stats.sio_mc_read_count;
}
uint32_t sio_get_mc_read_done() {
    return g_sio.stats.sio_mc_read_done;
}
uint32_t sio_get_mc_last_caller() {
    return g_sio.stats.sio_mc_last_caller;
}
uint32_t sio_get_mc_abort_count() {
    return g_sio.stats.sio_mc_abort_count;
}
uint32_t sio_get_mc_abort_state() {
    return g_sio.stats.sio_mc_abort_state;
}
uint16_t sio_get_mc_abort_ctrl() {
    return g_sio.stats.sio_mc_abort_ctrl;
}
uint32_t sio_get_mc_max_state() {
    return g_sio.stats.sio_mc_max_state;
}

// write_index is where the next closed record will go, so the newest finished one lies just before
// it, modulo the capacity. The return value counts closed records and does not wrap with the ring.
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* write_index, int* open) {
    if (ring != nullptr) *ring = g_sio.process.sio_txn_buf;
    if (write_index != nullptr) *write_index = g_sio.stats.sio_txn_idx;
    if (open != nullptr) *open = g_sio.stats.sio_txn_open;
    return g_sio.stats.sio_txn_seq;
}

// Points at the record still being filled, so its contents change with later bytes; null when none
// is open.
const SioCardTxn* sio_get_card_txn_live() {
    return g_sio.stats.sio_txn_open ? &g_sio.stats.sio_txn_cur : nullptr;
}

void sio_get_card_arm_audit(SioCardArmAudit* out) {
    if (out != nullptr) *out = g_sio.stats.s_audit;
}

int32_t sio_get_card_arm_countdown_after() {
    return g_sio.stats.s_audit_countdown[0];
}

const SioCardArmAuditBlock* sio_card_arm_audit_record(uint32_t device, uint16_t ctrl,
                                                      uint16_t stat_pre, uint16_t stat_post,
                                                      int acked, int32_t countdown) {
    int32_t* cd = nullptr;
    SioCardArmAuditBlock& b = audit_block(device, cd);
    // Each call also raises exactly one of armed, no_ack and no_ackirqen, so together they account
    // for tx_total.
    ++b.tx_total;
    bool irq_en = (ctrl & CTRL_ACK_IRQ_ENABLE) != 0;
    if (acked && irq_en) ++b.armed;
    if (!acked) ++b.no_ack;
    if (acked && !irq_en) ++b.no_ackirqen;
    b.ctrl_last = ctrl;
    b.stat_pre_last = stat_pre;
    b.stat_post_last = stat_post;
    *cd = countdown;
    return &b;
}
