// The SIO0 serial port to the controller and memory-card sockets: its registers, the wire time
// of each byte in guest cycles, the acknowledge pulse with interrupt 7, the routing of bytes to
// the pad and the card, its scheduler deadline and the diagnostic rings the debug server reads.
#pragma once

#include <cstdint>

void sio_init();
// Clears the diagnostics power-on keeps: counters, ring positions and sequence numbers, the card
// transaction record, the acknowledge audit and both card recorders (tests and session start).
void sio_stats_clear();
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
// Runs the byte timing for `cycles` (when above 0), then steps the polled interrupt.
void sio_tick(int32_t cycles);
// The device service's entry: works only while something is in flight.
void sio_advance(int32_t cycles);
void sio_tick_quantum();
// Cycles to the port's next event given I_MASK; 0xFFFFFFFF when none (or bit 7 is masked).
uint32_t sio_cycles_to_irq(uint32_t i_mask_value);
// Whether a read of the status register would only return it and step the acknowledge level's
// visible reads: no polled interrupt counts down (or fires) on it and it is not the access that
// lets the debug server in. Such a read moves none of the port's events and looks at nothing the
// bytes' wire time changes before the next event.
bool sio_status_read_is_quiet();
// After such a read: how many more reads of the status register answer as it did and stay quiet
// (while the acknowledge level's visible reads run none does; after them come the reads up to the
// one that lets the debug server in), and n such reads made at once (n at most that many), which
// leave the port as n reads do.
uint64_t sio_status_reads_alike();
void sio_status_reads_repeat(uint64_t n);
int sio_card_protocol_active();
// Whether presentation should wait for a live memory-card exchange (not for a stalled one).
int sio_hold_present_for_card();
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx;
    uint8_t rx;
    uint8_t mc_pre;
    uint8_t mc_post;
    uint8_t dev_pre;
    uint8_t dev_post;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort;
    uint8_t irq_cd;
    uint8_t in_exc;
    uint8_t ctr;
    uint32_t sr;
    uint8_t slot0;
    uint8_t slot1;
};

struct SioIrqEntry {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t mc_state;
    uint32_t active_device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t counter_7514;
    uint8_t src;
    uint8_t slot;
    uint8_t delay;
};

struct SioCardHandoffEntry {
    uint8_t kind;
    uint8_t byte;
    uint16_t imask;
    uint32_t store_pc;
    uint32_t func;
    uint32_t ctrl;
    uint32_t stat;
    uint32_t mc_state;
    uint64_t cycle;
};

struct SioPaceState {
    uint64_t model;
    uint64_t quantum_cycles;
    int64_t shift_active;
    int64_t shift_remaining;
    int64_t tx_buffered;
    int64_t ack_active;
    int64_t ack_remaining;
    uint64_t bus_owner;
    uint64_t bus_byte_index;
    uint64_t tx_writes_buffered;
    uint64_t tx_writes_dropped_busy;
    uint64_t tx_writes_dropped_cross_device;
    uint64_t buffer_promoted;
    uint64_t buffer_promoted_during_card;
    uint64_t pad_bytes_in_card_data;
    uint64_t pad_bytes_cross_device_during_card;
};

struct SioBurstStats {
    uint64_t values[10];
};

constexpr uint32_t SIO_TRACE_CAPACITY = 1048576;
constexpr uint32_t SIO_IRQ_RING_CAPACITY = 1048576;
constexpr uint32_t SIO_CARD_HANDOFF_CAPACITY = 256;

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* write_index);
uint32_t sio_get_seq();
uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* write_index);
const SioCardHandoffEntry* sio_get_card_handoff(uint32_t* write_index, uint32_t* count);
uint32_t sio_card_handoff_cap();
int sio_card_handoff_armed();
void sio_get_freeze_diag(int* polled_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active);
void sio_get_pace_state(SioPaceState* out);
void sio_get_burst_stats(SioBurstStats* out);
uint64_t sio_get_advance_called();
uint64_t sio_get_advance_with_work();
uint16_t sio_peek_stat();
uint16_t sio_peek_ctrl();
uint8_t sio_peek_rx_data();
int32_t sio_peek_ack_visible_reads();
uint32_t sio_get_tx_writes();
uint32_t sio_get_tx_gated();
uint16_t sio_get_last_ctrl_on_tx();
// Non-zero while a shift, a buffered byte or an acknowledge is in flight.
int32_t sio_get_timing_active();
