/*
 * Supplies the cue sheet paths that the drive tests open. One path comes straight from the shared
 * disc fixtures; the other belongs to an image assembled sector by sector in memory, then written
 * with its cue sheet into a temporary directory. That build happens on the first request, and
 * later calls get the stored path back.
 */
#include "cdrom_fixtures.h"

#include "disc_fixtures.h"
#include "xa_encoder.h"

#include <cmath>
#include <vector>

namespace cdrom_test {

std::string data_audio_cue() {
    return disc_test::fixtures().two_cue.string();
}

// The step is the phase advance in radians per value, and the 12000 peak stays inside the 16-bit
// range, so the cast cannot overflow.
static std::vector<int16_t> tone(size_t values, double step) {
    std::vector<int16_t> pcm(values);
    for (size_t i = 0; i < values; ++i)
        pcm[i] = static_cast<int16_t>(12000 * std::sin(static_cast<double>(i) * step));
    return pcm;
}

std::string xa_cue() {
    // Built on first use and removed when the test binary exits.
    static const fenwarp_test::TempDir dir("cdrom-xa");
    // The lambda runs once and writes into dir, so dir has to be declared first.
    static const std::string cue = [] {
        std::vector<uint8_t> bin;
        auto add = [&](const std::vector<uint8_t>& sector) {
            bin.insert(bin.end(), sector.begin(), sector.end());
        };
        for (uint32_t lba = 0; lba < kXaFirstSector; ++lba) {
            std::vector<uint8_t> user(2048, 0);
            user[0] = static_cast<uint8_t>(lba);
            std::vector<uint8_t> raw(2352);
            disc_test::build_mode2_form1_sector(lba, user.data(), raw.data());
            add(raw);
        }
        // Each stream hands one encoder state to both of its sectors; stereo and mono must not
        // share it.
        xa_test::XaEncoderState stereo_state, mono_state;
        for (uint32_t i = 0; i < 2; ++i)
            add(xa_test::raw_mode2_sector(
                kXaFirstSector + i, 1, 0, 0x64, xa_test::kCodingStereo37800,
                xa_test::encode_xa_sector(tone(4032, 0.05), true, stereo_state)));
        for (uint32_t i = 0; i < 2; ++i)
            add(xa_test::raw_mode2_sector(
                kXaFirstSector + 2 + i, 1, 1, 0x64, xa_test::kCodingMono18900,
                xa_test::encode_xa_sector(tone(4032, 0.02), false, mono_state)));
        add(xa_test::raw_mode2_sector(kXaFirstSector + 4, 1, 0, 0x64, 0x10,
                                      std::vector<uint8_t>(2304, 0x11)));
        // 0xE4 is the 0x64 of the earlier sectors with bit 7 added, the end-of-file mark.
        add(xa_test::raw_mode2_sector(kXaFirstSector + 5, 1, 0, 0xE4, xa_test::kCodingStereo37800,
                                      std::vector<uint8_t>(2304, 0)));
        // Sectors 22 and 23 carry their LBA in all 2048 user bytes, not just in byte 0.
        for (uint32_t lba = kXaFirstSector + 6; lba < 24; ++lba) {
            std::vector<uint8_t> user(2048, static_cast<uint8_t>(lba));
            std::vector<uint8_t> raw(2352);
            disc_test::build_mode2_form1_sector(lba, user.data(), raw.data());
            add(raw);
        }
        fenwarp_test::write_bytes(dir / "xa.bin", bin);
        fenwarp_test::write_file(
            dir / "xa.cue",
            "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        return (dir / "xa.cue").string();
    }();
    return cue;
}

} // namespace cdrom_test
