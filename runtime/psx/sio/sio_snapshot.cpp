// The section is packed little-endian. One field walk serves size, write and read, so they cannot
// disagree. The reader walks the section into a copy of the port and checks every value that
// indexes a buffer or picks a device before it commits the copy, so a damaged section leaves the
// port as it was.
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
// Motor map of layouts that predate it: byte 0 drives the small motor, byte 1 the large one.
constexpr uint8_t LEGACY_RUMBLE_MAP[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t PAD_RESPONSE_STORED = 8;
constexpr uint32_t MC_DATA_BYTES = sizeof(McContext::data);
constexpr uint32_t BUS_OWNER_MAX = 3;
constexpr uint32_t PAD_STATE_MAX = 2;

// The section's fields in stored order. Each tier of the older layouts ends where `v.tier` says
// the section stops.
template <class V> void walk_fields(V& v, SioState& s) {
    v.u8(s.sio_tx_data), v.u8(s.sio_rx_data);
    v.u16(s.sio_stat), v.u16(s.sio_mode), v.u16(s.sio_ctrl), v.u16(s.sio_baud);
    v.u8(s.pad_analog), v.u8(s.pad_connected), v.u32(s.pad_state), v.u32(s.selected_slot);
    v.bytes(s.pad_response, PAD_RESPONSE_STORED);
    v.u8(s.pad_response_len), v.u8(s.pad_response_idx), v.u8(s.pad_current_cmd);
    v.u8(s.pad_in_config), v.type_request(s.pad_type_req);
    // The live card state with the socket between its state and the rest.
    v.u32(s.mc_live.state), v.u32(s.mc_slot), v.u8(s.mc_live.cmd), v.u16(s.mc_live.sector);
    v.u8(s.mc_live.msb), v.u8(s.mc_live.lsb), v.bytes(s.mc_live.data, MC_DATA_BYTES);
    v.u32(s.mc_live.data_idx), v.u8(s.mc_live.checksum), v.u8(s.mc_live.flag);
    for (McContext& c : s.mc_slots) {
        v.u32(c.state), v.u8(c.cmd), v.u16(c.sector), v.u8(c.msb), v.u8(c.lsb);
        v.bytes(c.data, MC_DATA_BYTES), v.u32(c.data_idx), v.u8(c.checksum), v.u8(c.flag);
    }
    v.u32(s.active_device), v.i32(s.g_sio_timing_active), v.i32(s.sio_shift_active);
    v.u8(s.sio_shift_byte), v.i32(s.sio_shift_remaining), v.i32(s.sio_tx_buffered);
    v.u8(s.sio_tx_buffer), v.i32(s.sio_shift_ack_irq_en), v.i32(s.sio_tx_buffer_ack_irq_en);
    v.i32(s.sio_pending_ack), v.i32(s.sio_ack_remaining), v.i32(s.sio_pending_ack_irq_en);
    v.u32(s.sio_bus_owner), v.u32(s.sio_bus_byte_index), v.i32(s.sio_irq_pending);
    v.i32(s.sio_irq_countdown), v.i32(s.sio_ack_visible_reads);
    v.u8(s.sio_irq_pending_source), v.u8(s.sio_irq_pending_slot), v.u8(s.sio_irq_pending_delay);
    v.u8(s.sio_irq_pending_mc_state), v.u32(s.sio_irq_pending_byte_seq);
    if (!v.tier(LEN_NO_JOGCON)) return;
    v.bytes(s.pad_rumble_map, sizeof(s.pad_rumble_map));
    v.u8(s.pad_rumble_small), v.u8(s.pad_rumble_large);
    if (!v.tier(LEN_NO_DEVICE)) return;
    v.i8(s.pad_jogcon_last_steering), v.u8(s.pad_jogcon_motor_command);
    if (!v.tier(LEN_FULL)) return;
    v.u8(s.analog_mode_locked), v.u8(s.pad_analog_device);
}

// Writes little-endian fields; with a null buffer it only counts.
struct Emitter {
    uint8_t* out;
    size_t pos = 0;
    void bytes(const void* p, size_t n) {
        if (out != nullptr) std::memcpy(out + pos, p, n);
        pos += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void u16(uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes(b, 2);
    }
    void u32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // Stored sign-extended: 0xFFFF none, 0xFFFE toggle.
    void type_request(uint8_t v) {
        u16(static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(v))));
    }
    bool tier(size_t) const { return true; }
};

// Reads a section of an accepted length into the fields.
struct Reader {
    const uint8_t* in;
    size_t length;
    size_t pos = 0;
    void bytes(void* p, size_t n) {
        std::memcpy(p, in + pos, n);
        pos += n;
    }
    void u8(uint8_t& v) { v = in[pos++]; }
    void i8(int8_t& v) { v = static_cast<int8_t>(in[pos++]); }
    void u16(uint16_t& v) {
        v = static_cast<uint16_t>(in[pos] | (in[pos + 1] << 8));
        pos += 2;
    }
    void u32(uint32_t& v) {
        v = static_cast<uint32_t>(in[pos]) | (static_cast<uint32_t>(in[pos + 1]) << 8) |
            (static_cast<uint32_t>(in[pos + 2]) << 16) | (static_cast<uint32_t>(in[pos + 3]) << 24);
        pos += 4;
    }
    void i32(int32_t& v) {
        uint32_t u;
        u32(u);
        v = static_cast<int32_t>(u);
    }
    // The low byte of the 16-bit field.
    void type_request(uint8_t& v) {
        uint16_t wide;
        u16(wide);
        v = static_cast<uint8_t>(wide);
    }
    bool tier(size_t end) const { return length >= end; }
};

bool accepted_length(size_t n) {
    return n == LEN_FULL || n == LEN_NO_DEVICE || n == LEN_NO_JOGCON || n == LEN_BASE;
}

bool context_ok(const McContext& c) {
    return c.state <= MC_STATE_MAX && c.data_idx <= MC_DATA_BYTES;
}

// Values that index the port's buffers or pick a device or context.
bool indexes_ok(const SioState& s) {
    return context_ok(s.mc_live) && context_ok(s.mc_slots[0]) && context_ok(s.mc_slots[1]) &&
           s.mc_slot <= 1 && s.active_device <= DEVICE_CARD && s.sio_bus_owner <= BUS_OWNER_MAX &&
           s.pad_state <= PAD_STATE_MAX && s.pad_response_idx <= PAD_RESPONSE_STORED;
}

// Walks a section of an accepted length into `s` (a copy of the port) and checks it.
bool parse(const uint8_t* data, size_t length, SioState& s) {
    if (data == nullptr || !accepted_length(length)) return false;
    Reader r{data, length};
    walk_fields(r, s);
    return indexes_ok(s);
}

// What the loaded fields imply, and the defaults of the older layouts.
void settle(SioState& s, size_t length) {
    s.pad_active_logical = s.selected_slot <= 1 ? static_cast<int32_t>(s.selected_slot) : -1;
    if (s.pad_response_len > PAD_RESPONSE_STORED) pad_transfer_reset(s);
    s.stats.sio_trace_seq = s.sio_irq_pending_byte_seq;
    if (length < LEN_NO_JOGCON) {
        std::memcpy(s.pad_rumble_map, LEGACY_RUMBLE_MAP, sizeof(s.pad_rumble_map));
        s.pad_rumble_small = 0;
        s.pad_rumble_large = 0;
    }
    if (length < LEN_NO_DEVICE) {
        s.pad_jogcon_last_steering = 0;
        s.pad_jogcon_motor_command = 0;
        s.pad_jogcon_motor_strength = 0;
    }
    if (length == LEN_FULL) {
        s.analog_mode_locked = s.analog_mode_locked != 0 ? 1 : 0;
    } else {
        s.analog_mode_locked = 0;
        s.pad_analog_device = s.pad_analog;
    }
    s.pad_analog_device =
        s.pad_analog_device == PAD_MODE_JOGCON ? PAD_MODE_JOGCON : PAD_MODE_ANALOG;
}

} // namespace

size_t sio_snapshot_bytes() {
    Emitter e{nullptr};
    walk_fields(e, g_sio);
    return e.pos;
}

void sio_snapshot_write(uint8_t* buffer) {
    Emitter e{buffer};
    walk_fields(e, g_sio);
}

int sio_snapshot_validate(const uint8_t* data, size_t length) {
    SioState scratch = g_sio;
    return parse(data, length, scratch) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, size_t length) {
    SioState next = g_sio;
    // Presses are counted from the restored moment on.
    if (!g_cycle_accounting.g_psx_render_pass_active) pad_history_reset(next);
    if (!parse(data, length, next)) return 0;
    settle(next, length);
    g_sio = next;
    return 1;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    std::memcpy(out, SECTION_ENDS, sizeof(SECTION_ENDS));
}
