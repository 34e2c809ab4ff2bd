// Arithmetic shared by every GTE command: 44-bit MAC accumulation with its overflow flags, IR
// saturation, the colour FIFO push and the closing FLAG summary.
#pragma once

#include "psx/geometry/gte_state.h"

#include <cstdint>

namespace Fenwarp::GTE {

struct GteOp {
    GTEState& s;
    uint32_t command;
    int shift;          // 12 when the command's sf bit (19) is set, else 0
    bool lm;            // command bit 10: IR1..IR3 saturate at 0
    uint32_t call_site; // guest return address of the issuing code
};

inline GteOp gte_make_op(GTEState& s, uint32_t command, uint32_t call_site) {
    return GteOp{s, command, (command & (1u << 19)) ? 12 : 0, (command & (1u << 10)) != 0,
                 call_site};
}

constexpr int64_t kMac44Max = 0x7FFFFFFFFFFLL;
constexpr int64_t kMac44Min = -0x80000000000LL;

// n = 1..3: flags 30/27, 29/26, 28/25.
inline void gte_check_mac(GTEState& s, int n, int64_t value) {
    if (value > kMac44Max)
        s.flag |= 1u << (31 - n);
    else if (value < kMac44Min)
        s.flag |= 1u << (28 - n);
}

inline int64_t gte_wrap44(int64_t value) {
    return static_cast<int64_t>(static_cast<uint64_t>(value) << 20) >> 20;
}

// Check then wrap: the step after every addition of a MAC sum.
inline int64_t gte_accumulate(GTEState& s, int n, int64_t value) {
    gte_check_mac(s, n, value);
    return gte_wrap44(value);
}

// n = 1..3: IR saturation with flags 24, 23, 22.
inline void gte_set_ir(GTEState& s, int n, int64_t value, bool lm) {
    const int64_t lo = lm ? 0 : -0x8000;
    if (value < lo) {
        value = lo;
        s.flag |= 1u << (25 - n);
    } else if (value > 0x7FFF) {
        value = 0x7FFF;
        s.flag |= 1u << (25 - n);
    }
    s.ir[n] = static_cast<int16_t>(value);
}

// MACn from an already wrapped (or flag-free) sum: shift by sf, keep the low 32 bits.
inline void gte_set_mac_shifted(GteOp& op, int n, int64_t value) {
    op.s.mac[n] = static_cast<int32_t>(value >> op.shift);
}

// Lighting store step: overflow flags from the unwrapped value, wrap, shift, MAC and IR.
inline void gte_store_mac_ir(GteOp& op, int n, int64_t value) {
    value = gte_accumulate(op.s, n, value);
    gte_set_mac_shifted(op, n, value);
    gte_set_ir(op.s, n, op.s.mac[n], op.lm);
}

inline uint8_t gte_color_byte(GTEState& s, int32_t mac, uint32_t flag_bit) {
    int32_t c = mac >> 4;
    if (c < 0) {
        s.flag |= flag_bit;
        return 0;
    }
    if (c > 255) {
        s.flag |= flag_bit;
        return 255;
    }
    return static_cast<uint8_t>(c);
}

inline void gte_push_color(GTEState& s) {
    s.rgb[0] = s.rgb[1];
    s.rgb[1] = s.rgb[2];
    s.rgb[2] = Rgbc{gte_color_byte(s, s.mac[1], 1u << 21), gte_color_byte(s, s.mac[2], 1u << 20),
                    gte_color_byte(s, s.mac[3], 1u << 19), s.rgbc.c};
}

// MAC0-range check of a 64-bit value: flags 16 and 15.
inline void gte_check_mac0(GTEState& s, int64_t value) {
    if (value > 0x7FFFFFFFLL)
        s.flag |= 1u << 16;
    else if (value < -0x80000000LL)
        s.flag |= 1u << 15;
}

inline void gte_finish_flag(GTEState& s) {
    if (s.flag & kFlagSummaryMask) s.flag |= 0x80000000u;
}

} // namespace Fenwarp::GTE
