// demo-disc-bin ISO BIN: writes a cooked 2048-byte-sector ISO as raw Mode 2 Form 1 sectors
// (sync, header, subheader, EDC and ECC), the data track of a cue/bin disc image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "psx/disc/disc_cd_ecc.h"

namespace {

constexpr uint32_t kLeadInFrames = 150; // sector 0 is at 00:02:00

// The CD-ROM error detection code: CRC-32 with the reversed polynomial 0xD8018001.
uint32_t edc(const uint8_t* data, size_t size) {
    uint32_t e = 0;
    for (size_t i = 0; i < size; ++i) {
        e ^= data[i];
        for (int b = 0; b < 8; ++b)
            e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
    }
    return e;
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void mode2_form1(uint32_t lba, const uint8_t* user, uint8_t* out) {
    std::memset(out, 0, 2352);
    std::memcpy(out, PS1::kSync, 12);
    PS1::cd_frames_to_bcd_msf(lba + kLeadInFrames, out + 12);
    out[15] = 2;
    // Subheader twice: file 0, channel 0, submode "data", coding 0; the last sector ends the file.
    const uint8_t submode = 0x08;
    out[18] = out[22] = submode;
    std::memcpy(out + 24, user, 2048);
    put_le32(out + 2072, edc(out + 16, 2056));
    PS1::cd_ecc_generate(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo-disc-bin ISO BIN\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demo-disc-bin: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (iso.empty() || iso.size() % 2048 != 0) {
        std::fprintf(stderr, "demo-disc-bin: %s is not whole 2048-byte sectors\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    uint8_t sector[2352];
    for (size_t lba = 0; lba * 2048 < iso.size(); ++lba) {
        mode2_form1(static_cast<uint32_t>(lba), iso.data() + lba * 2048, sector);
        out.write(reinterpret_cast<const char*>(sector), sizeof(sector));
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "demo-disc-bin: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
