// The MDEC section of save states (version 2), packed little-endian: header fields, flags,
// tables, the received parameter halfwords and the output bytes (including those already read).
// One field walk serves writing and reading.
#include "psx/mdec/mdec.h"

#include "psx/mdec/mdec_internal.h"
#include "psx_cycles.h"
#include "util/psx_le.h"

#include <algorithm>
#include <cstring>

using namespace mdec_detail;

namespace {

constexpr size_t HEADER = 340;
constexpr uint32_t VERSION = 2;
constexpr uint32_t VERSION_1 = 1;
// A version 1 section stored this age for a decoder that never decoded colour.
constexpr int64_t VERSION_1_NEVER_AGE = 1000;
constexpr int64_t AGE_NEVER = -1;
constexpr size_t TABLE_BYTES = 64;
constexpr uint32_t MAX_HALFWORDS = 4194304;
constexpr uint32_t MAX_OUTPUT = 8388608;

uint64_t section_size() {
    return HEADER + 2ull * mdec.input_count + mdec.output_size;
}

bool check(const uint8_t* data, size_t length) {
    if (data == nullptr || length < HEADER) return false;
    uint32_t version = psx_get_le32(data);
    uint32_t expected = psx_get_le32(data + 8);
    uint32_t out_pos = psx_get_le32(data + 48);
    uint32_t in_count = psx_get_le32(data + 324);
    uint32_t out_size = psx_get_le32(data + 328);
    if (version != VERSION_1 && version != VERSION) return false;
    if (in_count > MAX_HALFWORDS || expected > MAX_HALFWORDS) return false;
    if (out_size > MAX_OUTPUT || out_size < out_pos) return false;
    return length - HEADER >= 2ull * in_count + out_size;
}

// The section's fields in stored order, from the version word to the output bytes.
template <class V> bool walk_fields(V& v) {
    MdecState& m = mdec;
    v.version();
    v.u32(m.command), v.u32(m.expected_halfwords), v.u32(m.last_status);
    v.u32(m.decode_macroblocks), v.u32(m.decode_blocks), v.u32(m.decode_stop_reason);
    v.u32(m.decode_input_pos), v.u32(m.decode_input_end), v.u32(m.dma_in_words);
    v.u32(m.dma_out_words), v.u32(m.dma_read_underflows), v.u32(m.output_pos);
    v.zero32(), v.zero32();
    v.u8(m.output_bit15), v.u8(m.output_signed), v.u8(m.output_depth), v.u8(m.current_block);
    v.u8(m.busy), v.u8(m.input_full), v.u8(m.enable_dma_in), v.u8(m.enable_dma_out);
    v.bytes(m.luma_table, TABLE_BYTES), v.bytes(m.color_table, TABLE_BYTES);
    for (int16_t& e : m.scale_table)
        v.i16(e);
    v.counts(), v.age();
    return v.payload();
}

struct Writer {
    uint8_t* p;
    void u8(uint8_t f) { *p++ = f; }
    void i16(int16_t f) {
        const uint16_t u = static_cast<uint16_t>(f);
        u8(static_cast<uint8_t>(u)), u8(static_cast<uint8_t>(u >> 8));
    }
    void u32(uint32_t f) {
        psx_put_le32(p, f);
        p += 4;
    }
    void bytes(const void* f, size_t n) {
        std::memcpy(p, f, n);
        p += n;
    }
    void version() { u32(VERSION); }
    void zero32() { u32(0); }
    void counts() { u32(mdec.input_count), u32(mdec.output_size); }
    void age() {
        const uint64_t a = static_cast<uint64_t>(mdec_color_age_cycles());
        u32(static_cast<uint32_t>(a)), u32(static_cast<uint32_t>(a >> 32));
    }
    bool payload() {
        for (uint32_t i = 0; i < mdec.input_count; ++i)
            i16(static_cast<int16_t>(mdec.input[i]));
        if (mdec.output_size > 0) bytes(mdec.output.data(), mdec.output_size);
        return true;
    }
};

// Reads a checked section. The counts are taken only once the buffers have grown to hold them.
struct Reader {
    const uint8_t* p;
    uint32_t version_read = 0;
    uint32_t in_count = 0;
    uint32_t out_size = 0;
    void u8(uint8_t& f) { f = *p++; }
    void i16(int16_t& f) {
        f = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        p += 2;
    }
    void u32(uint32_t& f) {
        f = psx_get_le32(p);
        p += 4;
    }
    void bytes(void* f, size_t n) {
        std::memcpy(f, p, n);
        p += n;
    }
    void version() { u32(version_read); }
    void zero32() { p += 4; }
    void counts() { u32(in_count), u32(out_size); }
    void age() {
        const int64_t a = static_cast<int64_t>(psx_get_le64(p));
        p += 8;
        const uint64_t now = psx_cycle_count;
        const bool never = a == AGE_NEVER ||
                           (version_read == VERSION_1 && a == VERSION_1_NEVER_AGE) || a < 0 ||
                           static_cast<uint64_t>(a) > now;
        mdec.since_init.mdec_last_color_decode_cycle =
            never ? COLOR_NEVER : now - static_cast<uint64_t>(a);
    }
    bool payload() {
        if (!grow_input(std::max({mdec.expected_halfwords, in_count, 1u})) ||
            !grow_output(std::max(out_size, 1u)))
            return false;
        mdec.input_count = in_count;
        mdec.output_size = out_size;
        for (uint32_t i = 0; i < in_count; ++i) {
            int16_t h;
            i16(h);
            mdec.input[i] = static_cast<uint16_t>(h);
        }
        if (out_size > 0) bytes(mdec.output.data(), out_size);
        return true;
    }
};

} // namespace

size_t mdec_snapshot_bytes() {
    uint64_t n = section_size();
    return n > 0xFFFFFFFFull ? 0 : static_cast<size_t>(n);
}

void mdec_snapshot_write(uint8_t* buffer) {
    if (mdec_snapshot_bytes() == 0) return;
    Writer w{buffer};
    walk_fields(w);
}

int mdec_snapshot_validate(const uint8_t* data, size_t length) {
    return check(data, length) ? 1 : 0;
}

// The header fields and tables are taken over before the buffers grow; a failed growth leaves
// them taken over and the buffers and counts as they were.
int mdec_snapshot_read(const uint8_t* data, size_t length) {
    if (!check(data, length)) return 0;
    Reader r{data};
    return walk_fields(r) ? 1 : 0;
}
