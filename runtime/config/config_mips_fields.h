// Field extractors for MIPS R3000A instruction words, as the site checks of game.toml use them.
#pragma once

#include <cstdint>

namespace FenwarpV4::mips {

constexpr uint32_t opcode(uint32_t w) {
    return w >> 26;
}
constexpr uint32_t rs(uint32_t w) {
    return (w >> 21) & 31u;
}
constexpr uint32_t rt(uint32_t w) {
    return (w >> 16) & 31u;
}
constexpr uint32_t rd(uint32_t w) {
    return (w >> 11) & 31u;
}
constexpr uint32_t shamt(uint32_t w) {
    return (w >> 6) & 31u;
}
constexpr uint32_t funct(uint32_t w) {
    return w & 63u;
}
constexpr uint32_t imm16(uint32_t w) {
    return w & 0xFFFFu;
}
constexpr int32_t simm16(uint32_t w) {
    return static_cast<int16_t>(w & 0xFFFFu);
}

} // namespace FenwarpV4::mips
