// State shared by the port, the pad, the card protocol and the snapshot section. Only the SIO
// library's own files include this; everything else goes through the public headers.
#pragma once

#include "psx/sio/sio_memcard.h"
#include "psx/sio/sio_pad.h"
#include "psx/sio/sio_port.h"

#include <cstdint>

namespace sio {

constexpr uint16_t STAT_TX_READY = 0x0001;
constexpr uint16_t STAT_RX_READY = 0x0002;
constexpr uint16_t STAT_TX_IDLE = 0x0004;
constexpr uint16_t STAT_ACK_LEVEL = 0x0080;
constexpr uint16_t STAT_IRQ = 0x0200;

constexpr uint16_t CTRL_TX_ENABLE = 0x0001;
constexpr uint16_t CTRL_SELECT = 0x0002;
constexpr uint16_t CTRL_ACK = 0x0010;
constexpr uint16_t CTRL_RESET = 0x0040;
constexpr uint16_t CTRL_ACK_IRQ_ENABLE = 0x1000;
constexpr uint16_t CTRL_SOCKET = 0x2000;

constexpr uint32_t DEVICE_NONE = 0;
constexpr uint32_t DEVICE_PAD = 1;
constexpr uint32_t DEVICE_CARD = 2;

constexpr int32_t BYTE_CYCLES = 1088;
constexpr int32_t ACK_DELAY_CYCLES = 170;
constexpr int32_t SYNC_ACK_CYCLES = 1258;
constexpr uint8_t EVENT_DETAIL_SIO = 28;

constexpr uint8_t PAD_REQ_NONE = 0xFF;
constexpr uint8_t PAD_REQ_TOGGLE = 0xFE;
constexpr uint8_t PAD_STICK_CENTRE = 0x80;
constexpr uint8_t MC_FLAG_FRESH = 0x08; // no write since power-on

struct McContext {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t msb;
    uint8_t lsb;
    uint8_t data[128];
    uint32_t data_idx;
    uint8_t checksum;
    uint8_t flag;
};
constexpr uint32_t MC_STATE_MAX = 22;

// What the debug server reads and nothing in the port depends on: counters, the positions of the
// diagnostic rings (whose entries live on the heap beside), the card transaction being
// recorded and the acknowledge audit. Power-on keeps it; sio_stats_clear() empties it.
struct SioStats {
    // Port.
    uint32_t sio_tx_writes = 0;
    uint32_t sio_tx_gated = 0;
    uint16_t sio_last_ctrl_on_tx = 0;
    uint32_t sio_debug_poll_counter = 0;
    uint64_t s_pace_tx_writes_buffered = 0;
    uint64_t s_pace_tx_writes_dropped_busy = 0;
    uint64_t s_pace_tx_buffer_promoted = 0;
    uint64_t s_pace_tx_buffer_promoted_during_card = 0;
    uint64_t s_pace_pad_byte_processed_in_card_data = 0;
    uint64_t s_pace_shift_completes = 0;
    uint64_t s_pace_ack_fires = 0;
    uint64_t s_sio_advance_called = 0;
    uint64_t s_sio_advance_with_work = 0;
    // Byte trace, interrupt and hand-off rings.
    uint32_t sio_trace_idx = 0;
    uint32_t sio_trace_seq = 0;
    uint32_t sio_irq_idx = 0;
    uint32_t sio_irq_seq = 0;
    uint32_t s_card_handoff_idx = 0;
    uint32_t s_card_handoff_count = 0;
    int s_card_handoff_armed = 0;
    // Card.
    uint32_t sio_mc_probe_count = 0;
    uint32_t sio_mc_ack_count = 0;
    uint32_t sio_mc_cmd_count = 0;
    uint32_t sio_mc_read_count = 0;
    uint32_t sio_mc_read_done = 0;
    uint32_t sio_mc_last_caller = 0;
    uint32_t sio_mc_abort_count = 0;
    uint32_t sio_mc_abort_state = 0;
    uint16_t sio_mc_abort_ctrl = 0;
    uint32_t sio_mc_max_state = 0;
    uint32_t sio_txn_idx = 0;
    uint32_t sio_txn_seq = 0;
    int32_t sio_txn_open = 0;
    SioCardTxn sio_txn_cur = {};
    SioCardArmAudit s_audit = {};
    int32_t s_audit_countdown[3] = {};
};

// What lives as long as the process: the settings the host makes for the pad and the storage of
// the diagnostic rings (their positions are in SioStats). Power-on and a state load keep it.
struct SioProcess {
    int32_t g_pad_legacy_cfg = 0;
    int32_t sio_multitap_analog_hack = 0;
    SioTraceEntry* s_trace = nullptr;
    SioIrqEntry* s_irq_ring = nullptr;
    SioCardTxn* sio_txn_buf = nullptr;
    SioCardHandoffEntry s_card_handoff[SIO_CARD_HANDOFF_CAPACITY] = {};
};

// The port with its pads and cards, at its power-on values.
struct SioState {
    // Registers.
    uint8_t sio_tx_data = 0;
    uint8_t sio_rx_data = 0xFF;
    uint16_t sio_stat = STAT_TX_READY | STAT_TX_IDLE;
    uint16_t sio_mode = 0;
    uint16_t sio_ctrl = 0;
    uint16_t sio_baud = 0;
    // Routing.
    uint32_t active_device = DEVICE_NONE;
    uint32_t selected_slot = 0;
    // Pacing.
    int32_t g_sio_timing_active = 0;
    int32_t sio_shift_active = 0;
    uint8_t sio_shift_byte = 0;
    int32_t sio_shift_remaining = 0;
    int32_t sio_shift_ack_irq_en = 0;
    int32_t sio_tx_buffered = 0;
    uint8_t sio_tx_buffer = 0;
    int32_t sio_tx_buffer_ack_irq_en = 0;
    int32_t sio_pending_ack = 0;
    int32_t sio_ack_remaining = 0;
    int32_t sio_pending_ack_irq_en = 0;
    uint32_t sio_bus_owner = 0;
    uint32_t sio_bus_byte_index = 0;
    int32_t sio_ack_visible_reads = 0;
    int32_t sio_irq_pending = 0;
    int32_t sio_irq_countdown = 0;
    // Annotation of the next interrupt.
    uint8_t sio_irq_pending_source = 0;
    uint8_t sio_irq_pending_slot = 0;
    uint8_t sio_irq_pending_delay = 0;
    uint8_t sio_irq_pending_mc_state = 0;
    uint32_t sio_irq_pending_byte_seq = 0;
    // Set by a device's answer to the byte being processed: whether it pulled /ACK.
    bool sio_device_acked = false;
    // Presentation hold for a live card exchange.
    bool s_hold_watching = false;
    uint32_t s_hold_seq = 0;
    uint64_t s_hold_cycle = 0;
    // Pad of the first socket.
    uint8_t pad_analog = PAD_MODE_DIGITAL;
    uint8_t pad_connected = 0;
    uint32_t pad_state = 0;
    int32_t pad_active_logical = 0;
    uint8_t pad_current_cmd = 0;
    uint8_t pad_response[36] = {};
    uint8_t pad_response_len = 0;
    uint8_t pad_response_idx = 0;
    uint8_t pad_in_config = 0;
    uint8_t pad_type_req = PAD_REQ_NONE;
    uint8_t pad_rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t pad_rumble_small = 0;
    uint8_t pad_rumble_large = 0;
    int8_t pad_jogcon_last_steering = 0;
    uint8_t pad_jogcon_motor_command = 0;
    uint8_t pad_jogcon_motor_strength = 0;
    uint8_t analog_mode_locked = 0;
    uint8_t pad_analog_device = PAD_MODE_ANALOG;
    uint8_t pad_supports_config = 1;
    uint16_t pad_buttons = 0xFFFF;
    uint8_t pad_stick[4] = {PAD_STICK_CENTRE, PAD_STICK_CENTRE, PAD_STICK_CENTRE, PAD_STICK_CENTRE};
    uint8_t pad_negcon_analog[3] = {};
    PSXResolvedDigitalPad pad_input_history = {};
    // Card protocol: the live state (mc_state, mc_cmd, ... mc_flag) and one context per socket.
    McContext mc_live = {0, 0, 0, 0, 0, {}, 0, 0, MC_FLAG_FRESH};
    uint32_t mc_slot = 0;
    McContext mc_slots[2] = {{0, 0, 0, 0, 0, {}, 0, 0, MC_FLAG_FRESH},
                             {0, 0, 0, 0, 0, {}, 0, 0, MC_FLAG_FRESH}};
    SioStats stats;
    SioProcess process;
};

extern SioState g_sio;

// A device's answer to one byte: RX, STAT bits 0-2, and the acknowledge level when it acks.
void sio_answer(uint8_t rx, bool ack);
// An answer from no device: RX 0xFF with STAT bits 0 and 2.
void sio_answer_nobody();

// Card hand-off diagnostics (kinds as the debug server names them).
enum SioHandoffKind : uint8_t {
    HANDOFF_PROBE_ABORT = 1,
    HANDOFF_B7_SET = 2,
    HANDOFF_B7_CLEAR = 3,
    HANDOFF_TX = 4,
    HANDOFF_CARD_ACK = 5,
};
void sio_card_handoff_arm();
void sio_card_handoff_record(uint8_t kind, uint8_t byte);

// Pad side (sio_pad.cpp).
void pad_process_byte(uint8_t byte);
// The transfer back to idle: state, length, index and command 0.
void pad_transfer_reset(SioState& st);
inline void pad_transfer_reset() {
    pad_transfer_reset(g_sio);
}
// A new press history (the next generation) and the JogCon fields cleared.
void pad_history_reset(SioState& st);
inline void pad_history_reset() {
    pad_history_reset(g_sio);
}

// Card side (sio_memcard.cpp).
inline bool mc_in_data_phase() {
    return g_sio.mc_live.state >= 10 && g_sio.mc_live.state <= 12;
}
void mc_process_byte(uint8_t byte);
uint32_t mc_abort_count();
// Port events the card protocol reacts to.
void mc_on_ctrl_reset(uint16_t ctrl);
// End of a select period: the active card's FLAG is saved, every card state goes idle.
void mc_on_select_falling(bool card_was_active);
void mc_select_with_address(uint32_t socket); // 0x81 from an idle port
void mc_save_for_pad();                       // 0x01 from an idle port
bool mc_try_resume(uint32_t socket);          // any other byte from an idle port
void mc_txn_open_if_closed();

} // namespace sio
