// The memory card on the SIO port: the byte-level state machine of the read, write and get-ID
// commands, the per-socket card contexts, and the counters, transaction ring and acknowledge
// audit that the debug server reads.
#pragma once

#include <cstdint>

enum SioTxnEndReason : uint8_t {
    TXN_OPEN = 0,
    TXN_SUCCESS = 1,
    TXN_ABORT_RESELECT = 2,
    TXN_ABORT_RESET = 3,
    TXN_ABORT_SLOT = 4,
    TXN_ABORT_BAD_CMD = 5,
    TXN_ABORT_OTHER = 6,
};

struct SioCardTxn {
    uint32_t txn_seq;
    uint32_t start_byte_seq;
    uint32_t end_byte_seq;
    uint32_t start_func;
    uint32_t end_func;
    uint8_t slot;
    uint8_t cmd;
    uint16_t sector;
    uint16_t acks;
    uint8_t terminal_state;
    uint8_t end_reason;
    uint16_t bytes;
    uint8_t tx[256];
    uint8_t rx[256];
};

constexpr uint32_t SIO_CARD_TXN_CAPACITY = 65536;

struct SioCardArmAuditBlock {
    uint32_t tx_total;
    uint32_t armed;
    uint32_t no_ack;
    uint32_t no_ackirqen;
    uint32_t ctrl_last;
    uint32_t stat_pre_last;
    uint32_t stat_post_last;
};

// Blocks in the order card, pad, none: the device active when the byte was written.
struct SioCardArmAudit {
    SioCardArmAuditBlock card;
    SioCardArmAuditBlock pad;
    SioCardArmAuditBlock none;
};

uint32_t sio_get_mc_probe_count();
uint32_t sio_get_mc_ack_count();
uint32_t sio_get_mc_cmd_count();
uint32_t sio_get_mc_read_count();
uint32_t sio_get_mc_read_done();
uint32_t sio_get_mc_last_caller();
uint32_t sio_get_mc_abort_count();
uint32_t sio_get_mc_abort_state();
uint16_t sio_get_mc_abort_ctrl();
uint32_t sio_get_mc_max_state();
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* write_index, int* open);
const SioCardTxn* sio_get_card_txn_live();
void sio_get_card_arm_audit(SioCardArmAudit* out);
int32_t sio_get_card_arm_countdown_after();
// Counts one synchronous-mode byte for `device` (0 none, 1 pad, 2 card); returns the block.
const SioCardArmAuditBlock* sio_card_arm_audit_record(uint32_t device, uint16_t ctrl,
                                                      uint16_t stat_pre, uint16_t stat_post,
                                                      int acked, int32_t countdown);
