// Small disc images built at test time from our own files: an ISO9660 tree made with
// genisoimage, raw Mode 2 Form 1 and Mode 1 conversions with valid EDC/ECC, an audio track from
// sox, cue sheets, and CHD images from chdman. Built once per test binary in a temp folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support_files.h"

namespace disc_test {

namespace fs = std::filesystem;

using fenwarp_test::read_bytes;
using fenwarp_test::TempDir;
using fenwarp_test::write_bytes;
using fenwarp_test::write_file;
// Runs a command line with its output discarded; true when it exits with 0.
bool run(const std::string& command);
std::string quote(const fs::path& path);

// The CD-ROM EDC: CRC-32 with the reversed polynomial 0xD8018001, no inversion.
uint32_t cd_edc(const uint8_t* data, size_t size);
void build_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t* out);
void build_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t* out);

struct DiscFixtures {
    fs::path dir;
    fs::path iso;       // genisoimage output, cooked 2048-byte sectors
    fs::path m2_bin;    // the ISO as raw Mode 2 Form 1 sectors
    fs::path mode1_bin; // the ISO as raw Mode 1 sectors
    fs::path audio_bin; // 16-bit stereo little-endian, kAudioSectors sectors
    fs::path two_cue;   // m2_bin + audio_bin, audio with INDEX 00 / INDEX 01 two seconds apart
    fs::path mode1_cue; // mode1_bin as MODE1/2352
    uint32_t iso_sectors = 0;
    std::vector<uint8_t> disc_raw; // raw sectors of two_cue in LBA order
};

inline constexpr uint32_t kAudioSectors = 200;

const DiscFixtures& fixtures();

// A CHD made by chdman from `input` with the given codec list ("none" for uncompressed).
fs::path make_chd(const fs::path& input, const std::string& codecs, const std::string& name);

} // namespace disc_test
