/*
 * Converts the PlayStation GTE register file between its 64 raw guest words and the typed fields
 * of GTEState. gte_unpack_words and gte_pack_words convert the whole file, while the mtc2, mfc2,
 * ctc2 and cfc2 functions move one register on an unpacked state through the store and load
 * helpers. Mirrored, packed-colour and leading-bit words are derived from other fields, not taken
 * from their own input words. Unpacking and then packing therefore gives the same words that
 * gte_canonicalize_words produces in place. Nothing is kept here between calls; the caller owns
 * both forms.
 */
#include "psx/geometry/gte_state.h"

#include <bit>
#include <initializer_list>

namespace Fenwarp::GTE {

namespace {

// Widens through int16_t so that bit 15 fills the upper half: 0x8000 becomes 0xFFFF8000, while
// 0x7FFF stays as it is. The input's own upper half is discarded.
uint32_t sext16(uint32_t value) {
    return static_cast<uint32_t>(static_cast<int16_t>(value));
}
uint32_t zext16(uint32_t value) {
    return value & 0xFFFFu;
}
// Each half goes through uint16_t first, because a negative low half would otherwise sign-extend
// over the high one. With lo = -1 and hi = 1 the result is 0x0001FFFF.
uint32_t pack_pair(int16_t lo, int16_t hi) {
    return static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}
int16_t lo16(uint32_t value) {
    return static_cast<int16_t>(value);
}
int16_t hi16(uint32_t value) {
    return static_cast<int16_t>(value >> 16);
}

Rgbc unpack_rgbc(uint32_t value) {
    return Rgbc{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
uint32_t pack_rgbc(Rgbc c) {
    return c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
           (static_cast<uint32_t>(c.c) << 24);
}

// The index must be 0 to 31, since a larger shift of a 32-bit value is undefined.
bool ctrl_is_signed(uint32_t index) {
    return (kCtrlSignedMask >> index) & 1u;
}

// Keeps bits 30..12 and recomputes bit 31 from them, so a summary bit in the input has no effect.
// 0x00002000 becomes 0x80002000, whereas 0x80001000 becomes 0x00001000 because bit 12 is outside
// the summary mask.
uint32_t canonical_flag(uint32_t value) {
    uint32_t flag = value & 0x7FFFF000u;
    if (flag & kFlagSummaryMask) flag |= 0x80000000u;
    return flag;
}

// Stores a data word into the fields it covers, as written (no derived registers).
void store_data(GTEState& s, uint32_t i, uint32_t v) {
    switch (i) {
    case 0:
    case 2:
    case 4:
        // Even words hold x and y and the odd word after each holds z, so halving the index finds
        // the vector for both: 4 / 2 and 5 / 2 are each 2.
        s.v[i / 2].x = lo16(v);
        s.v[i / 2].y = hi16(v);
        break;
    case 1:
    case 3:
    case 5:
        s.v[i / 2].z = lo16(v);
        break;
    case 6:
        s.rgbc = unpack_rgbc(v);
        break;
    case 7:
        s.otz = static_cast<uint16_t>(v);
        break;
    case 8:
    case 9:
    case 10:
    case 11:
        s.ir[i - 8] = lo16(v);
        break;
    case 12:
    case 13:
    case 14:
    case 15:
        s.sxy[i - 12] = XyS16{lo16(v), hi16(v)};
        break;
    case 16:
    case 17:
    case 18:
    case 19:
        s.sz[i - 16] = static_cast<uint16_t>(v);
        break;
    case 20:
    case 21:
    case 22:
        s.rgb[i - 20] = unpack_rgbc(v);
        break;
    case 23:
        s.res1 = v;
        break;
    case 24:
    case 25:
    case 26:
    case 27:
        s.mac[i - 24] = static_cast<int32_t>(v);
        break;
    case 30:
        s.lzcs = static_cast<int32_t>(v);
        // The count is refreshed together with its source, which keeps the two fields consistent
        // after a single-register write.
        s.lzcr = gte_leading_bits(s.lzcs);
        break;
    default:
        break;
    }
}

// Signed 16-bit fields come back sign-extended and unsigned ones (7 and 16 to 19) zero-extended.
// Words 28, 29 and 31 are computed on each read, so they follow the IR and LZCS fields without
// being stored.
uint32_t load_data(const GTEState& s, uint32_t i) {
    switch (i) {
    case 0:
    case 2:
    case 4:
        return pack_pair(s.v[i / 2].x, s.v[i / 2].y);
    case 1:
    case 3:
    case 5:
        return static_cast<uint32_t>(static_cast<int32_t>(s.v[i / 2].z));
    case 6:
        return pack_rgbc(s.rgbc);
    case 7:
        return s.otz;
    case 8:
    case 9:
    case 10:
    case 11:
        return static_cast<uint32_t>(static_cast<int32_t>(s.ir[i - 8]));
    case 12:
    case 13:
    case 14:
    case 15:
        return pack_pair(s.sxy[i - 12].x, s.sxy[i - 12].y);
    case 16:
    case 17:
    case 18:
    case 19:
        return s.sz[i - 16];
    case 20:
    case 21:
    case 22:
        return pack_rgbc(s.rgb[i - 20]);
    case 23:
        return s.res1;
    case 24:
    case 25:
    case 26:
    case 27:
        return static_cast<uint32_t>(s.mac[i - 24]);
    case 28:
    case 29:
        return gte_pack_ir_color(s.ir[1], s.ir[2], s.ir[3]);
    case 30:
        return static_cast<uint32_t>(s.lzcs);
    case 31:
        return static_cast<uint32_t>(gte_leading_bits(s.lzcs));
    default:
        return 0;
    }
}

// Matrices occupy five control words: four packed pairs and a lone ninth element.
void store_matrix(int16_t (&m)[3][3], uint32_t word, uint32_t v) {
    // Treats the matrix as nine elements in row order, so a packed pair can straddle two rows:
    // word 1 covers m[0][2] and m[1][0]. The word must be 0 to 4.
    int16_t* e = &m[0][0];
    // The fifth word has only one element, so its upper half is dropped here and read back as sign
    // bits by load_matrix.
    if (word == 4) {
        e[8] = lo16(v);
        return;
    }
    e[word * 2] = lo16(v);
    e[word * 2 + 1] = hi16(v);
}

uint32_t load_matrix(const int16_t (&m)[3][3], uint32_t word) {
    const int16_t* e = &m[0][0];
    if (word == 4) return static_cast<uint32_t>(static_cast<int32_t>(e[8]));
    return pack_pair(e[word * 2], e[word * 2 + 1]);
}

// Each run of eight indices below 24 is a five-word matrix followed by a three-word vector, and
// the subtraction turns the index into a position within its block. Index 18, for example, is word
// 2 of lcm and sets m[1][1] and m[1][2].
void store_ctrl(GTEState& s, uint32_t i, uint32_t v) {
    if (i < 5)
        store_matrix(s.rt, i, v);
    else if (i < 8)
        s.tr[i - 5] = static_cast<int32_t>(v);
    else if (i < 13)
        store_matrix(s.llm, i - 8, v);
    else if (i < 16)
        s.bk[i - 13] = static_cast<int32_t>(v);
    else if (i < 21)
        store_matrix(s.lcm, i - 16, v);
    else if (i < 24)
        s.fc[i - 21] = static_cast<int32_t>(v);
    else {
        switch (i) {
        case 24:
            s.ofx = static_cast<int32_t>(v);
            break;
        case 25:
            s.ofy = static_cast<int32_t>(v);
            break;
        case 26:
            s.h = static_cast<uint16_t>(v);
            break;
        case 27:
            s.dqa = lo16(v);
            break;
        case 28:
            s.dqb = static_cast<int32_t>(v);
            break;
        case 29:
            s.zsf3 = lo16(v);
            break;
        case 30:
            s.zsf4 = lo16(v);
            break;
        case 31:
            // Bit 31 cannot be written directly; it is derived from the error bits in the same
            // value.
            s.flag = canonical_flag(v);
            break;
        default:
            break;
        }
    }
}

uint32_t load_ctrl(const GTEState& s, uint32_t i) {
    if (i < 5) return load_matrix(s.rt, i);
    if (i < 8) return static_cast<uint32_t>(s.tr[i - 5]);
    if (i < 13) return load_matrix(s.llm, i - 8);
    if (i < 16) return static_cast<uint32_t>(s.bk[i - 13]);
    if (i < 21) return load_matrix(s.lcm, i - 16);
    if (i < 24) return static_cast<uint32_t>(s.fc[i - 21]);
    switch (i) {
    case 24:
        return static_cast<uint32_t>(s.ofx);
    case 25:
        return static_cast<uint32_t>(s.ofy);
    case 26:
        // H is stored unsigned yet reads back sign-extended, so 0x8000 is returned as 0xFFFF8000.
        // Code that needs its magnitude should use the field, not this word.
        return sext16(s.h);
    case 27:
        return sext16(static_cast<uint16_t>(s.dqa));
    case 28:
        return static_cast<uint32_t>(s.dqb);
    case 29:
        return sext16(static_cast<uint16_t>(s.zsf3));
    case 30:
        return sext16(static_cast<uint16_t>(s.zsf4));
    case 31:
        return canonical_flag(s.flag);
    default:
        return 0;
    }
}

} // namespace

// Dividing by 128 with an arithmetic shift and clamping to 0..31 makes each component five bits
// wide, so the fields cannot overlap. An input of 5000 gives 39 and is clamped to 31; -1 stays
// negative after the shift and gives 0.
uint32_t gte_pack_ir_color(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto five = [](int16_t ir) -> uint32_t {
        int32_t c = ir >> 7;
        if (c < 0) return 0;
        return c > 31 ? 31u : static_cast<uint32_t>(c);
    };
    return five(ir1) | (five(ir2) << 5) | (five(ir3) << 10);
}

int32_t gte_leading_bits(int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    // Inverting a negative value turns its leading ones into zeros, so one count serves both
    // signs: 0xF0000000 becomes 0x0FFFFFFF and gives 4.
    if (value < 0) u = ~u;
    return std::countl_zero(u);
}

// Rewrites the words in place to what a guest read would return. Both arrays must hold 32 words,
// and running it twice changes nothing further.
void gte_canonicalize_words(uint32_t* data, uint32_t* ctrl) {
    for (uint32_t i : {1u, 3u, 5u, 8u, 9u, 10u, 11u})
        data[i] = sext16(data[i]);
    for (uint32_t i : {7u, 16u, 17u, 18u, 19u})
        data[i] = zext16(data[i]);
    // SXYP reads as a mirror of SXY2, so whatever word 15 held before is replaced.
    data[15] = data[14];
    data[28] = data[29] = gte_pack_ir_color(lo16(data[9]), lo16(data[10]), lo16(data[11]));
    data[31] = static_cast<uint32_t>(gte_leading_bits(static_cast<int32_t>(data[30])));
    for (uint32_t i = 0; i < 32; ++i)
        if (ctrl_is_signed(i)) ctrl[i] = sext16(ctrl[i]);
    ctrl[31] = canonical_flag(ctrl[31]);
}

// Words 15, 28, 29 and 31 are not read, since their contents follow from words 14, 9 to 11 and 30.
// Every field of the state is overwritten, so it needs no prior initialisation.
void gte_unpack_words(const uint32_t* data, const uint32_t* ctrl, GTEState& state) {
    // Straight-line: this runs for every GTE command.
    for (int i = 0; i < 3; ++i)
        state.v[i] = Vec3S16{lo16(data[i * 2]), hi16(data[i * 2]), lo16(data[i * 2 + 1])};
    state.rgbc = unpack_rgbc(data[6]);
    state.otz = static_cast<uint16_t>(data[7]);
    for (int i = 0; i < 4; ++i)
        state.ir[i] = lo16(data[8 + i]);
    for (int i = 0; i < 3; ++i)
        state.sxy[i] = XyS16{lo16(data[12 + i]), hi16(data[12 + i])};
    state.sxy[3] = state.sxy[2];
    for (int i = 0; i < 4; ++i)
        state.sz[i] = static_cast<uint16_t>(data[16 + i]);
    for (int i = 0; i < 3; ++i)
        state.rgb[i] = unpack_rgbc(data[20 + i]);
    state.res1 = data[23];
    for (int i = 0; i < 4; ++i)
        state.mac[i] = static_cast<int32_t>(data[24 + i]);
    state.lzcs = static_cast<int32_t>(data[30]);
    state.lzcr = gte_leading_bits(state.lzcs);

    for (uint32_t w = 0; w < 5; ++w) {
        store_matrix(state.rt, w, ctrl[w]);
        store_matrix(state.llm, w, ctrl[8 + w]);
        store_matrix(state.lcm, w, ctrl[16 + w]);
    }
    for (int i = 0; i < 3; ++i) {
        state.tr[i] = static_cast<int32_t>(ctrl[5 + i]);
        state.bk[i] = static_cast<int32_t>(ctrl[13 + i]);
        state.fc[i] = static_cast<int32_t>(ctrl[21 + i]);
    }
    state.ofx = static_cast<int32_t>(ctrl[24]);
    state.ofy = static_cast<int32_t>(ctrl[25]);
    state.h = static_cast<uint16_t>(ctrl[26]);
    state.dqa = lo16(ctrl[27]);
    state.dqb = static_cast<int32_t>(ctrl[28]);
    state.zsf3 = lo16(ctrl[29]);
    state.zsf4 = lo16(ctrl[30]);
    // The summary bit is left out of the unpacked flag; gte_pack_words and load_ctrl derive it
    // again from the bits kept here.
    state.flag = ctrl[31] & 0x7FFFF000u;
}

// Writes all 64 words, derived ones included, in canonical form. The mirror in word 15 is taken
// from sxy[2], so a differing sxy[3] would not survive the trip.
void gte_pack_words(const GTEState& state, uint32_t* data, uint32_t* ctrl) {
    for (int i = 0; i < 3; ++i) {
        data[i * 2] = pack_pair(state.v[i].x, state.v[i].y);
        data[i * 2 + 1] = static_cast<uint32_t>(static_cast<int32_t>(state.v[i].z));
    }
    data[6] = pack_rgbc(state.rgbc);
    data[7] = state.otz;
    for (int i = 0; i < 4; ++i)
        data[8 + i] = static_cast<uint32_t>(static_cast<int32_t>(state.ir[i]));
    for (int i = 0; i < 3; ++i)
        data[12 + i] = pack_pair(state.sxy[i].x, state.sxy[i].y);
    data[15] = data[14];
    for (int i = 0; i < 4; ++i)
        data[16 + i] = state.sz[i];
    for (int i = 0; i < 3; ++i)
        data[20 + i] = pack_rgbc(state.rgb[i]);
    data[23] = state.res1;
    for (int i = 0; i < 4; ++i)
        data[24 + i] = static_cast<uint32_t>(state.mac[i]);
    data[28] = data[29] = gte_pack_ir_color(state.ir[1], state.ir[2], state.ir[3]);
    data[30] = static_cast<uint32_t>(state.lzcs);
    data[31] = static_cast<uint32_t>(gte_leading_bits(state.lzcs));

    for (uint32_t w = 0; w < 5; ++w) {
        ctrl[w] = load_matrix(state.rt, w);
        ctrl[8 + w] = load_matrix(state.llm, w);
        ctrl[16 + w] = load_matrix(state.lcm, w);
    }
    for (int i = 0; i < 3; ++i) {
        ctrl[5 + i] = static_cast<uint32_t>(state.tr[i]);
        ctrl[13 + i] = static_cast<uint32_t>(state.bk[i]);
        ctrl[21 + i] = static_cast<uint32_t>(state.fc[i]);
    }
    ctrl[24] = static_cast<uint32_t>(state.ofx);
    ctrl[25] = static_cast<uint32_t>(state.ofy);
    ctrl[26] = sext16(state.h);
    ctrl[27] = sext16(static_cast<uint16_t>(state.dqa));
    ctrl[28] = static_cast<uint32_t>(state.dqb);
    ctrl[29] = sext16(static_cast<uint16_t>(state.zsf3));
    ctrl[30] = sext16(static_cast<uint16_t>(state.zsf4));
    ctrl[31] = canonical_flag(state.flag);
}

// Registers 14, 15 and 28 have side effects on other fields and are handled here; the rest go
// straight to store_data. An index above 31 is ignored.
void gte_mtc2(GTEState& state, uint32_t index, uint32_t value) {
    if (index > 31) return;
    switch (index) {
    case 14:
        store_data(state, 14, value);
        state.sxy[3] = state.sxy[2];
        break;
    case 15:
        // A write to 15 pushes the screen FIFO. The shift must run oldest first, before the new
        // value lands in sxy[2]: A, B, C followed by a write of D leaves B, C, D, with the mirror
        // also D.
        state.sxy[0] = state.sxy[1];
        state.sxy[1] = state.sxy[2];
        store_data(state, 14, value);
        state.sxy[3] = state.sxy[2];
        break;
    case 28:
        // Expands each five-bit colour field into an IR value by the inverse shift of
        // gte_pack_ir_color. A field of 31 becomes 3968, which packs to 31 again; bits above 14
        // are ignored.
        state.ir[1] = static_cast<int16_t>((value & 0x1F) << 7);
        state.ir[2] = static_cast<int16_t>(((value >> 5) & 0x1F) << 7);
        state.ir[3] = static_cast<int16_t>(((value >> 10) & 0x1F) << 7);
        break;
    case 29:
    // Both registers are read-only results, so writes to them are discarded.
    case 31:
        break;
    default:
        store_data(state, index, value);
        break;
    }
}

uint32_t gte_mfc2(const GTEState& state, uint32_t index) {
    return index > 31 ? 0u : load_data(state, index);
}

void gte_ctc2(GTEState& state, uint32_t index, uint32_t value) {
    if (index > 31) return;
    store_ctrl(state, index, value);
}

uint32_t gte_cfc2(const GTEState& state, uint32_t index) {
    return index > 31 ? 0u : load_ctrl(state, index);
}

} // namespace Fenwarp::GTE
