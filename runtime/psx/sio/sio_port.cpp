// The port runs on the main thread only: register accesses come from guest code, the device
// service and the interrupt controller run between guest blocks, and the debug server reads the
// rings at its safe points. The rings are static so that the hot paths never allocate.
#include "psx/sio/sio_port.h"

#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "platform/platform_env.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/sio/card_recorders.h"
#include "psx/sio/sio_internal.h"
#include "psx/sio/sio_memcard.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"

#include <algorithm>
#include <cstring>

namespace sio {

uint8_t sio_tx_data = 0;
uint8_t sio_rx_data = 0xFF;
uint16_t sio_stat = 0x0005;
uint16_t sio_mode = 0;
uint16_t sio_ctrl = 0;
uint16_t sio_baud = 0;
uint32_t active_device = DEVICE_NONE;
uint32_t selected_slot = 0;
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
uint8_t sio_irq_pending_source = 0;
uint8_t sio_irq_pending_slot = 0;
uint8_t sio_irq_pending_delay = 0;
uint8_t sio_irq_pending_mc_state = 0;
uint32_t sio_irq_pending_byte_seq = 0;
uint32_t sio_trace_seq = 0;
bool sio_device_acked = false;

namespace {

constexpr uint32_t SIO_BASE = 0x1F801040;
constexpr uint32_t REG_DATA = 0;
constexpr uint32_t REG_STAT = 2;
constexpr uint32_t REG_MODE = 4;
constexpr uint32_t REG_CTRL = 5;
constexpr uint32_t REG_BAUD = 7;
constexpr uint32_t DEBUG_POLL_EVERY = 1024;
constexpr uint32_t COUNTER_WATCH_ADDR = 0x7514;
constexpr uint64_t PRESENT_HOLD_CYCLES = 5644800;
constexpr int32_t PACE_QUANTUM = 64;

constexpr uint32_t OWNER_NONE = 0;
constexpr uint32_t OWNER_CARD = 1;
constexpr uint32_t OWNER_PAD = 2;
constexpr uint32_t OWNER_OTHER = 3;

SioTraceEntry s_trace[SIO_TRACE_CAPACITY];
uint32_t sio_trace_idx = 0;
SioIrqEntry s_irq_ring[SIO_IRQ_RING_CAPACITY];
uint32_t sio_irq_idx = 0;
uint32_t sio_irq_seq = 0;
SioCardHandoffEntry s_card_handoff[SIO_CARD_HANDOFF_CAPACITY];
uint32_t s_card_handoff_idx = 0;
uint32_t s_card_handoff_count = 0;
int s_card_handoff_armed = 0;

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

// Present hold memory.
bool s_hold_watching = false;
uint32_t s_hold_seq = 0;
uint64_t s_hold_cycle = 0;

// PSX_SIO_PAD_SYNC_RX, read on the first enabled TX write.
int s_pad_sync_mode = -1;

void clear_pacing() {
    sio_shift_active = 0;
    sio_shift_remaining = 0;
    sio_shift_ack_irq_en = 0;
    sio_tx_buffered = 0;
    sio_tx_buffer_ack_irq_en = 0;
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_pending_ack_irq_en = 0;
    sio_bus_owner = OWNER_NONE;
    sio_bus_byte_index = 0;
    g_sio_timing_active = 0;
}

uint8_t counter_watch_byte() {
    return static_cast<uint8_t>(psx_read_byte(COUNTER_WATCH_ADDR));
}

void annotate_pending_irq() {
    sio_irq_pending_source = active_device == DEVICE_CARD ? 1 : 2;
    sio_irq_pending_slot = static_cast<uint8_t>(selected_slot);
    sio_irq_pending_delay = ACK_DELAY_CYCLES;
    sio_irq_pending_mc_state = static_cast<uint8_t>(mc_live.state);
    sio_irq_pending_byte_seq = sio_trace_seq;
}

void irq_ring_append(uint32_t before) {
    SioIrqEntry& e = s_irq_ring[sio_irq_idx];
    e.seq = sio_irq_seq++;
    e.byte_seq = sio_irq_pending_byte_seq;
    e.i_stat_before = before;
    e.i_stat_after = i_stat;
    e.mc_state = mc_live.state;
    e.active_device = active_device;
    e.ctrl = sio_ctrl;
    e.func = g_debug_current_func_addr;
    e.counter_7514 = counter_watch_byte();
    e.src = sio_irq_pending_source;
    e.slot = sio_irq_pending_slot;
    e.delay = sio_irq_pending_delay;
    sio_irq_idx = (sio_irq_idx + 1) % SIO_IRQ_RING_CAPACITY;
}

void raise_irq7(uint32_t path) {
    uint32_t before = i_stat;
    psx_irq_raise(7, path);
    event_ring_record_aux(EVENT_DEQ, EVENT_DETAIL_SIO, path);
    if (path == 0 && s_card_handoff_armed &&
        (sio_irq_pending_source == 1 || active_device == DEVICE_CARD))
        sio_card_handoff_record(HANDOFF_CARD_ACK, 0);
    irq_ring_append(before);
}

// Routes one byte whose wire time is over to the device of the select period.
void sio_process_byte(uint8_t b) {
    uint8_t mc_pre = static_cast<uint8_t>(mc_live.state);
    uint8_t dev_pre = static_cast<uint8_t>(active_device);
    uint32_t aborts_pre = mc_abort_count();
    sio_device_acked = false;
    if (active_device == DEVICE_CARD) {
        if (mc_live.state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            mc_txn_open_if_closed();
            mc_process_byte(b);
        } else {
            active_device = DEVICE_NONE;
            selected_slot = (sio_ctrl & CTRL_SOCKET) ? 1 : 0;
            if (b == 0x01) {
                active_device = DEVICE_PAD;
                pad_process_byte(1);
            } else {
                sio_answer_nobody();
            }
        }
    } else if (active_device == DEVICE_PAD) {
        pad_process_byte(b);
    } else {
        selected_slot = (sio_ctrl & CTRL_SOCKET) ? 1 : 0;
        if (b == 0x81) {
            mc_select_with_address(selected_slot);
            active_device = DEVICE_CARD;
            mc_process_byte(b);
        } else if (b == 0x01) {
            mc_save_for_pad();
            active_device = DEVICE_PAD;
            pad_process_byte(1);
        } else if (mc_try_resume(selected_slot)) {
            active_device = DEVICE_CARD;
            mc_process_byte(b);
        } else {
            sio_answer_nobody();
        }
    }
    SioTraceEntry& t = s_trace[sio_trace_idx];
    t.seq = sio_trace_seq;
    t.tx = b;
    t.rx = sio_rx_data;
    t.mc_pre = mc_pre;
    t.mc_post = static_cast<uint8_t>(mc_live.state);
    t.dev_pre = dev_pre;
    t.dev_post = static_cast<uint8_t>(active_device);
    t.ctrl = sio_ctrl;
    t.func = g_debug_current_func_addr;
    t.abort = mc_abort_count() != aborts_pre ? 1 : 0;
    t.irq_cd = static_cast<uint8_t>(std::clamp(sio_irq_countdown, 0, 255));
    t.in_exc = static_cast<uint8_t>(psx_get_in_exception());
    t.ctr = counter_watch_byte();
    t.sr = memory_get_sr();
    t.slot0 = static_cast<uint8_t>(mc_slots[0].state);
    t.slot1 = static_cast<uint8_t>(mc_slots[1].state);
    sio_trace_idx = (sio_trace_idx + 1) % SIO_TRACE_CAPACITY;
    ++sio_trace_seq;
}

void shift_complete() {
    uint8_t b = sio_shift_byte;
    bool card_data = mc_in_data_phase();
    sio_process_byte(b);
    if (b == 0x01 && card_data) ++s_pace_pad_byte_processed_in_card_data;
    ++s_pace_shift_completes;
    sio_shift_active = 0;
    annotate_pending_irq();
    if (sio_device_acked) {
        sio_pending_ack = 1;
        sio_ack_remaining = ACK_DELAY_CYCLES;
        sio_pending_ack_irq_en = sio_shift_ack_irq_en;
    }
    // The level shows only when the pulse arrives.
    sio_stat &= static_cast<uint16_t>(~STAT_ACK_LEVEL);
    if (sio_tx_buffered) {
        sio_tx_buffered = 0;
        sio_shift_byte = sio_tx_buffer;
        sio_shift_active = 1;
        sio_shift_remaining = BYTE_CYCLES;
        sio_shift_ack_irq_en = sio_tx_buffer_ack_irq_en;
        ++sio_bus_byte_index;
        sio_stat |= STAT_RX_READY | STAT_TX_IDLE;
        ++s_pace_tx_buffer_promoted;
        if (sio_bus_owner == OWNER_CARD) ++s_pace_tx_buffer_promoted_during_card;
    } else {
        sio_stat |= STAT_TX_READY | STAT_RX_READY | STAT_TX_IDLE;
        if (!sio_pending_ack) g_sio_timing_active = 0;
    }
}

void ack_fire() {
    sio_pending_ack = 0;
    sio_stat |= STAT_ACK_LEVEL;
    sio_ack_visible_reads = 2;
    if (sio_pending_ack_irq_en || (sio_ctrl & CTRL_ACK_IRQ_ENABLE)) {
        sio_stat |= STAT_IRQ;
        raise_irq7(0);
        ++s_pace_ack_fires;
    }
    if (!sio_shift_active && !sio_tx_buffered) g_sio_timing_active = 0;
}

void sio_pace_walk(int32_t n) {
    for (;;) {
        if (sio_shift_active && sio_shift_remaining <= 0) {
            shift_complete();
            continue;
        }
        if (sio_pending_ack && sio_ack_remaining <= 0) {
            ack_fire();
            continue;
        }
        if (n <= 0 || (!sio_shift_active && !sio_pending_ack)) break;
        int32_t step = n;
        if (sio_shift_active) step = std::min(step, sio_shift_remaining);
        if (sio_pending_ack) step = std::min(step, sio_ack_remaining);
        if (sio_shift_active) sio_shift_remaining -= step;
        if (sio_pending_ack) sio_ack_remaining -= step;
        n -= step;
    }
}

void polled_irq_step() {
    if (!sio_irq_pending) return;
    if (--sio_irq_countdown > 0) return;
    sio_irq_countdown = 0;
    sio_irq_pending = 0;
    sio_stat |= STAT_TX_READY | STAT_TX_IDLE | STAT_ACK_LEVEL | STAT_IRQ;
    sio_ack_visible_reads = 2;
    raise_irq7(1);
}

// The whole pacing state of a select period is dropped; the port looks idle again.
void drop_in_flight(bool keep_bus) {
    sio_shift_active = 0;
    sio_shift_ack_irq_en = 0;
    sio_tx_buffered = 0;
    sio_tx_buffer_ack_irq_en = 0;
    sio_pending_ack = 0;
    sio_pending_ack_irq_en = 0;
    if (!keep_bus) {
        sio_bus_owner = OWNER_NONE;
        sio_bus_byte_index = 0;
    }
    g_sio_timing_active = 0;
    sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
}

void write_ctrl(uint16_t v) {
    uint16_t old = sio_ctrl;
    sio_ctrl = v;
    if (v & CTRL_ACK) {
        sio_stat &= static_cast<uint16_t>(~(STAT_ACK_LEVEL | STAT_IRQ));
        sio_ack_visible_reads = 0;
    }
    if (v & CTRL_RESET) {
        mc_on_ctrl_reset(v);
        sio_stat = 0x0005;
        sio_mode = sio_ctrl = sio_baud = 0;
        pad_transfer_reset();
        active_device = DEVICE_NONE;
        sio_irq_pending = 0;
        sio_irq_countdown = 0;
        clear_pacing();
    }
    if (!(old & CTRL_SELECT) && (v & CTRL_SELECT)) {
        sio_bus_owner = OWNER_NONE;
        sio_bus_byte_index = 0;
    }
    bool in_flight = sio_shift_active || sio_tx_buffered || sio_pending_ack;
    if ((old & CTRL_TX_ENABLE) && !(v & CTRL_TX_ENABLE) && in_flight)
        drop_in_flight((v & CTRL_SELECT) != 0);
    if ((old & CTRL_SELECT) && !(v & CTRL_SELECT)) {
        mc_on_select_falling(active_device == DEVICE_CARD);
        pad_transfer_reset();
        active_device = DEVICE_NONE;
        drop_in_flight(false);
    }
}

void write_tx(uint8_t b) {
    sio_tx_data = b;
    ++sio_tx_writes;
    sio_last_ctrl_on_tx = sio_ctrl;
    if (b == 0x81 && (sio_ctrl & CTRL_SELECT)) sio_card_handoff_arm();
    if (s_card_handoff_armed && (b == 0x52 || b == 0x53 || b == 0x57 || b == 0x81))
        sio_card_handoff_record(HANDOFF_TX, b);
    if (!(sio_ctrl & CTRL_TX_ENABLE)) {
        ++sio_tx_gated;
        return;
    }
    if (s_pad_sync_mode < 0) {
        auto v = platform_env_get("PSX_SIO_PAD_SYNC_RX");
        s_pad_sync_mode = (v && !v->empty() && (*v)[0] == '1') ? 1 : 0;
    }
    bool to_pad = active_device != DEVICE_CARD &&
                  (b == 0x01 || active_device == DEVICE_PAD || sio_bus_owner == OWNER_PAD);
    if (s_pad_sync_mode == 1 && to_pad) {
        uint32_t device = active_device;
        uint16_t stat_pre = sio_stat;
        uint32_t index = sio_bus_byte_index;
        clear_pacing();
        sio_bus_owner = OWNER_PAD;
        sio_bus_byte_index = index + 1;
        sio_process_byte(b);
        bool acked = sio_device_acked;
        bool irq_en = (sio_ctrl & CTRL_ACK_IRQ_ENABLE) != 0;
        if (acked && irq_en) {
            sio_stat &= static_cast<uint16_t>(~(STAT_TX_READY | STAT_TX_IDLE | STAT_ACK_LEVEL));
            sio_pending_ack = 1;
            sio_ack_remaining = SYNC_ACK_CYCLES;
            sio_pending_ack_irq_en = 1;
            g_sio_timing_active = 1;
            event_ring_record_aux(EVENT_ENQ, EVENT_DETAIL_SIO, SYNC_ACK_CYCLES);
            annotate_pending_irq();
        } else {
            sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
        }
        sio_card_arm_audit_record(device, sio_ctrl, stat_pre, sio_stat, acked ? 1 : 0,
                                  sio_irq_countdown);
        return;
    }
    if (sio_bus_byte_index == 0)
        sio_bus_owner = b == 0x81 ? OWNER_CARD : b == 0x01 ? OWNER_PAD : OWNER_OTHER;
    ++sio_bus_byte_index;
    int32_t irq_en = (sio_ctrl & CTRL_ACK_IRQ_ENABLE) ? 1 : 0;
    if (!sio_shift_active) {
        sio_shift_byte = b;
        sio_shift_active = 1;
        sio_shift_remaining = BYTE_CYCLES;
        sio_shift_ack_irq_en = irq_en;
        sio_stat &= static_cast<uint16_t>(~(STAT_TX_READY | STAT_TX_IDLE));
        g_sio_timing_active = 1;
    } else if (!sio_tx_buffered) {
        sio_tx_buffer = b;
        sio_tx_buffered = 1;
        sio_tx_buffer_ack_irq_en = irq_en;
        sio_stat &= static_cast<uint16_t>(~STAT_TX_IDLE);
        ++s_pace_tx_writes_buffered;
    } else {
        ++s_pace_tx_writes_dropped_busy;
    }
}

uint32_t register_of(uint32_t address) {
    uint32_t off = address - SIO_BASE;
    return (off >> 1) | (off << 31);
}

void count_access() {
    if (++sio_debug_poll_counter % DEBUG_POLL_EVERY == 0) debug_server_poll();
}

} // namespace

void sio_answer(uint8_t rx, bool ack) {
    sio_rx_data = rx;
    sio_stat |= STAT_TX_READY | STAT_RX_READY | STAT_TX_IDLE;
    if (ack) sio_stat |= STAT_ACK_LEVEL;
    sio_device_acked = ack;
}

void sio_answer_nobody() {
    sio_rx_data = 0xFF;
    sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
    sio_device_acked = false;
}

void sio_card_handoff_arm() {
    s_card_handoff_armed = 1;
}

void sio_card_handoff_record(uint8_t kind, uint8_t byte) {
    SioCardHandoffEntry& e = s_card_handoff[s_card_handoff_idx];
    e.kind = kind;
    e.byte = byte;
    e.imask = static_cast<uint16_t>(i_mask & 0x7FF);
    e.store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ctrl = sio_ctrl;
    e.stat = sio_stat;
    e.mc_state = mc_live.state;
    e.cycle = psx_get_cycle_count();
    s_card_handoff_idx = (s_card_handoff_idx + 1) % SIO_CARD_HANDOFF_CAPACITY;
    if (s_card_handoff_count < SIO_CARD_HANDOFF_CAPACITY) ++s_card_handoff_count;
}

} // namespace sio

using namespace sio;

void sio_init() {
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = 0x0005;
    sio_mode = sio_ctrl = sio_baud = 0;
    active_device = DEVICE_NONE;
    selected_slot = 0;
    clear_pacing();
    sio_shift_byte = 0;
    sio_tx_buffer = 0;
    sio_ack_visible_reads = 0;
    sio_irq_pending = 0;
    sio_irq_countdown = 0;
    sio_irq_pending_source = sio_irq_pending_slot = sio_irq_pending_delay = 0;
    sio_irq_pending_mc_state = 0;
    sio_irq_pending_byte_seq = 0;
    s_hold_watching = false;
    pad_init_state();
    mc_init_state();
}

uint32_t sio_read(uint32_t address) {
    count_access();
    sio_tick(0);
    switch (register_of(address)) {
    case REG_DATA:
        sio_stat &= static_cast<uint16_t>(~STAT_RX_READY);
        if (active_device == DEVICE_CARD && mc_in_data_phase())
            card_data_writes_arm(sio_rx_data, static_cast<uint16_t>(mc_live.state),
                                 static_cast<uint8_t>(mc_live.data_idx),
                                 static_cast<uint8_t>(mc_slot));
        return sio_rx_data;
    case REG_STAT: {
        uint32_t v = sio_stat;
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
            sio_stat &= static_cast<uint16_t>(~STAT_ACK_LEVEL);
        return v;
    }
    case REG_MODE:
        return sio_mode;
    case REG_CTRL:
        return sio_ctrl;
    case REG_BAUD:
        return sio_baud;
    default:
        return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    debug_server_log_sio_write(address, value, 4);
    switch (register_of(address)) {
    case REG_DATA:
        write_tx(static_cast<uint8_t>(value));
        break;
    case REG_MODE:
        sio_mode = static_cast<uint16_t>(value);
        break;
    case REG_CTRL:
        write_ctrl(static_cast<uint16_t>(value));
        break;
    case REG_BAUD:
        sio_baud = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
    sio_tick(0);
}

void sio_tick(int32_t cycles) {
    if (cycles > 0) sio_pace_walk(cycles);
    polled_irq_step();
}

void sio_advance(int32_t cycles) {
    if (cycles == 0) return;
    ++s_sio_advance_called;
    if (!g_sio_timing_active) return;
    ++s_sio_advance_with_work;
    sio_pace_walk(cycles);
}

void sio_tick_quantum() {
    sio_tick(PACE_QUANTUM);
}

uint32_t sio_cycles_to_irq(uint32_t i_mask_value) {
    if (!(i_mask_value & 0x80)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    if (sio_irq_pending && sio_irq_countdown > 0)
        best = std::min(best, static_cast<uint32_t>(sio_irq_countdown));
    if (g_sio_timing_active && sio_pending_ack && sio_ack_remaining > 0)
        best = std::min(best, static_cast<uint32_t>(sio_ack_remaining));
    if (g_sio_timing_active && sio_shift_active && sio_shift_remaining > 0)
        best = std::min(best, static_cast<uint32_t>(sio_shift_remaining));
    return best;
}

int sio_card_protocol_active() {
    return (mc_live.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0) ? 1 : 0;
}

int sio_hold_present_for_card() {
    if (!sio_card_protocol_active()) {
        s_hold_watching = false;
        return 0;
    }
    uint64_t now = psx_get_cycle_count();
    if (!s_hold_watching || s_hold_seq != sio_trace_seq) {
        s_hold_watching = true;
        s_hold_seq = sio_trace_seq;
        s_hold_cycle = now;
        return 1;
    }
    return now - s_hold_cycle < PRESENT_HOLD_CYCLES ? 1 : 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_card_handoff_armed) return;
    bool was = (old_mask & 0x80) != 0;
    bool now = (new_mask & 0x80) != 0;
    if (!was && now) sio_card_handoff_record(HANDOFF_B7_SET, 0);
    if (was && !now) sio_card_handoff_record(HANDOFF_B7_CLEAR, 0);
}

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* write_index) {
    if (ring != nullptr) *ring = s_trace;
    if (write_index != nullptr) *write_index = sio_trace_idx;
    return sio_trace_seq;
}

uint32_t sio_get_seq() {
    return sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* write_index) {
    if (ring != nullptr) *ring = s_irq_ring;
    if (write_index != nullptr) *write_index = sio_irq_idx;
    return sio_irq_seq;
}

const SioCardHandoffEntry* sio_get_card_handoff(uint32_t* write_index, uint32_t* count) {
    if (write_index != nullptr) *write_index = s_card_handoff_idx;
    if (count != nullptr) *count = s_card_handoff_count;
    return s_card_handoff;
}

uint32_t sio_card_handoff_cap() {
    return SIO_CARD_HANDOFF_CAPACITY;
}

int sio_card_handoff_armed() {
    return s_card_handoff_armed;
}

void sio_get_freeze_diag(int* polled_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active) {
    if (polled_pending != nullptr) *polled_pending = sio_irq_pending;
    if (countdown != nullptr) *countdown = sio_irq_countdown;
    if (stat != nullptr) *stat = sio_stat;
    if (ctrl != nullptr) *ctrl = sio_ctrl;
    if (card_active != nullptr) *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(SioPaceState* out) {
    if (out == nullptr) return;
    out->model = 1;
    out->quantum_cycles = PACE_QUANTUM;
    out->shift_active = sio_shift_active;
    out->shift_remaining = sio_shift_remaining;
    out->tx_buffered = sio_tx_buffered;
    out->ack_active = sio_pending_ack;
    out->ack_remaining = sio_ack_remaining;
    out->bus_owner = sio_bus_owner;
    out->bus_byte_index = sio_bus_byte_index;
    out->tx_writes_buffered = s_pace_tx_writes_buffered;
    out->tx_writes_dropped_busy = s_pace_tx_writes_dropped_busy;
    out->tx_writes_dropped_cross_device = 0;
    out->buffer_promoted = s_pace_tx_buffer_promoted;
    out->buffer_promoted_during_card = s_pace_tx_buffer_promoted_during_card;
    out->pad_bytes_in_card_data = s_pace_pad_byte_processed_in_card_data;
    out->pad_bytes_cross_device_during_card = 0;
}

void sio_get_burst_stats(SioBurstStats* out) {
    if (out != nullptr) *out = SioBurstStats{};
}

uint64_t sio_get_advance_called() {
    return s_sio_advance_called;
}
uint64_t sio_get_advance_with_work() {
    return s_sio_advance_with_work;
}
uint16_t sio_peek_stat() {
    return sio_stat;
}
uint16_t sio_peek_ctrl() {
    return sio_ctrl;
}
uint8_t sio_peek_rx_data() {
    return sio_rx_data;
}
int32_t sio_peek_ack_visible_reads() {
    return sio_ack_visible_reads;
}
uint32_t sio_get_tx_writes() {
    return sio_tx_writes;
}
uint32_t sio_get_tx_gated() {
    return sio_tx_gated;
}
uint16_t sio_get_last_ctrl_on_tx() {
    return sio_last_ctrl_on_tx;
}
