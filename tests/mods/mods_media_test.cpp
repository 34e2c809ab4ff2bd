// Donor media: the declared identity checks, N64 byte orders, and disc donors read as user data
// or as raw Mode 2 sectors.
#include <gtest/gtest.h>

#include "disc/disc_fixtures.h"
#include "mods/mod_media.h"
#include "mods/mod_values.h"

using namespace FenwarpV4;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

constexpr size_t kRomBytes = 1048576;
constexpr size_t kUser = 2048;
constexpr size_t kRaw = 2352;
// A raw sector without its first 16 bytes, 2352 - 16 = 2336, the same cut the loops below make.
constexpr size_t kMode2 = 2336;
// The length and digits are right, so this passes the shape check on digests and fails at the
// comparison with the data.
const std::string kAnySha(64, '0');

struct Loaded {
    bool ok = false;
    ModMediaBuffer buffer;
    std::string error;
};

Loaded load(const fs::path& path, const std::string& format, uint64_t size,
            const std::string& sha) {
    Loaded l;
    // The text is filled in beforehand so that a success has to clear it, which
    // IdentityAndPlainFiles checks.
    l.error = "stale";
    l.ok = load_mod_media(path, format, size, sha, l.buffer, &l.error);
    if (!l.ok) {
        EXPECT_EQ(l.buffer, nullptr);
    }
    return l;
}

Bytes rom_starting(std::initializer_list<uint8_t> first, size_t size = kRomBytes) {
    Bytes rom(size);
    // Neighbouring bytes differ by 13 modulo 256, so a changed byte order can't go unnoticed:
    // rom[4] is 53 and rom[5] is 66.
    for (size_t i = 0; i < size; ++i)
        rom[i] = static_cast<uint8_t>(i * 13 + 1);
    std::copy(first.begin(), first.end(), rom.begin());
    return rom;
}

} // namespace

TEST(DonorMedia, IdentityAndPlainFiles) {
    fenwarp_test::TempDir dir("mod-media");
    const Bytes data = {1, 2, 3, 4, 5};
    fenwarp_test::write_bytes(dir / "d.bin", data);
    const std::string sha = fingerprint_bytes(data);
    std::string upper = sha;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        fs::path path;
        std::string format;
        uint64_t size;
        std::string sha;
        std::string error;
    };
    // 536870913 is 512 MiB plus one and 1051200001 is 2336 * 450000 plus one; both are refused as
    // declarations, not as a mismatch with the five-byte file. An absent plain file reports a size
    // mismatch, while the disc formats have their own open errors.
    const Case cases[] = {
        {dir / "d.bin", "file", 0, sha, "invalid donor size or SHA-256"},
        {dir / "d.bin", "file", 5, upper, "invalid donor size or SHA-256"},
        {dir / "d.bin", "file", 5, sha.substr(1), "invalid donor size or SHA-256"},
        {dir / "d.bin", "psx-disc", 536870913, sha, "invalid donor size or SHA-256"},
        {dir / "d.bin", "psx-mode2", 1051200001, sha, "invalid donor size or SHA-256"},
        {dir / "d.bin", "file", 4, sha, "donor file size does not match"},
        {dir / "absent", "file", 5, sha, "donor file size does not match"},
        {dir / "d.bin", "file", 5, kAnySha, "donor SHA-256 does not match"},
        {dir / "d.bin", "tar", 5, sha, "unsupported donor media format"},
        {dir / "absent", "psx-disc", 2048 * 17, sha, "cannot open donor disc"},
        {dir / "absent", "psx-mode2", 2336 * 17, sha, "cannot open Mode-2 donor disc"},
    };
    for (const Case& c : cases) {
        const Loaded l = load(c.path, c.format, c.size, c.sha);
        EXPECT_FALSE(l.ok) << c.error;
        EXPECT_EQ(l.error, c.error);
    }
    const Loaded l = load(dir / "d.bin", "file", 5, sha);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_TRUE(l.error.empty());
    EXPECT_EQ(*l.buffer, data);
}

TEST(DonorMedia, N64ByteOrders) {
    fenwarp_test::TempDir dir("mod-media");
    const Bytes big = rom_starting({0x80, 0x37, 0x12, 0x40});
    Bytes half_swapped = big;
    // Each pair is exchanged, so the header 80 37 12 40 becomes 37 80 40 12.
    for (size_t i = 0; i < half_swapped.size(); i += 2)
        std::swap(half_swapped[i], half_swapped[i + 1]);
    Bytes little = big;
    // Each group of four is reversed, so the same header becomes 40 12 37 80.
    for (size_t i = 0; i < little.size(); i += 4)
        std::reverse(little.begin() + i, little.begin() + i + 4);
    const std::string sha = fingerprint_bytes(big);
    // One digest serves all three layouts, so the loader has to put the bytes in big-endian order
    // before hashing and return them that way.
    for (const Bytes& rom : {big, half_swapped, little}) {
        fenwarp_test::write_bytes(dir / "rom.z64", rom);
        const Loaded l = load(dir / "rom.z64", "n64-rom", rom.size(), sha);
        ASSERT_TRUE(l.ok) << l.error;
        EXPECT_EQ(*l.buffer, big);
    }
    struct Case {
        Bytes rom;
        std::string error;
    };
    // The declared size is the real length in each row, so a plain size mismatch can't hide the
    // error meant here. 60 bytes divides by four and is still refused; 1048576 + 2 doesn't divide.
    const Case cases[] = {
        {rom_starting({1, 2, 3, 4}), "unrecognized N64 ROM byte order"},
        {rom_starting({0x80, 0x37, 0x12, 0x40}, 60), "invalid N64 ROM size"},
        {rom_starting({0x80, 0x37, 0x12, 0x40}, kRomBytes + 2), "invalid N64 ROM size"},
    };
    for (const Case& c : cases) {
        fenwarp_test::write_bytes(dir / "bad.z64", c.rom);
        EXPECT_EQ(load(dir / "bad.z64", "n64-rom", c.rom.size(), sha).error, c.error);
    }
}

TEST(DonorMedia, DiscDonors) {
    const disc_test::DiscFixtures& f = disc_test::fixtures();
    const uint64_t z = f.iso_sectors;
    const Bytes iso = fenwarp_test::read_bytes(f.iso);
    const Bytes raw = fenwarp_test::read_bytes(f.m2_bin);
    Bytes mode2;
    // Sector 1 gives bytes 2368 up to 4704 of the raw image: sync and header go, the subheader
    // stays.
    for (size_t s = 0; s < z; ++s)
        mode2.insert(mode2.end(), raw.begin() + static_cast<ptrdiff_t>(s * kRaw + 16),
                     raw.begin() + static_cast<ptrdiff_t>((s + 1) * kRaw));
    const std::string iso_sha = fingerprint_bytes(Bytes(iso.begin(), iso.begin() + z * kUser));
    const std::string mode2_sha = fingerprint_bytes(mode2);

    // One digest must fit all of these images, because psx-disc reduces a donor to the 2048 user
    // bytes of each sector.
    for (const fs::path& image : {f.iso, f.m2_bin, f.mode1_cue}) {
        const Loaded l = load(image, "psx-disc", z * kUser, iso_sha);
        ASSERT_TRUE(l.ok) << image << ": " << l.error;
        EXPECT_EQ(l.buffer->size(), z * kUser);
    }
    for (const fs::path& image : {f.m2_bin, f.two_cue}) {
        const Loaded l = load(image, "psx-mode2", z * kMode2, mode2_sha);
        ASSERT_TRUE(l.ok) << image << ": " << l.error;
        EXPECT_EQ(*l.buffer, mode2);
    }
    fenwarp_test::TempDir dir("mod-media");
    Bytes no_data = raw;
    // Byte 15 is the mode byte that ends the raw header, here at 16 * 2352 + 15 = 37647.
    no_data[16 * kRaw + 15] = 0; // sector 16 claims mode 0
    fenwarp_test::write_bytes(dir / "mode0.bin", no_data);
    struct Case {
        fs::path image;
        std::string format;
        uint64_t size;
        std::string error;
    };
    // The two wrong sizes are still whole sectors, so they pass the first size check and fail
    // against the track.
    const Case cases[] = {
        {f.iso, "psx-mode2", z * kMode2,
         "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media"},
        {f.mode1_cue, "psx-mode2", z * kMode2,
         "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media"},
        {f.iso, "psx-disc", (z - 1) * kUser, "donor data-track size does not match"},
        {f.m2_bin, "psx-mode2", (z + 1) * kMode2, "Mode-2 donor data-track size does not match"},
        {f.audio_bin, "psx-disc", kUser * 17, "donor disc is not a 2048-byte ISO9660 volume"},
        {dir / "mode0.bin", "psx-disc", z * kUser, "donor volume contains a non-data sector"},
        {dir / "mode0.bin", "psx-mode2", z * kMode2,
         "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media"},
        {f.iso, "psx-disc", z * kUser, "donor SHA-256 does not match"},
    };
    for (const Case& c : cases) {
        // Just the row that expects a digest error gets the wrong digest. The ISO digest can't
        // match Mode 2 data, so the errors expected in those rows must come before hashing.
        const Loaded l = load(c.image, c.format, c.size,
                              c.error.find("SHA") != std::string::npos ? kAnySha : iso_sha);
        EXPECT_EQ(l.error, c.error) << c.image << " as " << c.format;
    }
}

TEST(DonorMedia, Mode2DiscFindsAndReadsFiles) {
    const disc_test::DiscFixtures& f = disc_test::fixtures();
    const Bytes raw = fenwarp_test::read_bytes(f.m2_bin);
    Bytes mode2;
    for (size_t s = 0; s < f.iso_sectors; ++s)
        mode2.insert(mode2.end(), raw.begin() + static_cast<ptrdiff_t>(s * kRaw + 16),
                     raw.begin() + static_cast<ptrdiff_t>((s + 1) * kRaw));
    const Bytes iso = fenwarp_test::read_bytes(f.iso);
    // The disc reads the memory of mode2 in place, so the vector must outlive it; the damage done
    // at the end relies on this.
    ModMode2Disc disc{mode2.data(), mode2.size()};
    uint32_t sector = 0;
    uint32_t size = 0;
    ASSERT_TRUE(disc.find("SYSTEM.CNF", sector, size));
    Bytes text;
    ASSERT_TRUE(disc.read("system.cnf", text));
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind("BOOT = cdrom:", 0), 0u);
    Bytes movie;
    // A leading backslash, mixed separators and lower case lead to the same file as the plain path
    // below.
    ASSERT_TRUE(disc.read("\\MOVIE/intro.str", movie));
    uint32_t movie_sector = 0;
    ASSERT_TRUE(disc.find("MOVIE/INTRO.STR", movie_sector, size));
    EXPECT_EQ(movie,
              Bytes(iso.begin() + movie_sector * kUser, iso.begin() + movie_sector * kUser + size));

    for (const char* path :
         {"./SYSTEM.CNF", "MOVIE/../SYSTEM.CNF", "", "MOVIE", "ABSENT", "SYSTEM.CNF/X"}) {
        // out starts non-empty so that a failed read has to clear it, just as a failed find must
        // zero its outputs.
        Bytes out{1};
        EXPECT_FALSE(disc.find(path, sector, size)) << path;
        EXPECT_EQ(sector + size, 0u);
        EXPECT_FALSE(disc.read(path, out)) << path;
        EXPECT_TRUE(out.empty());
    }
    // Sixteen sectors are numbers 0 to 15, which leaves out sector 16 with the volume descriptor.
    EXPECT_FALSE((ModMode2Disc{mode2.data(), 16 * kMode2}).find("SYSTEM.CNF", sector, size));
    EXPECT_FALSE((ModMode2Disc{mode2.data(), mode2.size() - 1}).find("SYSTEM.CNF", sector, size));

    // A record whose big-endian length copy disagrees no longer matches.
    ASSERT_TRUE(disc.find("SYSTEM.CNF", sector, size));
    // The extra 8 bytes skip the subheader that opens each 2336-byte sector.
    const uint8_t* pvd = mode2.data() + 16 * kMode2 + 8;
    // The root directory record starts at byte 156 and keeps its sector number from 158, low byte
    // first. The top byte is widened before the shift because an int could overflow.
    const uint32_t root = pvd[158] | pvd[159] << 8 | pvd[160] << 16 | uint32_t{pvd[161]} << 24;
    uint8_t* folder = mode2.data() + root * kMode2 + 8;
    bool damaged = false;
    // Each record begins with its own length, and a zero length ends the entries of this sector.
    for (size_t at = 0; at < kUser && folder[at] != 0; at += folder[at]) {
        if (std::string(reinterpret_cast<char*>(folder + at + 33), 10) == "SYSTEM.CNF") {
            // The file size is stored low byte first at 10 and high byte first at 14, so this
            // alters just the second copy, by 16777216.
            folder[at + 14] ^= 1;
            damaged = true;
        }
    }
    ASSERT_TRUE(damaged);
    EXPECT_FALSE(disc.find("SYSTEM.CNF", sector, size));
}
