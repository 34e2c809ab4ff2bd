// Field extractors of an R3000A instruction word, for the host-side code scanners that recognise
// the game's instruction patterns in guest RAM.
#pragma once

#include <cstdint>

inline uint32_t op_of(uint32_t w) {
    return w >> 26;
}
inline uint32_t rs_of(uint32_t w) {
    return (w >> 21) & 31;
}
inline uint32_t rt_of(uint32_t w) {
    return (w >> 16) & 31;
}
inline uint32_t rd_of(uint32_t w) {
    return (w >> 11) & 31;
}
inline uint32_t fn_of(uint32_t w) {
    return w & 63;
}
inline int32_t simm_of(uint32_t w) {
    return static_cast<int16_t>(w & 0xFFFF);
}

// Primary opcodes (bits 31-26) the scanners and the shadow trackers look for.
enum PsxMipsOp : uint32_t {
    kMipsSpecial = 0x00,
    kMipsRegimm = 0x01,
    kMipsBeq = 0x04,
    kMipsBne = 0x05,
    kMipsBlez = 0x06,
    kMipsBgtz = 0x07,
    kMipsAddi = 0x08,
    kMipsAddiu = 0x09,
    kMipsSlti = 0x0A,
    kMipsSltiu = 0x0B,
    kMipsAndi = 0x0C,
    kMipsOri = 0x0D,
    kMipsXori = 0x0E,
    kMipsLui = 0x0F,
    kMipsCop2 = 0x12,
    kMipsLb = 0x20,
    kMipsLh = 0x21,
    kMipsLwl = 0x22,
    kMipsLw = 0x23,
    kMipsLbu = 0x24,
    kMipsLhu = 0x25,
    kMipsLwr = 0x26,
    kMipsSb = 0x28,
    kMipsSh = 0x29,
    kMipsSwl = 0x2A,
    kMipsSw = 0x2B,
    kMipsSwr = 0x2E,
    kMipsLwc2 = 0x32,
    kMipsSwc2 = 0x3A,
};

// Function codes (bits 5-0) of the SPECIAL opcode.
enum PsxMipsFn : uint32_t {
    kMipsSll = 0x00,
    kMipsSrl = 0x02,
    kMipsSra = 0x03,
    kMipsSllv = 0x04,
    kMipsSrlv = 0x06,
    kMipsSrav = 0x07,
    kMipsMfhi = 0x10,
    kMipsMthi = 0x11,
    kMipsMflo = 0x12,
    kMipsMtlo = 0x13,
    kMipsMult = 0x18,
    kMipsMultu = 0x19,
    kMipsDiv = 0x1A,
    kMipsDivu = 0x1B,
    kMipsAdd = 0x20,
    kMipsAddu = 0x21,
    kMipsSub = 0x22,
    kMipsSubu = 0x23,
    kMipsAnd = 0x24,
    kMipsOr = 0x25,
    kMipsXor = 0x26,
    kMipsNor = 0x27,
    kMipsSlt = 0x2A,
    kMipsSltu = 0x2B,
};

// The REGIMM branches' rt field: BLTZ and BGEZ.
inline constexpr uint32_t kMipsBltz = 0, kMipsBgez = 1;
