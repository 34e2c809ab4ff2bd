// The MDEC section of save states (version 2), packed little-endian: header fields, flags,
// tables, the received parameter halfwords and the output bytes (including those already read).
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
    if (version != 1 && version != 2) return false;
    if (in_count > MAX_HALFWORDS || expected > MAX_HALFWORDS) return false;
    if (out_size > MAX_OUTPUT || out_size < out_pos) return false;
    return length - HEADER >= 2ull * in_count + out_size;
}

} // namespace

size_t mdec_snapshot_bytes() {
    uint64_t n = section_size();
    return n > 0xFFFFFFFFull ? 0 : static_cast<size_t>(n);
}

void mdec_snapshot_write(uint8_t* buffer) {
    if (mdec_snapshot_bytes() == 0) return;
    std::memset(buffer, 0, HEADER);
    const uint32_t head[] = {VERSION,
                             mdec.command,
                             mdec.expected_halfwords,
                             mdec.last_status,
                             mdec.decode_macroblocks,
                             mdec.decode_blocks,
                             mdec.decode_stop_reason,
                             mdec.decode_input_pos,
                             mdec.decode_input_end,
                             mdec.dma_in_words,
                             mdec.dma_out_words,
                             mdec.dma_read_underflows,
                             mdec.output_pos};
    for (size_t i = 0; i < sizeof(head) / sizeof(head[0]); ++i)
        psx_put_le32(buffer + 4 * i, head[i]);
    uint8_t* p = buffer + 60;
    *p++ = mdec.output_bit15;
    *p++ = mdec.output_signed;
    *p++ = mdec.output_depth;
    *p++ = mdec.current_block;
    *p++ = mdec.busy;
    *p++ = mdec.input_full;
    *p++ = mdec.enable_dma_in;
    *p++ = mdec.enable_dma_out;
    std::memcpy(buffer + 68, mdec.luma_table, 64);
    std::memcpy(buffer + 132, mdec.color_table, 64);
    for (int i = 0; i < 64; ++i) {
        uint16_t v = static_cast<uint16_t>(mdec.scale_table[i]);
        buffer[196 + 2 * i] = static_cast<uint8_t>(v);
        buffer[197 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
    psx_put_le32(buffer + 324, mdec.input_count);
    psx_put_le32(buffer + 328, mdec.output_size);
    int64_t age = mdec_color_age_cycles();
    uint64_t a = static_cast<uint64_t>(age);
    psx_put_le32(buffer + 332, static_cast<uint32_t>(a));
    psx_put_le32(buffer + 336, static_cast<uint32_t>(a >> 32));
    uint8_t* q = buffer + HEADER;
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        *q++ = static_cast<uint8_t>(mdec.input[i]);
        *q++ = static_cast<uint8_t>(mdec.input[i] >> 8);
    }
    if (mdec.output_size > 0) std::memcpy(q, mdec.output.data(), mdec.output_size);
}

int mdec_snapshot_validate(const uint8_t* data, size_t length) {
    return check(data, length) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t* data, size_t length) {
    if (!check(data, length)) return 0;
    uint32_t version = psx_get_le32(data);
    mdec.command = psx_get_le32(data + 4);
    mdec.expected_halfwords = psx_get_le32(data + 8);
    mdec.last_status = psx_get_le32(data + 12);
    mdec.decode_macroblocks = psx_get_le32(data + 16);
    mdec.decode_blocks = psx_get_le32(data + 20);
    mdec.decode_stop_reason = psx_get_le32(data + 24);
    mdec.decode_input_pos = psx_get_le32(data + 28);
    mdec.decode_input_end = psx_get_le32(data + 32);
    mdec.dma_in_words = psx_get_le32(data + 36);
    mdec.dma_out_words = psx_get_le32(data + 40);
    mdec.dma_read_underflows = psx_get_le32(data + 44);
    mdec.output_pos = psx_get_le32(data + 48);
    mdec.output_bit15 = data[60];
    mdec.output_signed = data[61];
    mdec.output_depth = data[62];
    mdec.current_block = data[63];
    mdec.busy = data[64];
    mdec.input_full = data[65];
    mdec.enable_dma_in = data[66];
    mdec.enable_dma_out = data[67];
    std::memcpy(mdec.luma_table, data + 68, 64);
    std::memcpy(mdec.color_table, data + 132, 64);
    for (int i = 0; i < 64; ++i)
        mdec.scale_table[i] = static_cast<int16_t>(
            static_cast<uint16_t>(data[196 + 2 * i] | (data[197 + 2 * i] << 8)));
    uint32_t in_count = psx_get_le32(data + 324);
    uint32_t out_size = psx_get_le32(data + 328);
    int64_t age = static_cast<int64_t>(psx_get_le64(data + 332));
    uint64_t now = psx_cycle_count;
    bool never =
        age == -1 || (version == 1 && age == 1000) || age < 0 || static_cast<uint64_t>(age) > now;
    mdec_last_color_decode_cycle = never ? COLOR_NEVER : now - static_cast<uint64_t>(age);
    if (!grow_input(std::max({mdec.expected_halfwords, in_count, 1u})) ||
        !grow_output(std::max(out_size, 1u)))
        return 0;
    mdec.input_count = in_count;
    mdec.output_size = out_size;
    const uint8_t* q = data + HEADER;
    for (uint32_t i = 0; i < in_count; ++i, q += 2)
        mdec.input[i] = static_cast<uint16_t>(q[0] | (q[1] << 8));
    if (out_size > 0) std::memcpy(mdec.output.data(), q, out_size);
    return 1;
}
