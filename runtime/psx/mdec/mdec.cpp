// Everything here runs on the main thread: register accesses from guest code and DMA channels 0
// and 1 between guest blocks. Buffers only grow, so steady decoding allocates nothing.
#include "psx/mdec/mdec.h"

#include "psx/mdec/mdec_internal.h"
#include "psx/mdec/mdec_transform.h"
#include "psx_cycles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace mdec_detail {

MdecState mdec;

namespace {

constexpr uint32_t INPUT_START = 256;
constexpr uint32_t OUTPUT_START = 4096;
constexpr uint16_t PAD_HALFWORD = 0xFE00;
constexpr uint8_t kMonoBlock = 4;
constexpr uint32_t kBytes24 = 768; // one colour macroblock of output
constexpr uint32_t kBytes15 = 512;
constexpr uint32_t kMacroblockSide = 16, kMacroblockPixels = 256;
constexpr uint32_t kBlockSide = 8, kBlockPixels = 64, kBlocksOut = 4; // Y1..Y4
constexpr uint32_t kBytesMono8 = 64; // one monochrome block of output
constexpr uint32_t kBytesMono4 = 32;
constexpr uint8_t kUnsignedBias = 0x80;
constexpr int kNibbleBias = 136; // 128 to unsigned, 8 to round
constexpr int kMaxNibble = 15;
constexpr uint8_t kSignedNibbles = 0x88;
constexpr uint64_t FRAME_CYCLES = 338688;
constexpr uint64_t HALF_FRAME_CYCLES = 169344;

constexpr uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

template <typename T> bool grow(std::vector<T>& buf, uint32_t need, uint32_t start) {
    if (buf.size() >= need) return true;
    size_t cap = std::max<size_t>(buf.size(), start);
    while (cap < need)
        cap *= 2;
    try {
        buf.resize(cap);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int32_t sext10(uint16_t h) {
    return static_cast<int32_t>(static_cast<uint32_t>(h & 0x3FF) << 22) >> 22;
}

int32_t rounding(int32_t v) {
    return v == 0 ? 0 : (v > 0 ? -8 : 8);
}

int16_t clamp_coef(int32_t c) {
    return static_cast<int16_t>(std::clamp(c, -16384, 16383));
}

void block_transform(const int16_t* coef, int8_t* samples) {
    if (mdec.process.s_vector_ok)
        mdec_idct_vector(mdec.scale_table, coef, samples);
    else
        mdec_idct_scalar(mdec.scale_table, coef, samples);
}

// Whether the input from `pos` holds a whole run-length block (its end marker, or the run that
// reaches or passes coefficient 63), as decode_rle_block would read it; `pos` moves past it.
bool block_complete(uint32_t& pos) {
    const uint16_t* in = mdec.input.data();
    const uint32_t end = mdec.input_count;
    while (pos < end && in[pos] == PAD_HALFWORD)
        ++pos;
    if (pos >= end) return false;
    ++pos;
    int32_t k = 0;
    while (pos < end) {
        const uint16_t h = in[pos++];
        if (h == PAD_HALFWORD) return true;
        k += (h >> 10) + 1;
        if (k >= 63) return true;
    }
    return false;
}

// Decodes one run-length block from the input at `pos`; false when no block can start.
bool decode_rle_block(uint32_t& pos, const uint8_t* q_table, int8_t* samples) {
    const uint16_t* in = mdec.input.data();
    const uint32_t end = mdec.input_count;
    while (pos < end && in[pos] == PAD_HALFWORD)
        ++pos;
    if (pos >= end) return false;
    int16_t coef[64] = {};
    uint16_t d = in[pos++];
    int32_t q = d >> 10;
    int32_t v = sext10(d);
    ++mdec.decode_blocks;
    int32_t dc = q_table[0] != 0 ? v * q_table[0] * 16 + rounding(v) : v * 32;
    coef[0] = clamp_coef(dc);
    int32_t k = 0;
    while (pos < end) {
        uint16_t h = in[pos++];
        if (h == PAD_HALFWORD) break;
        k += (h >> 10) + 1;
        if (k > 63) break;
        v = sext10(h);
        int32_t m = q_table[k] * q;
        int32_t c = m != 0 ? ((v * m) & ~7) * 2 + rounding(v) : v * 32;
        coef[zigzag_to_linear[k]] = clamp_coef(c);
        if (k == 63) break;
    }
    block_transform(coef, samples);
    return true;
}

// A monochrome sample as an output byte: the saturated signed luminance, plus 128 when unsigned.
uint8_t mono_byte(int8_t sample) {
    const uint8_t b = static_cast<uint8_t>(sample);
    return mdec.output_signed != 0 ? b : b ^ kUnsignedBias;
}

// A monochrome sample as a 4-bit pixel: rounded to the nearest sixteenth, at most 15.
uint8_t mono_nibble(int8_t sample) {
    return static_cast<uint8_t>(std::min(kMaxNibble, (sample + kNibbleBias) >> 4));
}

// 8-bit depth: one byte a pixel. 4-bit depth: two pixels a byte with the first in the low
// nibble, both nibbles' top bits flipped when signed.
void emit_mono(const int8_t* s) {
    const uint32_t bytes = mdec.output_depth == 1 ? kBytesMono8 : kBytesMono4;
    if (!grow_output(mdec.output_size + bytes)) return;
    uint8_t* o = mdec.output.data() + mdec.output_size;
    if (mdec.output_depth == 1) {
        for (uint32_t i = 0; i < bytes; ++i)
            o[i] = mono_byte(s[i]);
    } else {
        const uint8_t sign = mdec.output_signed != 0 ? kSignedNibbles : 0;
        for (uint32_t i = 0; i < bytes; ++i)
            o[i] = static_cast<uint8_t>((mono_nibble(s[2 * i]) | mono_nibble(s[2 * i + 1]) << 4) ^
                                        sign);
    }
    mdec.output_size += bytes;
}

uint8_t c5(int8_t component) {
    return static_cast<uint8_t>(std::min(31, ((((component + 128) & 0xFC) + 4) >> 3)));
}

// blocks: Cr, Cb, Y1, Y2, Y3, Y4.
void emit_color(const int8_t (*blocks)[64]) {
    const bool depth24 = mdec.output_depth == 2;
    const uint32_t bytes = depth24 ? kBytes24 : kBytes15;
    if (!grow_output(mdec.output_size + bytes)) return;
    uint8_t* o = mdec.output.data() + mdec.output_size;
    const bool sign = mdec.output_signed != 0;
    int8_t rgb[24];
    for (int y = 0; y < 16; ++y) {
        for (int half = 0; half < 2; ++half) {
            const int8_t* yb = blocks[2 + (y >= 8 ? 2 : 0) + half];
            const int8_t* yrow = yb + (y % 8) * 8;
            const int8_t* cr = blocks[0] + (y / 2) * 8 + half * 4;
            const int8_t* cb = blocks[1] + (y / 2) * 8 + half * 4;
            if (mdec.process.s_vector_ok)
                mdec_rgb_row_vector(yrow, cr, cb, rgb);
            else
                mdec_rgb_row_scalar(yrow, cr, cb, rgb);
            for (int x = 0; x < 8; ++x) {
                const int8_t* p = rgb + x * 3;
                if (depth24) {
                    for (int c = 0; c < 3; ++c)
                        *o++ = sign ? static_cast<uint8_t>(p[c]) : static_cast<uint8_t>(p[c] + 128);
                } else {
                    uint16_t w =
                        static_cast<uint16_t>(c5(p[0]) | (c5(p[1]) << 5) | (c5(p[2]) << 10));
                    if (mdec.output_bit15) w ^= 0x8000;
                    if (sign) w ^= 0x4210;
                    *o++ = static_cast<uint8_t>(w);
                    *o++ = static_cast<uint8_t>(w >> 8);
                }
            }
        }
    }
    mdec.output_size += bytes;
}

// A decode command starts: earlier output not yet read is discarded.
void begin_decode() {
    mdec.output_size = 0;
    mdec.output_pos = 0;
    mdec.decode_macroblocks = 0;
    mdec.decode_blocks = 0;
    mdec.decode_stop_reason = 0;
    mdec.decode_input_pos = 0;
    mdec.decode_input_end = 0;
    mdec.dma_out_words = 0;
    mdec.dma_read_underflows = 0;
}

uint32_t unit_blocks() {
    return mdec.output_depth <= 1 ? 1 : 6;
}

// Decodes one macroblock (one block in monochrome) from the decode position; false when a block
// cannot start (the stop reason tells which).
bool decode_unit() {
    uint32_t& pos = mdec.decode_input_pos;
    if (mdec.output_depth <= 1) {
        int8_t samples[64];
        if (!decode_rle_block(pos, mdec.luma_table, samples)) {
            mdec.decode_stop_reason = 1;
            return false;
        }
        emit_mono(samples);
        ++mdec.decode_macroblocks;
        return true;
    }
    if (pos >= mdec.input_count) {
        mdec.decode_stop_reason = 1;
        return false;
    }
    ++mdec.decode_macroblocks;
    int8_t blocks[6][64];
    for (int b = 0; b < 6; ++b) {
        if (!decode_rle_block(pos, b < 2 ? mdec.color_table : mdec.luma_table, blocks[b])) {
            mdec.decode_stop_reason = 2 + static_cast<uint32_t>(b);
            return false;
        }
    }
    emit_color(blocks);
    return true;
}

// While parameters still arrive: every macroblock whose halfwords are all in is decoded at once,
// so its pixels can be read before the command has its last word.
void decode_arrived() {
    for (;;) {
        uint32_t pos = mdec.decode_input_pos;
        for (uint32_t b = 0; b < unit_blocks(); ++b)
            if (!block_complete(pos)) return;
        decode_unit();
    }
}

// The last parameter arrived: the rest of the input is decoded as far as blocks can start.
void finish_decode() {
    ++mdec.since_init.g_mdec_decode_count;
    if (mdec.output_depth > 1) mdec.since_init.mdec_last_color_decode_cycle = psx_cycle_count;
    while (decode_unit()) {
    }
    mdec.decode_input_end = mdec.input_count;
}

void execute_command() {
    switch (mdec.command >> 29) {
    case 1:
        finish_decode();
        break;
    case 2: {
        uint8_t bytes[128];
        for (uint32_t i = 0; i < mdec.input_count && i < 64; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(mdec.input[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(mdec.input[i] >> 8);
        }
        std::memcpy(mdec.luma_table, bytes, 64);
        std::memcpy(mdec.color_table, (mdec.command & 1) ? bytes + 64 : bytes, 64);
        break;
    }
    case 3:
        for (int n = 0; n < 64; ++n)
            mdec.scale_table[(n % 8) * 8 + n / 8] =
                static_cast<int16_t>(static_cast<int16_t>(mdec.input[n]) >> 3);
        break;
    default:
        break;
    }
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
}

bool output_pending() {
    return mdec.output_pos < mdec.output_size;
}

bool missing_halfwords() {
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

// Whether DMA channel 0 may give the next word. A command still missing parameters takes them
// whether or not the pixels of the macroblocks before them have been read, so a decode's input
// never waits for its output. Once a command has all its words, the next word is a command word:
// it waits until the output has been read, as a decode command would discard it.
bool takes_dma_word() {
    return missing_halfwords() || (!mdec.busy && !output_pending());
}

void write_data(uint32_t w) {
    if (missing_halfwords()) {
        mdec.input[mdec.input_count++] = static_cast<uint16_t>(w);
        if (mdec.input_count < mdec.expected_halfwords)
            mdec.input[mdec.input_count++] = static_cast<uint16_t>(w >> 16);
        if (mdec.input_count >= mdec.expected_halfwords)
            execute_command();
        else if (mdec.command >> 29 == 1)
            decode_arrived();
        return;
    }
    mdec.command = w;
    mdec.output_bit15 = (w >> 25) & 1;
    mdec.output_signed = (w >> 26) & 1;
    mdec.output_depth = (w >> 27) & 3;
    mdec.current_block = 4;
    mdec.input_count = 0;
    mdec.busy = 1;
    switch (w >> 29) {
    case 1:
        mdec.expected_halfwords = 2 * (w & 0xFFFF);
        break;
    case 2:
        mdec.expected_halfwords = (w & 1) ? 64 : 32;
        break;
    case 3:
        mdec.expected_halfwords = 64;
        break;
    default:
        mdec.expected_halfwords = 0;
        break;
    }
    if (mdec.expected_halfwords == 0 || !grow_input(mdec.expected_halfwords)) {
        mdec.expected_halfwords = 0;
        mdec.input_count = 0;
        mdec.busy = 0;
        return;
    }
    if (w >> 29 == 1) begin_decode();
}

// The output holds each colour macroblock in rows of 16 pixels, as DMA channel 1 stores it; the
// data port gives it as the decoder makes it, as four 8x8 blocks Y1..Y4 one after another, and a
// program reading the port puts them in place itself. Byte n in the port's order is this byte.
uint32_t port_byte(uint32_t n) {
    if (mdec.output_depth <= 1) return n;
    const uint32_t bpp =
        mdec.output_depth == 2 ? kBytes24 / kMacroblockPixels : kBytes15 / kMacroblockPixels;
    const uint32_t block = kBlockPixels * bpp, in_unit = n % (kBlocksOut * block);
    const uint32_t b = in_unit / block, pixel = in_unit % block / bpp;
    const uint32_t row = pixel / kBlockSide + kBlockSide * (b >> 1);
    const uint32_t col = pixel % kBlockSide + kBlockSide * (b & 1);
    return n - in_unit + (row * kMacroblockSide + col) * bpp + in_unit % bpp;
}

// One output word: through the data port in its order, or for DMA channel 1 as stored.
uint32_t read_data(bool port) {
    ++mdec.dma_out_words;
    if (!output_pending()) {
        ++mdec.dma_read_underflows;
        return 0;
    }
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4 && mdec.output_pos + i < mdec.output_size; ++i) {
        const uint32_t n = mdec.output_pos + i;
        w |= static_cast<uint32_t>(mdec.output[port ? port_byte(n) : n]) << (8 * i);
    }
    mdec.output_pos = std::min(mdec.output_pos + 4, mdec.output_size);
    if (mdec.output_pos >= mdec.output_size) {
        mdec.output_pos = 0;
        mdec.output_size = 0;
    }
    return w;
}

// Status bits 16-18: monochrome output is always block 4 (Y). In colour, while output is pending,
// the block going out (Y1..Y4 = 0..3, a quarter of the macroblock's bytes each); otherwise the
// field as the last command word or reset left it (4), also while a macroblock's data comes in.
uint32_t current_block() {
    if (mdec.output_depth <= 1) return kMonoBlock;
    if (!output_pending()) return mdec.current_block;
    const uint32_t unit = mdec.output_depth == 2 ? kBytes24 : kBytes15;
    return (mdec.output_pos % unit) * 4 / unit;
}

uint32_t read_status() {
    bool pending = output_pending();
    uint32_t s = 0;
    if (missing_halfwords())
        s = (((mdec.expected_halfwords - mdec.input_count + 1) >> 1) - 1) & 0xFFFF;
    else
        s = 0xFFFF;
    s |= (current_block() & 7) << 16;
    s |= static_cast<uint32_t>(mdec.output_bit15) << 23;
    s |= static_cast<uint32_t>(mdec.output_signed) << 24;
    s |= static_cast<uint32_t>(mdec.output_depth & 3) << 25;
    if (pending && mdec.enable_dma_out) s |= 1u << 27;
    if (!pending && mdec.enable_dma_in && (!mdec.busy || missing_halfwords())) s |= 1u << 28;
    if (mdec.busy || mdec.output_size - mdec.output_pos > 128) s |= 1u << 29;
    if (pending || (mdec.busy && !missing_halfwords())) s |= 1u << 30;
    if (!pending) s |= 1u << 31;
    mdec.last_status = s;
    return s;
}

void write_control(uint32_t v) {
    if (v & 0x80000000u) {
        MdecState kept;
        kept.input.swap(mdec.input);
        kept.output.swap(mdec.output);
        std::memcpy(kept.luma_table, mdec.luma_table, 64);
        std::memcpy(kept.color_table, mdec.color_table, 64);
        std::memcpy(kept.scale_table, mdec.scale_table, sizeof(kept.scale_table));
        kept.since_init = mdec.since_init;
        kept.process = mdec.process;
        mdec = std::move(kept);
        mdec.output_depth = 3;
        mdec.current_block = 4;
    }
    mdec.enable_dma_in = (v >> 30) & 1;
    mdec.enable_dma_out = (v >> 29) & 1;
}

} // namespace

bool grow_input(uint32_t halfwords) {
    return grow(mdec.input, halfwords, INPUT_START);
}

bool grow_output(uint32_t bytes) {
    return grow(mdec.output, bytes, OUTPUT_START);
}

} // namespace mdec_detail

using namespace mdec_detail;

void mdec_init() {
    const MdecState::Process process = mdec.process;
    mdec = MdecState{};
    mdec.process = process;
    std::memset(mdec.luma_table, 1, 64);
    std::memset(mdec.color_table, 1, 64);
    mdec.output_depth = 3;
    mdec.current_block = 4;
    mdec.process.s_vector_ok = mdec_transform_self_test();
    if (!mdec.process.s_vector_ok)
        std::fprintf(stderr, "fenwarp: MDEC vector transform disagrees with its definition; "
                             "decoding on the scalar path\n");
    std::memset(mdec.scale_table, 0, sizeof(mdec.scale_table));
    mdec.output_signed = 0;
}

uint32_t mdec_read(uint32_t address) {
    return (address & 7) == 0 ? read_data(true) : read_status();
}

void mdec_write(uint32_t address, uint32_t value) {
    if ((address & 7) == 0)
        write_data(value);
    else
        write_control(value);
}

int mdec_dma_write_ready() {
    return takes_dma_word() ? 1 : 0;
}

int mdec_dma_read_ready() {
    return output_pending() ? 1 : 0;
}

void mdec_dma_write_word(uint32_t word) {
    write_data(word);
}

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t taken = 0;
    while (taken < count && takes_dma_word())
        write_data(words[taken++]);
    return taken;
}

uint32_t mdec_dma_read_word() {
    return read_data(false);
}

uint32_t mdec_dma_read_words(uint32_t* out, uint32_t count) {
    uint32_t n = 0;
    while (n < count && output_pending())
        out[n++] = read_data(false);
    return n;
}

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) {
    mdec.dma_in_words += words;
}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

uint32_t mdec_get_decode_count() {
    return mdec.since_init.g_mdec_decode_count;
}

int mdec_recently_active(uint32_t span) {
    uint64_t now = psx_cycle_count;
    uint64_t last = mdec.since_init.mdec_last_color_decode_cycle;
    if (last == COLOR_NEVER || last > now) return 0;
    return now - last <= static_cast<uint64_t>(span) * FRAME_CYCLES + HALF_FRAME_CYCLES ? 1 : 0;
}

int64_t mdec_color_age_cycles() {
    uint64_t now = psx_cycle_count;
    uint64_t last = mdec.since_init.mdec_last_color_decode_cycle;
    if (last == COLOR_NEVER || last > now) return -1;
    return static_cast<int64_t>(now - last);
}

void mdec_debug_get_state(MdecDebugState* out) {
    if (out == nullptr) return;
    *out = MdecDebugState{mdec.command,
                          mdec.expected_halfwords,
                          mdec.input_count,
                          mdec.output_size,
                          mdec.output_pos,
                          mdec.output_depth,
                          mdec.output_signed,
                          mdec.output_bit15,
                          mdec.busy,
                          mdec.input_full,
                          mdec.enable_dma_in,
                          mdec.enable_dma_out,
                          mdec.last_status,
                          mdec.decode_macroblocks,
                          mdec.decode_blocks,
                          mdec.decode_stop_reason,
                          mdec.decode_input_pos,
                          mdec.decode_input_end,
                          mdec.dma_in_words,
                          mdec.dma_out_words,
                          mdec.dma_read_underflows};
}

// The decoder keeps no event trace.
uint32_t mdec_debug_get_event_total() {
    return 0;
}
uint32_t mdec_debug_copy_events(void*, uint32_t) {
    return 0;
}
void mdec_debug_clear() {}
