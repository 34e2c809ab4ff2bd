// The port runs on the main thread only: register accesses come from guest code, the device
// service and the interrupt controller run between guest blocks, and the debug server reads the
// rings at its safe points. The rings are static so that the hot paths never allocate.
#include "psx/sio/sio_port.h"

#include "platform/platform_switch_read.h"
#include "psx/core/psx_cycle_accounting.h"
#include "psx/core/psx_dispatch.h"
#include "psx/core/psx_interrupts.h"
#include "psx/core/psx_memory.h"
#include "psx/ports/debug_server_hooks.h"
#include "psx/sio/card_recorders.h"
#include "psx/sio/sio_internal.h"
#include "psx/sio/sio_memcard.h"
#include "psx/trace/event_ring.h"
#include "psx_cycles.h"
#include "psx_guest_calls.h"
#include "util/util_heap_table.h"

#include <algorithm>
#include <cstring>

namespace sio {

namespace {

// The rings recorded from start-up on are taken while the program starts.
SioState state_at_start_up() {
    SioState s;
    s.process.s_trace = heap_table_startup<SioTraceEntry>(SIO_TRACE_CAPACITY, "SIO byte trace");
    s.process.s_irq_ring =
        heap_table_startup<SioIrqEntry>(SIO_IRQ_RING_CAPACITY, "SIO interrupt ring");
    s.process.sio_txn_buf =
        heap_table_startup<SioCardTxn>(SIO_CARD_TXN_CAPACITY, "memory card transaction ring");
    return s;
}

} // namespace

// The initialiser is a function call, so this object is filled during dynamic initialisation, and
// start-up code in another translation unit cannot count on the rings being there yet.
SioState g_sio = state_at_start_up();

namespace {

constexpr uint32_t SIO_BASE = 0x1F801040;
// Register numbers are byte offsets from SIO_BASE halved, in the form register_of returns them:
// STAT at offset 4 is 2, CTRL at offset 10 is 5.
constexpr uint32_t REG_DATA = 0;
constexpr uint32_t REG_STAT = 2;
constexpr uint32_t REG_MODE = 4;
constexpr uint32_t REG_CTRL = 5;
constexpr uint32_t REG_BAUD = 7;
constexpr uint32_t DEBUG_POLL_EVERY = 1024;
constexpr uint32_t COUNTER_WATCH_ADDR = 0x7514;
// Guest cycles without a newly processed byte after which sio_hold_present_for_card treats the
// exchange as stalled and lets presentation go on.
constexpr uint64_t PRESENT_HOLD_CYCLES = 5644800;
constexpr int32_t PACE_QUANTUM = 64;

constexpr int SIO_IRQ_LINE = 7;
constexpr uint32_t SIO_IRQ_BIT = 1u << SIO_IRQ_LINE;
// How the interrupt was delivered: by the paced acknowledge or by the polled countdown.
constexpr uint32_t IRQ_PATH_PACED = 0;
constexpr uint32_t IRQ_PATH_POLLED = 1;

// The owner is set from the first byte of a select period. It feeds the counters and the pad test
// in write_tx; sio_process_byte routes by active_device instead.
constexpr uint32_t OWNER_NONE = 0;
constexpr uint32_t OWNER_CARD = 1;
constexpr uint32_t OWNER_PAD = 2;
constexpr uint32_t OWNER_OTHER = 3;

bool pad_sync_mode() {
    return fenwarp_switch::PSX_SIO_PAD_SYNC_RX();
}

// Leaves sio_stat and the polled interrupt alone, so a caller that drops bytes here has to put the
// transmit flags right itself. It also zeroes the byte index, which write_tx saves beforehand.
void clear_pacing() {
    g_sio.sio_shift_active = 0;
    g_sio.sio_shift_remaining = 0;
    g_sio.sio_shift_ack_irq_en = 0;
    g_sio.sio_tx_buffered = 0;
    g_sio.sio_tx_buffer_ack_irq_en = 0;
    g_sio.sio_pending_ack = 0;
    g_sio.sio_ack_remaining = 0;
    g_sio.sio_pending_ack_irq_en = 0;
    g_sio.sio_bus_owner = OWNER_NONE;
    g_sio.sio_bus_byte_index = 0;
    g_sio.g_sio_timing_active = 0;
}

uint8_t counter_watch_byte() {
    return static_cast<uint8_t>(psx_read_byte(COUNTER_WATCH_ADDR));
}

void annotate_pending_irq() {
    // Source and slot are noted when the byte completes, because the acknowledge arrives later and
    // the selection may have changed by then. Anything that is not the card is filed as source 2.
    g_sio.sio_irq_pending_source = g_sio.active_device == DEVICE_CARD ? 1 : 2;
    g_sio.sio_irq_pending_slot = static_cast<uint8_t>(g_sio.selected_slot);
    g_sio.sio_irq_pending_delay = ACK_DELAY_CYCLES;
    g_sio.sio_irq_pending_mc_state = static_cast<uint8_t>(g_sio.mc_live.state);
    // sio_process_byte has already advanced the sequence here, so this is one more than the byte's
    // own trace entry: the byte traced as 0 is noted as 1.
    g_sio.sio_irq_pending_byte_seq = g_sio.stats.sio_trace_seq;
}

// `before` is I_STAT as sampled ahead of the raise, while i_stat is read here afterwards, so this
// must run after psx_irq_raise for the entry to show the change.
void irq_ring_append(uint32_t before) {
    SioIrqEntry& e = g_sio.process.s_irq_ring[g_sio.stats.sio_irq_idx];
    e.seq = g_sio.stats.sio_irq_seq++;
    e.byte_seq = g_sio.sio_irq_pending_byte_seq;
    e.i_stat_before = before;
    e.i_stat_after = i_stat;
    e.mc_state = g_sio.mc_live.state;
    e.active_device = g_sio.active_device;
    e.ctrl = g_sio.sio_ctrl;
    e.func = g_dispatch.g_debug_current_func_addr;
    e.counter_7514 = counter_watch_byte();
    e.src = g_sio.sio_irq_pending_source;
    e.slot = g_sio.sio_irq_pending_slot;
    e.delay = g_sio.sio_irq_pending_delay;
    // The index wraps but the sequence number keeps counting, so the two together tell a reader
    // how full the ring is: after 1048577 entries the index is 1 and slot 0 holds the newest.
    g_sio.stats.sio_irq_idx = (g_sio.stats.sio_irq_idx + 1) % SIO_IRQ_RING_CAPACITY;
}

void raise_irq7(uint32_t path) {
    uint32_t before = i_stat;
    psx_irq_raise(SIO_IRQ_LINE, path);
    event_ring_record_aux(EVENT_DEQ, EVENT_DETAIL_SIO, path);
    if (path == IRQ_PATH_PACED && g_sio.stats.s_card_handoff_armed &&
        (g_sio.sio_irq_pending_source == 1 || g_sio.active_device == DEVICE_CARD))
        sio_card_handoff_record(HANDOFF_CARD_ACK, 0);
    irq_ring_append(before);
}

// Routes one byte whose wire time is over to the device of the select period.
void sio_process_byte(uint8_t b) {
    // The states before the byte are taken ahead of the routing, so that the trace entry at the
    // end can show the transition this byte caused.
    uint8_t mc_pre = static_cast<uint8_t>(g_sio.mc_live.state);
    uint8_t dev_pre = static_cast<uint8_t>(g_sio.active_device);
    uint32_t aborts_pre = mc_abort_count();
    // Cleared first so that an acknowledge left from the previous byte cannot start a pulse for
    // this one; sio_answer sets it again if the device acknowledges.
    g_sio.sio_device_acked = false;
    if (g_sio.active_device == DEVICE_CARD) {
        // A card exchange in progress takes any byte, even 0x01 or 0x81, since these may be
        // ordinary data. Only with the card's state at 0 is the byte looked at as an address.
        if (g_sio.mc_live.state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            mc_txn_open_if_closed();
            mc_process_byte(b);
        } else {
            // The card is finished and the byte is not its address, so the card lets go of the bus
            // and the byte is routed afresh within the same select period: 0x01 reaches the pad,
            // anything else meets no device.
            g_sio.active_device = DEVICE_NONE;
            g_sio.selected_slot = (g_sio.sio_ctrl & CTRL_SOCKET) ? 1 : 0;
            if (b == 0x01) {
                g_sio.active_device = DEVICE_PAD;
                pad_process_byte(1);
            } else {
                sio_answer_nobody();
            }
        }
    } else if (g_sio.active_device == DEVICE_PAD) {
        // While the pad is the active device it gets the byte whatever its value, so 0x81 does not
        // switch to the card here.
        pad_process_byte(b);
    } else {
        // No device is active yet, so the socket is taken from CTRL as it stands now and the byte
        // is read as an address.
        g_sio.selected_slot = (g_sio.sio_ctrl & CTRL_SOCKET) ? 1 : 0;
        if (b == 0x81) {
            mc_select_with_address(g_sio.selected_slot);
            g_sio.active_device = DEVICE_CARD;
            mc_process_byte(b);
        } else if (b == 0x01) {
            // The card code is called before the pad takes over. A later first byte that is
            // neither address is offered to mc_try_resume, which can make the card the active
            // device again.
            mc_save_for_pad();
            g_sio.active_device = DEVICE_PAD;
            pad_process_byte(1);
        } else if (mc_try_resume(g_sio.selected_slot)) {
            g_sio.active_device = DEVICE_CARD;
            mc_process_byte(b);
        } else {
            sio_answer_nobody();
        }
    }
    SioTraceEntry& t = g_sio.process.s_trace[g_sio.stats.sio_trace_idx];
    t.seq = g_sio.stats.sio_trace_seq;
    t.tx = b;
    t.rx = g_sio.sio_rx_data;
    t.mc_pre = mc_pre;
    t.mc_post = static_cast<uint8_t>(g_sio.mc_live.state);
    t.dev_pre = dev_pre;
    t.dev_post = static_cast<uint8_t>(g_sio.active_device);
    t.ctrl = g_sio.sio_ctrl;
    t.func = g_dispatch.g_debug_current_func_addr;
    t.abort = mc_abort_count() != aborts_pre ? 1 : 0;
    // The countdown is wider than its trace field, so it is clamped rather than cut: 300 is stored
    // as 255, not as 44.
    t.irq_cd = static_cast<uint8_t>(std::clamp(g_sio.sio_irq_countdown, 0, 255));
    t.in_exc = static_cast<uint8_t>(psx_get_in_exception());
    t.ctr = counter_watch_byte();
    t.sr = memory_get_sr();
    t.slot0 = static_cast<uint8_t>(g_sio.mc_slots[0].state);
    t.slot1 = static_cast<uint8_t>(g_sio.mc_slots[1].state);
    g_sio.stats.sio_trace_idx = (g_sio.stats.sio_trace_idx + 1) % SIO_TRACE_CAPACITY;
    ++g_sio.stats.sio_trace_seq;
}

void shift_complete() {
    uint8_t b = g_sio.sio_shift_byte;
    // Sampled before processing, because the byte itself may take the card out of its data phase
    // and the counter below asks where it arrived.
    bool card_data = mc_in_data_phase();
    sio_process_byte(b);
    if (b == 0x01 && card_data) ++g_sio.stats.s_pace_pad_byte_processed_in_card_data;
    ++g_sio.stats.s_pace_shift_completes;
    g_sio.sio_shift_active = 0;
    annotate_pending_irq();
    // The pulse follows the byte by ACK_DELAY_CYCLES and carries the interrupt enable that was
    // latched when the byte was written, not the one in CTRL now.
    if (g_sio.sio_device_acked) {
        g_sio.sio_pending_ack = 1;
        g_sio.sio_ack_remaining = ACK_DELAY_CYCLES;
        g_sio.sio_pending_ack_irq_en = g_sio.sio_shift_ack_irq_en;
    }
    // The level shows only when the pulse arrives.
    g_sio.sio_stat &= static_cast<uint16_t>(~STAT_ACK_LEVEL);
    // The waiting byte starts its full wire time at once, without waiting for the pulse of the
    // byte before it, so a shift and an acknowledge can count down side by side.
    if (g_sio.sio_tx_buffered) {
        g_sio.sio_tx_buffered = 0;
        g_sio.sio_shift_byte = g_sio.sio_tx_buffer;
        g_sio.sio_shift_active = 1;
        g_sio.sio_shift_remaining = BYTE_CYCLES;
        g_sio.sio_shift_ack_irq_en = g_sio.sio_tx_buffer_ack_irq_en;
        ++g_sio.sio_bus_byte_index;
        g_sio.sio_stat |= STAT_RX_READY | STAT_TX_IDLE;
        ++g_sio.stats.s_pace_tx_buffer_promoted;
        if (g_sio.sio_bus_owner == OWNER_CARD) ++g_sio.stats.s_pace_tx_buffer_promoted_during_card;
    } else {
        // RX_READY is raised even if no device answered, so the guest can collect the 0xFF that
        // sio_answer_nobody left in the data register.
        g_sio.sio_stat |= STAT_TX_READY | STAT_RX_READY | STAT_TX_IDLE;
        // With a pulse still to come the timing flag must stay set, or sio_advance would skip the
        // walk and the acknowledge would never fire from there.
        if (!g_sio.sio_pending_ack) g_sio.g_sio_timing_active = 0;
    }
}

void ack_fire() {
    g_sio.sio_pending_ack = 0;
    g_sio.sio_stat |= STAT_ACK_LEVEL;
    // The level stays visible for two reads of the status register; sio_read counts them down and
    // then clears it.
    g_sio.sio_ack_visible_reads = 2;
    // Either enable is enough: the one latched with the byte, or CTRL at this moment if the guest
    // switched it on in between. The fire counter leaves out pulses that raise no interrupt.
    if (g_sio.sio_pending_ack_irq_en || (g_sio.sio_ctrl & CTRL_ACK_IRQ_ENABLE)) {
        g_sio.sio_stat |= STAT_IRQ;
        raise_irq7(IRQ_PATH_PACED);
        ++g_sio.stats.s_pace_ack_fires;
    }
    if (!g_sio.sio_shift_active && !g_sio.sio_tx_buffered) g_sio.g_sio_timing_active = 0;
}

// Advances in steps that end at the nearest event, so one long call gives the same order of events
// as many short ones. With n = 64 and 40 cycles left on a shift, the first step is 40, the shift
// completes, and the other 24 count against the acknowledge and any promoted byte.
void sio_pace_walk(int32_t n) {
    for (;;) {
        if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0) {
            shift_complete();
            continue;
        }
        if (g_sio.sio_pending_ack && g_sio.sio_ack_remaining <= 0) {
            ack_fire();
            continue;
        }
        // Tested after the due events, so something that reaches zero on the last cycle still
        // happens in this call. Cycles left over when nothing is in flight are discarded.
        if (n <= 0 || (!g_sio.sio_shift_active && !g_sio.sio_pending_ack)) break;
        // Countdowns at or below zero were dealt with above, so the step is at least 1 and the
        // loop always moves forward.
        int32_t step = n;
        if (g_sio.sio_shift_active) step = std::min(step, g_sio.sio_shift_remaining);
        if (g_sio.sio_pending_ack) step = std::min(step, g_sio.sio_ack_remaining);
        if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= step;
        if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= step;
        n -= step;
    }
}

// The countdown is in calls of sio_tick, not in cycles; register reads and writes step it too,
// through sio_tick(0). A countdown of 3 fires on the third call.
void polled_irq_step() {
    if (!g_sio.sio_irq_pending) return;
    if (--g_sio.sio_irq_countdown > 0) return;
    g_sio.sio_irq_countdown = 0;
    g_sio.sio_irq_pending = 0;
    g_sio.sio_stat |= STAT_TX_READY | STAT_TX_IDLE | STAT_ACK_LEVEL | STAT_IRQ;
    g_sio.sio_ack_visible_reads = 2;
    raise_irq7(IRQ_PATH_POLLED);
}

// The whole pacing state of a select period is dropped; the port looks idle again.
void drop_in_flight(bool keep_bus) {
    g_sio.sio_shift_active = 0;
    g_sio.sio_shift_ack_irq_en = 0;
    g_sio.sio_tx_buffered = 0;
    g_sio.sio_tx_buffer_ack_irq_en = 0;
    g_sio.sio_pending_ack = 0;
    g_sio.sio_pending_ack_irq_en = 0;
    // If SELECT stays on, the byte index carries on, so the next byte is not mistaken for the
    // first of a new period and the owner is kept.
    if (!keep_bus) {
        g_sio.sio_bus_owner = OWNER_NONE;
        g_sio.sio_bus_byte_index = 0;
    }
    g_sio.g_sio_timing_active = 0;
    // write_tx cleared these flags when the dropped byte started; without restoring them a guest
    // polling for a ready transmitter would wait for a completion that no longer comes.
    g_sio.sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
}

void write_ctrl(uint16_t v) {
    uint16_t old = g_sio.sio_ctrl;
    g_sio.sio_ctrl = v;
    // Acknowledging clears the port's own level and interrupt flags; I_STAT in the interrupt
    // controller is not touched here.
    if (v & CTRL_ACK) {
        g_sio.sio_stat &= static_cast<uint16_t>(~(STAT_ACK_LEVEL | STAT_IRQ));
        g_sio.sio_ack_visible_reads = 0;
    }
    if (v & CTRL_RESET) {
        // The card code is told first, while the active device and the pacing state still describe
        // the interrupted exchange.
        mc_on_ctrl_reset(v);
        g_sio.sio_stat = 0x0005;
        // CTRL ends up 0 whatever else the written value held, so a following write with SELECT
        // counts as a new rising edge. The edge tests below go on using `v` and `old`, not the
        // cleared register.
        g_sio.sio_mode = g_sio.sio_ctrl = g_sio.sio_baud = 0;
        pad_transfer_reset();
        g_sio.active_device = DEVICE_NONE;
        g_sio.sio_irq_pending = 0;
        g_sio.sio_irq_countdown = 0;
        clear_pacing();
    }
    if (!(old & CTRL_SELECT) && (v & CTRL_SELECT)) {
        g_sio.sio_bus_owner = OWNER_NONE;
        g_sio.sio_bus_byte_index = 0;
    }
    // Evaluated after the reset branch, so a write that resets the port finds nothing in flight.
    bool in_flight = g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack;
    if ((old & CTRL_TX_ENABLE) && !(v & CTRL_TX_ENABLE) && in_flight)
        drop_in_flight((v & CTRL_SELECT) != 0);
    if ((old & CTRL_SELECT) && !(v & CTRL_SELECT)) {
        // The card must hear of the falling edge before active_device is cleared, since the
        // argument says whether it was the device being dropped. After a reset in the same write
        // the argument is already false.
        mc_on_select_falling(g_sio.active_device == DEVICE_CARD);
        pad_transfer_reset();
        g_sio.active_device = DEVICE_NONE;
        drop_in_flight(false);
    }
}

void write_tx(uint8_t b) {
    g_sio.sio_tx_data = b;
    ++g_sio.stats.sio_tx_writes;
    g_sio.stats.sio_last_ctrl_on_tx = g_sio.sio_ctrl;
    if (b == 0x81 && (g_sio.sio_ctrl & CTRL_SELECT)) sio_card_handoff_arm();
    if (g_sio.stats.s_card_handoff_armed && (b == 0x52 || b == 0x53 || b == 0x57 || b == 0x81))
        sio_card_handoff_record(HANDOFF_TX, b);
    // With the transmitter off the byte is counted and kept in sio_tx_data, but never goes on the
    // wire and gets no answer.
    if (!(g_sio.sio_ctrl & CTRL_TX_ENABLE)) {
        ++g_sio.stats.sio_tx_gated;
        return;
    }
    // An active card excludes this path even for 0x01; such a byte goes through the paced path,
    // and sio_process_byte decides there whether the pad gets it.
    bool to_pad =
        g_sio.active_device != DEVICE_CARD &&
        (b == 0x01 || g_sio.active_device == DEVICE_PAD || g_sio.sio_bus_owner == OWNER_PAD);
    // In this mode the pad's answer is in the data register as soon as the write returns, with no
    // wire time; just the acknowledge with its interrupt is delayed.
    if (pad_sync_mode() && to_pad) {
        uint32_t device = g_sio.active_device;
        uint16_t stat_pre = g_sio.sio_stat;
        // clear_pacing zeroes the index and also drops a pulse still pending from the previous
        // byte, so the index is saved here and put back one higher.
        uint32_t index = g_sio.sio_bus_byte_index;
        clear_pacing();
        g_sio.sio_bus_owner = OWNER_PAD;
        g_sio.sio_bus_byte_index = index + 1;
        sio_process_byte(b);
        bool acked = g_sio.sio_device_acked;
        bool irq_en = (g_sio.sio_ctrl & CTRL_ACK_IRQ_ENABLE) != 0;
        if (acked && irq_en) {
            g_sio.sio_stat &=
                static_cast<uint16_t>(~(STAT_TX_READY | STAT_TX_IDLE | STAT_ACK_LEVEL));
            g_sio.sio_pending_ack = 1;
            g_sio.sio_ack_remaining = SYNC_ACK_CYCLES;
            g_sio.sio_pending_ack_irq_en = 1;
            // The delayed pulse uses the same walk as paced bytes, and sio_advance and
            // sio_cycles_to_irq consider it only while this flag is set.
            g_sio.g_sio_timing_active = 1;
            event_ring_record_aux(EVENT_ENQ, EVENT_DETAIL_SIO, SYNC_ACK_CYCLES);
            annotate_pending_irq();
        } else {
            g_sio.sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
        }
        sio_card_arm_audit_record(device, g_sio.sio_ctrl, stat_pre, g_sio.sio_stat, acked ? 1 : 0,
                                  g_sio.sio_irq_countdown);
        return;
    }
    if (g_sio.sio_bus_byte_index == 0)
        g_sio.sio_bus_owner = b == 0x81 ? OWNER_CARD : b == 0x01 ? OWNER_PAD : OWNER_OTHER;
    ++g_sio.sio_bus_byte_index;
    // Latched with the byte, so clearing the enable before the byte completes does not take its
    // interrupt away.
    int32_t irq_en = (g_sio.sio_ctrl & CTRL_ACK_IRQ_ENABLE) ? 1 : 0;
    // One byte shifts and one can wait. Of three quick writes the first starts its wire time, the
    // second is buffered, and the third is lost and merely counted, though it still advances the
    // byte index.
    if (!g_sio.sio_shift_active) {
        g_sio.sio_shift_byte = b;
        g_sio.sio_shift_active = 1;
        g_sio.sio_shift_remaining = BYTE_CYCLES;
        g_sio.sio_shift_ack_irq_en = irq_en;
        g_sio.sio_stat &= static_cast<uint16_t>(~(STAT_TX_READY | STAT_TX_IDLE));
        g_sio.g_sio_timing_active = 1;
    } else if (!g_sio.sio_tx_buffered) {
        g_sio.sio_tx_buffer = b;
        g_sio.sio_tx_buffered = 1;
        g_sio.sio_tx_buffer_ack_irq_en = irq_en;
        g_sio.sio_stat &= static_cast<uint16_t>(~STAT_TX_IDLE);
        ++g_sio.stats.s_pace_tx_writes_buffered;
    } else {
        ++g_sio.stats.s_pace_tx_writes_dropped_busy;
    }
}

uint32_t register_of(uint32_t address) {
    uint32_t off = address - SIO_BASE;
    // Rotates the offset right by one, so an odd offset puts its low bit on top and matches no
    // register: offset 10 gives 5, offset 5 gives 0x80000002 and falls to the default case.
    return (off >> 1) | (off << 31);
}

// Whether the next access to the port is the one that lets the debug server in.
bool debug_poll_turn_next() {
    return (g_sio.stats.sio_debug_poll_counter + 1) % DEBUG_POLL_EVERY == 0;
}

void count_access() {
    // Decided before the counter moves, because the test looks one access ahead; with the counter
    // at 1023 this access is the one that polls.
    const bool turn = debug_poll_turn_next();
    ++g_sio.stats.sio_debug_poll_counter;
    if (turn) debug_server_hooks().poll();
}

} // namespace

// How a device hands back its byte. The acknowledge level set here is provisional: shift_complete
// takes it down until the pulse arrives.
void sio_answer(uint8_t rx, bool ack) {
    g_sio.sio_rx_data = rx;
    g_sio.sio_stat |= STAT_TX_READY | STAT_RX_READY | STAT_TX_IDLE;
    if (ack) g_sio.sio_stat |= STAT_ACK_LEVEL;
    g_sio.sio_device_acked = ack;
}

void sio_answer_nobody() {
    g_sio.sio_rx_data = 0xFF;
    g_sio.sio_stat |= STAT_TX_READY | STAT_TX_IDLE;
    g_sio.sio_device_acked = false;
}

void sio_card_handoff_arm() {
    // Stays armed across sio_init, which carries the statistics over.
    g_sio.stats.s_card_handoff_armed = 1;
}

void sio_card_handoff_record(uint8_t kind, uint8_t byte) {
    SioCardHandoffEntry& e = g_sio.process.s_card_handoff[g_sio.stats.s_card_handoff_idx];
    e.kind = kind;
    e.byte = byte;
    e.imask = static_cast<uint16_t>(i_mask & 0x7FF);
    e.store_pc = g_debug_last_store_pc;
    e.func = g_dispatch.g_debug_current_func_addr;
    e.ctrl = g_sio.sio_ctrl;
    e.stat = g_sio.sio_stat;
    e.mc_state = g_sio.mc_live.state;
    e.cycle = psx_get_cycle_count();
    g_sio.stats.s_card_handoff_idx =
        (g_sio.stats.s_card_handoff_idx + 1) % SIO_CARD_HANDOFF_CAPACITY;
    // The count stops at the capacity while the index keeps wrapping. Below 256 entries the oldest
    // is at 0; once full, it is at the write index.
    if (g_sio.stats.s_card_handoff_count < SIO_CARD_HANDOFF_CAPACITY)
        ++g_sio.stats.s_card_handoff_count;
}

} // namespace sio

using namespace sio;

void sio_init() {
    psx_devices_distance_forget(); // the wire time ends
    // The card's last command fields and socket, and the numbering of pad histories, run on
    // across power-on; everything else starts from its power-on value.
    const McContext live = g_sio.mc_live;
    const uint32_t slot = g_sio.mc_slot;
    const uint32_t history_generation = g_sio.pad_input_history.generation;
    // The statistics and the ring pointers are copied out before the state is overwritten; without
    // the second copy the tables allocated at start-up would be lost.
    SioStats stats = g_sio.stats;
    SioProcess process = g_sio.process;
    g_sio = SioState{};
    g_sio.stats = stats;
    g_sio.process = process;
    g_sio.mc_live = live;
    // The old command fields are kept, but state 0 means that no card exchange is in progress
    // after power-on.
    g_sio.mc_live.state = 0;
    g_sio.mc_slot = slot;
    g_sio.pad_input_history.generation = history_generation;
    // Runs after the generation is restored, so that the numbering goes on from the old value
    // instead of starting over.
    pad_history_reset();
}

void sio_stats_clear() {
    // Resets positions and counts but not the ring contents, so old entries remain in memory and
    // readers must go by the returned sequence and index.
    g_sio.stats = SioStats{};
    card_read_summary_reset();
    card_data_writes_reset();
}

uint32_t sio_read(uint32_t address) {
    count_access();
    // Passes no wire time, but steps the polled countdown, so a guest loop that polls the port
    // brings that interrupt nearer.
    sio_tick(0);
    switch (register_of(address)) {
    case REG_DATA:
        // Only the ready flag goes; the byte stays in the register, and a second read returns it
        // again until another answer replaces it.
        g_sio.sio_stat &= static_cast<uint16_t>(~STAT_RX_READY);
        if (g_sio.active_device == DEVICE_CARD && mc_in_data_phase())
            card_data_writes_arm(g_sio.sio_rx_data, static_cast<uint16_t>(g_sio.mc_live.state),
                                 static_cast<uint8_t>(g_sio.mc_live.data_idx),
                                 static_cast<uint8_t>(g_sio.mc_slot));
        return g_sio.sio_rx_data;
    case REG_STAT: {
        // Taken before the level is dropped, so with two visible reads the first and second both
        // show it and the third does not.
        uint32_t v = g_sio.sio_stat;
        if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0)
            g_sio.sio_stat &= static_cast<uint16_t>(~STAT_ACK_LEVEL);
        return v;
    }
    case REG_MODE:
        return g_sio.sio_mode;
    case REG_CTRL:
        return g_sio.sio_ctrl;
    case REG_BAUD:
        return g_sio.sio_baud;
    default:
        return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    psx_devices_distance_forget(); // a byte may go on the wire or be dropped
    count_access();
    debug_server_hooks().log_sio_write(address, value, 4);
    switch (register_of(address)) {
    case REG_DATA:
        write_tx(static_cast<uint8_t>(value));
        break;
    case REG_MODE:
        g_sio.sio_mode = static_cast<uint16_t>(value);
        break;
    case REG_CTRL:
        write_ctrl(static_cast<uint16_t>(value));
        break;
    case REG_BAUD:
        g_sio.sio_baud = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
    // Steps the polled interrupt after the write has taken effect, so a reset in this write
    // cancels it before it can fire.
    sio_tick(0);
}

void sio_tick(int32_t cycles) {
    if (cycles > 0) sio_pace_walk(cycles);
    polled_irq_step();
}

// Unlike sio_tick this leaves the polled countdown alone and returns early when nothing is in
// flight. Calls with zero cycles are not counted.
void sio_advance(int32_t cycles) {
    if (cycles == 0) return;
    ++g_sio.stats.s_sio_advance_called;
    if (!g_sio.g_sio_timing_active) return;
    ++g_sio.stats.s_sio_advance_with_work;
    sio_pace_walk(cycles);
}

void sio_tick_quantum() {
    sio_tick(PACE_QUANTUM);
}

uint32_t sio_cycles_to_irq(uint32_t i_mask_value) {
    if (!(i_mask_value & SIO_IRQ_BIT)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    if (g_sio.sio_irq_pending && g_sio.sio_irq_countdown > 0)
        best = std::min(best, static_cast<uint32_t>(g_sio.sio_irq_countdown));
    if (g_sio.g_sio_timing_active && g_sio.sio_pending_ack && g_sio.sio_ack_remaining > 0)
        best = std::min(best, static_cast<uint32_t>(g_sio.sio_ack_remaining));
    // The end of a shift raises no interrupt itself, but it starts the acknowledge that does, so
    // it has to be a deadline too. With 30 cycles of shift and 50 of acknowledge left, the result
    // is 30.
    if (g_sio.g_sio_timing_active && g_sio.sio_shift_active && g_sio.sio_shift_remaining > 0)
        best = std::min(best, static_cast<uint32_t>(g_sio.sio_shift_remaining));
    return best;
}

bool sio_status_read_is_quiet() {
    return !g_sio.sio_irq_pending && !debug_poll_turn_next();
}

uint64_t sio_status_reads_alike() {
    if (g_sio.sio_irq_pending || g_sio.sio_ack_visible_reads > 0) return 0;
    // Stops one short of the debug server's turn: with the counter at 1000 there are 23 such
    // reads, up to 1023, and the next one polls.
    return DEBUG_POLL_EVERY - 1 - g_sio.stats.sio_debug_poll_counter % DEBUG_POLL_EVERY;
}

void sio_status_reads_repeat(uint64_t n) {
    // Each counts one access of the port, short of the debug server's turn; the polled interrupt
    // and the acknowledge level's reads do not run.
    g_sio.stats.sio_debug_poll_counter += static_cast<uint32_t>(n);
}

int sio_card_protocol_active() {
    // The saved state of both slots counts as well as the live one, so an exchange set aside while
    // the pad is served still reads as active.
    return (g_sio.mc_live.state != 0 || g_sio.mc_slots[0].state != 0 ||
            g_sio.mc_slots[1].state != 0)
               ? 1
               : 0;
}

int sio_hold_present_for_card() {
    if (!sio_card_protocol_active()) {
        g_sio.s_hold_watching = false;
        return 0;
    }
    uint64_t now = psx_get_cycle_count();
    // Progress is measured by the trace sequence, so any processed byte, pad bytes included,
    // restarts the hold. Once it runs out the answer stays 0 until another byte is processed or
    // the exchange ends.
    if (!g_sio.s_hold_watching || g_sio.s_hold_seq != g_sio.stats.sio_trace_seq) {
        g_sio.s_hold_watching = true;
        g_sio.s_hold_seq = g_sio.stats.sio_trace_seq;
        g_sio.s_hold_cycle = now;
        return 1;
    }
    return now - g_sio.s_hold_cycle < PRESENT_HOLD_CYCLES ? 1 : 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!g_sio.stats.s_card_handoff_armed) return;
    // Only a change of bit 7 is recorded; a mask write that leaves it as it was adds no entry.
    bool was = (old_mask & SIO_IRQ_BIT) != 0;
    bool now = (new_mask & SIO_IRQ_BIT) != 0;
    if (!was && now) sio_card_handoff_record(HANDOFF_B7_SET, 0);
    if (was && !now) sio_card_handoff_record(HANDOFF_B7_CLEAR, 0);
}

// Hands out the live ring without copying, and either pointer may be null. The result is the
// number of bytes traced since the last clear, not the number still held.
uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* write_index) {
    if (ring != nullptr) *ring = g_sio.process.s_trace;
    if (write_index != nullptr) *write_index = g_sio.stats.sio_trace_idx;
    return g_sio.stats.sio_trace_seq;
}

uint32_t sio_get_seq() {
    return g_sio.stats.sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* write_index) {
    if (ring != nullptr) *ring = g_sio.process.s_irq_ring;
    if (write_index != nullptr) *write_index = g_sio.stats.sio_irq_idx;
    return g_sio.stats.sio_irq_seq;
}

const SioCardHandoffEntry* sio_get_card_handoff(uint32_t* write_index, uint32_t* count) {
    if (write_index != nullptr) *write_index = g_sio.stats.s_card_handoff_idx;
    if (count != nullptr) *count = g_sio.stats.s_card_handoff_count;
    return g_sio.process.s_card_handoff;
}

uint32_t sio_card_handoff_cap() {
    return SIO_CARD_HANDOFF_CAPACITY;
}

int sio_card_handoff_armed() {
    return g_sio.stats.s_card_handoff_armed;
}

void sio_get_freeze_diag(int* polled_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active) {
    if (polled_pending != nullptr) *polled_pending = g_sio.sio_irq_pending;
    if (countdown != nullptr) *countdown = g_sio.sio_irq_countdown;
    if (stat != nullptr) *stat = g_sio.sio_stat;
    if (ctrl != nullptr) *ctrl = g_sio.sio_ctrl;
    if (card_active != nullptr) *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(SioPaceState* out) {
    if (out == nullptr) return;
    out->model = 1;
    out->quantum_cycles = PACE_QUANTUM;
    out->shift_active = g_sio.sio_shift_active;
    out->shift_remaining = g_sio.sio_shift_remaining;
    out->tx_buffered = g_sio.sio_tx_buffered;
    out->ack_active = g_sio.sio_pending_ack;
    out->ack_remaining = g_sio.sio_ack_remaining;
    out->bus_owner = g_sio.sio_bus_owner;
    out->bus_byte_index = g_sio.sio_bus_byte_index;
    out->tx_writes_buffered = g_sio.stats.s_pace_tx_writes_buffered;
    out->tx_writes_dropped_busy = g_sio.stats.s_pace_tx_writes_dropped_busy;
    // write_tx drops a byte only when both the shifter and the buffer are taken, never for its
    // device, so this figure is constant.
    out->tx_writes_dropped_cross_device = 0;
    out->buffer_promoted = g_sio.stats.s_pace_tx_buffer_promoted;
    out->buffer_promoted_during_card = g_sio.stats.s_pace_tx_buffer_promoted_during_card;
    out->pad_bytes_in_card_data = g_sio.stats.s_pace_pad_byte_processed_in_card_data;
    out->pad_bytes_cross_device_during_card = 0;
}

void sio_get_burst_stats(SioBurstStats* out) {
    // No burst figures are collected, so the caller gets a value-initialised structure.
    if (out != nullptr) *out = SioBurstStats{};
}

uint64_t sio_get_advance_called() {
    return g_sio.stats.s_sio_advance_called;
}
uint64_t sio_get_advance_with_work() {
    return g_sio.stats.s_sio_advance_with_work;
}
// Unlike sio_read, this counts no access, steps no interrupt and uses up none of the acknowledge
// level's visible reads, so diagnostics can call it without disturbing the guest.
uint16_t sio_peek_stat() {
    return g_sio.sio_stat;
}
uint16_t sio_peek_ctrl() {
    return g_sio.sio_ctrl;
}
// Leaves RX_READY set, so the guest still sees the byte as unread.
uint8_t sio_peek_rx_data() {
    return g_sio.sio_rx_data;
}
int32_t sio_peek_ack_visible_reads() {
    return g_sio.sio_ack_visible_reads;
}
// Counts each write to the data register, including those held back by the transmit enable or lost
// because the port was busy.
uint32_t sio_get_tx_writes() {
    return g_sio.stats.sio_tx_writes;
}
uint32_t sio_get_tx_gated() {
    return g_sio.stats.sio_tx_gated;
}
uint16_t sio_get_last_ctrl_on_tx() {
    return g_sio.stats.sio_last_ctrl_on_tx;
}
int32_t sio_get_timing_active() {
    return g_sio.g_sio_timing_active;
}
