// State shared by the port, the pad, the card protocol and the snapshot section. Only the SIO
// library's own files include this; everything else goes through the public headers.
#pragma once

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

// Registers.
extern uint8_t sio_tx_data;
extern uint8_t sio_rx_data;
extern uint16_t sio_stat;
extern uint16_t sio_mode;
extern uint16_t sio_ctrl;
extern uint16_t sio_baud;

// Routing.
extern uint32_t active_device;
extern uint32_t selected_slot;

// Pacing.
extern int32_t g_sio_timing_active;
extern int32_t sio_shift_active;
extern uint8_t sio_shift_byte;
extern int32_t sio_shift_remaining;
extern int32_t sio_shift_ack_irq_en;
extern int32_t sio_tx_buffered;
extern uint8_t sio_tx_buffer;
extern int32_t sio_tx_buffer_ack_irq_en;
extern int32_t sio_pending_ack;
extern int32_t sio_ack_remaining;
extern int32_t sio_pending_ack_irq_en;
extern uint32_t sio_bus_owner;
extern uint32_t sio_bus_byte_index;
extern int32_t sio_ack_visible_reads;
extern int32_t sio_irq_pending;
extern int32_t sio_irq_countdown;
extern uint8_t sio_irq_pending_source;
extern uint8_t sio_irq_pending_slot;
extern uint8_t sio_irq_pending_delay;
extern uint8_t sio_irq_pending_mc_state;
extern uint32_t sio_irq_pending_byte_seq;
extern uint32_t sio_trace_seq;

// Set by a device's answer to the byte being processed: whether it pulled /ACK.
extern bool sio_device_acked;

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
extern uint8_t pad_analog;
extern uint8_t pad_connected;
extern uint32_t pad_state;
extern int32_t pad_active_logical;
extern uint8_t pad_current_cmd;
extern uint8_t pad_response[36];
extern uint8_t pad_response_len;
extern uint8_t pad_response_idx;
extern uint8_t pad_in_config;
extern uint8_t pad_type_req;
extern uint8_t pad_rumble_map[6];
extern uint8_t pad_rumble_small;
extern uint8_t pad_rumble_large;
extern int8_t pad_jogcon_last_steering;
extern uint8_t pad_jogcon_motor_command;
extern uint8_t pad_jogcon_motor_strength;
extern uint8_t analog_mode_locked;
extern uint8_t pad_analog_device;
void pad_process_byte(uint8_t byte);
void pad_transfer_reset();
void pad_history_reset();
void pad_init_state();

// Card side (sio_memcard.cpp).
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
extern McContext mc_live; // the live state: mc_state, mc_cmd, ... mc_flag
extern uint32_t mc_slot;
extern McContext mc_slots[2];
extern int32_t sio_txn_open;
inline bool mc_in_data_phase() {
    return mc_live.state >= 10 && mc_live.state <= 12;
}
void mc_process_byte(uint8_t byte);
void mc_init_state();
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
