// chd-damage IN OUT SECTOR data|crc: IN rewritten to OUT with the hunk that holds SECTOR (of a
// single-track image) damaged: its bytes do not decompress (data), or its CRC does not match
// (crc). Prints the hunk's number. For scripts that test how damaged images are met.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "chd_test_writer.h"
#include "psx/disc/disc_chd_codec.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: chd-damage IN OUT SECTOR data|crc\n");
        return 2;
    }
    const std::string kind = argv[4];
    if (kind != "data" && kind != "crc") {
        std::fprintf(stderr, "chd-damage: the damage is data or crc, not %s\n", argv[4]);
        return 2;
    }
    try {
        const disc_test::ChdImage image = disc_test::chd_load(argv[1]);
        const uint32_t sector = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        disc_test::ChdDamage damage;
        damage.hunk = sector / (image.hunk_bytes / PS1::kChdFrameBytes);
        damage.kind =
            kind == "data" ? disc_test::ChdDamageKind::data : disc_test::ChdDamageKind::crc;
        disc_test::chd_write_zstd(argv[2], image, damage);
        std::printf("%u\n", damage.hunk);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chd-damage: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
