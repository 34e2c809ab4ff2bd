// The drive's save-state section: a packed little-endian image of the controller, stream, ring
// and audio decoder state. Absolute times travel as delays from the moment of saving. One field
// walk serves measuring, writing and reading, so they cannot disagree.
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace cdrom_internal;

constexpr uint32_t kV0Bytes = 4935;
constexpr uint32_t kV1Bytes = 23739;
constexpr uint32_t kV2Bytes = 23745;

struct SlotImage {
    uint8_t data[kSectorBytes];
    int32_t mark;
    int32_t size;
};

// The section's fields in stored form.
struct Image {
    uint8_t index, stat, request, irq_enable, irq_flag;
    int32_t latched;
    uint32_t generation, latched_generation;
    int32_t present_delay;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint8_t fifo_data[kSectorBytes];
    int32_t fifo_pos, fifo_unread, fifo_size;
    uint8_t last_buffer[kSectorBytes];
    int32_t last_lba, last_size;
    uint8_t reserved[16];
    uint32_t last_frame;
    uint8_t last_mode, last_have_raw, last_raw_mode, last_file, last_channel, last_submode,
        last_coding;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba, seek_far, reading, read_min, read_sec, read_sect;
    uint8_t mode, read_cmd;
    int32_t read_delay;
    uint8_t filter_file, filter_channel, muted;
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end, xa_data_end;
    uint64_t cdda_played;
    int32_t hist_l[2], hist_r[2];
    uint8_t xa_file, xa_channel, xa_coding;
    int32_t xa_active, divisor, game_divisor, instant;
    uint8_t pend_cmd;
    int32_t pend_active, pend_delay, pend_phase;
    uint8_t q_cmd, q_params[16];
    int32_t q_count, q_queued;
    uint8_t dataready, dataready_stat;
    // Ring extension.
    uint8_t tag2[4];
    int32_t ring_read, ring_write, dataready_slot;
    uint32_t dataready_present;
    SlotImage slots[kRingSlots];
    // Final block.
    uint8_t tag4[4];
    uint8_t setloc_pending, header_stale;
};

// Moves bytes between an Image and a buffer; stops at the buffer end.
struct Cursor {
    uint8_t* out = nullptr;      // writing
    const uint8_t* in = nullptr; // reading
    uint32_t size = 0;
    uint32_t pos = 0;

    void raw(void* field, uint32_t n) {
        if (pos + n <= size) {
            if (out) std::memcpy(out + pos, field, n);
            if (in) std::memcpy(field, in + pos, n);
        }
        pos += n;
    }
    template <typename T> void operator()(T& v) { raw(&v, sizeof v); }
};

template <typename IO> void walk(IO& io, Image& m, uint32_t version) {
    io(m.index), io(m.stat), io(m.request), io(m.irq_enable), io(m.irq_flag);
    io(m.latched), io(m.generation), io(m.latched_generation), io(m.present_delay);
    io(m.param_fifo), io(m.param_count), io(m.response_fifo), io(m.response_read);
    io(m.response_count), io(m.fifo_data), io(m.fifo_pos), io(m.fifo_unread), io(m.fifo_size);
    io(m.last_buffer), io(m.last_lba), io(m.last_size), io(m.reserved), io(m.last_frame);
    io(m.last_mode), io(m.last_have_raw), io(m.last_raw_mode), io(m.last_file);
    io(m.last_channel), io(m.last_submode), io(m.last_coding);
    io(m.seek_min), io(m.seek_sec), io(m.seek_sect), io(m.setloc_lba), io(m.seek_far);
    io(m.reading), io(m.read_min), io(m.read_sec), io(m.read_sect), io(m.mode), io(m.read_cmd);
    io(m.read_delay), io(m.filter_file), io(m.filter_channel), io(m.muted);
    io(m.cdda_playing), io(m.cdda_track), io(m.cdda_lba), io(m.cdda_delay);
    io(m.cdda_data_end), io(m.xa_data_end), io(m.cdda_played), io(m.hist_l[0]);
    io(m.hist_l[1]), io(m.hist_r[0]), io(m.hist_r[1]), io(m.xa_file), io(m.xa_channel);
    io(m.xa_coding), io(m.xa_active), io(m.divisor), io(m.game_divisor), io(m.instant);
    io(m.pend_cmd), io(m.pend_active), io(m.pend_delay), io(m.pend_phase), io(m.q_cmd);
    io(m.q_params), io(m.q_count), io(m.q_queued), io(m.dataready), io(m.dataready_stat);
    if (version < 1) return;
    io(m.tag2), io(m.ring_read), io(m.ring_write), io(m.dataready_slot);
    io(m.dataready_present);
    for (SlotImage& s : m.slots)
        io(s.data), io(s.mark), io(s.size);
    if (version < 2) return;
    io(m.tag4), io(m.setloc_pending), io(m.header_stale);
}

int32_t delay_until(uint64_t due) {
    const uint64_t t = now();
    if (due == 0 || due <= t) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(due - t, 0x7FFFFFFF));
}

void capture(Image& m) {
    std::memset(&m, 0, sizeof m);
    const Drive& d = g_cd;
    m.index = d.index_reg;
    m.stat = d.stat_reg;
    m.request = d.request_reg;
    m.irq_enable = d.irq_enable;
    m.irq_flag = d.irq_flag;
    m.latched = d.intc_request_latched;
    m.generation = d.irq_generation;
    m.latched_generation = d.intc_latched_generation;
    m.present_delay = delay_until(d.irq_present_due);
    std::memcpy(m.param_fifo, d.param_fifo, 16);
    m.param_count = d.param_count;
    std::memcpy(m.response_fifo, d.response_fifo, 16);
    m.response_read = d.response_read;
    m.response_count = d.response_count;
    std::memcpy(m.fifo_data, d.fifo.data, kSectorBytes);
    m.fifo_pos = d.fifo.mark;
    m.fifo_unread = fifo_has_unread() ? 1 : 0;
    m.fifo_size = d.fifo.size;
    std::memcpy(m.last_buffer, d.last_sector_buffer, kSectorBytes);
    m.last_lba = d.last_sector_lba;
    m.last_size = d.last_sector_size;
    m.last_mode = d.last_sector_mode;
    m.last_have_raw = d.last_sector_have_raw;
    m.last_raw_mode = d.last_sector_raw_mode;
    m.last_file = d.last_sector_xa_file;
    m.last_channel = d.last_sector_xa_channel;
    m.last_submode = d.last_sector_xa_submode;
    m.last_coding = d.last_sector_xa_coding;
    m.seek_min = d.seek_min;
    m.seek_sec = d.seek_sec;
    m.seek_sect = d.seek_sect;
    m.setloc_lba = d.setloc_lba;
    m.seek_far = d.setloc_seek_far;
    m.reading = d.reading;
    m.read_min = d.read_min;
    m.read_sec = d.read_sec;
    m.read_sect = d.read_sect;
    m.mode = d.mode_reg;
    m.read_cmd = d.read_cmd;
    m.read_delay = d.read_delay;
    m.filter_file = d.filter_file;
    m.filter_channel = d.filter_channel;
    m.muted = d.cd_muted;
    m.cdda_playing = d.cdda_playing;
    m.cdda_track = d.cdda_track;
    m.cdda_lba = d.cdda_lba;
    m.cdda_delay = d.cdda_delay;
    m.cdda_data_end = d.cdda_data_end_pending;
    m.xa_data_end = d.xa_data_end_pending;
    m.cdda_played = d.cdda_sectors_played;
    std::memcpy(m.hist_l, d.xa_hist_l, sizeof m.hist_l);
    std::memcpy(m.hist_r, d.xa_hist_r, sizeof m.hist_r);
    m.xa_file = d.xa_stream_file;
    m.xa_channel = d.xa_stream_channel;
    m.xa_coding = d.xa_stream_coding;
    m.xa_active = d.xa_stream_active;
    m.divisor = g_disc_speed_divisor;
    m.game_divisor = g_game_divisor;
    m.instant = g_instant_max_per_frame;
    m.pend_cmd = d.pending.cmd;
    m.pend_active = d.pending.active;
    m.pend_delay = d.pending.active ? delay_until(d.pending.due) : 0;
    m.pend_phase = d.pending.phase;
    m.q_cmd = d.queued_cmd.cmd;
    std::memcpy(m.q_params, d.queued_cmd.params, 16);
    m.q_count = d.queued_cmd.count;
    m.q_queued = d.queued_cmd.queued;
    m.dataready = static_cast<uint8_t>(d.pending_dataready);
    m.dataready_stat = d.pending_dataready_stat;
    std::memcpy(m.tag2, "CDF2", 4);
    m.ring_read = d.ring_read;
    m.ring_write = d.ring_write;
    m.dataready_slot = d.pending_dataready_slot;
    if (d.pending_present_due != 0) {
        const uint64_t t = now();
        const uint64_t wait = d.pending_present_due > t ? d.pending_present_due - t : 0;
        m.dataready_present = wait >= 0x7FFFFFFF ? 0x80000000u : static_cast<uint32_t>(wait) + 1;
    }
    for (uint32_t k = 0; k < kRingSlots; ++k) {
        std::memcpy(m.slots[k].data, d.ring[k].data, kSectorBytes);
        m.slots[k].mark = d.ring[k].mark;
        m.slots[k].size = d.ring[k].size;
    }
    std::memcpy(m.tag4, "CDF4", 4);
    m.setloc_pending = static_cast<uint8_t>(d.setloc_pending);
    m.header_stale = static_cast<uint8_t>(d.last_sector_header_stale);
}

uint32_t version_of(uint32_t size) {
    return size == kV0Bytes ? 0 : size == kV1Bytes ? 1 : 2;
}

int32_t get_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void apply(const Image& m, uint32_t version) {
    Drive& d = g_cd;
    const uint64_t t = now();
    d.index_reg = m.index;
    d.stat_reg = m.stat;
    d.request_reg = m.request;
    d.irq_enable = m.irq_enable;
    d.irq_flag = m.irq_flag;
    d.intc_request_latched = m.latched;
    d.irq_generation = m.generation;
    d.intc_latched_generation = m.latched_generation;
    std::memcpy(d.param_fifo, m.param_fifo, 16);
    d.param_count = m.param_count;
    std::memcpy(d.response_fifo, m.response_fifo, 16);
    d.response_read = m.response_read;
    d.response_count = m.response_count;
    std::memcpy(d.fifo.data, m.fifo_data, kSectorBytes);
    d.fifo.size =
        m.fifo_size >= 0 && m.fifo_size <= static_cast<int32_t>(kSectorBytes) ? m.fifo_size : 0;
    d.fifo.mark = m.fifo_pos < 0 || m.fifo_pos > d.fifo.size ? 0 : m.fifo_pos;
    std::memcpy(d.last_sector_buffer, m.last_buffer, kSectorBytes);
    d.last_sector_lba = m.last_lba;
    d.last_sector_size = m.last_size;
    d.last_sector_frame = m.last_frame;
    d.last_sector_mode = m.last_mode;
    d.last_sector_have_raw = m.last_have_raw;
    d.last_sector_raw_mode = m.last_raw_mode;
    d.last_sector_xa_file = m.last_file;
    d.last_sector_xa_channel = m.last_channel;
    d.last_sector_xa_submode = m.last_submode;
    d.last_sector_xa_coding = m.last_coding;
    d.seek_min = m.seek_min;
    d.seek_sec = m.seek_sec;
    d.seek_sect = m.seek_sect;
    d.setloc_lba = m.setloc_lba;
    d.setloc_seek_far = m.seek_far;
    d.reading = m.reading;
    d.read_min = m.read_min;
    d.read_sec = m.read_sec;
    d.read_sect = m.read_sect;
    d.mode_reg = m.mode;
    d.read_cmd = m.read_cmd;
    d.read_delay = m.read_delay;
    d.filter_file = m.filter_file;
    d.filter_channel = m.filter_channel;
    d.cd_muted = m.muted;
    d.cdda_playing = m.cdda_playing;
    d.cdda_track = m.cdda_track;
    d.cdda_lba = m.cdda_lba;
    d.cdda_delay = m.cdda_delay;
    d.cdda_data_end_pending = m.cdda_data_end;
    d.xa_data_end_pending = m.xa_data_end;
    d.cdda_sectors_played = m.cdda_played;
    std::memcpy(d.xa_hist_l, m.hist_l, sizeof d.xa_hist_l);
    std::memcpy(d.xa_hist_r, m.hist_r, sizeof d.xa_hist_r);
    d.xa_stream_file = m.xa_file;
    d.xa_stream_channel = m.xa_channel;
    d.xa_stream_coding = m.xa_coding;
    d.xa_stream_active = m.xa_active;
    g_disc_speed_divisor = m.divisor;
    g_game_divisor = m.game_divisor;
    g_instant_max_per_frame = m.instant;
    d.pending.cmd = m.pend_cmd;
    d.pending.active = m.pend_active;
    d.pending.phase = m.pend_phase;
    d.pending.due = m.pend_active ? t + static_cast<uint64_t>(std::max(m.pend_delay, 0)) : 0;
    d.queued_cmd.cmd = m.q_cmd;
    std::memcpy(d.queued_cmd.params, m.q_params, 16);
    d.queued_cmd.count = m.q_count;
    d.queued_cmd.queued = m.q_queued;
    d.pending_dataready = m.dataready;
    d.pending_dataready_stat = m.dataready_stat;
    d.last_sector_header_stale = 0;
    d.setloc_pending = 0;
    // A version 0 section knows only the data FIFO: it becomes ring slot 0.
    for (uint32_t k = 1; k < kRingSlots; ++k)
        std::memset(&d.ring[k], 0, sizeof d.ring[k]);
    std::memcpy(d.ring[0].data, d.fifo.data, kSectorBytes);
    d.ring[0].size = d.fifo.size;
    d.ring[0].mark = d.fifo.mark;
    d.ring_read = d.ring_write = d.pending_dataready_slot = 0;
    d.pending_present_due = 0;
    if (version >= 1) {
        d.ring_read = m.ring_read;
        d.ring_write = m.ring_write;
        d.pending_dataready_slot = m.dataready_slot;
        d.pending_present_due = m.dataready_present == 0 ? 0 : t + m.dataready_present - 1;
        for (uint32_t k = 0; k < kRingSlots; ++k) {
            std::memcpy(d.ring[k].data, m.slots[k].data, kSectorBytes);
            d.ring[k].mark = m.slots[k].mark;
            d.ring[k].size = m.slots[k].size;
        }
    }
    if (version >= 2) {
        d.setloc_pending = m.setloc_pending;
        d.last_sector_header_stale = m.header_stale;
    }
    d.irq_present_due = m.present_delay < 1 ? 0 : t + static_cast<uint64_t>(m.present_delay);
    if (!d.reading)
        d.timing_next_due = 0;
    else if (d.read_delay > 0)
        d.timing_next_due = t + static_cast<uint64_t>(d.read_delay);
    d.lid = Lid{};
    d.lid_irq_pending = 0;
    if (d.iso_handle) {
        if ((d.stat_reg & 0x11) == 0x11) {
            d.lid.open = true;
            d.lid.close_cycle = t + kLidOpenCycles;
            d.lid.shell_latch = true;
        } else if (d.stat_reg & 0x10) {
            d.lid.shell_latch = true;
        }
    }
}

} // namespace

uint32_t cdrom_snapshot_bytes() {
    Image m{};
    Cursor c;
    walk(c, m, 2);
    return c.pos;
}

void cdrom_snapshot_write(uint8_t* buffer) {
    if (buffer == nullptr) return;
    static Image m;
    capture(m);
    Cursor c;
    c.out = buffer;
    c.size = kV2Bytes;
    walk(c, m, 2);
}

int cdrom_snapshot_validate(const uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    if (size != kV0Bytes && size != kV1Bytes && size != kV2Bytes) return 0;
    // Counts and positions that index fixed arrays must lie within them, in every version.
    const int32_t param_count = get_i32(buffer + 37);
    const int32_t response_read = get_i32(buffer + 57), response_count = get_i32(buffer + 61);
    const int32_t last_size = get_i32(buffer + 4761), queued_count = get_i32(buffer + 4925);
    if (param_count < 0 || param_count > 16) return 0;
    if (response_read < 0 || response_read > response_count || response_count > 16) return 0;
    if (queued_count < 0 || queued_count > 16) return 0;
    if (buffer[4] > 7) return 0;
    if (last_size < 0 || last_size > static_cast<int32_t>(kSectorBytes)) return 0;
    if (size == kV0Bytes) return 1;
    if (std::memcmp(buffer + 4935, "CDF2", 4) != 0) return 0;
    for (uint32_t off : {4939u, 4943u, 4947u})
        if (static_cast<uint32_t>(get_i32(buffer + off)) > 7) return 0;
    if (static_cast<uint32_t>(get_i32(buffer + 4951)) > 501) return 0;
    for (uint32_t k = 0; k < kRingSlots; ++k) {
        const int32_t mark = get_i32(buffer + 7295 + 2348 * k);
        const int32_t slot_size = get_i32(buffer + 7299 + 2348 * k);
        if (static_cast<uint32_t>(slot_size) > kSectorBytes || mark < 0 || mark > slot_size)
            return 0;
    }
    if (size == kV1Bytes) return 1;
    if (std::memcmp(buffer + 23739, "CDF4", 4) != 0) return 0;
    return buffer[23743] <= 1 && buffer[23744] <= 1 ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!cdrom_snapshot_validate(buffer, size)) return 0;
    static Image m;
    std::memset(&m, 0, sizeof m);
    const uint32_t version = version_of(size);
    Cursor c;
    c.in = buffer;
    c.size = size;
    walk(c, m, version);
    apply(m, version);
    return 1;
}
