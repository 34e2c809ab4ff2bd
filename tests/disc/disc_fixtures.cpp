/*
 * Makes the discs the tests read: an ISO from a small generated tree, the same sectors wrapped as
 * Mode 2 and Mode 1 raw sectors, a tone as audio track, and cue sheets for them. The first call of
 * fixtures() builds everything in one temporary directory, and make_chd adds chdman's images
 * there, reusing one that already exists. genisoimage, sox and chdman do the work through run(),
 * and a failure while building throws.
 */
#include "disc_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "psx/disc/disc_cd_ecc.h"

namespace disc_test {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A single quote inside the path closes the quoting, is escaped and opens it again: a'b becomes
// 'a'\''b'.
std::string quote(const fs::path& path) {
    std::string q = "'";
    for (char c : path.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A bitwise 32-bit CRC, lowest bit first, starting at 0 and with no final inversion.
uint32_t cd_edc(const uint8_t* data, size_t size) {
    uint32_t edc = 0;
    for (size_t i = 0; i < size; ++i) {
        edc ^= data[i];
        for (int b = 0; b < 8; ++b)
            edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0);
    }
    return edc;
}

namespace {

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Disc addresses run 150 frames ahead of the LBA, so sector 0 is stamped 00:02:00.
void write_header(uint32_t lba, uint8_t mode, uint8_t* out) {
    std::memcpy(out, PS1::kSync, 12);
    PS1::cd_frames_to_bcd_msf(lba + 150, out + 12);
    out[15] = mode;
}

// Deterministic bytes that compress somewhat, like game data does.
std::vector<uint8_t> pseudo_data(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // Keeping six bits leaves values from 0 to 63, which is what makes the data compressible.
        v[i] = static_cast<uint8_t>((x >> 24) & 0x3F);
    }
    return v;
}

DiscFixtures build(const fs::path& dir) {
    DiscFixtures f;
    f.dir = dir;
    const fs::path tree = f.dir / "tree";
    fs::create_directories(tree / "MOVIE");
    write_file(tree / "SYSTEM.CNF",
               "BOOT = cdrom:\\SLUS_077.19;1\r\nTCB = 4\r\nSTACK = 801FFFF0\r\n");
    write_bytes(tree / "SLUS_077.19", pseudo_data(150000, 7));
    write_bytes(tree / "MOVIE" / "INTRO.STR", pseudo_data(5000, 9));
    f.iso = f.dir / "game.iso";
    if (!run("genisoimage -quiet -V 'MY GAME' -o " + quote(f.iso) + " " + quote(tree)))
        throw std::runtime_error("genisoimage failed");
    const std::vector<uint8_t> iso = read_bytes(f.iso);
    f.iso_sectors = static_cast<uint32_t>(iso.size() / 2048);

    std::vector<uint8_t> m2(static_cast<size_t>(f.iso_sectors) * 2352);
    std::vector<uint8_t> m1(m2.size());
    for (uint32_t i = 0; i < f.iso_sectors; ++i) {
        build_mode2_form1_sector(i, &iso[static_cast<size_t>(i) * 2048], &m2[size_t{i} * 2352]);
        build_mode1_sector(i, &iso[static_cast<size_t>(i) * 2048], &m1[size_t{i} * 2352]);
    }
    f.m2_bin = f.dir / "game (Track 1).bin";
    f.mode1_bin = f.dir / "mode1.bin";
    write_bytes(f.m2_bin, m2);
    write_bytes(f.mode1_bin, m1);

    f.audio_bin = f.dir / "game (Track 2).bin";
    const fs::path wav = f.dir / "tone.raw";
    if (!run("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " + quote(wav) +
             " synth 5 sine 440 sine 660 vol 0.5"))
        throw std::runtime_error("sox failed");
    std::vector<uint8_t> audio = read_bytes(wav);
    // Five seconds of 16-bit stereo are 882000 bytes, or 375 sectors; the resize cuts them or pads
    // them with silence to the fixed length.
    audio.resize(size_t{kAudioSectors} * 2352, 0);
    write_bytes(f.audio_bin, audio);

    f.two_cue = f.dir / "game.cue";
    write_file(f.two_cue, "FILE \"game (Track 1).bin\" BINARY\n"
                          "  TRACK 01 MODE2/2352\n"
                          "    INDEX 01 00:00:00\n"
                          "FILE \"game (Track 2).bin\" BINARY\n"
                          "  TRACK 02 AUDIO\n"
                          "    INDEX 00 00:00:00\n"
                          "    INDEX 01 00:02:00\n");
    f.mode1_cue = f.dir / "mode1.cue";
    write_file(f.mode1_cue,
               "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    f.disc_raw = m2;
    f.disc_raw.insert(f.disc_raw.end(), audio.begin(), audio.end());
    return f;
}

} // namespace

void build_mode2_form1_sector(uint32_t lba, const uint8_t* user, uint8_t* out) {
    std::memset(out, 0, 2352);
    write_header(lba, 2, out);
    const uint8_t sub[4] = {0, 0, 0x08, 0};
    // The subheader is stored twice. Submode 0x08 marks data, and the clear Form 2 bit makes it
    // Form 1.
    std::memcpy(out + 16, sub, 4);
    std::memcpy(out + 20, sub, 4);
    std::memcpy(out + 24, user, 2048);
    put_le32(out + 2072, cd_edc(out + 16, 2056));
    // Comes last because the parity also covers the EDC.
    PS1::cd_ecc_generate(out);
}

void build_mode1_sector(uint32_t lba, const uint8_t* user, uint8_t* out) {
    std::memset(out, 0, 2352);
    write_header(lba, 1, out);
    std::memcpy(out + 16, user, 2048);
    // Unlike Mode 2, the sum starts at the sync bytes and covers the header.
    put_le32(out + 2064, cd_edc(out, 2064));
    PS1::cd_ecc_generate(out);
}

const DiscFixtures& fixtures() {
    // Built on first use and removed when the test binary exits.
    struct Holder {
        // Declared before `f`, so the directory exists when build() runs and outlives its result.
        TempDir dir{"fixtures"};
        DiscFixtures f = build(dir.path());
    };
    static const Holder holder;
    return holder.f;
}

fs::path make_chd(const fs::path& input, const std::string& codecs, const std::string& name) {
    const fs::path out = fixtures().dir / name;
    // Only the name is compared, so each pairing of input and codecs needs its own name.
    if (fs::exists(out)) return out;
    if (!run("chdman createcd -f -i " + quote(input) + " -o " + quote(out) + " -c " + codecs))
        throw std::runtime_error("chdman createcd failed for " + name);
    return out;
}

} // namespace disc_test
