// The GTE's unpacked register file and the rules that move it to and from the 64 guest-visible
// words (32 data, 32 control) kept in the CPU context.
#pragma once

#include <cstdint>

namespace Fenwarp::GTE {

struct Vec3S16 {
    int16_t x, y, z;
};

struct XyS16 {
    int16_t x, y;
};

struct Rgbc {
    uint8_t r, g, b, c;
};

struct GTEState {
    Vec3S16 v[3];
    XyS16 sxy[4];
    uint16_t sz[4];
    Rgbc rgbc;
    Rgbc rgb[3];
    uint32_t res1;
    int16_t rt[3][3];
    int32_t tr[3];
    int16_t llm[3][3];
    int32_t bk[3];
    int16_t lcm[3][3];
    int32_t fc[3];
    int32_t ofx, ofy;
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    int16_t ir[4];
    int32_t mac[4];
    uint16_t otz;
    int32_t lzcs;
    int32_t lzcr;
    uint32_t flag;
};

// FLAG bits that feed the error summary in bit 31 (bits 22..19 do not count).
constexpr uint32_t kFlagSummaryMask = 0x7F87E000u;
// Control registers whose 16-bit value reads back sign-extended (RT33, L33, LB3, H, DQA, ZSF3,
// ZSF4), as a bit mask over the control index.
constexpr uint32_t kCtrlSignedMask = 0x6C101010u;

// Packed 15-bit colour derived from IR1..IR3 (IRGB/ORGB).
uint32_t gte_pack_ir_color(int16_t ir1, int16_t ir2, int16_t ir3);
// Number of leading bits equal to bit 31 (32 for 0 and -1).
int32_t gte_leading_bits(int32_t value);

// The 64-word form: data[32] and ctrl[32].
void gte_canonicalize_words(uint32_t* data, uint32_t* ctrl);
void gte_unpack_words(const uint32_t* data, const uint32_t* ctrl, GTEState& state);
void gte_pack_words(const GTEState& state, uint32_t* data, uint32_t* ctrl);

// Register moves on an unpacked file.
void gte_mtc2(GTEState& state, uint32_t index, uint32_t value);
uint32_t gte_mfc2(const GTEState& state, uint32_t index);
void gte_ctc2(GTEState& state, uint32_t index, uint32_t value);
uint32_t gte_cfc2(const GTEState& state, uint32_t index);

} // namespace Fenwarp::GTE
