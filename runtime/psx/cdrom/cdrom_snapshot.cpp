// The drive's save-state section: a packed little-endian image of the controller, stream, ring
// and audio decoder state. Absolute times travel as delays from the moment of saving. One field
// walk over the drive serves measuring, writing and reading, so they cannot disagree; a load is
// validated first, walked into a copy of the drive and committed whole.
#include "psx/cdrom/cdrom.h"
#include "psx/cdrom/cdrom_state.h"
#include "psx/core/psx_cycle_accounting.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace cdrom_internal;

constexpr uint32_t kV0Bytes = 4935;
constexpr uint32_t kV1Bytes = 23739;
constexpr uint32_t kV2Bytes = 23745;
constexpr uint32_t kReservedBytes = 16;
constexpr uint32_t kTagBytes = 4;
constexpr char kTagRing[] = "CDF2";  // opens the ring extension (versions 1 and 2)
constexpr char kTagFinal[] = "CDF4"; // opens the final block (version 2)
constexpr int32_t kMaxDelay = 0x7FFFFFFF;
constexpr uint32_t kWaitTooFar = 0x80000000u;

// The disc-speed settings the section stores beside the drive.
struct Speeds {
    int32_t disc, game, instant;
};

// The section's fields in stored order. A field that is not a plain copy has its own operation:
// times travel as delays from `now`, and a few stored words are derived or ignored on loading.
template <typename IO> void walk(IO& io, Drive& d, Speeds& sp, uint32_t version) {
    io(d.index_reg), io(d.stat_reg), io(d.request_reg), io(d.irq_enable), io(d.irq_flag);
    io(d.intc_request_latched), io(d.irq_generation), io(d.intc_latched_generation);
    io.delay(d.irq_present_due);
    io(d.param_fifo), io(d.param_count), io(d.response_fifo), io(d.response_read);
    io(d.response_count), io(d.fifo.data), io(d.fifo.mark), io.unread_flag(d.fifo);
    io(d.fifo.size), io(d.last_sector_buffer), io(d.last_sector_lba), io(d.last_sector_size);
    io.reserved(kReservedBytes), io.zero_on_write(d.last_sector_frame);
    io(d.last_sector_mode), io(d.last_sector_have_raw), io(d.last_sector_raw_mode);
    io(d.last_sector_xa_file), io(d.last_sector_xa_channel), io(d.last_sector_xa_submode);
    io(d.last_sector_xa_coding);
    io(d.seek_min), io(d.seek_sec), io(d.seek_sect), io(d.setloc_lba), io(d.setloc_seek_far);
    io(d.reading), io(d.read_min), io(d.read_sec), io(d.read_sect), io(d.mode_reg);
    io(d.read_cmd), io(d.read_delay), io(d.filter_file), io(d.filter_channel), io(d.cd_muted);
    io(d.cdda_playing), io(d.cdda_track), io(d.cdda_lba), io(d.cdda_delay);
    io(d.cdda_data_end_pending), io(d.xa_data_end_pending), io(d.cdda_sectors_played);
    io(d.xa_hist_l), io(d.xa_hist_r);
    io(d.xa_stream_file), io(d.xa_stream_channel), io(d.xa_stream_coding);
    io(d.xa_stream_active), io(sp.disc), io(sp.game), io(sp.instant);
    io(d.pending.cmd), io(d.pending.active), io.pending_delay(d.pending), io(d.pending.phase);
    io(d.queued_cmd.cmd), io(d.queued_cmd.params), io(d.queued_cmd.count);
    io(d.queued_cmd.queued), io.byte(d.pending_dataready), io(d.pending_dataready_stat);
    if (version < 1) return;
    io.tag(kTagRing), io(d.ring_read), io(d.ring_write), io(d.pending_dataready_slot);
    io.present_wait(d.pending_present_due);
    for (SectorSlot& s : d.ring)
        io(s.data), io(s.mark), io(s.size);
    if (version < 2) return;
    io.tag(kTagFinal), io.byte(d.setloc_pending), io.byte(d.last_sector_header_stale);
}

// Writes the fields into a buffer (or only counts them without one); stops at the buffer end.
struct Writer {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    uint64_t now = 0;
    uint32_t pos = 0;

    void raw(const void* field, uint32_t n) {
        if (out != nullptr && pos + n <= size) std::memcpy(out + pos, field, n);
        pos += n;
    }
    template <typename T> void operator()(const T& v) { raw(&v, sizeof v); }
    void word(uint32_t v) { (*this)(v); }
    // Cycles from now to `due`; 0 when none or already passed.
    int32_t delay_to(uint64_t due) const {
        if (due == 0 || due <= now) return 0;
        return static_cast<int32_t>(std::min<uint64_t>(due - now, kMaxDelay));
    }
    void delay(const uint64_t& due) { (*this)(delay_to(due)); }
    void pending_delay(const PendingCmd& p) { (*this)(p.active ? delay_to(p.due) : 0); }
    // 0 when nothing waits; else 1 + cycles from now (1 when already passed).
    void present_wait(const uint64_t& due) {
        if (due == 0) return word(0);
        const uint64_t wait = due > now ? due - now : 0;
        word(wait >= kMaxDelay ? kWaitTooFar : static_cast<uint32_t>(wait) + 1);
    }
    void unread_flag(const SectorSlot& fifo) {
        word(fifo.size > 0 && fifo.mark < fifo.size ? 1 : 0);
    }
    void reserved(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            (*this)(uint8_t{0});
    }
    void zero_on_write(const uint32_t&) { word(0); }
    void byte(const int32_t& v) { (*this)(static_cast<uint8_t>(v)); }
    void tag(const char* t) { raw(t, kTagBytes); }
};

// Reads the fields of a validated section; times become absolute against `now`.
struct Reader {
    const uint8_t* in = nullptr;
    uint64_t now = 0;
    uint32_t pos = 0;

    void raw(void* field, uint32_t n) {
        std::memcpy(field, in + pos, n);
        pos += n;
    }
    template <typename T> void operator()(T& v) { raw(&v, sizeof v); }
    void skip(uint32_t n) { pos += n; }
    void delay(uint64_t& due) {
        int32_t d;
        (*this)(d);
        due = d < 1 ? 0 : now + static_cast<uint64_t>(d);
    }
    // Follows `active`, which the walk has already read.
    void pending_delay(PendingCmd& p) {
        int32_t d;
        (*this)(d);
        p.due = p.active ? now + static_cast<uint64_t>(std::max(d, 0)) : 0;
    }
    void present_wait(uint64_t& due) {
        uint32_t w;
        (*this)(w);
        due = w == 0 ? 0 : now + w - 1;
    }
    void unread_flag(SectorSlot&) { skip(sizeof(int32_t)); }
    void reserved(uint32_t n) { skip(n); }
    void zero_on_write(uint32_t& v) { (*this)(v); }
    void byte(int32_t& v) {
        uint8_t b;
        (*this)(b);
        v = b;
    }
    void tag(const char*) { skip(kTagBytes); }
};

uint32_t version_of(uint32_t size) {
    return size == kV0Bytes ? 0 : size == kV1Bytes ? 1 : 2;
}

int32_t get_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What a load implies beyond the stored fields: the FIFO's bounds, the ring of a version 0
// section, the sector deadline and the lid.
void settle(Drive& d, uint32_t version, uint64_t t) {
    d.fifo.size =
        d.fifo.size >= 0 && d.fifo.size <= static_cast<int32_t>(kSectorBytes) ? d.fifo.size : 0;
    if (d.fifo.mark < 0 || d.fifo.mark > d.fifo.size) d.fifo.mark = 0;
    if (version < 1) {
        // A version 0 section knows only the data FIFO: it becomes ring slot 0.
        for (uint32_t k = 1; k < kRingSlots; ++k)
            std::memset(&d.ring[k], 0, sizeof d.ring[k]);
        std::memcpy(d.ring[0].data, d.fifo.data, kSectorBytes);
        d.ring[0].size = d.fifo.size;
        d.ring[0].mark = d.fifo.mark;
        d.ring_read = d.ring_write = d.pending_dataready_slot = 0;
        d.pending_present_due = 0;
    }
    if (version < 2) {
        d.setloc_pending = 0;
        d.last_sector_header_stale = 0;
    }
    if (!d.reading)
        d.timing_next_due = 0;
    else if (d.read_delay > 0)
        d.timing_next_due = t + static_cast<uint64_t>(d.read_delay);
    d.lid = Lid{};
    d.lid_irq_pending = 0;
    if (d.iso_handle) {
        if ((d.stat_reg & (kStatShellOpen | kStatError)) == (kStatShellOpen | kStatError)) {
            d.lid.open = true;
            d.lid.close_cycle = t + kLidOpenCycles;
            d.lid.shell_latch = true;
        } else if (d.stat_reg & kStatShellOpen) {
            d.lid.shell_latch = true;
        }
    }
}

} // namespace

uint32_t cdrom_snapshot_bytes() {
    Writer w;
    Speeds sp{};
    walk(w, g_cd, sp, 2);
    return w.pos;
}

void cdrom_snapshot_write(uint8_t* buffer) {
    if (buffer == nullptr) return;
    Writer w{buffer, kV2Bytes, now()};
    Speeds sp{g_cd.g_disc_speed_divisor, g_cd.g_game_divisor, g_cd.g_instant_max_per_frame};
    walk(w, g_cd, sp, 2);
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
    if (std::memcmp(buffer + kV0Bytes, kTagRing, kTagBytes) != 0) return 0;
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
    if (std::memcmp(buffer + kV1Bytes, kTagFinal, kTagBytes) != 0) return 0;
    return buffer[23743] <= 1 && buffer[23744] <= 1 ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t* buffer, uint32_t size) {
    drive_events_may_move();
    if (!cdrom_snapshot_validate(buffer, size)) return 0;
    // The drive is large; one loading copy lives for the process.
    static Drive next;
    next = g_cd;
    Speeds sp{};
    const uint32_t version = version_of(size);
    Reader r{buffer, now()};
    walk(r, next, sp, version);
    settle(next, version, r.now);
    g_cd = next;
    g_cd.g_disc_speed_divisor = sp.disc;
    g_cd.g_game_divisor = sp.game;
    g_cd.g_instant_max_per_frame = sp.instant;
    return 1;
}
