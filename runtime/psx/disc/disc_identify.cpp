/*
 * Gathers a DiscIdentity in two passes over the resolved path. identify_disc first mounts the
 * image through an ISOReader for the TOC, the volume size and the serial named in SYSTEM.CNF, then
 * hands the same record to identify_chd or identify_file, which check the descriptor again, look
 * for serials in the first 16 MiB and compute the CRC on request. A boot serial found by the first
 * pass is kept by the second, and the netplay check relies on TOC fields that are already filled
 * in.
 */
#include "psx/disc/disc_identify.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "psx/disc/disc_cd_ecc.h"
#include "psx/disc/disc_cue.h"
#include "psx/disc/disc_path.h"
#include "psx/disc/disc_reader.h"
#include "psx/disc/disc_toc.h"
#include "util/psx_hash.h"
#include "util/util_regular_file.h"

namespace FenwarpV4 {
namespace {

constexpr size_t kSectorBytes = 2048;
constexpr size_t kRawSectorBytes = 2352;
constexpr size_t kVolumeSpaceSize = 80; // the descriptor's volume size field, in sectors

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes from 0x80 become where char is signed.
std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A primary volume descriptor begins with type 1, the identifier CD001 and version 1, so the
// caller must supply at least seven readable bytes.
bool is_volume_descriptor(const uint8_t* s) {
    return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1;
}

// The identifier is a fixed field of 32 bytes at offset 40. Only trailing spaces and tabs go, so
// "MY GAME" keeps its inner space and a field of nothing but spaces gives an empty string.
std::string volume_id_of(const uint8_t* pvd) {
    std::string id(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    return id;
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& needle) {
    // std::search reports an empty needle as found at the start, which would turn a missing serial
    // into a match.
    if (needle.empty()) return false;
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Looks for the serial as written and in the form of a boot file name: "slus-07719" becomes
// "SLUS-07719" and then "SLUS_077.19". The bytes are compared exactly, so lower case text on the
// disc can match only through `boot_serial`, which scan_boot_serial returns in upper case.
bool serial_matches(const std::vector<uint8_t>& bytes, const std::string& expected,
                    const std::string& boot_serial) {
    const std::string s = upper(expected);
    std::string s2 = s;
    // A serial of another shape leaves s2 equal to s. The size test comes first so that s[4] and
    // the substr calls stay in range.
    if (s.size() == 10 && s[4] == '-')
        s2 = s.substr(0, 4) + "_" + s.substr(5, 3) + "." + s.substr(8, 2);
    return contains(bytes, s) || contains(bytes, s2) || boot_serial == s;
}

// Reads sectors through ISOReader, since the bytes of a CHD file are not the disc's sectors in
// order. Failures return early with the fields set so far, so `opened` and `iso9660` show how far
// the examination came.
void identify_chd(DiscIdentity& id, const DiscPathResolution& res,
                  const std::string& expected_serial, uint32_t expected_crc, bool compare_crc,
                  bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(res.mount_path.string())) {
        id.message = "Could not open or decode the CHD disc image.";
        if (!reader.OpenFailure().empty()) id.message += " (" + reader.OpenFailure() + ")";
        return;
    }
    id.opened = true;
    // A hunk that does not decompress or match its checksum is damage, said with its reason.
    auto note_damage = [&](const char* sentence) {
        id.damage = reader.ReadFailure();
        id.message = sentence;
        if (!id.damage.empty()) id.message += " (" + id.damage + ")";
    };
    const char* const kScanFailed =
        "The CHD header is present, but its data track could not be scanned.";
    uint8_t pvd[kSectorBytes];
    const bool pvd_read = reader.ReadSector(16, pvd);
    // A failed read that has a reason is damage; one without a reason goes on to the next test and
    // is reported as a missing header.
    if (!pvd_read && *reader.ReadFailure() != '\0') {
        note_damage(kScanFailed);
        return;
    }
    if (!pvd_read || !is_volume_descriptor(pvd)) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso9660 = true;
    id.volume_id = volume_id_of(pvd);

    const uint32_t count = reader.GetSectorCount();
    // At most 8192 sectors of 2048 bytes, which is 16 MiB, are held in memory; a smaller image is
    // scanned whole.
    const uint32_t scan = std::min<uint32_t>(count, 8192);
    std::vector<uint8_t> buffer(static_cast<size_t>(scan) * kSectorBytes);
    bool scanned = true;
    // The first sector that fails ends the loop, and the partly filled buffer is then not searched
    // for serials.
    for (uint32_t lba = 0; lba < scan && scanned; ++lba)
        scanned = reader.ReadSector(lba, &buffer[static_cast<size_t>(lba) * kSectorBytes]);
    if (!scanned) {
        note_damage(kScanFailed);
    } else {
        if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(buffer);
        if (id.serial_expected)
            id.serial_matches = serial_matches(buffer, expected_serial, id.boot_serial);
    }
    // A serial read from the disc decides the region; the expected one stands in only when none
    // was found.
    id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

    if (compute_crc) {
        // CRC-32 starts from all ones and is inverted once at the end, so the running value passes
        // from sector to sector uninverted. ReadStoredSector sets `size`, and only that many bytes
        // of `raw` are counted.
        uint32_t crc = 0xFFFFFFFF;
        uint8_t raw[2352];
        uint32_t size = 0;
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader.ReadStoredSector(lba, raw, size)) {
                id.crc_computed = false;
                note_damage("The CHD opened, but a raw sector could not be decoded.");
                return;
            }
            crc = crc32_update(crc, raw, size);
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (compare_crc) id.crc_matches = id.crc32 == expected_crc;
    }
}

// Reads the data file directly, as raw sectors of 2352 bytes or cooked sectors of 2048. Each way
// out applies `expect` when one is given, so a new early return has to do the same.
void identify_file(DiscIdentity& id, const DiscPathResolution& res,
                   const std::string& expected_serial, uint32_t expected_crc, bool compare_crc,
                   bool compute_crc, const NetplayDiscExpect* expect) {
    uint64_t size = 0;
    const UtilFile in = util_open_regular_file(res.data_path, &size, nullptr);
    if (!in) {
        id.message = !res.message.empty()
                         ? res.message
                         : "Could not open the disc image or its CUE-referenced BIN file.";
        // Even without an expectation, netplay is refused when neither the data file nor the TOC
        // could be opened.
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_available)
            id.netplay_ok = false;
        return;
    }
    id.opened = true;

    // Sector 16 read as raw up to the end of its user data at the Mode 2 place (its header tells
    // Mode 1, whose data begins earlier), or as cooked.
    constexpr size_t kRawProbe = PS1::kMode2UserData + kSectorBytes;
    uint8_t sector[kRawProbe];
    auto probe = [&](uint64_t offset, size_t bytes) {
        return util_read_at(in.get(), offset, sector, bytes);
    };
    // `pvd` will point into `sector`, so no further probe may run once it is set; the cooked probe
    // runs only while it is null.
    const uint8_t* pvd = nullptr;
    // Sector 16 starts at 16 * 2352 = 37632 in a raw image and at 16 * 2048 = 32768 in a cooked
    // one. The size is tested before each probe so that a short file is not read past its end.
    if (size >= 16 * kRawSectorBytes + kRawProbe && probe(16 * kRawSectorBytes, kRawProbe)) {
        const uint8_t* user = sector + PS1::cd_raw_user_data_offset(sector);
        if (is_volume_descriptor(user)) pvd = user;
    }
    if (!pvd && size >= 17 * kSectorBytes && probe(16 * kSectorBytes, kSectorBytes) &&
        is_volume_descriptor(sector))
        pvd = sector;
    if (!pvd) {
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        if (expect) apply_netplay_disc_expect(id, *expect);
        return;
    }
    id.iso9660 = true;
    id.volume_id = volume_id_of(pvd);

    // A probe has passed, so the file holds at least 17 * 2048 = 34816 bytes and the buffer is not
    // empty. In a raw image these bytes include the headers and check data around the user data.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 16u << 20)));
    if (!util_read_at(in.get(), 0, head.data(), head.size())) {
        id.message = "The ISO header is present, but the image could not be scanned.";
    } else {
        if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(head);
        if (id.serial_expected)
            id.serial_matches = serial_matches(head, expected_serial, id.boot_serial);
    }
    id.region = region_from_serial(id.boot_serial.empty() ? expected_serial : id.boot_serial);

    if (compute_crc) {
        uint32_t crc = 0xFFFFFFFF;
        std::vector<char> chunk(1u << 20);
        // No further than the size the file had on opening, even when it grows meanwhile.
        uint64_t left = size;
        // The CRC covers the file from byte 0, wherever the earlier reads left the position.
        std::rewind(in.get());
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
            const size_t got = std::fread(chunk.data(), 1, want, in.get());
            if (got == 0) break;
            crc = crc32_update(crc, chunk.data(), got);
            left -= got;
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (compare_crc) id.crc_matches = id.crc32 == expected_crc;
    }
    if (expect) apply_netplay_disc_expect(id, *expect);
}

} // namespace

// Finds the key in any letter case, takes the file name after the last slash and keeps its letters
// and digits. From "cdrom:\SLUS_077.19;1" the path is "SLUS_077.19", the cleaned name "SLUS07719"
// and the result "SLUS-07719". Empty input, or input without such a name, gives an empty string.
std::string scan_boot_serial(const std::vector<uint8_t>& bytes) {
    static const char kKey[] = "CDROM:";
    const size_t key_len = sizeof(kKey) - 1;
    for (size_t pos = 0; pos + key_len < bytes.size(); ++pos) {
        bool match = true;
        for (size_t k = 0; k < key_len && match; ++k)
            match = std::toupper(bytes[pos + k]) == kKey[k];
        if (!match) continue;
        size_t p = pos + key_len;
        while (p < bytes.size() && (bytes[p] == '\\' || bytes[p] == '/'))
            ++p;
        std::string path;
        // The path ends at a blank, a line end, a NUL or the ';' before the version number, and
        // after 33 characters at the latest, so a chance match in binary data cannot run on.
        while (p < bytes.size() && path.size() < 33) {
            const uint8_t c = bytes[p];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            path.push_back(static_cast<char>(c));
            ++p;
        }
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos) path = path.substr(slash + 1);
        std::string clean;
        for (char c : path)
            if (std::isalnum(static_cast<unsigned char>(c)))
                clean.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // Nine characters are needed, four letters and then five digits; more are dropped. A name
        // such as PSX.EXE fails this, and the search goes on from the next byte.
        if (clean.size() > 8 &&
            std::all_of(clean.begin(), clean.begin() + 4,
                        [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
            std::all_of(clean.begin() + 4, clean.begin() + 9,
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return clean.substr(0, 4) + "-" + clean.substr(4, 5);
    }
    return {};
}

// Only the first four characters count, in any letter case: "slus-07719" gives NTSC-U. A shorter
// serial or an unlisted prefix gives an empty string.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    const std::string p = upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

// Judges the TOC fields, which must be filled in beforehand, and reports only the first check that
// fails. Expectations left at their defaults are skipped: zero tracks, no lead-out check, an empty
// fingerprint. With 3 tracks required and 1 found, the message names both numbers.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char text[160];
    if (!id.toc_available) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.fell_back_from_cue || !id.uses_cue)) {
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare "
                             ".bin / incomplete dump.";
    } else if (expect.required_tracks > 0 &&
               static_cast<uint32_t>(expect.required_tracks) != id.track_count) {
        std::snprintf(text, sizeof(text),
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track "
                      ".cue dump).",
                      static_cast<int>(id.track_count), expect.required_tracks);
        id.netplay_message = text;
    } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(text, sizeof(text), "Disc lead-out LBA %u != required %u.", id.leadout_lba,
                      expect.required_leadout_lba);
        id.netplay_message = text;
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        // Reached only when no check failed; the other branches go on to clear `netplay_ok`.
        return;
    }
    id.netplay_ok = false;
}

DiscIdentity identify_disc(const std::string& path, const std::string& expected_serial,
                           uint32_t expected_crc, bool compare_crc, bool compute_crc,
                           const NetplayDiscExpect* expect) {
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_check_requested = compare_crc;
    const DiscPathResolution res = resolve_disc_path(std::filesystem::path(path));
    id.uses_cue = res.uses_cue;
    id.fell_back_from_cue = res.fell_back_from_cue;
    id.cue_found_for_image = res.cue_found_for_image;

    {
        // The enclosing block ends this reader's lifetime before the image is opened again below.
        PS1::ISOReader reader;
        if (reader.Open(res.mount_path.string())) {
            id.toc_available = true;
            uint8_t pvd[kSectorBytes];
            if (reader.ReadSector(16, pvd) && is_volume_descriptor(pvd)) {
                id.volume_sectors = PS1::ISOReader::Read733(pvd + kVolumeSpaceSize);
                // Data ends where the pregap of track 2 begins; with a single track, or when that
                // position is 0, the whole image counts.
                const uint32_t second = reader.TrackCount() > 1 ? reader.TrackPregapLBA(2) : 0;
                id.data_sectors = second > 0 ? second : reader.GetSectorCount();
                std::vector<uint8_t> cnf(4096);
                const uint64_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
                // Cutting the buffer to the bytes read keeps the zero filler out of the scan. A
                // missing SYSTEM.CNF leaves it empty, so the serial stays empty and the wider scan
                // of the second pass takes over.
                cnf.resize(static_cast<size_t>(n));
                id.boot_serial = scan_boot_serial(cnf);
            }
            id.track_count = static_cast<uint32_t>(std::max(reader.TrackCount(), 1));
            id.leadout_lba = reader.GetSectorCount();
            id.toc_fingerprint = disc_toc_fingerprint(reader);
        } else {
            // The second pass still runs after this, and the sentence stays unless that pass meets
            // trouble of its own and replaces it.
            id.message = "Could not mount the disc image for TOC inspection (missing track FILE "
                         "or unreadable cue).";
        }
    }

    if (path_has_extension_ci(res.mount_path, ".chd"))
        identify_chd(id, res, expected_serial, expected_crc, compare_crc, compute_crc);
    else
        identify_file(id, res, expected_serial, expected_crc, compare_crc, compute_crc, expect);
    return id;
}

} // namespace FenwarpV4
