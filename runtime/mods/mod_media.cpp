/*
 * Loads a donor file or disc image into memory, converts it to the layout of the declared format
 * and accepts it only if the result has the declared SHA-256. load_mod_media checks the declared
 * size against a limit first, which bounds what the readers allocate, and then picks a reader by
 * format name. The helpers fail by throwing through raise, and load_mod_media turns the exception
 * into false and an error text. The hash covers the converted bytes, so a byte-swapped ROM has to
 * match the hash of its big-endian form.
 */
#include "mods/mod_media.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "mods/mod_iso_fields.h"
#include "mods/mod_values.h"
#include "psx/disc/disc_reader.h"

namespace FenwarpV4 {

namespace {

// This is 450,000 sectors of 2,336 bytes; the limit below allows "psx-disc" 262,144 sectors of
// 2,048 bytes.
constexpr uint64_t kMaxMode2Bytes = 1051200000;
constexpr uint64_t kMaxOtherBytes = 536870912;
constexpr uint64_t kMinRomBytes = 64;
constexpr uint64_t kMaxRomBytes = 67108864;
constexpr uint32_t kRomBigEndian = 0x80371240;
constexpr uint32_t kRomHalfSwapped = 0x37804012;
constexpr uint32_t kRomLittleEndian = 0x40123780;
constexpr size_t kUserBytes = 2048;
constexpr size_t kRawBytes = 2352;
constexpr size_t kMode2Bytes = 2336;
constexpr size_t kRawSyncHeader = 16;
constexpr size_t kMode2SubheaderBytes = 8;
// A raw sector starts with 12 sync bytes and a 3-byte address, then the mode at byte 15.
constexpr size_t kModeByte = 15;
constexpr uint32_t kVolumeSector = 16;
// Sector 16 holds the volume descriptor, so a track needs 17 sectors to contain it.
constexpr uint32_t kMinSectors = 17;

[[noreturn]] void raise(const char* text) {
    throw std::runtime_error(text);
}

// The logical block size 2,048 in both byte orders.
bool block_2048(const uint8_t* d) {
    return d[128] == 0x00 && d[129] == 0x08 && d[130] == 0x08 && d[131] == 0x00;
}

void check_plain_size(const std::filesystem::path& path, uint64_t size) {
    std::error_code ec;
    const uintmax_t on_disk = std::filesystem::file_size(path, ec);
    if (ec || on_disk != size) raise("donor file size does not match");
}

std::vector<uint8_t> read_plain(const std::filesystem::path& path, uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // The peek must reach end of file. Without it, a file that grew after check_plain_size would
    // pass as its first size bytes.
    if (!in || static_cast<uint64_t>(in.gcount()) != size || in.peek() != EOF)
        raise("cannot read complete donor file");
    return bytes;
}

// Brings the ROM to big-endian order in place, judged by its first four bytes. The caller has
// ensured at least 64 bytes and a multiple of four, so the first read is in range and neither loop
// leaves a tail unswapped. 37 80 40 12 is swapped in pairs and 40 12 37 80 reversed in fours; both
// become 80 37 12 40.
void normalise_rom(std::vector<uint8_t>& rom) {
    const uint32_t first = iso_be32(rom.data());
    if (first == kRomBigEndian) return;
    if (first == kRomHalfSwapped) {
        for (size_t i = 0; i + 1 < rom.size(); i += 2)
            std::swap(rom[i], rom[i + 1]);
    } else if (first == kRomLittleEndian) {
        for (size_t i = 0; i + 3 < rom.size(); i += 4)
            std::reverse(rom.begin() + i, rom.begin() + i + 4);
    } else {
        raise("unrecognized N64 ROM byte order");
    }
}

// The data track's sector count: up to track 2's pregap, else the whole image.
uint32_t data_track_sectors(const PS1::ISOReader& reader) {
    return reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
}

// Writes 2,048 user bytes to out. They start at byte 16 of a mode 1 sector and at byte 24 of a
// mode 2 sector, past the subheader. When no raw sector can be read, ReadSector supplies the user
// data, so this path does not need a raw image as read_psx_mode2 does.
void read_disc_sector(PS1::ISOReader& reader, uint32_t sector, uint8_t* out) {
    uint8_t raw[kRawBytes] = {};
    if (reader.ReadRawSector(sector, raw)) {
        const uint8_t mode = raw[kModeByte];
        if (mode != 1 && mode != 2) raise("donor volume contains a non-data sector");
        std::memcpy(out, raw + (mode == 1 ? kRawSyncHeader : kRawSyncHeader + kMode2SubheaderBytes),
                    kUserBytes);
        return;
    }
    if (!reader.ReadSector(sector, out)) raise("cannot read donor volume sector");
}

std::vector<uint8_t> read_psx_disc(const std::filesystem::path& path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) raise("cannot open donor disc");
    uint8_t pvd[kUserBytes];
    read_disc_sector(reader, kVolumeSector, pvd);
    if (!iso_primary_volume(pvd) || !block_2048(pvd))
        raise("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t volume = iso_le32(pvd + 80);
    const uint32_t sectors = data_track_sectors(reader);
    // The volume size is stored little-endian at 80 and big-endian at 84, and both must agree. The
    // volume may claim more sectors than the track has, but not fewer. All this is settled before
    // the large allocation below.
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || volume != iso_be32(pvd + 84) ||
        volume < sectors || sectors < kMinSectors || size != uint64_t{sectors} * kUserBytes)
        raise("donor data-track size does not match");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (uint32_t i = 0; i < sectors; ++i)
        read_disc_sector(reader, i, bytes.data() + size_t{i} * kUserBytes);
    return bytes;
}

std::vector<uint8_t> read_psx_mode2(const std::filesystem::path& path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) raise("cannot open Mode-2 donor disc");
    const uint32_t sectors = data_track_sectors(reader);
    if (reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0 || sectors < kMinSectors ||
        size != uint64_t{sectors} * kMode2Bytes)
        raise("Mode-2 donor data-track size does not match");
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(size));
    uint8_t raw[kRawBytes];
    for (uint32_t i = 0; i < sectors; ++i) {
        // A Mode 2 XA sector repeats its 4-byte subheader, at 16 and again at 20, so differing
        // copies mean the sector cannot be used.
        if (!reader.ReadRawSector(i, raw) || raw[kModeByte] != 2 ||
            std::memcmp(raw + 16, raw + 20, 4) != 0)
            raise("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA "
                  "media");
        bytes.insert(bytes.end(), raw + kRawSyncHeader, raw + kRawBytes);
    }
    // At least 17 sectors were copied, so the descriptor is inside the buffer, at 16 * 2336 + 8 =
    // 37384.
    const uint8_t* pvd = bytes.data() + size_t{kVolumeSector} * kMode2Bytes + kMode2SubheaderBytes;
    const uint32_t volume = iso_le32(pvd + 80);
    if (!iso_primary_volume(pvd) || volume != iso_be32(pvd + 84) || volume < sectors ||
        !block_2048(pvd))
        raise("Mode-2 donor has an invalid ISO9660 volume");
    return bytes;
}

} // namespace

bool load_mod_media(const std::filesystem::path& path, const std::string& format,
                    uint64_t declared_size, const std::string& declared_sha256, ModMediaBuffer& out,
                    std::string* error) {
    // Dropped first and set again only after the hash matches, so a failed load leaves out null
    // instead of holding an earlier donor.
    out.reset();
    if (error) error->clear();
    try {
        const uint64_t limit = format == "psx-mode2" ? kMaxMode2Bytes : kMaxOtherBytes;
        if (declared_size < 1 || declared_size > limit || !is_lower_sha256(declared_sha256))
            raise("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (format == "file" || format == "n64-rom") {
            const bool rom = format == "n64-rom";
            check_plain_size(path, declared_size);
            if (rom && (declared_size < kMinRomBytes || declared_size > kMaxRomBytes ||
                        declared_size % 4 != 0))
                raise("invalid N64 ROM size");
            bytes = read_plain(path, declared_size);
            if (rom) normalise_rom(bytes);
        } else if (format == "psx-disc") {
            bytes = read_psx_disc(path, declared_size);
        } else if (format == "psx-mode2") {
            bytes = read_psx_mode2(path, declared_size);
        } else {
            raise("unsupported donor media format");
        }
        if (fingerprint_bytes(bytes) != declared_sha256) raise("donor SHA-256 does not match");
        out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception& e) {
        // A failed allocation ends here too, since std::bad_alloc is a std::exception.
        if (error) *error = e.what();
        return false;
    }
}

} // namespace FenwarpV4
