#include "psx/disc/disc_cd_ecc.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace PS1 {
namespace {

// Multiplication by alpha in GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1, and
// the inverse of multiplying by (1 + alpha), which closes each two-symbol parity pair.
struct EccTables {
    std::array<uint8_t, 256> mul_alpha{};
    std::array<uint8_t, 256> div_alpha_plus_one{};
    EccTables() {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            mul_alpha[i] = static_cast<uint8_t>(j);
            div_alpha_plus_one[i ^ j] = static_cast<uint8_t>(i);
        }
    }
};

const EccTables& ecc_tables() {
    static const EccTables tables;
    return tables;
}

// One parity family: `major_count` code words of `minor_count` symbols each, read from the
// 16-bit-interleaved data with the given strides; two parity bytes per code word.
void ecc_block(const uint8_t* src, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
               uint32_t minor_inc, uint8_t* dest) {
    const EccTables& t = ecc_tables();
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            const uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.mul_alpha[a];
        }
        a = t.div_alpha_plus_one[t.mul_alpha[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = static_cast<uint8_t>(a ^ b);
    }
}

} // namespace

void cd_frames_to_bcd_msf(uint32_t frames, uint8_t out[3]) {
    out[0] = to_bcd(frames / 4500);
    out[1] = to_bcd((frames / 75) % 60);
    out[2] = to_bcd(frames % 75);
}

void cd_ecc_generate(uint8_t sector[2352]) {
    // Mode 2 parity is defined over a zero header, so that it survives address changes.
    uint8_t header[4];
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 0x0C, 4);
        std::memset(sector + 0x0C, 0, 4);
    }
    ecc_block(sector + 0x0C, 86, 24, 2, 86, sector + 0x81C);
    ecc_block(sector + 0x0C, 52, 43, 86, 88, sector + 0x8C8);
    if (mode2) std::memcpy(sector + 0x0C, header, 4);
}

uint32_t cd_raw_user_data_offset(const uint8_t* sector) {
    const bool mode1 = std::memcmp(sector, kSync, sizeof(kSync)) == 0 && sector[kModeByte] == 1;
    return mode1 ? kMode1UserData : kMode2UserData;
}

} // namespace PS1
