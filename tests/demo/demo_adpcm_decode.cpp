// demo_adpcm_decode VAG PCM: decodes an SPU-ADPCM sample with the SPU's own block decoder into
// 16-bit little-endian PCM, so the demo tests can hold our encoder against it.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "psx/spu/spu_voice.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_adpcm_decode VAG PCM\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demo_adpcm_decode: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> vag((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (vag.empty() || vag.size() % 16 != 0) {
        std::fprintf(stderr, "demo_adpcm_decode: %s is not whole 16-byte blocks\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> pcm(vag.size() / 16 * 28);
    int16_t h1 = 0, h2 = 0;
    for (size_t b = 0; b < vag.size() / 16; ++b)
        spu_decode_adpcm_block(vag.data() + b * 16, pcm.data() + b * 28, h1, h2);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    for (int16_t s : pcm) {
        const char bytes[2] = {static_cast<char>(s & 0xFF), static_cast<char>((s >> 8) & 0xFF)};
        out.write(bytes, 2);
    }
    return out ? 0 : 1;
}
