// Examines a chosen disc image without starting the console: whether it opens and carries an
// ISO9660 file system, the boot serial and region, serial and CRC-32 checks, the TOC and whether
// the disc satisfies the game's netplay expectation, with a sentence for the player on trouble.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FenwarpV4 {

struct DiscIdentity {
    bool opened = false;
    bool iso9660 = false;
    std::string volume_id;
    std::string boot_serial;
    std::string region;
    bool serial_expected = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_check_requested = false;
    bool crc_matches = false;
    bool uses_cue = false;
    bool fell_back_from_cue = false;
    bool cue_found_for_image = false;
    bool toc_available = false;
    uint32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    // Sectors the ISO9660 volume declares (0 without a volume) and sectors the image holds up to
    // its second track: fewer held than declared is an image cut short.
    uint32_t volume_sectors = 0;
    uint32_t data_sectors = 0;
    // Why a sector the image holds could not be read (a CHD hunk that does not decompress or
    // match its checksum); empty when every read worked. Such an image is damaged.
    std::string damage;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string message;
};

struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
};

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool compare_crc, bool compute_crc,
                           const NetplayDiscExpect* expect);

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// The boot serial ("SLUS-07719") named by the first usable "cdrom:" path in the bytes.
std::string scan_boot_serial(const std::vector<uint8_t>& bytes);

std::string region_from_serial(const std::string& serial);

} // namespace FenwarpV4
