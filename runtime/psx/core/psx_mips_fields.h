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
