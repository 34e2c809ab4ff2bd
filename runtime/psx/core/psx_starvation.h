// Starvation diagnostics hooks. Their callers (the serial port, pause loops, the device service,
// the debug server) keep calling them, but this system records nothing: each is without effect
// and the ring reads as empty.
#pragma once

#include <cstdint>

// The serial port's state at the moment of a starvation event.
struct StarvationSioState {
    uint32_t stat;
    uint32_t ctrl;
    uint32_t shift;
    uint32_t buffer;
    uint32_t ack;
    uint32_t bus_owner;
    uint32_t byte_index;
    uint32_t active_device;
    uint32_t card_state;
    uint32_t pad_state;
    uint32_t socket;
    uint32_t timing_flag;
};

// One starvation event: its code, two detail bytes and the serial port's state.
struct StarvationRecord {
    uint32_t code;
    uint8_t a;
    uint8_t b;
    StarvationSioState sio;
};

void starvation_ring_record(uint32_t code, uint8_t a, uint8_t b, const StarvationSioState& sio);
void starvation_watchdog_heartbeat();
void starvation_watchdog_check();
void starvation_ring_pc_sample();
void starvation_ring_dump();
void starvation_ring_reset();
uint64_t starvation_ring_total();
// Copies up to `max` records into `out`; returns how many were copied.
uint32_t starvation_ring_get(StarvationRecord* out, uint32_t max);
