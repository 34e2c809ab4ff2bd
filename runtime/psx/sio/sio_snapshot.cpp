// The section is packed little-endian. One emitter serves size and write; the reader parses the
// whole section into a record and checks every value that indexes a buffer or picks a device
// before it applies anything, so a damaged section leaves the port as it was.
#include "psx/sio/sio_snapshot.h"

#include "psx/core/psx_cycle_accounting.h"
#include "psx/sio/sio_internal.h"

#include <cstring>

using namespace sio;

namespace {

constexpr size_t LEN_FULL = 549;
constexpr size_t LEN_NO_DEVICE = 547;
constexpr size_t LEN_NO_JOGCON = 545;
constexpr size_t LEN_BASE = 537;
constexpr uint32_t SECTION_ENDS[5] = {10, 34, 471, 529, 549};

// Writes little-endian fields; with a null buffer it only counts.
struct Emitter {
    uint8_t* out;
    size_t pos = 0;
    void bytes(const void* p, size_t n) {
        if (out != nullptr) std::memcpy(out + pos, p, n);
        pos += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void context(const McContext& c) {
        u32(c.state);
        u8(c.cmd);
        u16(c.sector);
        u8(c.msb);
        u8(c.lsb);
        bytes(c.data, sizeof(c.data));
        u32(c.data_idx);
        u8(c.checksum);
        u8(c.flag);
    }
};

struct Reader {
    const uint8_t* in;
    size_t pos = 0;
    void bytes(void* p, size_t n) {
        std::memcpy(p, in + pos, n);
        pos += n;
    }
    uint8_t u8() { return in[pos++]; }
    uint16_t u16() {
        uint16_t v = static_cast<uint16_t>(in[pos] | (in[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t v = static_cast<uint32_t>(in[pos]) | (static_cast<uint32_t>(in[pos + 1]) << 8) |
                     (static_cast<uint32_t>(in[pos + 2]) << 16) |
                     (static_cast<uint32_t>(in[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    void context(McContext& c) {
        c.state = u32();
        c.cmd = u8();
        c.sector = u16();
        c.msb = u8();
        c.lsb = u8();
        bytes(c.data, sizeof(c.data));
        c.data_idx = u32();
        c.checksum = u8();
        c.flag = u8();
    }
};

struct Section {
    uint8_t tx, rx;
    uint16_t stat, mode, ctrl, baud;
    uint8_t pad_mode, pad_conn;
    uint32_t pad_state, selected_slot;
    uint8_t response[8];
    uint8_t response_len, response_idx, current_cmd, in_config;
    uint16_t type_req;
    uint32_t mc_slot;
    McContext live;
    McContext ctx[2];
    uint32_t active_device, timing_active, shift_active;
    uint8_t shift_byte;
    uint32_t shift_remaining, tx_buffered;
    uint8_t tx_buffer;
    uint32_t shift_irq_en, buffer_irq_en, pending_ack, ack_remaining, pending_ack_irq_en;
    uint32_t bus_owner, bus_byte_index, irq_pending, irq_countdown, ack_visible_reads;
    uint8_t irq_source, irq_slot, irq_delay, irq_mc_state;
    uint32_t irq_byte_seq;
    uint8_t rumble_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t rumble_small = 0, rumble_large = 0;
    uint8_t jog_steering = 0, jog_command = 0;
    uint8_t lock = 0, analog_device = 0;
};

void emit(Emitter& e) {
    e.u8(g_sio.sio_tx_data);
    e.u8(g_sio.sio_rx_data);
    e.u16(g_sio.sio_stat);
    e.u16(g_sio.sio_mode);
    e.u16(g_sio.sio_ctrl);
    e.u16(g_sio.sio_baud);
    e.u8(g_sio.pad_analog);
    e.u8(g_sio.pad_connected);
    e.u32(g_sio.pad_state);
    e.u32(g_sio.selected_slot);
    e.bytes(g_sio.pad_response, 8);
    e.u8(g_sio.pad_response_len);
    e.u8(g_sio.pad_response_idx);
    e.u8(g_sio.pad_current_cmd);
    e.u8(g_sio.pad_in_config);
    e.u16(static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(g_sio.pad_type_req))));
    e.u32(g_sio.mc_live.state);
    e.u32(g_sio.mc_slot);
    e.u8(g_sio.mc_live.cmd);
    e.u16(g_sio.mc_live.sector);
    e.u8(g_sio.mc_live.msb);
    e.u8(g_sio.mc_live.lsb);
    e.bytes(g_sio.mc_live.data, sizeof(g_sio.mc_live.data));
    e.u32(g_sio.mc_live.data_idx);
    e.u8(g_sio.mc_live.checksum);
    e.u8(g_sio.mc_live.flag);
    e.context(g_sio.mc_slots[0]);
    e.context(g_sio.mc_slots[1]);
    e.u32(g_sio.active_device);
    e.u32(static_cast<uint32_t>(g_sio.g_sio_timing_active));
    e.u32(static_cast<uint32_t>(g_sio.sio_shift_active));
    e.u8(g_sio.sio_shift_byte);
    e.u32(static_cast<uint32_t>(g_sio.sio_shift_remaining));
    e.u32(static_cast<uint32_t>(g_sio.sio_tx_buffered));
    e.u8(g_sio.sio_tx_buffer);
    e.u32(static_cast<uint32_t>(g_sio.sio_shift_ack_irq_en));
    e.u32(static_cast<uint32_t>(g_sio.sio_tx_buffer_ack_irq_en));
    e.u32(static_cast<uint32_t>(g_sio.sio_pending_ack));
    e.u32(static_cast<uint32_t>(g_sio.sio_ack_remaining));
    e.u32(static_cast<uint32_t>(g_sio.sio_pending_ack_irq_en));
    e.u32(g_sio.sio_bus_owner);
    e.u32(g_sio.sio_bus_byte_index);
    e.u32(static_cast<uint32_t>(g_sio.sio_irq_pending));
    e.u32(static_cast<uint32_t>(g_sio.sio_irq_countdown));
    e.u32(static_cast<uint32_t>(g_sio.sio_ack_visible_reads));
    e.u8(g_sio.sio_irq_pending_source);
    e.u8(g_sio.sio_irq_pending_slot);
    e.u8(g_sio.sio_irq_pending_delay);
    e.u8(g_sio.sio_irq_pending_mc_state);
    e.u32(g_sio.sio_irq_pending_byte_seq);
    e.bytes(g_sio.pad_rumble_map, 6);
    e.u8(g_sio.pad_rumble_small);
    e.u8(g_sio.pad_rumble_large);
    e.u8(static_cast<uint8_t>(g_sio.pad_jogcon_last_steering));
    e.u8(g_sio.pad_jogcon_motor_command);
    e.u8(g_sio.analog_mode_locked);
    e.u8(g_sio.pad_analog_device);
}

bool accepted_length(size_t n) {
    return n == LEN_FULL || n == LEN_NO_DEVICE || n == LEN_NO_JOGCON || n == LEN_BASE;
}

bool context_ok(const McContext& c) {
    return c.state <= MC_STATE_MAX && c.data_idx <= 128;
}

// Parses and range-checks a section of an accepted length.
bool parse(const uint8_t* data, size_t length, Section& s) {
    if (data == nullptr || !accepted_length(length)) return false;
    Reader r{data};
    s.tx = r.u8();
    s.rx = r.u8();
    s.stat = r.u16();
    s.mode = r.u16();
    s.ctrl = r.u16();
    s.baud = r.u16();
    s.pad_mode = r.u8();
    s.pad_conn = r.u8();
    s.pad_state = r.u32();
    s.selected_slot = r.u32();
    r.bytes(s.response, 8);
    s.response_len = r.u8();
    s.response_idx = r.u8();
    s.current_cmd = r.u8();
    s.in_config = r.u8();
    s.type_req = r.u16();
    s.live = McContext{};
    s.live.state = r.u32();
    s.mc_slot = r.u32();
    s.live.cmd = r.u8();
    s.live.sector = r.u16();
    s.live.msb = r.u8();
    s.live.lsb = r.u8();
    r.bytes(s.live.data, sizeof(s.live.data));
    s.live.data_idx = r.u32();
    s.live.checksum = r.u8();
    s.live.flag = r.u8();
    r.context(s.ctx[0]);
    r.context(s.ctx[1]);
    s.active_device = r.u32();
    s.timing_active = r.u32();
    s.shift_active = r.u32();
    s.shift_byte = r.u8();
    s.shift_remaining = r.u32();
    s.tx_buffered = r.u32();
    s.tx_buffer = r.u8();
    s.shift_irq_en = r.u32();
    s.buffer_irq_en = r.u32();
    s.pending_ack = r.u32();
    s.ack_remaining = r.u32();
    s.pending_ack_irq_en = r.u32();
    s.bus_owner = r.u32();
    s.bus_byte_index = r.u32();
    s.irq_pending = r.u32();
    s.irq_countdown = r.u32();
    s.ack_visible_reads = r.u32();
    s.irq_source = r.u8();
    s.irq_slot = r.u8();
    s.irq_delay = r.u8();
    s.irq_mc_state = r.u8();
    s.irq_byte_seq = r.u32();
    if (length >= LEN_NO_JOGCON) {
        r.bytes(s.rumble_map, 6);
        s.rumble_small = r.u8();
        s.rumble_large = r.u8();
    }
    if (length >= LEN_NO_DEVICE) {
        s.jog_steering = r.u8();
        s.jog_command = r.u8();
    }
    if (length >= LEN_FULL) {
        s.lock = r.u8() != 0 ? 1 : 0;
        s.analog_device = r.u8();
    }
    // Values that index the port's buffers or pick a device or context.
    return context_ok(s.live) && context_ok(s.ctx[0]) && context_ok(s.ctx[1]) && s.mc_slot <= 1 &&
           s.active_device <= DEVICE_CARD && s.bus_owner <= 3 && s.pad_state <= 2 &&
           s.response_idx <= 8;
}

} // namespace

size_t sio_snapshot_bytes() {
    Emitter e{nullptr};
    emit(e);
    return e.pos;
}

void sio_snapshot_write(uint8_t* buffer) {
    Emitter e{buffer};
    emit(e);
}

int sio_snapshot_validate(const uint8_t* data, size_t length) {
    Section s;
    return parse(data, length, s) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, size_t length) {
    Section s;
    if (!parse(data, length, s)) return 0;
    if (!g_psx_render_pass_active) pad_history_reset();
    g_sio.sio_tx_data = s.tx;
    g_sio.sio_rx_data = s.rx;
    g_sio.sio_stat = s.stat;
    g_sio.sio_mode = s.mode;
    g_sio.sio_ctrl = s.ctrl;
    g_sio.sio_baud = s.baud;
    g_sio.pad_analog = s.pad_mode;
    g_sio.pad_connected = s.pad_conn;
    std::memcpy(g_sio.pad_response, s.response, 8);
    g_sio.pad_response_len = s.response_len;
    g_sio.pad_response_idx = s.response_idx;
    g_sio.pad_current_cmd = s.current_cmd;
    g_sio.pad_in_config = s.in_config;
    g_sio.pad_state = s.pad_state;
    g_sio.selected_slot = s.selected_slot;
    g_sio.pad_active_logical = s.selected_slot <= 1 ? static_cast<int32_t>(s.selected_slot) : -1;
    if (g_sio.pad_response_len >= 9) pad_transfer_reset();
    g_sio.pad_type_req = static_cast<uint8_t>(s.type_req);
    g_sio.mc_live = s.live;
    g_sio.mc_slot = s.mc_slot;
    g_sio.mc_slots[0] = s.ctx[0];
    g_sio.mc_slots[1] = s.ctx[1];
    g_sio.active_device = s.active_device;
    g_sio.g_sio_timing_active = static_cast<int32_t>(s.timing_active);
    g_sio.sio_shift_active = static_cast<int32_t>(s.shift_active);
    g_sio.sio_shift_byte = s.shift_byte;
    g_sio.sio_shift_remaining = static_cast<int32_t>(s.shift_remaining);
    g_sio.sio_tx_buffered = static_cast<int32_t>(s.tx_buffered);
    g_sio.sio_tx_buffer = s.tx_buffer;
    g_sio.sio_shift_ack_irq_en = static_cast<int32_t>(s.shift_irq_en);
    g_sio.sio_tx_buffer_ack_irq_en = static_cast<int32_t>(s.buffer_irq_en);
    g_sio.sio_pending_ack = static_cast<int32_t>(s.pending_ack);
    g_sio.sio_ack_remaining = static_cast<int32_t>(s.ack_remaining);
    g_sio.sio_pending_ack_irq_en = static_cast<int32_t>(s.pending_ack_irq_en);
    g_sio.sio_bus_owner = s.bus_owner;
    g_sio.sio_bus_byte_index = s.bus_byte_index;
    g_sio.sio_irq_pending = static_cast<int32_t>(s.irq_pending);
    g_sio.sio_irq_countdown = static_cast<int32_t>(s.irq_countdown);
    g_sio.sio_ack_visible_reads = static_cast<int32_t>(s.ack_visible_reads);
    g_sio.sio_irq_pending_source = s.irq_source;
    g_sio.sio_irq_pending_slot = s.irq_slot;
    g_sio.sio_irq_pending_delay = s.irq_delay;
    g_sio.sio_irq_pending_mc_state = s.irq_mc_state;
    g_sio.sio_irq_pending_byte_seq = s.irq_byte_seq;
    g_sio.stats.sio_trace_seq = s.irq_byte_seq;
    std::memcpy(g_sio.pad_rumble_map, s.rumble_map, 6);
    g_sio.pad_rumble_small = s.rumble_small;
    g_sio.pad_rumble_large = s.rumble_large;
    g_sio.pad_jogcon_last_steering = static_cast<int8_t>(s.jog_steering);
    g_sio.pad_jogcon_motor_command = s.jog_command;
    if (length < LEN_NO_DEVICE) g_sio.pad_jogcon_motor_strength = 0;
    if (length == LEN_FULL) {
        g_sio.analog_mode_locked = s.lock;
        g_sio.pad_analog_device = s.analog_device == 2 ? 2 : 1;
    } else {
        g_sio.analog_mode_locked = 0;
        g_sio.pad_analog_device = g_sio.pad_analog == 2 ? 2 : 1;
    }
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    std::memcpy(out, SECTION_ENDS, sizeof(SECTION_ENDS));
}
